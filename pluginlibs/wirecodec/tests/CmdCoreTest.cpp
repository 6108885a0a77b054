// The command core: header values, the reply reader, parameter items, the
// request with its reply checks, and the command description table.

#include "WireCodecTestUtil.h"

#include "wirecodec/CmdCore.h"
#include "wirecodec/CmdDescribe.h"
#include "wirecodec/ParamItems.h"

#include "testsupport/MessageCapture.h"
#include "testsupport/WorkFolder.h"

#include <QString>

#include <fstream>

using namespace wctest;
using namespace wirecodec;

namespace {

// Built before any test changes the header values.
const Bytes g_initialHeader = [] {
    CMDHeader h;
    Bytes b(20);
    h.toBytes(b.data());
    return b;
}();

// True when one captured message has both this type and the given part in its text; the same words
// logged at another level do not count.
bool hasText(const testsupport::MessageCapture& log, QtMsgType type, const std::string& part)
{
    for (const auto& [t, text] : log.Messages())
        if (t == type && text.find(part) != std::string::npos)
            return true;
    return false;
}

} // namespace

TEST(CmdHeader, CarriesTheHeaderValuesSetBeforeItWasBuilt)
{
    // Before any plug-in set them: tag 0xFFAB, header ID and device zero.
    EXPECT_EQ(g_initialHeader, cat({le(0xFFAB, 2), le(0, 2), {20, 1}, Bytes(14, 0)}));

    // These setters change values shared by every header built afterwards, so the new CMDHeader
    // below picks them up without being told.
    setTag(0x1234);
    char id[2] = {9, 8};
    char dev[6] = {6, 5, 4, 3, 2, 1};
    setHeaderID(id);
    setHeaderDeviceID(dev);
    CMDHeader h;
    h.cmd = 105;
    Bytes b(20);
    h.toBytes(b.data());
    // The header is 20 bytes: five 2-byte fields, then the 2-byte ID, the 6-byte device and two
    // zero bytes. Numbers go low byte first.
    EXPECT_EQ(b, cat({le(0x1234, 2), le(105, 2), {20, 1}, le(0, 2), le(0, 2), {9, 8, 6, 5, 4, 3, 2, 1, 0, 0}}));
    // Puts the common test values back, so that tests run later do not see tag 0x1234.
    setTestHeaderValues();
    EXPECT_EQ(CMDHeader().tag, 0xFFAB);
}

TEST(RawStream, TakesAFieldOnlyWhenItFitsAndKeepsThePositionOtherwise)
{
    // Five bytes are an odd count on purpose: two u16 reads leave a single byte, which shows that
    // a field that does not fit leaves the position at 4.
    char data[5] = {1, 2, 3, 4, 5};
    RawStream in(data, 5);
    std::uint16_t u16 = 0;
    std::uint32_t u32 = 0;
    ASSERT_TRUE(in.pop(u16));
    EXPECT_EQ(u16, 0x0201);
    EXPECT_FALSE(in.pop(u32)); // three bytes left
    EXPECT_EQ(in.currentPos(), 2);
    ASSERT_TRUE(in.pop(u16)); // two of them: the very end
    EXPECT_EQ(u16, 0x0403);
    EXPECT_FALSE(in.pop(u16)); // one left
    EXPECT_EQ(in.currentPos(), 4);
    char one = 0;
    EXPECT_TRUE(in.popRaw(&one, 1));
    EXPECT_EQ(one, 5);
    EXPECT_FALSE(in.popRaw(&one, 1));
    EXPECT_FALSE(in.popRaw(&one, -1));

    EXPECT_FALSE(in.resetPos(5)); // a position at the end is no position
    EXPECT_FALSE(in.resetPos(-1));
    // Position 4 is the last byte of the five and so the highest one accepted.
    EXPECT_TRUE(in.resetPos(4));
    EXPECT_EQ(in.currentPos(), 4);
    EXPECT_EQ(in.size(), 5);

    RawStream empty(nullptr, 10); // no data, nothing to read
    EXPECT_EQ(empty.size(), 0);
    EXPECT_FALSE(empty.pop(u16));
}

