/*
 * Tests the parser that turns serialised wave bytes into the reader tree, and the list operations
 * on that tree. The bytes come from a complete writer tree or are built by hand as items, each a
 * key, a length and a payload, with child items nested in their parent's payload. Truncated,
 * patched and oversized input shows what is refused and what is merely left at its default. The
 * list tests then settle who owns a node after append, remove and clone. The dump test at the end
 * checks that printing reaches down to the channels.
 */
#include "WaveTestTrees.h"

#include "PulseShapeFile.h"

#include <QDateTime>
#include <QTextCodec>

#include <gtest/gtest.h>

using namespace wavetest;

namespace {

TEST(WaveReader, ReadsBackEveryNodeKindAndField)
{
    auto writer = fullWriterTree();
    const QByteArray tree = treeBytes(*writer);
    ASSERT_FALSE(tree.isEmpty());
    bool ok = false;
    auto file = readTree(tree, &ok);
    ASSERT_TRUE(ok);

    EXPECT_EQ(file->name(), QStringLiteral("头波形 A"));
    EXPECT_EQ(file->reMark(), QStringLiteral("remark of file"));
    EXPECT_EQ(file->dataTime(), 1700000000);
    EXPECT_EQ(file->fileNameID(), 7);
    EXPECT_EQ(file->defaultItem(), 1);
    ASSERT_EQ(file->setCount(), 2);
    // The default item 1 is an index into the set list, so it selects the second set.
    EXPECT_EQ(file->defaultSet(), file->allSet()[1]);

    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(s);
        OutASet* set = file->allSet()[s];
        EXPECT_EQ(set->parent(), file.get());
        EXPECT_EQ(set->name(), QStringLiteral("set %1").arg(s));
        EXPECT_EQ(set->remark(), QStringLiteral("集合备注 %1").arg(s));
        EXPECT_EQ(set->nameID(), 65 + s);
        EXPECT_EQ(set->colorNum(), 6);
        EXPECT_EQ(set->crc(), writer->sets()[s]->getCrc());
        // The recomputed CRC is the converter's, which writes group type 0.
        EXPECT_NE(set->calCrc(), set->crc());
        // This changes the writer's own CRC, so the comparison with the stored CRC has to come
        // before it. Afterwards both sides are computed with group type 0 and must agree.
        writer->sets()[s]->groups()[0]->setType(0);
        EXPECT_EQ(set->calCrc(), writer->sets()[s]->getCrc());
        ASSERT_EQ(set->groupCount(), 1);

        OutAGroup* group = set->allGroup()[0];
        EXPECT_EQ(group->name(), QStringLiteral("group"));
        EXPECT_EQ(group->remark(), QStringLiteral("g-remark"));
        // The two ids are bit masks of the colour list 0, 3, 9: colours 0 and 3 give 1 + 8 = 0x09
        // in the first, and colour 9 is bit 1 of the second, 0x02.
        EXPECT_EQ(group->groupId1(), 0x09);
        EXPECT_EQ(group->groupId2(), 0x02);
        EXPECT_EQ(group->colorList(), (QList<int>{0, 3, 9}));
        ASSERT_EQ(group->typeCount(), 1);

        OutAType* type = group->allType()[0];
        EXPECT_EQ(type->name(), QStringLiteral("type"));
        EXPECT_EQ(type->remark(), QStringLiteral("t-remark"));
        EXPECT_EQ(type->vType(), 5);
        EXPECT_EQ(type->defaultIndex(), 1);
        EXPECT_EQ(type->vTypeAttr(), 9);
        EXPECT_EQ(type->priodValue(), 1234);
        ASSERT_EQ(type->stripCount(), 2);
        EXPECT_EQ(type->defaultStrip(), type->allStrip()[1]);

        for (int k = 0; k < 2; ++k) {
            OutAStrip* strip = type->index(k);
            ASSERT_NE(strip, nullptr);
            EXPECT_EQ(strip->parent(), type);
            EXPECT_EQ(strip->name(), QStringLiteral("strip %1").arg(k));
            EXPECT_EQ(strip->remark(), QStringLiteral("s-remark"));
            EXPECT_EQ(strip->vType(), 5);
            EXPECT_EQ(strip->temPlateArr(), 2 + k);
            EXPECT_EQ(strip->platformValue(), 300);
            EXPECT_EQ(strip->maxProid(), 4000);
            EXPECT_TRUE(strip->priodRelateEndNode());
            ASSERT_EQ(strip->channelCount(), 1);

            OutAChannel* channel = strip->allChannel()[0];
            EXPECT_EQ(findChannelSetParent(channel), set);
            EXPECT_EQ(channel->Vn(), 0);
            EXPECT_EQ(channel->nodeGroupCount(), 4);
            EXPECT_TRUE(channel->isComplete());
            // The fixed part is 6 bytes: channel number 2, extension length 1, extension 2, group
            // count 1. Each group adds 2 bytes for node count and key and 3 bytes per node, so the
            // sum is 6 + 8 + 5 + 8 + 5 = 32.
            EXPECT_EQ(channel->waveSize(), 6 + (2 + 6) + (2 + 3) + (2 + 6) + (2 + 3));
            EXPECT_EQ(channel->dotListValue(0), nodes({{0.0, 0.0}, {1.5, 20.0}}));
            // In floating point 0.29 * 100 falls just below 29, so a writer that cut instead of
            // rounding would give back 0.28. The 255 is the largest value the single byte of the
            // second number holds.
            EXPECT_EQ(channel->dotListValue(1), nodes({{0.29, 255.0}}));
            // 655.35 is stored as 65535, the upper limit of the 16-bit field.
            EXPECT_EQ(channel->dotListValue(2), nodes({{655.35, 1.0}, {12.34, 100.0}}));
            EXPECT_EQ(channel->dotListValue(3), nodes({{3.0, 3.0}}));
        }
    }
    EXPECT_EQ(file->indexItem(file->allSet()[1]), 1);
    // The type has two strips, so 2 is the first index past the end; it and -1 must both give
    // null.
    EXPECT_EQ(file->allSet()[0]->allGroup()[0]->allType()[0]->index(2), nullptr);
    EXPECT_EQ(file->allSet()[0]->allGroup()[0]->allType()[0]->index(-1), nullptr);
}

