// Loading the command tables: the JSON form, the SQLite form, and the tables
// shipped with the program.
#include "EkParamMgr.h"
#include "EkParamSerialize/EkParamSerialize.h"
#include "EkParamSerialize/EkParamSerializeDatabase.h"
#include "SerializeTables.h"
#include "SerializeTestUtil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>

namespace {

// Checks how command tables get from disk into the two serializers and that both forms describe
// the same buffers. The JSON tests write small files into a temporary folder, and the database
// tests fill an SQLite file row by row through the DatabaseTables fixture; both then load the
// folder and look at columns, commands and bytes. The generator test feeds ReadTables tables that
// break its rules. The last fixture loads the tables in kShippedFolder once and shares them
// between its tests. A serializer has to load its folder before columns can be looked up or
// buffers built.
const std::string kShippedFolder = std::string(VANTREL_DIST_DIR) + "/json/params";

// Replaces the whole content, which lets a test rewrite the same path between loads. The stream
// closes on return, so the text is written out before LoadConfig reads it; binary mode keeps line
// ends as given.
void WriteFile(const QString& path, const std::string& text)
{
    std::ofstream out(path.toStdString(), std::ios::binary);
    out << text;
}

// Keeps the column order, so comparing the result checks the sorting as well as which columns
// survived.
std::vector<std::string> Uids(const std::vector<EkParamBufferInfo>& columns)
{
    std::vector<std::string> uids;
    for (const auto& column : columns)
        uids.push_back(column.ParamUid);
    return uids;
}

// Compares position by position, so the same columns in another order count as different. A field
// added to EkParamBufferInfo has to be added here too, or a difference in it goes unnoticed.
bool SameColumns(const std::vector<EkParamBufferInfo>& a, const std::vector<EkParamBufferInfo>& b)
{
    // Has to come first, because the loop indexes b up to the size of a.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].ParamUid != b[i].ParamUid || a[i].Value != b[i].Value || a[i].Type != b[i].Type
            || a[i].SortId != b[i].SortId || a[i].Length != b[i].Length || a[i].Bits != b[i].Bits
            || a[i].Shift != b[i].Shift)
            return false;
    }
    return true;
}