TEST(ParamItems, ReadersCheckKeyLengthAndEnd)
{
    struct Case {
        const char* name;
        Bytes bytes;
        std::uint16_t key;
        bool ok;
        std::uint16_t value;   // what the output holds afterwards
    };
    const Case u16Cases[] = {
        {"right item", cat({le(209, 2), le(2, 2), le(0xBEEF, 2)}), 209, true, 0xBEEF},
        {"other key: value stored anyway", cat({le(208, 2), le(2, 2), le(0xBEEF, 2)}), 209, false, 0xBEEF},
        {"length 1: value stored anyway", cat({le(209, 2), le(1, 2), le(0xBEEF, 2)}), 209, false, 0xBEEF},
        {"value cut", cat({le(209, 2), le(2, 2), {0xEF}}), 209, false, 7},
        {"head cut", le(209, 2), 209, false, 7},
        {"empty", {}, 209, false, 7},
    };
    for (const Case& c : u16Cases) {
        // The table is const, but RawStream takes a plain char pointer, so each case reads from a
        // copy.
        Bytes b = c.bytes;
        RawStream in(reinterpret_cast<char*>(b.data()), int(b.size()));
        // The 7 marks an output that was never written. A cut item leaves it in place, while a
        // wrong key or length still overwrites it with 0xBEEF.
        std::uint16_t v = 7;
        EXPECT_EQ(readTaggedU16(in, c.key, v), c.ok) << c.name;
        EXPECT_EQ(v, c.value) << c.name;
    }

    // Blocks: exactly the expected size.
    char block[4] = {};
    Bytes b = cat({le(211, 2), le(4, 2), {1, 2, 3, 4}});
    RawStream good(reinterpret_cast<char*>(b.data()), int(b.size()));
    ASSERT_TRUE(readTaggedBlock(good, 211, block, 4));
    EXPECT_EQ(Bytes(block, block + 4), (Bytes{1, 2, 3, 4}));
    // All four bytes are present and only the length field says 3, so the refusal must come from
    // comparing the length, not from missing data.
    Bytes shortLen = cat({le(211, 2), le(3, 2), {1, 2, 3, 4}});
    RawStream wrongLength(reinterpret_cast<char*>(shortLen.data()), int(shortLen.size()));
    EXPECT_FALSE(readTaggedBlock(wrongLength, 211, block, 4));
    // The reverse case: the length field is right, but one byte of the block is missing.
    Bytes cut = cat({le(211, 2), le(4, 2), {1, 2, 3}});
    RawStream cutBlock(reinterpret_cast<char*>(cut.data()), int(cut.size()));
    EXPECT_FALSE(readTaggedBlock(cutBlock, 211, block, 4));

    // u32 lists: length 0 is an empty list; a cut keeps the values before it.
    std::vector<std::uint32_t> values;
    Bytes none = cat({le(222, 2), le(0, 2)});
    RawStream emptyList(reinterpret_cast<char*>(none.data()), int(none.size()));
    EXPECT_TRUE(readTaggedU32List(emptyList, 222, values));
    EXPECT_TRUE(values.empty());
    // Length 12 announces three values, but only 10 bytes follow: 10 and 20 are whole, and the
    // last two bytes cannot fill a third.
    Bytes partial = cat({le(222, 2), le(12, 2), le(10, 4), le(20, 4), {1, 2}});
    RawStream partialList(reinterpret_cast<char*>(partial.data()), int(partial.size()));
    EXPECT_FALSE(readTaggedU32List(partialList, 222, values));
    EXPECT_EQ(values, (std::vector<std::uint32_t>{10, 20}));
}

TEST(ParamItems, WritersEncodeItemsAndTheBufferGrowsInSteps)
{
    WriteBuffer out;
    EXPECT_EQ(out.capacity(), 1024);
    writeTaggedU16(out, 212, 0x0102);
    writeTaggedU8(out, 210, 0x7F);
    const char block[3] = {9, 8, 7};
    writeTaggedBlock(out, 211, block, 3);
    // Neither an empty list nor one of 11 values is accepted. The comparison with `expected` below
    // also shows that the refused calls left no bytes in the buffer.
    EXPECT_FALSE(writeTaggedU32List(out, 222, {}));
    EXPECT_FALSE(writeTaggedU32List(out, 222, std::vector<std::uint32_t>(11, 1)));
    ASSERT_TRUE(writeTaggedU32List(out, 222, {1, 0xFFFFFFFF}));
    // Each item is a 2-byte key, a 2-byte length and the value, so the four items take 6, 5, 7 and
    // 12 bytes, 30 in all.
    const Bytes expected = cat({le(212, 2), le(2, 2), le(0x0102, 2), le(210, 2), le(1, 2), {0x7F}, le(211, 2),
                                le(3, 2), {9, 8, 7}, le(222, 2), le(8, 2), le(1, 4), le(0xFFFFFFFF, 4)});
    EXPECT_EQ(Bytes(out.data(), out.data() + out.size()), expected);

    // Past 1024 bytes the buffer grows by 1024s and keeps what it held.
    const Bytes big = fill(2100, 5);
    out.write(big.data(), int(big.size()));
    // 30 + 2100 bytes make 2130, more than two steps of 1024 hold, so the capacity becomes three
    // steps. One write can therefore grow the buffer by more than one step.
    EXPECT_EQ(out.capacity(), 3072);
    EXPECT_EQ(out.size(), int(expected.size() + big.size()));
    EXPECT_EQ(Bytes(out.data(), out.data() + expected.size()), expected);
    EXPECT_EQ(Bytes(out.data() + expected.size(), out.data() + out.size()), big);
}

