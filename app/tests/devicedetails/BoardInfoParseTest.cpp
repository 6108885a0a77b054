// The board information tables as the readers build them from a reply:
// record counts, the cap of eight, replies shorter than their count.
#include "BoardInfoBytes.h"
#include "EkBoardInfo.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace boardinfo;

TEST(BoardInfoParse, VersionRecordsAreTakenUpToEight)
{
    std::vector<Version> nine;
    for (uint8_t i = 0; i < 9; ++i)
        nine.push_back({static_cast<uint16_t>(0x100 + i), static_cast<uint8_t>('A' + i), static_cast<uint8_t>(i), i});

    struct Case {
        const char* what;
        std::vector<uint8_t> reply;
        uint16_t stored;
    } cases[] = {
        {"nine announced and sent: eight stored", VersionReply(9, nine), 8},
        {"two announced and sent", VersionReply(2, {nine[0], nine[1]}), 2},
        {"none announced", VersionReply(0, {}), 0},
        {"an empty reply counts none", {}, 0},
        {"a reply of one byte counts that byte", {3}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VersionInfo info;
        std::memset(&info, 0xCD, sizeof info);
        ASSERT_TRUE(ParseVersionInfo(c.reply.data(), c.reply.size(), &info));
        ASSERT_EQ(info.m_nums, c.stored);
        const std::size_t sent = c.reply.size() >= 2 ? (c.reply.size() - 2) / 22 : 0;
        for (std::size_t i = 0; i < c.stored && i < sent; ++i) {
            EXPECT_EQ(info.records[i].version, nine[i].number);
            EXPECT_EQ(info.records[i].suffix1, nine[i].suffix1);
            EXPECT_EQ(info.records[i].suffix2, nine[i].suffix2);
            EXPECT_EQ(info.records[i].kind, nine[i].kind);
        }
        // Records the count promises past the reply's end read as zero.
        for (std::size_t i = sent; i < c.stored; ++i) {
            EXPECT_EQ(info.records[i].version, 0);
            EXPECT_EQ(info.records[i].kind, 0);
        }
    }
}

TEST(BoardInfoParse, ACountPastTheReplyGivesZeroRecordsNotBytesBeyondIt)
{
    // Four records announced, one sent, and bytes after the reply that a
    // read past its end would pick up.
    std::vector<uint8_t> buffer = ParaReply(4, {{0x1A2B, 0}});
    const std::size_t length = buffer.size();
    buffer.insert(buffer.end(), 200, 0x77);

    ParaInfo info{};
    ASSERT_TRUE(ParseParaInfo(buffer.data(), length, &info));
    ASSERT_EQ(info.m_nums, 4);
    EXPECT_EQ(+info.records[0].value, 0x1A2Bu);
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(+info.records[i].value, 0u);
        EXPECT_EQ(info.records[i].kind, 0);
    }
}

TEST(BoardInfoParse, NullTablesAreRefusedAndLeftAlone)
{
    const std::vector<uint8_t> reply = ParaReply(1, {{5, 0}});
    EXPECT_FALSE(ParseParaInfo(reply.data(), reply.size(), nullptr));
    EXPECT_FALSE(ParseVersionInfo(reply.data(), reply.size(), nullptr));
    EXPECT_FALSE(ReadParaInfo(nullptr));
    EXPECT_FALSE(ReadVersionInfo(nullptr));
}

TEST(BoardInfoParse, WithoutABoardTheReadersFailAndKeepTheTables)
{
    // No search has run: there is no link to board 0.
    VersionInfo version{};
    version.m_nums = 1;
    version.records[0].version = 42;
    ParaInfo para{};
    para.m_nums = 1;
    para.records[0].value = 7;
    EXPECT_FALSE(ReadVersionInfo(&version));
    EXPECT_FALSE(ReadParaInfo(&para));
    EXPECT_EQ(version.m_nums, 1);
    EXPECT_EQ(version.records[0].version, 42);
    EXPECT_EQ(para.m_nums, 1);
    EXPECT_EQ(+para.records[0].value, 7u);
}
