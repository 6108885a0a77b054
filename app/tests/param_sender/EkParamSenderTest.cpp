/*
 * Tests the whole path of one command: the request is built from a box's parameters by column
 * tables in a SQLite file, handed to the installed net sender, and the reply is written back into
 * the same box. A fake sender takes the place of the link and answers from a script that the test
 * fills in beforehand. The fixture writes the tables, then chooses the serializer, then fills
 * boxes 0 and 1. With the log flag set, exchanges also land in a history database, which the
 * replay flag turns into the source of replies. The parameter manager and the installed sender
 * outlast a single test, so set-up and tear-down have to put both back.
 */
#include "EkParamAccess.h"
#include "EkParamMgr.h"
#include "EkParamNetSender.h"
#include "EkParamSender.h"
#include "ParamTestUtil.h"
#include "StoreTestUtil.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Bytes = std::vector<uint8_t>;

const char* const kSend = "Test.Read.Send";
const char* const kRecv = "Test.Read.Recv";
// The folder 5566 is the value the fixture gives tmp.printer.mac; change both together.
const char* const kHistoryDb = "db/debug/network/5566/cmd.db";

// Request: the constant 0x0102, then test.speed (2 bytes). Reply: test.speed
// (2 bytes), the marker 7, test.flag (1 byte). Frame command index 30, one item.
void WriteCommandTables()
{
    // SQLite can create the database file but not the folders above it.
    fs::create_directories("json/params");
    SQLite::Database db("json/params/serialize_net.db", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // Columns of type 1 carry a constant in value, those of type 0 name a parameter in uid. The
    // constant 258 is 0x0102 and goes out low byte first, as 02 01. sort_id counts from 0 within
    // each command, and length is in bytes.
    db.exec("CREATE TABLE cmd_info (cmd_id INTEGER, cmd_uid TEXT, cmd_index INTEGER, key_num INTEGER);"
            "CREATE TABLE board_cmd (board_id INTEGER, cmd_id INTEGER, r_cmd_id INTEGER);"
            "CREATE TABLE cmd_column (sn INTEGER PRIMARY KEY, cmd_id INTEGER, uid TEXT, sort_id INTEGER,"
            " length INTEGER, type INTEGER, value INTEGER, bits INTEGER, shift INTEGER);"
            "INSERT INTO cmd_info VALUES (10, 'Test.Read.Send', 30, 1), (11, 'Test.Read.Recv', 30, 1);"
            "INSERT INTO board_cmd VALUES (1001, 10, 0), (1001, 11, 0);"
            "INSERT INTO cmd_column VALUES"
            " (1, 10, 'head', 0, 2, 1, 258, 0, 0),"
            " (2, 10, 'test.speed', 1, 2, 0, 0, 0, 0),"
            " (3, 11, 'test.speed', 0, 2, 0, 0, 0, 0),"
            " (4, 11, 'marker', 1, 1, 1, 7, 0, 0),"
            " (5, 11, 'test.flag', 2, 1, 0, 0, 0, 0);");
}

// What the fake link saw and what it answers.
struct LinkScript {
    int calls = 0;
    uint16_t cmdIndex = 0;
    uint8_t itemCount = 0;
    Bytes request;
    // Starts at -1, which no test sends to, so a box of 0 proves that the number was really passed
    // on.
    int box = -1;
    bool result = true;
    Bytes reply;
    // Optional: when set, the fake's destructor raises this flag, which lets a test see when the
    // sender is released.
    bool* destroyed = nullptr;
};

// Records the arguments of each call in the script and answers from it. The state sits outside the
// object because the sender is given away on installation and the test can no longer reach it.
class FakeNetSender : public EkParamNetSender {
public:
    explicit FakeNetSender(LinkScript* script) : m_script(script) {}
    ~FakeNetSender() override
    {
        if (m_script->destroyed != nullptr)
            *m_script->destroyed = true;
    }
    bool Send(uint16_t cmdIndex, uint8_t itemCount, const Bytes& request, Bytes& reply, int box) override
    {
        ++m_script->calls;
        m_script->cmdIndex = cmdIndex;
        m_script->itemCount = itemCount;
        m_script->request = request;
        m_script->box = box;
        // The reply is handed over even when the result is false, so a test of a silent link has
        // to clear it as well.
        reply = m_script->reply;
        return m_script->result;
    }

private:
    // Not owned, and also read in the destructor: the script must outlive the sender.
    LinkScript* m_script;
};

// The listener interface takes a plain function and a void pointer, so the counter passes its own
// address as the receiver and Heard casts it back.
struct ListenerCount {
    int calls = 0;
    static void Heard(void* receiver, EkParam*, EkVariant) { ++static_cast<ListenerCount*>(receiver)->calls; }
};

// send and recv hold the bytes as hex text parted by spaces, such as "02 01 34 12".
struct HistoryRow {
    int64_t sn;
    std::string sendUid, recvUid;
    int cmdId;
    std::string send, recv;
};

// Rows come oldest first, so back() is the latest exchange. The read-only open throws when the
// file is missing instead of creating it, so callers must know that something was logged. A NULL
// text reads as "", the same as an empty reply.
std::vector<HistoryRow> History(const char* file = kHistoryDb)
{
    SQLite::Database db(file, SQLite::OPEN_READONLY);
    SQLite::Statement select(db, "SELECT sn, send_uid, recv_uid, cmd_id, send, recv FROM cmd_history ORDER BY sn");
    std::vector<HistoryRow> rows;
    while (select.executeStep())
        rows.push_back({select.getColumn(0).getInt64(), select.getColumn(1).getText(""),
                        select.getColumn(2).getText(""), select.getColumn(3).getInt(), select.getColumn(4).getText(""),
                        select.getColumn(5).getText("")});
    return rows;
}

struct StatsRow {
    int64_t lastSn, emuSn;
    int count, succ;
    bool hasTsLast;
};

// Reads the counters of the one pair the tests use. A NULL emu_cmd_sn reads as 0, so emuSn 0 means
// that no row was chosen.
std::vector<StatsRow> Stats(const char* file = kHistoryDb)
{
    SQLite::Database db(file, SQLite::OPEN_READONLY);
    SQLite::Statement select(db, "SELECT last_cmd_sn, emu_cmd_sn, cmd_count, cmd_succ_cnt, ts_last IS NOT NULL "
                                 "FROM cmd_stats WHERE send_uid = 'Test.Read.Send' AND recv_uid = 'Test.Read.Recv'");
    std::vector<StatsRow> rows;
    while (select.executeStep())
        rows.push_back({select.getColumn(0).getInt64(), select.getColumn(1).getInt64(), select.getColumn(2).getInt(),
                        select.getColumn(3).getInt(), select.getColumn(4).getInt() != 0});
    return rows;
}

// Keeps the order of the messages, so the last element is the last failure reported; debug output
// is left out.
std::vector<std::string> Critical(const MessageCapture& capture)
{
    std::vector<std::string> out;
    for (const auto& m : capture.Messages()) {
        if (m.first == QtCriticalMsg)
            out.push_back(m.second);
    }
    return out;
}

class SenderTest : public WorkFolderTest {
protected:
    void SetUp() override
    {
        WorkFolderTest::SetUp();
        // The tables must be in place before the serializer is chosen: SetSerializeType returns
        // false when it finds none.
        WriteCommandTables();
        ASSERT_TRUE(g_paramMgr.SetSerializeType(2));
        // The manager is global, so parameters of an earlier test could still be in the boxes.
        ClearBoxes();
        // 0x1234 has two different bytes, so a swapped byte order would show in the request.
        speed = AddDefinedParam(g_paramMgr, "test.speed", QVariant(0x1234), 0);
        flag = AddDefinedParam(g_paramMgr, "test.flag", QVariant(0), 0);
        // Box 1 holds the same uids with another speed, so a request built from the wrong box is
        // noticed.
        speed1 = AddDefinedParam(g_paramMgr, "test.speed", QVariant(5), 1);
        flag1 = AddDefinedParam(g_paramMgr, "test.flag", QVariant(0), 1);
        // Both flags are set explicitly because a test that turned them on leaves them on in the
        // shared manager.
        SetTempParamValue("debug.flag.network.log", 0);
        SetTempParamValue("debug.flag.network.replay", 0);
        SetTempParamValue("tmp.printer.mac", QVariant(qlonglong(5566)));
        g_paramMgr.AddListener(&listener, &ListenerCount::Heard);
        // Low byte first, 88 13 is 0x1388, so speed becomes 5000; 07 is the expected marker and 01
        // the flag.
        script.reply = {0x88, 0x13, 0x07, 0x01};
        EkParamSender::SetNetSender(std::make_unique<FakeNetSender>(&script));
    }
    void TearDown() override
    {
        // Installing another sender destroys the fake, whose destructor reads the script; this
        // must happen while the fixture's members still exist.
        EkParamSender::SetNetSender(std::make_unique<EkParamNetSender>());
        // Removed with the same receiver and function as it was added; the manager outlives the
        // counter and would otherwise keep a dangling pointer.
        g_paramMgr.RemoveListener(&listener, &ListenerCount::Heard);
        ClearBoxes();
        WorkFolderTest::TearDown();
    }
    static void ClearBoxes()
    {
        g_paramMgr.GetBoxParams(0).clear();
        g_paramMgr.GetBoxParams(1).clear();
    }

    // The scripts the installed fakes point at: members, so that they outlive
    // every sender installed during a test (the tear-down replaces the last).
    LinkScript script;
    LinkScript replacement;
    ListenerCount listener;
    // The plain names belong to box 0, those ending in 1 to box 1.
    EkParam* speed = nullptr;
    EkParam* flag = nullptr;
    EkParam* speed1 = nullptr;
    EkParam* flag1 = nullptr;
};

TEST_F(SenderTest, ReplyIsWrittenIntoTheBoxQuietly)
{
    auto editor = std::make_unique<RecordingEditor>();
    // Ownership moves to the parameter on the next line, so a raw pointer is kept to look at what
    // the editor was shown.
    RecordingEditor* shown = editor.get();
    speed->AddWidget(std::move(editor));

    MessageCapture capture;
    ASSERT_TRUE(EkParamSender::SendCommand(kSend, kRecv, 0));
    EXPECT_EQ(script.calls, 1);
    EXPECT_EQ(script.cmdIndex, 30);
    EXPECT_EQ(script.itemCount, 1);
    EXPECT_EQ(script.box, 0);
    // The constant 0x0102 gives 02 01, and the speed 0x1234 gives 34 12.
    EXPECT_EQ(script.request, (Bytes{0x02, 0x01, 0x34, 0x12}));
    EXPECT_EQ(speed->GetValue(), QVariant(5000));
    EXPECT_EQ(flag->GetValue(), QVariant(1));
    ASSERT_FALSE(shown->shown.empty());
    // Quiet concerns listeners only: the attached editor still gets the new value.
    EXPECT_EQ(shown->shown.back(), QVariant(5000));
    EXPECT_EQ(listener.calls, 0);
    EXPECT_TRUE(capture.Messages().empty());
    EXPECT_FALSE(fs::exists("db")) << "nothing is recorded without the log flag";

    // Another box: its own values go out and the reply lands there only.
    script.reply = {0x10, 0x00, 0x07, 0x00};
    ASSERT_TRUE(EkParamSender::SendCommand(kSend, kRecv, 1));
    EXPECT_EQ(script.box, 1);
    EXPECT_EQ(script.request, (Bytes{0x02, 0x01, 0x05, 0x00}));
    EXPECT_EQ(speed1->GetValue(), QVariant(16));
    EXPECT_EQ(speed->GetValue(), QVariant(5000));
    EXPECT_EQ(listener.calls, 0);

    // The same parameters do reach listeners through a normal write.
    speed->SetValue(1);
    // Proves that the zero counts above come from the quiet write and not from a listener that was
    // never connected.
    EXPECT_EQ(listener.calls, 1);
}

// Walks through the stages at which a command can fail: building the request, sending it, reading
// the reply. The link count tells whether the request got as far as the sender, and the last
// critical message names the stage.
TEST_F(SenderTest, FailedExchangesReportWhereTheyFailed)
{
    struct Case {
        const char* name;
        const char* send;
        const char* recv;
        bool linkResult;
        Bytes reply;
        int linkCalls;
        std::string lastMessage;
        QVariant speedAfter;
        QVariant flagAfter;
    } const cases[] = {
        {"unknown request", "No.Such.Send", kRecv, true, {0x88, 0x13, 0x07, 0x01}, 0,
         "### SendCommand SerializeTo failed 'No.Such.Send', 'Test.Read.Recv'", 0x1234, 0},
        {"link fails", kSend, kRecv, false, {}, 1,
         "### SendCommand SendRawData failed 'Test.Read.Send', 'Test.Read.Recv'", 0x1234, 0},
        {"unknown reply", kSend, "No.Such.Recv", true, {0x88, 0x13, 0x07, 0x01}, 1,
         "### SendCommand DeserializeFrom failed 'Test.Read.Send', 'No.Such.Recv', Send: [02 01 34 12], "
         "Recv: [88 13 07 01]",
         0x1234, 0},
        // The speed column comes before the marker and stays written.
        {"wrong marker", kSend, kRecv, true, {0x88, 0x13, 0x09, 0x01}, 1,
         "### SendCommand DeserializeFrom failed 'Test.Read.Send', 'Test.Read.Recv', Send: [02 01 34 12], "
         "Recv: [88 13 09 01]",
         5000, 0},
        {"short reply", kSend, kRecv, true, {0x88}, 1,
         "### SendCommand DeserializeFrom failed 'Test.Read.Send', 'Test.Read.Recv', Send: [02 01 34 12], "
         "Recv: [88]",
         0x1234, 0},
    };
    // Logging is on so that the history can be checked too.
    SetTempParamValue("debug.flag.network.log", 1);
    size_t historyRows = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written quietly, or these resets would add to the listener count that must still be 0 at
        // the end.
        speed->SetValueQuiet(0x1234);
        flag->SetValueQuiet(0);
        script.calls = 0;
        script.result = c.linkResult;
        script.reply = c.reply;

        MessageCapture capture;
        EXPECT_FALSE(EkParamSender::SendCommand(c.send, c.recv, 0));
        EXPECT_EQ(script.calls, c.linkCalls);
        const auto critical = Critical(capture);
        ASSERT_FALSE(critical.empty());
        // Only the last message is compared, as lower layers may report their own cause before it.
        EXPECT_EQ(critical.back(), c.lastMessage);
        // The reply is applied column by column. For 88 13 09 01 the speed is already 5000 when 9
        // fails against the marker 7, so the flag stays 0. A lone 88 is too short for the two-byte
        // speed, and nothing changes.
        EXPECT_EQ(speed->GetValue(), c.speedAfter);
        EXPECT_EQ(flag->GetValue(), c.flagAfter);
        // Only what reached the link is recorded.
        historyRows += c.linkCalls;
        // The first case never reaches the link, so no database exists yet and opening it would
        // throw. The expected count then runs 0, 1, 2, 3, 4 over the five cases.
        EXPECT_EQ(fs::exists(kHistoryDb) ? History().size() : 0u, historyRows);
    }
    EXPECT_EQ(listener.calls, 0);
}