TEST(WaveReader, EveryStrictPrefixOfATreeIsRefused)
{
    auto writer = fullWriterTree();
    const QByteArray tree = treeBytes(*writer);
    // Starts with the empty prefix and stops one byte short of the whole tree, which is the length
    // that must read.
    for (int n = 0; n < tree.size(); ++n) {
        // An exact-size copy, so that a read past the prefix is a fault.
        const QByteArray prefix(tree.constData(), n);
        // Starts as true so that a read which never sets the flag cannot pass for a refusal.
        bool ok = true;
        auto root = readTree(prefix, &ok);
        ASSERT_FALSE(ok) << n;
    }
}

// Replaces the first match only. Callers pass a replacement of the same length, which keeps the
// item lengths around it valid, so a refusal comes from the changed bytes and not from a broken
// layout. A pattern that is not found is a test failure, as the tree would otherwise be read
// unpatched.
QByteArray patched(QByteArray tree, const QByteArray& from, const QByteArray& to)
{
    const int at = tree.indexOf(from);
    EXPECT_GE(at, 0) << from.toHex(' ').constData();
    if (at >= 0)
        tree.replace(at, from.size(), to);
    return tree;
}

TEST(WaveReader, TagsAreComparedExceptTheGroups)
{
    auto writer = fullWriterTree();
    const QByteArray tree = treeBytes(*writer);
    struct Case {
        const char* from;
        const char* to;
        bool reads;
    } cases[] = {
        {"WFLE", "WFLX", false}, {"WSET", "WSEX", false}, {"WTYP", "wTYP", false},
        {"WSTP", "WSTQ", false}, {"WGRP", "ABCD", true},
    };
    for (const auto& c : cases) {
        // Set to the opposite of the expected result, so a flag left unwritten fails the check.
        bool ok = !c.reads;
        auto root = readTree(patched(tree, c.from, c.to), &ok);
        EXPECT_EQ(ok, c.reads) << c.from;
    }
}