TEST(JsonTables, ColumnsAreDroppedReplacedAndSortedAsTheFileSays)
{
    // Deletes the folder and the files in it when the test ends.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // List 1: "x" has no ParamUid and "y" has Length 0, so both go; the
    // second SortId 1 replaces the first; SortId 200 is -56 and goes first.
    // List 2: every column is dropped, so the list does not exist.
    // List 3: "Params" is no array and is skipped. BufferId 65537 is list 1.
    WriteFile(dir.filePath("serialize_net.json"), R"({"App": "t", "Timestamp": "t", "ParamsBuffer": [
        {"BufferId": 1, "Params": [
            {"SortId": 1, "Type": 1, "Value": 1, "ParamUid": "first", "Length": 1},
            {"SortId": 2, "Type": 1, "Value": 2, "Length": 1},
            {"SortId": 3, "Type": 1, "Value": 3, "ParamUid": "y", "Length": 0},
            {"SortId": 1, "Type": 1, "Value": 4, "ParamUid": "later", "Length": 1},
            {"SortId": 200, "Type": 2, "Value": "text", "ParamUid": "front", "Length": 1}]},
        {"BufferId": 2, "Params": [{"SortId": 0, "Type": 1, "ParamUid": "", "Length": 1}]},
        {"BufferId": 3, "Params": {"SortId": 0}},
        {"BufferId": 65537, "Params": [{"SortId": 5, "Type": 1, "Value": 9, "ParamUid": "replaced", "Length": 1}]}
    ]})");
    EkParamSerialize serializer;
    // LoadConfig is given the folder and finds serialize_net.json in it by itself.
    ASSERT_TRUE(serializer.LoadConfig(dir.path().toStdString()));
    // BufferId is cut to 16 bits: 65537 - 65536 = 1. The last list therefore takes the place of
    // the first, and its single column is what remains.
    ASSERT_EQ(serializer.Columns().size(), 1u);
    const auto& list = serializer.Columns().at(1);
    EXPECT_EQ(Uids(list), (std::vector<std::string>{"replaced"}));

    // The first list again, this time without the later one that replaced it, so that dropping,
    // replacing and sorting inside a list can be seen.
    WriteFile(dir.filePath("serialize_net.json"), R"({"ParamsBuffer": [{"BufferId": 1, "Params": [
            {"SortId": 1, "Type": 1, "Value": 1, "ParamUid": "first", "Length": 1},
            {"SortId": 2, "Type": 1, "Value": 2, "Length": 1},
            {"SortId": 3, "Type": 1, "Value": 3, "ParamUid": "y", "Length": 0},
            {"SortId": 1, "Type": 1, "Value": 4, "ParamUid": "later", "Length": 1},
            {"SortId": 200, "Type": 2, "Value": "text", "ParamUid": "front", "Length": 1}]}]})");
    // Loading into the same object puts the new list 1 in place of the old one, so "replaced" is
    // gone.
    ASSERT_TRUE(serializer.LoadConfig(dir.path().toStdString()));
    const auto& reloaded = serializer.Columns().at(1);
    EXPECT_EQ(Uids(reloaded), (std::vector<std::string>{"front", "later"}));
    EXPECT_EQ(reloaded[0].Value, 0);  // a string "Value" reads 0
    EXPECT_EQ(reloaded[0].SortId, -56);

    // The JSON form has no command table: by uid fails, by id works.
    EkParamMap box;
    EkParamCmdInfo info;
    EXPECT_FALSE(serializer.SerializeBuffer(1001, "anything", box, info));
    std::vector<uint8_t> out;
    EXPECT_TRUE(serializer.SerializeBuffer(1, box, out));
    // "front" gives 0x00 because its text value reads as 0, then "later" gives its 4. The empty
    // box is enough, since neither column takes a parameter.
    EXPECT_EQ(out, (std::vector<uint8_t>{0x00, 0x04}));
}

// Three ways to fail: no file at all, JSON that breaks off, and JSON that parses but has an object
// where the list of buffers belongs.
TEST(JsonTables, UnreadableFilesAreReported)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EkParamSerialize serializer;
    {
        // Each step has a capture in its own scope, so the text of one failure cannot turn up in
        // the log of the next.
        LogCapture log;
        EXPECT_FALSE(serializer.LoadConfig(dir.path().toStdString()));
        EXPECT_NE(log.Text(QtCriticalMsg).find("LoadParamsConfig failed '" +
                                               dir.filePath("serialize_net.json").toStdString() + "'"),
                  std::string::npos);
    }
    WriteFile(dir.filePath("serialize_net.json"), "{\"ParamsBuffer\": [");
    {
        LogCapture log;
        EXPECT_FALSE(serializer.LoadConfig(dir.path().toStdString()));
        // Compared whole and not searched: broken JSON must give this one message and nothing
        // besides.
        EXPECT_EQ(log.Text(), "JSON格式错误\n");
    }
    WriteFile(dir.filePath("serialize_net.json"), "{\"ParamsBuffer\": {}}");
    EXPECT_FALSE(serializer.LoadConfig(dir.path().toStdString()));
    EXPECT_TRUE(serializer.Columns().empty());
}