TEST_F(SenderTest, LoggedExchangesAreCountedPerPair)
{
    SetTempParamValue("debug.flag.network.log", 1);
    ASSERT_TRUE(EkParamSender::SendCommand(kSend, kRecv, 0));
    script.result = false;
    // The fake would pass the old bytes on despite the failure, and the recorded reply would not
    // be empty.
    script.reply.clear();
    ASSERT_FALSE(EkParamSender::SendCommand(kSend, kRecv, 0));

    const auto rows = History();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].sendUid, kSend);
    EXPECT_EQ(rows[0].recvUid, kRecv);
    EXPECT_EQ(rows[0].cmdId, 30);
    EXPECT_EQ(rows[0].send, "02 01 34 12");
    EXPECT_EQ(rows[0].recv, "88 13 07 01");
    // The first reply set speed to 5000, so the second request carries 88 13 in place of 34 12.
    EXPECT_EQ(rows[1].send, "02 01 88 13");
    EXPECT_EQ(rows[1].recv, "");

    const auto stats = Stats();
    // Both exchanges share one row, as the counters are kept per pair of send and receive uid: two
    // commands, one of them a success.
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_EQ(stats[0].count, 2);
    EXPECT_EQ(stats[0].succ, 1);
    EXPECT_EQ(stats[0].lastSn, rows[1].sn);
    // Logging alone chooses no row for replay.
    EXPECT_EQ(stats[0].emuSn, 0);
    EXPECT_TRUE(stats[0].hasTsLast);

    SQLite::Database db(kHistoryDb, SQLite::OPEN_READONLY);
    EXPECT_EQ(db.execAndGet("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name IN "
                            "('index_cmd_ts', 'index_uid_send_recv')")
                  .getInt(),
              2);
}