// Fixture for the request tests. It sets the common header values before each test, so that frames
// compare equal to those built by the helpers, and sends through the real request function to a
// fake board.
class RequestTest : public ::testing::Test {
protected:
    void SetUp() override { setTestHeaderValues(); }

    // Builds the command header and key item, makes the exchange, and copies the reply payload out
    // of a local buffer. The proxy's verdict is returned unchanged and its error code goes to
    // `err`.
    bool send(std::uint16_t cmd, std::uint16_t key, Bytes payload, Bytes& reply, unsigned& err, int board = 0)
    {
        CMDHeader h;
        h.cmd = cmd;
        KeyFlag k;
        k.key = key;
        char out[kMaxReplyPayload] = {};
        int outLen = -1;
        // An empty payload is passed as a null pointer with size 0, the way a request without data
        // is made.
        const bool ok = proxyRequestNetStreamNoResend(h, k, payload.empty() ? nullptr : reinterpret_cast<char*>(payload.data()),
                                                      int(payload.size()), out, outLen, err, board);
        // outLen starts at -1, and a failed call may leave it so. Raising it to 0 gives an empty
        // reply instead of a range that ends before it begins.
        reply.assign(out, out + std::max(outLen, 0));
        return ok;
    }

    FakeBoard board;
};

TEST_F(RequestTest, FramesThePayloadAndHandsBackTheReplyPayload)
{
    board.answer({0, 0, 7});
    Bytes reply;
    unsigned err = 0;
    // Board number 3 is not part of the expected frame; it reaches the send function separately,
    // as board.boards[0] shows.
    ASSERT_TRUE(send(100, 16, {1, 2, 3}, reply, err, 3));
    ASSERT_EQ(board.sent.size(), 1u);
    EXPECT_EQ(board.sent[0], request(100, 16, {1, 2, 3}));
    EXPECT_EQ(board.boards[0], 3u);
    EXPECT_EQ(reply, (Bytes{0, 0, 7}));

    // No payload: a 24-byte frame. A 24-byte reply: an empty payload.
    board.answer({});
    ASSERT_TRUE(send(1, 10, {}, reply, err));
    EXPECT_EQ(board.sent[1], request(1, 10, {}));
    EXPECT_TRUE(reply.empty());
}

TEST_F(RequestTest, TheFrameLimitIsChecked)
{
    Bytes reply;
    unsigned err = 0;
    board.answer({0, 0});
    // 24 bytes of header and key item plus 1426 of payload make 1450, the largest frame accepted
    // here; one byte more is refused.
    EXPECT_TRUE(send(105, 1, Bytes(1426, 0x55), reply, err));
    ASSERT_EQ(board.sent.size(), 1u);
    EXPECT_EQ(board.sent[0].size(), 1450u);
    EXPECT_FALSE(send(105, 1, Bytes(1427, 0x55), reply, err));
    EXPECT_EQ(board.sent.size(), 1u); // nothing sent
}

TEST_F(RequestTest, RepliesThatDoNotAnswerTheRequestAreRefused)
{
    const Bytes req = request(100, 1, {});
    // The good reply has 24 bytes of head and 4 of payload. The cases below change or cut it at
    // known offsets: the tag at 0, the command at 2, the key at 20 and the item length at 22.
    const Bytes good = replyTo(req, {0, 0, 4, 0});
    auto with = [&](std::size_t at, std::uint8_t v) {
        Bytes b = good;
        b[at] = v;
        return b;
    };
    struct Case {
        const char* name;
        Bytes raw;
        bool ok;
        const char* critical; // the log line's start, when refused
    };
    const Case cases[] = {
        {"the answer", good, true, nullptr},
        {"status bits and a wrong item length still match", with(22, 0x99), true, nullptr},
        {"empty", {}, false, nullptr}, // the receive function fails on nothing
        {"header only", Bytes(good.begin(), good.begin() + 20), false, "recv head size error"},
        {"one short of the item head", Bytes(good.begin(), good.begin() + 23), false, "recv head size error"},
        {"wrong tag", with(0, 0xAA), false, "send cmd differ from recv cmd. "},
        {"other command", with(2, 101), false, "send cmd differ from recv cmd. "},
        {"other key", with(20, 2), false, "send cmd differ from recv cmd. "},
    };
    // Each case gets its own message capture, so a log line from an earlier case cannot satisfy a
    // later one.
    for (const Case& c : cases) {
        testsupport::MessageCapture log;
        board.answerRaw(c.raw);
        Bytes reply = {0xEE};
        unsigned err = 0;
        EXPECT_EQ(send(100, 1, {}, reply, err), c.ok) << c.name;
        if (c.ok) {
            // Only what follows the 24-byte head is handed back, also in the case whose item
            // length does not fit the payload.
            EXPECT_EQ(reply, Bytes(good.begin() + 24, good.end())) << c.name;
        }
        if (c.critical != nullptr) {
            EXPECT_TRUE(hasText(log, QtCriticalMsg, c.critical)) << c.name;
        }
    }
}