// A database laid out as the writer lays it out, filled row by row.
class DatabaseTables : public ::testing::Test {
protected:
    // An ASSERT that fails in SetUp keeps the test body from running, so the tests can rely on the
    // folder being there.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_db = std::make_unique<SQLite::Database>(Path(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // Uses the shared create statements, so a change to the table layout reaches these tests
        // without a second copy to keep in step.
        for (const char* statement : serialize_tables::kCreateStatements)
            m_db->exec(statement);
    }
    std::string Path() const { return m_dir.filePath("serialize_net.db").toStdString(); }
    // The INSERT names no columns, so the four values must follow the order of the table's
    // definition. SQLite counts bind positions from 1.
    void Info(int cmdId, const char* uid, int index, int keyNum)
    {
        SQLite::Statement insert(*m_db, "INSERT INTO cmd_info VALUES (?, ?, ?, ?)");
        insert.bind(1, cmdId);
        insert.bind(2, uid);
        insert.bind(3, index);
        insert.bind(4, keyNum);
        insert.exec();
    }
    // A replaceId of 0 means that cmdId itself is used; another number names the cmd_info row that
    // takes its place.
    void Board(int boardId, int cmdId, int replaceId)
    {
        SQLite::Statement insert(*m_db, "INSERT INTO board_cmd VALUES (?, ?, ?)");
        insert.bind(1, boardId);
        insert.bind(2, cmdId);
        insert.bind(3, replaceId);
        insert.exec();
    }
    // A null uid is given as nullptr.
    void Column(int cmdId, const char* uid, int sortId, int length, int value)
    {
        // The type is fixed at 1 and bits and shift at 0, so a column built here sends its value
        // as a plain constant.
        SQLite::Statement insert(*m_db, "INSERT INTO cmd_column (cmd_id, uid, sort_id, length, type, value, bits, "
                                        "shift) VALUES (?, ?, ?, ?, 1, ?, 0, 0)");
        insert.bind(1, cmdId);
        // A placeholder that is not bound stays NULL in SQLite, which is how nullptr gets into the
        // row.
        if (uid != nullptr)
            insert.bind(2, uid);
        insert.bind(3, sortId);
        insert.bind(4, length);
        insert.bind(5, value);
        insert.exec();
    }
    // Closes the writing connection before the serializer opens the same file. m_db is null
    // afterwards, so rows have to be added before this call.
    bool Load(EkParamSerializeDatabase& serializer)
    {
        m_db.reset();
        return serializer.LoadConfig(m_dir.path().toStdString());
    }

    // Declared before m_db and therefore destroyed after it: the database is closed by the time
    // the folder is deleted.
    QTemporaryDir m_dir;
    std::unique_ptr<SQLite::Database> m_db;
};

TEST_F(DatabaseTables, BoardRowsChooseTheCommandRow)
{
    Info(5, "Cmd.Five", 100, 1);
    Info(17, "Cmd.Seventeen", 101, 2);
    Info(6, "Cmd.Six", 102, 3);
    Board(1001, 5, 17);  // replaced by row 17, under its uid
    Board(1002, 5, 0);
    Board(1001, 6, 0);
    Board(1001, 9, 0);   // no cmd_info row 9: no entry
    Board(1001, 6, 99);  // the replacement row 99 does not exist
    // The two layouts hold different values so that the bytes tell which command's columns were
    // used: 0x11 for 17, 0x05 for 5.
    Column(17, "k", 0, 1, 0x11);
    Column(5, "k", 0, 1, 0x05);
    EkParamSerializeDatabase serializer;
    ASSERT_TRUE(Load(serializer));

    EkParamCmdInfo info;
    // Filled beforehand to show that FindCommand sets id, index and key number but leaves the
    // bytes alone.
    info.bytes = {0xAA};
    ASSERT_TRUE(serializer.FindCommand(1001, "Cmd.Seventeen", info));
    EXPECT_EQ(info.cmd_id, 17);
    EXPECT_EQ(info.cmd_index, 101);
    EXPECT_EQ(info.key_num, 2);
    EXPECT_EQ(info.bytes, (std::vector<uint8_t>{0xAA}));
    // On board 1001 row 17 has taken the place of command 5, so the old uid is unknown there,
    // while board 1002 still has it.
    EXPECT_FALSE(serializer.FindCommand(1001, "Cmd.Five", info));
    ASSERT_TRUE(serializer.FindCommand(1002, "Cmd.Five", info));
    EXPECT_EQ(info.cmd_id, 5);
    EXPECT_TRUE(serializer.FindCommand(1001, "Cmd.Six", info));
    // Of the four rows for board 1001, the one replaced by 17 gives Cmd.Seventeen and the plain
    // one for 6 gives Cmd.Six; the rows naming 9 and 99 add nothing.
    EXPECT_EQ(serializer.Commands().at(1001).size(), 2u);

    EkParamMap box;
    EkParamCmdInfo sent;
    ASSERT_TRUE(serializer.SerializeBuffer(1001, "Cmd.Seventeen", box, sent));
    EXPECT_EQ(sent.bytes, (std::vector<uint8_t>{0x11}));
    EkParamCmdInfo reply;
    // A reply has to repeat the constants of its layout, here the 0x05 of command 5.
    reply.bytes = {0x05};
    EXPECT_TRUE(serializer.DeserializeBuffer(1002, "Cmd.Five", reply, box));
    // The caller sets only the bytes; the uid is filled in by the call.
    EXPECT_EQ(reply.cmd_uid, "Cmd.Five");
    EXPECT_FALSE(serializer.DeserializeBuffer(1001, "Cmd.Five", reply, box));
}

