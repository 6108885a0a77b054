/*
 * Tests the builders that collect printer records into linked lists, flat or grouped by kind and
 * key. Records are copied in by append or add, take hands the finished list to the caller, and the
 * matching release function must then free it; whatever is not taken stays with the builder.
 */
#include "ethwire/PrinterRecords.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ethwire;

namespace {

EkPrinterRecord record(std::uint64_t mac)
{
    EkPrinterRecord r = zeroRecord();
    r.boardMac = mac;
    r.next = reinterpret_cast<EkPrinterRecord*>(0x1); // must never leak into a list
    return r;
}

std::vector<std::uint64_t> macsOf(const EkPrinterRecord* list)
{
    std::vector<std::uint64_t> macs;
    // Relies on the builder ending the list with null: a copied 0x1 from record() would be
    // followed here as a pointer.
    for (; list; list = list->next)
        macs.push_back(list->boardMac);
    return macs;
}

TEST(PrinterRecords, ListKeepsOrderAndOwnsCopies)
{
    RecordListBuilder b;
    EkPrinterRecord r = record(1);
    ASSERT_TRUE(b.append(r));
    // Reuses the caller's record after appending it; the first node must still read 1, which shows
    // it does not alias r.
    r.boardMac = 2;
    ASSERT_TRUE(b.append(r));
    ASSERT_TRUE(b.append(record(3)));
    EXPECT_EQ(b.count(), 3);
    EkPrinterRecord* list = b.take();
    EXPECT_EQ(macsOf(list), (std::vector<std::uint64_t>{1, 2, 3}));
    // The first take emptied the builder, so the list has one owner and is released once.
    EXPECT_EQ(b.take(), nullptr);
    releaseRecordList(list);
    releaseRecordList(nullptr);
}

TEST(PrinterRecords, EmptyBuildersHandOverNull)
{
    RecordListBuilder records;
    GroupListBuilder groups;
    EXPECT_EQ(records.take(), nullptr);
    EXPECT_EQ(groups.take(), nullptr);
    releaseGroupList(nullptr);
}

TEST(PrinterRecords, GroupsByKindAndKeyInOrderOfFirstSight)
{
    GroupListBuilder b;
    ASSERT_TRUE(b.add(0, 0xAA, record(1)));
    ASSERT_TRUE(b.add(1, 0xAA, record(2))); // same key, other kind: its own group
    ASSERT_TRUE(b.add(0, 0xAA, record(3)));
    ASSERT_TRUE(b.add(0, 0xBB, record(4)));
    ASSERT_TRUE(b.add(1, 0xAA, record(5)));
    EkPrinterGroup* groups = b.take();

    struct Expected {
        int kind;
        std::uint64_t key;
        std::vector<std::uint64_t> macs;
    } expected[] = {{0, 0xAA, {1, 3}}, {1, 0xAA, {2, 5}}, {0, 0xBB, {4}}};
    const EkPrinterGroup* g = groups;
    for (const auto& e : expected) {
        // Stops before a missing group is dereferenced; the null check after the loop catches
        // surplus groups instead.
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->kind, e.kind);
        EXPECT_EQ(g->key, e.key);
        EXPECT_EQ(g->count, int(e.macs.size()));
        EXPECT_EQ(macsOf(g->records), e.macs);
        g = g->next;
    }
    EXPECT_EQ(g, nullptr);
    releaseGroupList(groups);
}

TEST(PrinterRecords, BuilderFreesWhatWasNotTaken)
{
    // Leak checking (LSan) fails this test if the builders forget their nodes.
    RecordListBuilder records;
    // With no take, freeing these nodes falls to the builders' destructors at the end of the test.
    records.append(record(1));
    GroupListBuilder groups;
    groups.add(0, 1, record(1));
    SUCCEED();
}

} // namespace