// The path is returned with backslashes, while the folder is looked up with slashes. Passing false
// only builds the text; passing true creates the folder as well.
TEST_F(SenderTest, DebugFolderFollowsThePrinterMac)
{
    EXPECT_EQ(EkParamSender::GetDebugDbPath(false), "db\\debug\\network\\5566\\");
    EXPECT_FALSE(fs::exists("db"));
    EXPECT_EQ(EkParamSender::GetDebugDbPath(true), "db\\debug\\network\\5566\\");
    EXPECT_TRUE(fs::is_directory("db/debug/network/5566"));

    // The number is printed signed, so -2 stays "-2" and does not become a large unsigned value.
    SetTempParamValue("tmp.printer.mac", QVariant(qlonglong(-2)));
    EXPECT_EQ(EkParamSender::GetDebugDbPath(false), "db\\debug\\network\\-2\\");

    // Before a connect there is no MAC: the folder is "0".
    g_paramMgr.GetTempParams().erase("tmp.printer.mac");
    EXPECT_EQ(EkParamSender::GetDebugDbPath(false), "db\\debug\\network\\0\\");
    SetTempParamValue("debug.flag.network.log", 1);
    ASSERT_TRUE(EkParamSender::SendCommand(kSend, kRecv, 0));
    // The logger uses the same fallback folder, so a command sent without a MAC is still recorded.
    EXPECT_EQ(History("db/debug/network/0/cmd.db").size(), 1u);
}