// The surviving sort ids 1, 1, 2, 3 give tie-a, tie-b, second-by-sort and the empty uid, hence the
// bytes 3, 4, 2, 7. The row with sort id 2 is inserted first, so plain insertion order would not
// pass.
TEST_F(DatabaseTables, ColumnRowsKeepEqualSortIdsInSnOrder)
{
    Column(3, "second-by-sort", 2, 1, 2);
    Column(3, "tie-a", 1, 1, 3);
    Column(3, "tie-b", 1, 1, 4);
    Column(3, "no-length", 0, 0, 5);
    // A null uid drops the column, while the empty one in the next row is kept; the JSON form
    // drops a column in both cases.
    Column(3, nullptr, 0, 1, 6);
    Column(3, "", 3, 1, 7);
    // Written out because Column cannot bind a null command id. Such a row belongs to no list, so
    // command 3 is the only one after loading.
    m_db->exec("INSERT INTO cmd_column (cmd_id, uid, sort_id, length, type, value, bits, shift) "
               "VALUES (NULL, 'no-command', 0, 1, 1, 8, 0, 0)");
    EkParamSerializeDatabase serializer;
    ASSERT_TRUE(Load(serializer));
    ASSERT_EQ(serializer.Columns().size(), 1u);
    EXPECT_EQ(Uids(serializer.Columns().at(3)), (std::vector<std::string>{"tie-a", "tie-b", "second-by-sort", ""}));
    std::vector<uint8_t> out;
    // An empty map is enough, because the columns that remain are constants.
    EXPECT_TRUE(serializer.SerializeBuffer(3, EkParamMap(), out));
    EXPECT_EQ(out, (std::vector<uint8_t>{3, 4, 2, 7}));
}

TEST_F(DatabaseTables, MissingDatabaseOrTableFails)
{
    // Only the column table goes, so the two command tables can still be filled here and read
    // before the load fails.
    m_db->exec("DROP TABLE cmd_column");
    Info(1, "Cmd.One", 1, 1);
    Board(1001, 1, 0);
    EkParamSerializeDatabase serializer;
    {
        LogCapture log;
        EXPECT_FALSE(Load(serializer));
        EXPECT_NE(log.Text(QtCriticalMsg).find("SQLite exception: no such table: cmd_column"), std::string::npos)
            << log.Text();
    }
    // The command table read before the failure stays.
    EkParamCmdInfo info;
    EXPECT_TRUE(serializer.FindCommand(1001, "Cmd.One", info));

    // A folder without a database file, for a serializer that has read nothing yet.
    QTemporaryDir empty;
    EkParamSerializeDatabase missing;
    LogCapture log;
    EXPECT_FALSE(missing.LoadConfig(empty.path().toStdString()));
    // With position 0, rfind can match only at the very start, so the message must begin with this
    // prefix; the wording after it is left open.
    EXPECT_EQ(log.Text(QtCriticalMsg).rfind("SQLite exception: ", 0), 0u) << log.Text();
    // Loading must not leave a new empty database behind, as opening with OPEN_CREATE would.
    EXPECT_FALSE(QFile::exists(empty.filePath("serialize_net.db")));
    EkParamMap box;
    EXPECT_FALSE(missing.SerializeBuffer(1001, "PrintParams.Read.Send", box, info));
}