TEST_F(RequestTest, AReceiveCountBeyondTheBufferIsRefused)
{
    // A receive function that claims more than it was given room for.
    setRecvCmdNoResend([](unsigned int*, unsigned int, char* buf, int* recvLen, int bufSize) {
        // Fills no more than the room given, so the test itself stays inside the buffer; only the
        // reported count goes 100 bytes beyond it.
        std::memset(buf, 0, std::size_t(bufSize));
        *recvLen = bufSize + 100;
        return true;
    });
    testsupport::MessageCapture log;
    Bytes reply;
    unsigned err = 0;
    EXPECT_FALSE(send(1, 10, {}, reply, err));
    // A count that is too large is logged with the same text as a reply that is too short.
    EXPECT_TRUE(hasText(log, QtCriticalMsg, "recv head size error"));
}

TEST_F(RequestTest, ProxyFailuresReachTheCallerWithTheirErrorCode)
{
    Bytes reply;
    unsigned err = 0;
    board.failSend = true;
    EXPECT_FALSE(send(1, 10, {}, reply, err));
    EXPECT_EQ(err, 77u);

    setSendCmdNoResend({});
    // Reset so that the code checked next must come from the second call and not be left over from
    // the first.
    err = 0;
    EXPECT_FALSE(send(1, 10, {}, reply, err));
    EXPECT_EQ(err, 10u); // nothing registered
}

TEST_F(RequestTest, WithoutADescriptionFileTheLogNamesIndexAndKey)
{
    testsupport::MessageCapture log;
    board.answer({0, 0, 0, 0});
    Bytes reply;
    unsigned err = 0;
    ASSERT_TRUE(send(1, 10, {}, reply, err));
    EXPECT_TRUE(hasText(log, QtInfoMsg, "sendnet request ===> Cmd: cmd Index: 1 key: 10"));
    // The response line shows the payload's size, 4, followed by its bytes in hexadecimal.
    EXPECT_TRUE(hasText(log, QtInfoMsg, "response cmd <=== Cmd: cmd Index: 1 key: 10  context:  4 00 00 00 00"));
}

TEST(CmdDescribeTable, NamesCommandsFromTheFileAndFallsBackToIndexAndKey)
{
    testsupport::TempFolder folder("wirecodec-describe");
    const std::string path = folder / "cmd-search.json";
    {
        // The inner scope closes the stream, so the text is in the file before load() reads it.
        std::ofstream f(path);
        f << R"({"track": true, "cmdList": [
                 {"cmdIndex": 100, "key": 1, "describe": "读温度"},
                 {"cmdIndex": 100, "key": 1, "describe": "second entry, never shown"},
                 {"cmdIndex": 105, "describe": "no key: key 0"}]})";
    }
    CmdDescribeTable table;
    table.load(QString::fromStdString(path));
    ASSERT_TRUE(table.loaded());
    EXPECT_TRUE(table.track());
    // Two entries share command 100 and key 1; the first one in the file supplies the text.
    EXPECT_EQ(table.describe(100, 1), QString::fromUtf8("读温度"));
    EXPECT_EQ(table.describe(105, 0), "no key: key 0");
    EXPECT_EQ(table.describe(100, 2), "cmd Index: 100 key: 2");

    {
        // Opening the stream again empties the file, so the broken text stands alone in it.
        std::ofstream f(path);
        f << "{ \"cmdList\": [ this is not JSON ";
    }
    CmdDescribeTable broken;
    broken.load(QString::fromStdString(path));
    EXPECT_FALSE(broken.loaded());
    // After a failed load, describe() still answers, with the index and key in place of a text.
    EXPECT_EQ(broken.describe(100, 1), "cmd Index: 100 key: 1");

    // The capture starts after the broken file was loaded, so the warning found below belongs to
    // the absent file.
    testsupport::MessageCapture log;
    CmdDescribeTable missing;
    missing.load(QString::fromStdString(folder / "absent.json"));
    EXPECT_FALSE(missing.loaded());
    EXPECT_TRUE(hasText(log, QtWarningMsg, "load cmd describe File failed. "));
}