// Records two exchanges with different replies, then lets the history answer, so the speed read
// back tells which row was used: 5000 for sn 1, 16 for sn 2.
TEST_F(SenderTest, ReplayAnswersFromTheHistory)
{
    SetTempParamValue("debug.flag.network.log", 1);
    ASSERT_TRUE(EkParamSender::SendCommand(kSend, kRecv, 0)); // sn 1: speed 5000
    script.reply = {0x10, 0x00, 0x07, 0x00};
    ASSERT_TRUE(EkParamSender::SendCommand(kSend, kRecv, 0)); // sn 2: speed 16

    SetTempParamValue("debug.flag.network.replay", 1);
    // From here the link fails and returns nothing, so a success can only come from the history.
    script.result = false;
    script.reply.clear();
    // Neither recorded reply gives 0, so a speed left unwritten would show.
    speed->SetValueQuiet(0);
    {
        MessageCapture capture;
        ASSERT_TRUE(EkParamSender::SendCommand(kSend, kRecv, 0));
        EXPECT_EQ(speed->GetValue(), QVariant(16));
        ASSERT_EQ(capture.Messages().size(), 1u);
        EXPECT_EQ(capture.Messages()[0].first, QtDebugMsg);
        // The number in brackets is the sn of the row that answered, here the latest.
        EXPECT_EQ(capture.Messages()[0].second, "Emulator fill buffer (2) 'Test.Read.Send', 'Test.Read.Recv'");
    }
    // The replayed exchange is recorded with the replayed reply, as a success.
    auto rows = History();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].recv, "10 00 07 00");
    // Two live successes plus the replayed one.
    EXPECT_EQ(Stats()[0].succ, 3);

    // A chosen row wins over the last one.
    SetTempParamValue("debug.flag.network.log", 0);
    {
        SQLite::Database db(kHistoryDb, SQLite::OPEN_READWRITE);
        // emu_cmd_sn names the history row to replay; as long as it is 0 the last row is taken.
        db.exec("UPDATE cmd_stats SET emu_cmd_sn = 1");
    }
    ASSERT_TRUE(EkParamSender::SendCommand(kSend, kRecv, 0));
    EXPECT_EQ(speed->GetValue(), QVariant(5000));

    // A row without a reply answers nothing.
    {
        SQLite::Database db(kHistoryDb, SQLite::OPEN_READWRITE);
        // Row 1 is still the chosen one. Rows 2 and 3 have replies, yet the command fails, so
        // there is no falling back to another row.
        db.exec("UPDATE cmd_history SET recv = '' WHERE sn = 1");
    }
    MessageCapture capture;
    EXPECT_FALSE(EkParamSender::SendCommand(kSend, kRecv, 0));
    EXPECT_EQ(Critical(capture),
              (std::vector<std::string>{"### SendCommand SendRawData failed 'Test.Read.Send', 'Test.Read.Recv'"}));
    EXPECT_EQ(listener.calls, 0);
}