// The statements the serializer reads with, run once each against the
// writer's tables.
TEST_F(DatabaseTables, ReadStatementsRunAgainstTheWrittenTables)
{
    // Each table gets a row, because executeStep returns true only when a row comes back.
    Info(1, "Cmd.One", 2, 3);
    Board(1001, 1, 0);
    Column(1, "k", 0, 1, 1);
    for (const char* sql : {EkParamSerializeDatabase::kSelectCommands, EkParamSerializeDatabase::kSelectBoardCommands,
                            EkParamSerializeDatabase::kSelectColumns}) {
        SQLite::Statement query(*m_db, sql);
        EXPECT_TRUE(query.executeStep()) << sql;
        EXPECT_GE(query.getColumnCount(), 3) << sql;
    }
}

// The generator refuses what the JSON serializer would silently drop, so
// that both forms of the tables hold the same commands.
TEST(TableGenerator, RefusesWhatTheSerializerWouldDrop)
{
    // A valid column that most cases reuse, so that what makes a case fail lies elsewhere in its
    // buffer.
    const char* const column = R"({"SortId": 0, "Type": 1, "Value": 1, "ParamUid": "k", "Length": 1, "Bits": 0,
                                   "Shift": 0})";
    const std::string good = std::string(R"({"BufferId": 1, "CmdUid": "A", "CmdIndex": 1, "KeyNum": 1,
                                            "Boards": [1001], "Params": [)") + column + "]}";
    // The error is a part of the expected message. Repeating the good buffer repeats its CmdUid as
    // well as its id, and the id is what gets reported; the second case therefore uses BufferId 2
    // to reach the CmdUid rule.
    const struct {
        std::string buffers;
        const char* error;
    } cases[] = {
        {good + ", " + good, "BufferId 1 repeated"},
        {R"({"BufferId": 2, "CmdUid": "A", "CmdIndex": 1, "KeyNum": 1, "Boards": [1001], "Params": [)" +
             std::string(column) + "]}, " + good,
         "CmdUid repeated"},
        {R"({"BufferId": 1, "CmdUid": "A", "CmdIndex": 1, "KeyNum": 1, "Boards": [1001], "Params": [)" +
             std::string(column) + ", " + column + "]}",
         "SortId 0 repeated"},
        {R"({"BufferId": 1, "CmdUid": "A", "CmdIndex": 1, "KeyNum": 1, "Boards": [1001], "Params": [
            {"SortId": 0, "Type": 1, "Value": 1, "ParamUid": "k", "Length": 0, "Bits": 0, "Shift": 0}]})",
         "\"Length\" 0 out of range"},
        {R"({"BufferId": 1, "CmdUid": "A", "CmdIndex": 1, "KeyNum": 1, "Boards": [1001], "Params": [
            {"SortId": 0, "Type": 1, "Value": 1, "Length": 1, "Bits": 0, "Shift": 0}]})",
         "\"ParamUid\" must be a non-empty string"},
        {R"({"BufferId": 0, "CmdUid": "A", "CmdIndex": 1, "KeyNum": 1, "Boards": [1001], "Params": []})",
         "\"BufferId\" 0 out of range"},
        {R"({"BufferId": 1, "CmdUid": "A", "CmdIndex": 1, "KeyNum": 1, "Params": [)" + std::string(column) + "]}",
         "\"Boards\" must be a non-empty array"},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("serialize_net.json");
    std::vector<serialize_tables::Command> commands;
    std::string error;
    WriteFile(path, "{\"ParamsBuffer\": [" + good + "]}");
    // The good table must pass first; otherwise the refusals below could have a cause of their own
    // in the shared text.
    ASSERT_TRUE(serialize_tables::ReadTables(path.toStdString(), commands, &error)) << error;
    ASSERT_EQ(commands.size(), 1u);
    for (const auto& c : cases) {
        WriteFile(path, "{\"ParamsBuffer\": [" + c.buffers + "]}");
        // Without this, a message left from the case before could satisfy the search when a
        // refusal sets no text.
        error.clear();
        EXPECT_FALSE(serialize_tables::ReadTables(path.toStdString(), commands, &error)) << c.error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// The tables shipped beside the program.
class ShippedTables : public ::testing::Test {
protected:
    // Runs once for the whole suite, which spares reading the files for each test. The results are
    // kept in flags and not asserted here, so a test can demand just the parts it needs.
    static void SetUpTestSuite()
    {
        s_json = std::make_unique<EkParamSerialize>();
        s_db = std::make_unique<EkParamSerializeDatabase>();
        s_jsonLoaded = s_json->LoadConfig(std::string(kShippedFolder));
        s_dbLoaded = s_db->LoadConfig(std::string(kShippedFolder));
        s_mgr = std::make_unique<EkParamMgr>(0);
        s_paramsLoaded = s_mgr->LoadParamsFile(kShippedFolder + "/all_params.json");
    }
    // Releases the shared objects when the suite ends, and not among the statics destroyed at
    // program exit.
    static void TearDownTestSuite()
    {
        s_mgr.reset();
        s_json.reset();
        s_db.reset();
    }
    // Shared between the tests, so one that changes parameter values should use a manager of its
    // own, as the print parameter test does.
    static inline std::unique_ptr<EkParamSerialize> s_json;
    static inline std::unique_ptr<EkParamSerializeDatabase> s_db;
    static inline std::unique_ptr<EkParamMgr> s_mgr;
    // False until the load succeeds, so a test that asserts it also fails when the setup did not
    // get this far.
    static inline bool s_jsonLoaded = false;
    static inline bool s_dbLoaded = false;
    static inline bool s_paramsLoaded = false;
};

TEST_F(ShippedTables, BothFormsHoldTheSameLayoutsAndBuffers)
{
    ASSERT_TRUE(s_jsonLoaded);
    ASSERT_TRUE(s_dbLoaded);
    ASSERT_TRUE(s_paramsLoaded);
    ASSERT_EQ(s_json->Columns().size(), s_db->Columns().size());
    // The map is const but the parameters behind its pointers are not, which is why
    // DeserializeBuffer can store into them below. The bytes it reads were packed from this same
    // box.
    const EkParamMap& box = s_mgr->PeekBoxParams(0);
    ASSERT_EQ(s_db->Commands().size(), 1u);
    const auto& commands = s_db->Commands().at(s_mgr->GetBoardId());
    // As many commands as column lists: with distinct command ids, no layout is without a command
    // and the loop reaches them all.
    EXPECT_EQ(commands.size(), s_db->Columns().size());
    for (const auto& command : commands) {
        // The JSON form knows a command by its id alone, so the id found in the database links the
        // two.
        const uint16_t id = command.second.cmd_id;
        // Guards the at() in the next line, which would throw for an id the JSON form lacks.
        ASSERT_TRUE(s_json->Columns().count(id)) << command.first;
        EXPECT_TRUE(SameColumns(s_json->Columns().at(id), s_db->Columns().at(id))) << command.first;
        std::vector<uint8_t> fromJson;
        EkParamCmdInfo fromDb;
        ASSERT_TRUE(s_json->SerializeBuffer(id, box, fromJson)) << command.first;
        // Goes by board and uid, so the command lookup is tested along with the columns, while the
        // JSON side goes straight to the id.
        ASSERT_TRUE(s_db->SerializeBuffer(s_mgr->GetBoardId(), command.first, box, fromDb)) << command.first;
        EXPECT_EQ(fromJson, fromDb.bytes) << command.first;
        // What a board would answer with this layout reads back.
        EXPECT_TRUE(s_db->DeserializeBuffer(id, fromDb.bytes, box)) << command.first;
    }
}

TEST_F(ShippedTables, EveryCommandPairOfTheConsoleIsThere)
{
    ASSERT_TRUE(s_dbLoaded);
    // Each pair is a command and the layout of its reply. Many lamp commands share
    // UvLamp.Result.OK, so that uid is looked up repeatedly.
    const char* const pairs[][2] = {
        {"PrintParams.Read.Send", "PrintParams.Read.Recv"}, {"PrintParams.Write.Send", "PrintParams.Write.Recv"},
        {"AdvParams.Read.Send", "AdvParams.Read.Recv"}, {"AdvParams.Write.Send", "AdvParams.Write.Recv"},
        {"AlignParams.Read.Send", "AlignParams.Read.Recv"}, {"AlignParams.Write.Send", "AlignParams.Write.Recv"},
        {"Nozzle.Type.Read.Send", "Nozzle.Type.Read.Recv"}, {"Nozzle.Type.Write.Send", "Nozzle.Type.Write.Recv"},
        {"UvLamp.ReadConfig.Send", "UvLamp.ReadConfig.Recv"}, {"UvLamp.Get.Pos", "UvLamp.Get.Pos.Recv"},
        {"UvLamp.Set.Pos", "UvLamp.Set.Pos.Recv"}, {"UvLamp.Blink.Left", "UvLamp.Result.OK"},
        {"UvLamp.Blink.Right", "UvLamp.Result.OK"}, {"UvLamp.Erase.AllParams", "UvLamp.Result.OK"},
        {"UvLamp.Write.Left.Start", "UvLamp.Result.OK"}, {"UvLamp.Write.Left.End", "UvLamp.Result.OK"},
        {"UvLamp.Write.Right.Start", "UvLamp.Result.OK"}, {"UvLamp.Write.Right.End", "UvLamp.Result.OK"},
        {"UvLamp.Write.Curr.Left.Start", "UvLamp.Result.OK"}, {"UvLamp.Write.Curr.Left.End", "UvLamp.Result.OK"},
        {"UvLamp.Write.Curr.Right.Start", "UvLamp.Result.OK"}, {"UvLamp.Write.Curr.Right.End", "UvLamp.Result.OK"},
        {"UvLamp.Write.Offset", "UvLamp.Result.OK"},
    };
    for (const auto& pair : pairs) {
        for (const char* uid : pair) {
            // A fresh one for each uid, so values found for the last command cannot pass for this
            // one's.
            EkParamCmdInfo info;
            ASSERT_TRUE(s_db->FindCommand(1001, uid, info)) << uid;
            EXPECT_EQ(info.cmd_uid, uid);
            EXPECT_EQ(info.key_num, 1) << uid;
        }
    }
}

TEST_F(ShippedTables, LoadWithoutAWord)
{
    LogCapture log;
    // New objects, because the shared ones were loaded before this capture began.
    EkParamSerialize json;
    EkParamSerializeDatabase db;
    EXPECT_TRUE(json.LoadConfig(std::string(kShippedFolder)));
    EXPECT_TRUE(db.LoadConfig(std::string(kShippedFolder)));
    EXPECT_EQ(log.Text(), "");
}

// Every parameter column names a defined parameter whose value fits it: a
// byte array exactly as long as the column, any other kind in a field width.
TEST_F(ShippedTables, EveryParameterColumnNamesAFittingParameter)
{
    ASSERT_TRUE(s_paramsLoaded);
    const EkParamMap& box = s_mgr->PeekBoxParams(0);
    for (const auto& list : s_json->Columns()) {
        for (const auto& column : list.second) {
            // For constants and reserved columns the ParamUid is a label and need not name a
            // parameter.
            if (column.Type != EkParamSerialize::ColumnParam)
                continue;
            auto param = box.find(column.ParamUid);
            if (param == box.end()) {
                // Reported without ending the test, so one run lists each missing parameter; the
                // continue keeps the end iterator from being dereferenced.
                ADD_FAILURE() << column.ParamUid << " in command " << list.first << " is not defined";
                continue;
            }
            const QVariant value = param->second->GetValue();
            if (value.type() == QVariant::ByteArray) {
                // A wrong size would not be refused when sending: a short array is padded with
                // zeros and a long one cut to the column.
                EXPECT_EQ(value.toByteArray().size(), int(column.Length)) << column.ParamUid;
            } else {
                // Text is not among the accepted kinds: a text that is no number would be sent as
                // zero.
                EXPECT_TRUE(value.type() == QVariant::Bool || value.type() == QVariant::Int
                            || value.type() == QVariant::LongLong || value.type() == QVariant::Double)
                    << column.ParamUid;
                // These are the widths an integer field can have; an int column of three bytes is
                // refused both ways.
                EXPECT_TRUE(column.Length == 1 || column.Length == 2 || column.Length == 4 || column.Length == 8)
                    << column.ParamUid;
            }
        }
    }
}

// A reply assembled the way the board lays it out: the read reply of the
// print parameters is the write block behind an item head and a result word.
TEST_F(ShippedTables, PrintParamsReadReplyCarriesTheWriteBlock)
{
    ASSERT_TRUE(s_dbLoaded && s_paramsLoaded);
    // A manager of its own, because the test changes values that the other tests would otherwise
    // see.
    EkParamMgr mgr(0);
    ASSERT_TRUE(mgr.LoadParamsFile(kShippedFolder + "/all_params.json"));
    EkParamMap& source = mgr.GetBoxParams(0);
    source.at("print.speed")->SetValue(2);
    source.at("print.strip.lwidth")->SetValue(12.5);
    // Its two bytes differ, so a swapped byte order would be noticed.
    source.at("print.base.uniform.mode")->SetValue(0x1234);

    EkParamCmdInfo request;
    ASSERT_TRUE(s_db->SerializeBuffer(1001, "PrintParams.Read.Send", source, request));
    // Words with the low byte first: key 1, then 6, which is the size of this whole request, then
    // a zero word.
    EXPECT_EQ(request.bytes, (std::vector<uint8_t>{0x01, 0x00, 0x06, 0x00, 0x00, 0x00}));
    EXPECT_EQ(request.cmd_index, 1);

    EkParamCmdInfo write;
    ASSERT_TRUE(s_db->SerializeBuffer(1001, "PrintParams.Write.Send", source, write));
    EXPECT_EQ(write.cmd_index, 2);
    // 64 is 0x40, the length that the head carries in bytes 2 and 3.
    ASSERT_EQ(write.bytes.size(), 64u);
    // item head: key 1, length 64; then 8 items, speed first.
    EXPECT_EQ(std::vector<uint8_t>(write.bytes.begin(), write.bytes.begin() + 11),
              (std::vector<uint8_t>{0x01, 0x00, 0x40, 0x00, 0x08, 0x00, 0xC0, 0x00, 0x01, 0x00, 0x02}));

    EkParamCmdInfo reply;
    // 0x8042 cut to its low 14 bits is 0x42 = 66: four bytes of head, two of result and the 60
    // that follow the write block's head.
    reply.bytes = {0x01, 0x00, 0x42, 0x80, 0x00, 0x00};  // status bits set in the length word
    // Leaves out the first four bytes, the write block's own head, since the reply already has
    // one.
    reply.bytes.insert(reply.bytes.end(), write.bytes.begin() + 4, write.bytes.end());
    // Box 1 takes the reply, so the values read cannot be mistaken for those set in box 0.
    mgr.CloneBox(1);
    EkParamMap& target = mgr.GetBoxParams(1);
    // The three values are zeroed so that a value carried over by the clone cannot pass for one
    // read from the reply.
    target.at("print.speed")->SetValue(0);
    target.at("print.strip.lwidth")->SetValue(0.0);
    target.at("print.base.uniform.mode")->SetValue(0);
    ASSERT_TRUE(s_db->DeserializeBuffer(1001, "PrintParams.Read.Recv", reply, target));
    EXPECT_EQ(target.at("print.speed")->GetValue().toInt(), 2);
    // 12.5 travels as 125 tenths, so nothing is lost on the way.
    EXPECT_DOUBLE_EQ(target.at("print.strip.lwidth")->GetValue().toDouble(), 12.5);
    EXPECT_EQ(target.at("print.base.uniform.mode")->GetValue().toInt(), 0x1234);

    // Byte 4 is the low byte of the result word, which the layout compares with the constant 0;
    // the rest of the reply is as it was when it was accepted.
    reply.bytes[4] = 0x05;  // a board result other than success
    LogCapture log;
    EXPECT_FALSE(s_db->DeserializeBuffer(1001, "PrintParams.Read.Recv", reply, target));
    EXPECT_NE(log.Text().find("ParamUid(reply.result), Value not match (5 != [CONST]0)"), std::string::npos);
}

} // namespace