TEST(WaveReader, MissingAnnouncedSetFailsTheFile)
{
    AFileWave writer;
    writer.addOneSetWave(new ASetWave(100, 100));
    QByteArray tree = treeBytes(writer);
    bool ok = false;
    // The unpatched tree must read first; only then does the later failure prove anything about
    // the patch.
    readTree(tree, &ok);
    ASSERT_TRUE(ok);
    // The byte after the tag is the set count plus 3, and the set count follows. Going from 4, 1
    // to 5, 2 announces two sets while the tree still holds one.
    tree = patched(tree, bytes({'W', 'F', 'L', 'E', 4, 1}), bytes({'W', 'F', 'L', 'E', 5, 2}));
    auto root = readTree(tree, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(root->setCount(), 1);   // read before the failure; the caller destroys the tree
}

TEST(KeySearch, WalksTheItemsOfOneLevel)
{
    const QByteArray payload5 = bytes({0xAA, 0xBB});
    // A short head is a two-byte key, with the id in its low byte, and a two-byte length that
    // counts the head, both low byte first. Bit 0x8000 in the key announces a long head with a
    // four-byte length: 5, 0x80, 8, 0, 0, 0 is id 5 with 8 - 6 = 2 payload bytes. A length below 4
    // cannot advance past its own head, and 0xFFFFFFFF would wrap a 32-bit offset if it were added
    // before being compared.
    struct Case {
        const char* what;
        QByteArray level;
        int id;
        bool found;
        QByteArray payload;
    } cases[] = {
        {"second item, id byte only", rawItem(0, bytes({1})) + rawItem(0x4105, payload5), 5, true, payload5},
        {"first of two with the id", rawItem(5, bytes({1})) + rawItem(5, bytes({2})), 5, true, bytes({1})},
        {"length below the head ends the walk", bytes({9, 0, 3, 0}) + rawItem(5, payload5), 5, false, {}},
        {"item past the end", rawItem(5, payload5).left(5), 5, false, {}},
        {"lone key byte", bytes({5}), 5, false, {}},
        {"short head cut", bytes({5, 0, 4}), 5, false, {}},
        {"long head", bytes({5, 0x80, 8, 0, 0, 0, 0xAA, 0xBB}), 5, true, payload5},
        {"long head cut", bytes({5, 0x80, 8, 0, 0}), 5, false, {}},
        {"huge long length", bytes({5, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 1}), 5, false, {}},
        {"empty payload found", rawItem(5, {}), 5, true, {}},
        {"absent", rawItem(1, payload5), 5, false, {}},
    };
    for (const auto& c : cases) {
        // The search must leave this argument alone whether or not it finds the id; 77 is just a
        // recognisable value.
        unsigned int reserved = 77;
        unsigned int length = 12345;
        const char* p = Key_Search(c.level.constData(), static_cast<unsigned char>(c.id),
                                   static_cast<unsigned int>(c.level.size()), reserved, length);
        EXPECT_EQ(p != nullptr, c.found) << c.what;
        EXPECT_EQ(reserved, 77u) << c.what;
        // An empty payload still yields a pointer, with length 0. The pointer alone tells a found
        // empty item from an absent one.
        if (p) {
            EXPECT_EQ(QByteArray(p, static_cast<int>(length)), c.payload) << c.what;
        }
        // The stream form has to agree with the pointer form, so an item found with an empty
        // payload gives a valid stream.
        const OutputStream stream = Key_SearchStream(c.level.constData(), static_cast<unsigned char>(c.id),
                                                     static_cast<unsigned int>(c.level.size()));
        EXPECT_EQ(stream.invalid(), !c.found) << c.what;
    }
}

// Puts the block size in front in two bytes, low byte first, not counting those two bytes: a block
// of 19 bytes starts with 19, 0.
QByteArray channelPayload(const QByteArray& block)
{
    return bytes({block.size() & 0xFF, block.size() >> 8}) + block;
}

TEST(WaveReader, ChannelBlocks)
{
    // Key 9 occurs in none of the blocks below, so finding it afterwards means the old map was
    // kept, and its absence means the map was replaced and not merged.
    const WaveDataMap before{{9, nodes({{9.0, 9.0}})}};
    // A block holds the channel number in two bytes, an extension length with that many bytes, the
    // group count, then per group a node count, a key and three bytes per node. In the first case
    // 0x39, 0x30 is 0x3039 = 12345, which reads as 123.45. Nine extension bytes are still accepted
    // and ten are not.
    struct Case {
        const char* what;
        QByteArray payload;
        bool reads;
        WaveDataMap map;
    } cases[] = {
        {"one group", channelPayload(bytes({3, 0, 2, 2, 1, 1, 1, 2, 0x39, 0x30, 7})), true,
         WaveDataMap{{2, nodes({{123.45, 7.0}})}}},
        {"extension of 9 bytes, no groups", channelPayload(bytes({3, 0, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0})), true,
         WaveDataMap{}},
        {"extension of 10 bytes", channelPayload(bytes({3, 0, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0})), false,
         before},
        {"later group replaces the same key",
         channelPayload(bytes({3, 0, 2, 2, 1, 2, 1, 1, 100, 0, 1, 1, 1, 200, 0, 2})), true,
         WaveDataMap{{1, nodes({{2.0, 2.0}})}}},
        {"node count beyond the bytes", channelPayload(bytes({3, 0, 2, 2, 1, 1, 2, 1, 100, 0, 1})), false, before},
        {"group count beyond the bytes", channelPayload(bytes({3, 0, 2, 2, 1, 2, 1, 1, 100, 0, 1})), false,
         before},
        {"no group count", channelPayload(bytes({3, 0, 2, 2, 1})), false, before},
    };
    for (const auto& c : cases) {
        OutAChannel channel(c.payload.constData(), c.payload.size(), nullptr);
        channel.setDataMap(before);
        EXPECT_EQ(channel.unpacket(), c.reads) << c.what;
        EXPECT_EQ(channel.dataMap(), c.map) << c.what;
        // The channel number is read before the point where the bad blocks fail, so it is 3 even
        // when the map stays unchanged.
        EXPECT_EQ(channel.Vn(), 3) << c.what;
    }

    // Every truncation of a good channel fails and keeps the old map.
    const QByteArray good = channelPayload(bytes({3, 0, 2, 2, 1, 2, 2, 0, 1, 0, 2, 3, 0, 4, 1, 3, 5, 0, 6}));
    for (int n = 0; n < good.size(); ++n) {
        const QByteArray cut(good.constData(), n);
        OutAChannel channel(cut.constData(), cut.size(), nullptr);
        channel.setDataMap(before);
        EXPECT_FALSE(channel.unpacket()) << n;
        EXPECT_EQ(channel.dataMap(), before) << n;
    }
}

TEST(WaveReader, LongChannelIsReadWhole)
{
    AChannelWave writer(100);
    WaveDataMap map;
    for (int key = 0; key < 4; ++key) {
        WaveNodeList list;
        // Steps of 1.25 are whole hundredths, so the values survive storage exactly. The second
        // number runs from 0 to 79 without repeats, which exposes swapped or shifted nodes.
        for (int i = 0; i < 20; ++i)
            list.append(WaveNode(i * 1.25, key * 20 + i));
        map.insert(key, list);
    }
    writer.setDataMap(map);
    int size = 0;
    char* data = nullptr;
    ASSERT_TRUE(writer.toSearial(size, &data));
    // The serialised channel starts with its four-byte item head, while the channel class expects
    // the payload alone.
    OutAChannel channel(data + 4, size - 4, nullptr);
    ASSERT_TRUE(channel.unpacket());
    // The block is 254 bytes, and with its own two-byte length and the item head the item has 260.
    // That no longer fits one byte, so the high byte of the item length matters here.
    EXPECT_EQ(channel.waveSize(), 6 + 4 * (2 + 60));
    EXPECT_EQ(channel.dataMap(), map);
    EXPECT_TRUE(channel.isComplete());
    channel.setDataMap(WaveDataMap{{0, {}}, {1, {}}, {3, {}}});
    EXPECT_FALSE(channel.isComplete());
}

TEST(WaveReader, OptionalDescribeItems)
{
    // A file head that announces no sets, so the trees below are complete without children and
    // only the optional items decide the outcome.
    const QByteArray fileHead = rawItem(0, bytes({'W', 'F', 'L', 'E', 3, 0, 100, 0, 0}));
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    QByteArray tree = fileHead + rawItem(1, bytes({3, 'a', 'b', 'c', 1, 2, 3}));
    bool ok = false;
    auto file = readTree(tree, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(file->name(), QStringLiteral("abc"));
    EXPECT_GE(file->dataTime(), before);   // no whole time after the name: the construction time stays
    EXPECT_LE(file->dataTime(), QDateTime::currentSecsSinceEpoch());

    // A remark of 255 bytes is read whole; a text whose bytes run short is left alone.
    tree = fileHead + rawItem(2, bytes({255}) + QByteArray(255, 'r')) + rawItem(1, bytes({9, 'x'}));
    // The remark now comes before the name, which works because items are looked up by id and not
    // by position. The name announces nine bytes but has one.
    file = readTree(tree, &ok);
    ASSERT_TRUE(ok);
    // 255 is the largest length the single length byte can give; taken as a signed char it would
    // be -1.
    EXPECT_EQ(file->reMark(), QString(255, 'r'));
    EXPECT_TRUE(file->name().isEmpty());

    // Group item 6 cut after its masks: masks taken, colour list empty.
    QByteArray group = rawItem(0, bytes({'W', 'G', 'R', 'P', 3, 0, 100, 1, 2})) + rawItem(6, bytes({0x11, 0x22}));
    OutAGroup shortColors(group.constData(), group.size(), nullptr);
    ASSERT_TRUE(shortColors.unpacket());
    // Item 0 already carries 1 and 2 as masks, so these values show that item 6 overrides them.
    EXPECT_EQ(shortColors.groupId1(), 0x11);
    EXPECT_EQ(shortColors.groupId2(), 0x22);
    EXPECT_TRUE(shortColors.colorList().isEmpty());

    // Item 6 announcing more colours than it carries: the ones there are kept.
    group = rawItem(0, bytes({'W', 'G', 'R', 'P', 3, 0, 100, 1, 2})) + rawItem(6, bytes({1, 2, 0, 3, 4, 5}));
    OutAGroup fewColors(group.constData(), group.size(), nullptr);
    ASSERT_TRUE(fewColors.unpacket());
    // After the masks and the type the item announces three colours but ends after 4 and 5. This
    // is tolerated, unlike a node count beyond the bytes in a channel, which fails the unpack.
    EXPECT_EQ(fewColors.colorList(), (QList<int>{4, 5}));

    // A group's item 0 must reach groupId2.
    group = rawItem(0, bytes({'W', 'G', 'R', 'P', 3, 0, 100, 1}));
    OutAGroup cutHead(group.constData(), group.size(), nullptr);
    EXPECT_FALSE(cutHead.unpacket());

    // Strip item 3, which this system never writes, turns the period relation off.
    const QByteArray stripHead = rawItem(0, bytes({'W', 'S', 'T', 'P', 3, 0, 100, 1, 2, 0, 0, 0, 0, 3, 0, 4, 0}));
    QByteArray strip = stripHead + rawItem(3, bytes({0}));
    // Item 3 is the only addition to a head that reads well by itself; the full tree, which has no
    // such item, reports the relation as on.
    OutAStrip related(strip.constData(), strip.size(), nullptr);
    ASSERT_TRUE(related.unpacket());
    EXPECT_FALSE(related.priodRelateEndNode());
    EXPECT_EQ(related.maxProid(), 4);

    strip = stripHead.left(stripHead.size() - 1);
    // The length byte of the item is lowered to match the cut, from 21 to 20. Without this the
    // item would run past the end and be refused for that reason, and the missing last byte of the
    // head would not be tested.
    strip[2] = static_cast<char>(strip.size());
    OutAStrip cutStrip(strip.constData(), strip.size(), nullptr);
    EXPECT_FALSE(cutStrip.unpacket());

    // Type item 7 with the attribute only.
    const QByteArray type =
        rawItem(0, bytes({'W', 'T', 'Y', 'P', 3, 0, 100, 1, 0, 0, 0, 0, 0})) + rawItem(7, bytes({6, 1}));
    OutAType attrOnly(type.constData(), type.size(), nullptr);
    ASSERT_TRUE(attrOnly.unpacket());
    // The attribute takes one byte and leaves a single byte for the period value, which is not
    // enough. The value stays 0 and does not become 1.
    EXPECT_EQ(attrOnly.vTypeAttr(), 6);
    EXPECT_EQ(attrOnly.priodValue(), 0);
}

TEST(WaveReader, TextsAreUtf8OrGbk)
{
    const QString name = QStringLiteral("波形文件");
    QTextCodec* gbk = QTextCodec::codecForName("GBK");
    ASSERT_NE(gbk, nullptr);
    // The function receives only the bytes and no hint of their encoding, so the choice between
    // GBK and UTF-8 has to come from the bytes themselves.
    EXPECT_EQ(convertCorrectUnicode(gbk->fromUnicode(name)), name);
    EXPECT_EQ(convertCorrectUnicode(name.toUtf8()), name);
    EXPECT_EQ(convertCorrectUnicode(QByteArray("plain")), QStringLiteral("plain"));
    EXPECT_EQ(OutAChannel::dotType(0), QStringLiteral("无"));
    EXPECT_EQ(OutAChannel::dotType(1), QStringLiteral("小点"));
    EXPECT_EQ(OutAChannel::dotType(2), QStringLiteral("中点"));
    EXPECT_EQ(OutAChannel::dotType(3), QStringLiteral("大点"));
    // A type outside 0 to 3 gives an empty text.
    EXPECT_EQ(OutAChannel::dotType(7), QString());
}

// Builds a new, independent reader tree on each call. Two results have equal content but share no
// nodes, which is what the ownership tests below need.
std::unique_ptr<OutAFile> readFullTree()
{
    auto writer = fullWriterTree();
    bool ok = false;
    auto file = readTree(treeBytes(*writer), &ok);
    EXPECT_TRUE(ok);
    return file;
}

// A node another tree holds is refused and left alive.
TEST(WaveReaderLists, RemovingAStrangersNodeNeitherRemovesNorDestroysIt)
{
    auto mine = readFullTree();
    auto theirs = readFullTree();
    OutASet* foreign = theirs->allSet()[0];
    // Both trees have the same content, so a remove that matched by name or position would take
    // out the tree's own set. Only the identity of the node may count.
    EXPECT_FALSE(mine->removeOneSet(foreign));
    EXPECT_EQ(mine->setCount(), 2);
    EXPECT_EQ(theirs->allSet()[0], foreign);
    EXPECT_EQ(foreign->name(), QStringLiteral("set 0"));   // still alive

    OutAGroup* foreignGroup = theirs->allSet()[1]->allGroup()[0];
    EXPECT_FALSE(mine->allSet()[1]->removeOneGroup(foreignGroup));
    EXPECT_EQ(foreignGroup->name(), QStringLiteral("group"));

}

// A node no list holds is handed over by the remove and destroyed (the leak
// checker sees one that is not); the list stays as it was. Clones and
// freshly made nodes of every level are such nodes.
TEST(WaveReaderLists, RemovingAFreeNodeDestroysItAndLeavesTheList)
{
    auto file = readFullTree();
    OutASet* set = file->allSet()[0];
    OutAGroup* group = set->allGroup()[0];
    OutAType* type = group->allType()[0];
    OutAStrip* strip = type->allStrip()[0];

    // Here true means that the node was taken over, not that the list became shorter. The clone
    // still names the original's parent, so the parent alone cannot tell a free node from a held
    // one. The caller must not use the pointer afterwards.
    EXPECT_TRUE(file->removeOneSet(set->clone()));
    EXPECT_TRUE(set->removeOneGroup(group->clone()));
    EXPECT_TRUE(group->removeOneType(type->clone()));
    // A node built from no bytes at all is free as well, even though it was never unpacked.
    EXPECT_TRUE(type->removeAStrip(new OutAStrip(nullptr, 0, nullptr)));
    EXPECT_TRUE(strip->removeAChannel(strip->allChannel()[0]->clone()));

    EXPECT_EQ(file->setCount(), 2);
    EXPECT_EQ(set->groupCount(), 1);
    EXPECT_EQ(group->typeCount(), 1);
    EXPECT_EQ(type->stripCount(), 2);
    EXPECT_EQ(strip->channelCount(), 1);
    // Null is refused, as there is nothing to take over.
    EXPECT_FALSE(type->removeAStrip(nullptr));
}

TEST(WaveReaderLists, AppendingANodeAnotherTreeHoldsIsRefused)
{
    auto mine = readFullTree();
    auto theirs = readFullTree();
    OutASet* foreign = theirs->allSet()[1];
    EXPECT_FALSE(mine->appendOneSet(foreign));
    // A set already in this very list is refused too; otherwise the list would hold the same node
    // twice.
    EXPECT_FALSE(mine->appendOneSet(mine->allSet()[0]));
    EXPECT_FALSE(mine->appendOneSet(nullptr));
    EXPECT_EQ(mine->setCount(), 2);

    OutAChannel* channel = theirs->allSet()[0]->allGroup()[0]->allType()[0]->allStrip()[0]->allChannel()[0];
    OutAStrip* strip = mine->allSet()[0]->allGroup()[0]->allType()[0]->allStrip()[0];
    EXPECT_FALSE(strip->appendAChannel(channel));
    // The count shows that the refused channel was not added beside the strip's own one.
    EXPECT_EQ(strip->channelCount(), 1);

    // A clone is free: it can be appended, and removing it destroys it.
    OutASet* copy = foreign->clone();
    // Cloning copies the whole subtree. The copy's top node keeps the parent of the original,
    // while its children point to the copy, so only the top node still refers to the old tree.
    EXPECT_EQ(copy->parent(), theirs.get());
    EXPECT_EQ(copy->allGroup()[0]->parent(), copy);
    ASSERT_TRUE(mine->appendOneSet(copy));
    EXPECT_EQ(mine->setCount(), 3);
    EXPECT_EQ(mine->indexItem(copy), 2);
    // Once one tree holds the copy, the other refuses it, even though that other tree was the
    // copy's parent when it was made.
    EXPECT_FALSE(theirs->appendOneSet(copy));
    EXPECT_TRUE(mine->removeOneSet(copy));
    EXPECT_EQ(mine->setCount(), 2);

    // A removed node is destroyed; the next append of a fresh copy works again.
    OutAType* type = mine->allSet()[0]->allGroup()[0]->allType()[0];
    // This pointer is valid only until the remove in the next line destroys the strip.
    OutAStrip* second = type->allStrip()[1];
    EXPECT_TRUE(type->removeAStrip(second));
    EXPECT_EQ(type->stripCount(), 1);
    EXPECT_TRUE(type->appendAStrip(type->allStrip()[0]->clone()));
    EXPECT_EQ(type->stripCount(), 2);
}

TEST(WaveReaderLists, DefaultChoices)
{
    auto file = readFullTree();
    // There are two sets, so 5 is out of range; the choice falls back to the first set instead of
    // giving null.
    file->setDefaultItem(5);
    EXPECT_EQ(file->defaultSet(), file->allSet()[0]);
    file->setDefaultItem(file->allSet()[1]);
    EXPECT_EQ(file->defaultItem(), 1);
    OutAFile other;
    // A null set resets the default to index 0; it was 1 just before, so the change comes from
    // this call.
    file->setDefaultItem(static_cast<OutASet*>(nullptr));
    EXPECT_EQ(file->defaultItem(), 0);
    // With no sets there is no first one to fall back to, so the result is null.
    EXPECT_EQ(other.defaultSet(), nullptr);

    OutAType* type = file->allSet()[0]->allGroup()[0]->allType()[0];
    type->setDefaultIndex(9);
    EXPECT_EQ(type->defaultStrip(), type->allStrip()[0]);
    OutAType empty(nullptr, 0, nullptr);
    EXPECT_EQ(empty.defaultStrip(), nullptr);

    // With no parent to climb to, the search for the owning set ends in null, as it does for a
    // null channel.
    OutAChannel orphan(nullptr, 0, nullptr);
    EXPECT_EQ(findChannelSetParent(&orphan), nullptr);
    EXPECT_EQ(findChannelSetParent(nullptr), nullptr);
}

TEST(WaveReader, AbstractItemReadsOneHead)
{
    // The key bytes 0x05, 0x41 carry the id 5 in the low byte and the child mark in the high one.
    // The length says 9 although only five bytes exist: this class reads the head and does not
    // compare the length with the bytes it has.
    const QByteArray shortHead = bytes({0x05, 0x41, 9, 0, 1});
    AbstractOutKeyItem a(shortHead.constData(), shortHead.size());
    ASSERT_TRUE(a.unpacket());
    EXPECT_EQ(a.value(), 5);
    EXPECT_EQ(a.size(), 9);
    EXPECT_TRUE(a.hasChild());
    char b = 0;
    // Reading goes on right after the four head bytes, so the first raw byte is the 1.
    EXPECT_TRUE(a.popRaw(&b, 1));
    EXPECT_EQ(b, 1);

    // The 0x80 calls for a long head of six bytes, and only five are there.
    const QByteArray cutLong = bytes({0x05, 0x80, 9, 0, 0});
    AbstractOutKeyItem c(cutLong.constData(), cutLong.size());
    EXPECT_FALSE(c.unpacket());
}

} // namespace

#include "testsupport/MessageCapture.h"

namespace {

TEST(WaveReader, DumpsWriteTheirLinesAndEveryChild)
{
    auto file = readFullTree();
    // The capture starts after the tree has been read, so only messages from the dump are
    // collected.
    testsupport::MessageCapture log;
    file->toPrint();
    EXPECT_TRUE(log.Has(QtDebugMsg, "setcount  2"));
    EXPECT_TRUE(log.Has(QtDebugMsg, "number set: 1"));
    EXPECT_TRUE(log.Has(QtDebugMsg, "group Index 0"));
    EXPECT_TRUE(log.Has(QtDebugMsg, "strip index: 1"));
    EXPECT_TRUE(log.Has(QtDebugMsg, "chanel index 0"));
    EXPECT_TRUE(log.Has(QtDebugMsg, "waveSize 32 channelVn 0"));
    int maps = 0;
    for (const auto& m : log.Messages()) {
        // A channel's map is recognised by the start of its message. The pair 0.29, 255 sits under
        // key 1 in each channel of the full tree, so it must appear in each map printed.
        if (m.second.rfind("QMap(", 0) == 0) {
            ++maps;
            EXPECT_NE(m.second.find("QPair(0.29,255)"), std::string::npos) << m.second;
        }
    }
    // Two sets with one group, one type, two strips and one channel per strip make 2 * 2 = 4 maps.
    // A smaller number would mean that the dump skipped a branch.
    EXPECT_EQ(maps, 4);
}

} // namespace