TEST_F(SenderTest, ReplayWithoutHistoryFails)
{
    SetTempParamValue("debug.flag.network.replay", 1);
    script.result = false;
    script.reply.clear();
    MessageCapture capture;
    EXPECT_FALSE(EkParamSender::SendCommand(kSend, kRecv, 0));
    const auto critical = Critical(capture);
    // The first message comes from the database that cannot be opened, the second from the command
    // that got no reply.
    ASSERT_EQ(critical.size(), 2u);
    EXPECT_THAT(critical[0], StartsWith("SQLite exception: "));
    EXPECT_EQ(critical[1], "### SendCommand SendRawData failed 'Test.Read.Send', 'Test.Read.Recv'");
    EXPECT_FALSE(fs::exists("db")) << "replay only reads";
    EXPECT_EQ(speed->GetValue(), QVariant(0x1234));
}

// A table lacking a column makes the logging statement fail. The table is then dropped while the
// command still succeeds, and the next command creates it anew and is recorded.
TEST_F(SenderTest, TableOfAnOlderLayoutIsDroppedAndMadeAfresh)
{
    struct Case {
        const char* name;
        const char* oldTable;
        const char* outdated;
        size_t historyRowsAfterRetry;
    } const cases[] = {
        {"history without recv", "CREATE TABLE cmd_history (sn INTEGER PRIMARY KEY AUTOINCREMENT, send_uid TEXT, "
                                 "recv_uid TEXT, cmd_id INTEGER, send TEXT)",
         "cmd_history", 1},
        // The history row of the first try stays; only the counters restart.
        {"stats without cmd_succ_cnt", "CREATE TABLE cmd_stats (sn INTEGER PRIMARY KEY AUTOINCREMENT, ts_last DATETIME, "
                                       "send_uid TEXT, recv_uid TEXT, last_cmd_sn INTEGER, cmd_count INTEGER, "
                                       "UNIQUE(send_uid, recv_uid))",
         "cmd_stats", 2},
    };
    SetTempParamValue("debug.flag.network.log", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with just its own old table; leftovers of the previous case would
        // change the row counts.
        fs::remove_all("db");
        fs::create_directories("db/debug/network/5566");
        {
            SQLite::Database db(kHistoryDb, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            db.exec(c.oldTable);
        }
        const std::string outdated = c.outdated;
        {
            MessageCapture capture;
            EXPECT_TRUE(EkParamSender::SendCommand(kSend, kRecv, 0)) << "the record does not change the result";
            const auto critical = Critical(capture);
            ASSERT_EQ(critical.size(), 1u);
            EXPECT_THAT(critical[0], StartsWith("SQLite exception: 'SQL logic error' "));
            EXPECT_THAT(critical[0], HasSubstr(outdated));
            SQLite::Database db(kHistoryDb, SQLite::OPEN_READONLY);
            // Dropped but not yet made again: that is left to the next logged command.
            EXPECT_FALSE(db.tableExists(outdated));
        }
        MessageCapture capture;
        EXPECT_TRUE(EkParamSender::SendCommand(kSend, kRecv, 0));
        EXPECT_TRUE(capture.Messages().empty());
        const auto rows = History();
        // With the old history table the first exchange is lost, which leaves 1 row. With the old
        // stats table its history row was written before the counters failed, which leaves 2.
        EXPECT_EQ(rows.size(), c.historyRowsAfterRetry);
        const auto stats = Stats();
        ASSERT_EQ(stats.size(), 1u);
        // Only the second exchange is counted in both cases.
        EXPECT_EQ(stats[0].count, 1);
        EXPECT_EQ(stats[0].lastSn, rows.back().sn);
    }
}

TEST_F(SenderTest, EmptySenderKeepsTheInstalledOne)
{
    bool destroyed = false;
    // The flag is a local while the script belongs to the fixture, so the pointer is cleared again
    // at the end of the body.
    script.destroyed = &destroyed;
    EkParamSender::SetNetSender(nullptr);
    EXPECT_FALSE(destroyed);
    EXPECT_TRUE(EkParamSender::SendCommand(kSend, kRecv, 0));
    EXPECT_EQ(script.calls, 1);

    // The replacement stays installed until the tear-down, so its script is
    // the fixture's, not a local of this body.
    replacement.result = false;
    EkParamSender::SetNetSender(std::make_unique<FakeNetSender>(&replacement));
    EXPECT_TRUE(destroyed) << "the replaced sender is destroyed";
    EXPECT_FALSE(EkParamSender::SendCommand(kSend, kRecv, 0));
    EXPECT_EQ(replacement.calls, 1);
    EXPECT_EQ(script.calls, 1);
    script.destroyed = nullptr;
}

TEST(ParamNetSenderTest, BaseSenderPrintsTheRequestAndFails)
{
    EkParamNetSender sender;
    // Filled beforehand to show that the base sender leaves the reply as it was.
    Bytes reply{0x42};
    ::testing::internal::CaptureStdout();
    const bool ok = sender.Send(7, 1, Bytes{0x0a, 0xff, 0x00}, reply, 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "0a ff 00\n");
    EXPECT_FALSE(ok);
    EXPECT_EQ(reply, Bytes{0x42});
}

// Before start-up chooses a serializer every command fails without reaching
// the link; a serializer without tables behaves the same.
class SenderWithoutTablesTest : public WorkFolderTest {};

TEST_F(SenderWithoutTablesTest, NothingIsSent)
{
    LinkScript script;
    EkParamSender::SetNetSender(std::make_unique<FakeNetSender>(&script));
    // A serializer set by an earlier test stays in the global manager, so the round without one
    // runs only if none has been chosen yet in this process.
    const bool fresh = g_paramMgr.GetSerializer() == nullptr;
    for (int round = fresh ? 0 : 1; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "no serializer" : "serializer without tables");
        if (round == 1) {
            MessageCapture quiet;
            // The call fails for lack of tables, and the command below must then fail in the same
            // way as without a serializer.
            EXPECT_FALSE(g_paramMgr.SetSerializeType(2)); // no json/params here
        }
        MessageCapture capture;
        EXPECT_FALSE(EkParamSender::SendCommand(kSend, kRecv, 0));
        EXPECT_EQ(Critical(capture),
                  (std::vector<std::string>{"### SendCommand SerializeTo failed 'Test.Read.Send', 'Test.Read.Recv'"}));
    }
    // Counted over all rounds that ran.
    EXPECT_EQ(script.calls, 0);
    // The script is a local here, so the fake pointing at it must be replaced before the body
    // ends.
    EkParamSender::SetNetSender(std::make_unique<EkParamNetSender>());
}

} // namespace
