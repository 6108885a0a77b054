// The print task store: adding tasks with their PRN header values, the list
// operations, the task file written and read back, and the progress of a
// task.
#include "StoreTestUtil.h"

#include "../param_store/FileSizeLimit.h"

#include "testsupport/MessageCapture.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <future>
#include <limits>
#include <thread>
#include <regex>
#include <string>
#include <vector>

using storetest::StoreTest;
using testsupport::MessageCapture;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// The file names in list order, so one comparison shows the order of the tasks, a missing task and
// a repeated one alike.
std::vector<std::string> Names(const EkPrintMgr& store)
{
    std::vector<std::string> names;
    for (const PrintTaskItem& task : store.GetTasks())
        names.push_back(task.FileName);
    return names;
}

} // namespace

// AddTask fills in the caller's record as well as the list: the header values and the new Uuid go
// into the task passed by reference, and the return value is the index of the new entry, 0 for the
// first and 1 for the second.
TEST_F(StoreTest, AddTaskReadsTheHeaderAndGivesTheRecordAUuid)
{
    EkPrintMgr store;
    // 0xFFFE colours: the 16-bit field is taken as signed.
    PrintTaskItem task = Record(Prn("a.prn", 7200, 3000, 0xFFFE), 3);
    task.CopyCountX = 2;
    ASSERT_EQ(store.AddTask(task), 0);

    // The Uuid is 32 lower-case hex digits without braces or dashes. Progress reports find their
    // task by it later, so the caller's record has to carry the same one as the list.
    EXPECT_TRUE(std::regex_match(task.Uuid, std::regex("[0-9a-f]{32}"))) << task.Uuid;
    const PrintTaskItem& stored = store.GetTasks().at(0);
    EXPECT_EQ(stored.Uuid, task.Uuid);
    EXPECT_EQ(stored.XDPI, 720);
    EXPECT_EQ(stored.YDPI, 600);
    // As a signed 16-bit number 0xFFFE is 65534 - 65536 = -2.
    EXPECT_EQ(stored.Colors, -2);
    // Pixels over dots per inch gives inches, and 25.4 turns them into millimetres: 7200 / 720 *
    // 25.4 = 254 mm wide, and 3000 / 600 * 25.4 = 127 mm high.
    EXPECT_DOUBLE_EQ(stored.WidthMm, 7200.0 / 720 * 25.4);
    EXPECT_DOUBLE_EQ(stored.HeightMm, 3000.0 / 600 * 25.4);
    EXPECT_EQ(stored.TaskState, E_TaskState_Ready);
    EXPECT_EQ(stored.Count, 3);
    EXPECT_EQ(stored.CopyCountX, 2);

    PrintTaskItem second = Record(Prn("b.prn"));
    ASSERT_EQ(store.AddTask(second), 1);
    EXPECT_NE(second.Uuid, task.Uuid);
    EXPECT_FALSE(TaskFileExists()) << "adding does not save";
}

// The layout of the header depends on two things together, the four letters at its start and the
// board id, so the same bytes are read here under both board ids.
TEST_F(StoreTest, HeaderKindsAndShortFiles)
{
    // The header starts as 52 zero bytes and only the fields below are filled in. The zeros matter
    // for the last case, where the plain layout finds its XDPI in the untouched bytes at offset 4.
    std::string qwpz(52, '\0');
    qwpz.replace(0, 4, "QWPZ");
    storetest::PutLe32(qwpz, 8, 1440);  // width
    storetest::PutLe32(qwpz, 12, 1200); // height
    storetest::PutLe16(qwpz, 16, 6);
    storetest::PutLe32(qwpz, 24, 720);
    storetest::PutLe32(qwpz, 28, 1200);
    // The same bytes in the 48-byte layout: XDPI (4) 0, YDPI (8) 1440, height
    // (16) 6, width (20) 0, colours (28) 1200.

    struct Case {
        const char* what;
        std::string bytes;
        int boardId;
        int xdpi, ydpi, colors;
        double widthMm, heightMm;
    } cases[] = {
        {"a file shorter than the header counts the missing fields as zero",
         storetest::PlainHead(720, 600, 1440, 1200, 4).substr(0, 20), 0, 720, 600, 0, 0.0, 1200.0 / 600 * 25.4},
        {"an empty file", "", 0, 0, 0, 0, 0.0, 0.0},
        {"QWPZ on board 24151", qwpz, 24151, 720, 1200, 6, 1440.0 / 720 * 25.4, 1200.0 / 1200 * 25.4},
        {"QWPZ on another board is read with the plain layout", qwpz, 1, 0, 1440, 1200, 0.0, 6.0 / 1440 * 25.4},
    };
    // The first case keeps 20 bytes, which still hold both resolutions and the height at 16, but
    // neither the width at 20 nor the colours at 28. So the width is 0 mm while the height is 1200
    // / 600 * 25.4 = 50.8 mm.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The board id is a global parameter and not part of the record, so it has to be set
        // before the header is read, and set again in each case so that none inherits the one
        // before.
        SetTempParamValue("tmp.board.id", QVariant(c.boardId));
        WriteFile(path("h.prn"), c.bytes);
        PrintTaskItem task = Record(path("h.prn"));
        // An empty or short file still counts as read: only the missing values become 0 and the
        // task is Ready. With a resolution of 0 the size has to come out as 0.0, not as the
        // infinity or NaN of a division by zero.
        ASSERT_TRUE(EkPrintMgrImp::ReadPrnHeader(task));
        EXPECT_EQ(task.XDPI, c.xdpi);
        EXPECT_EQ(task.YDPI, c.ydpi);
        EXPECT_EQ(task.Colors, c.colors);
        EXPECT_DOUBLE_EQ(task.WidthMm, c.widthMm);
        EXPECT_DOUBLE_EQ(task.HeightMm, c.heightMm);
        EXPECT_EQ(task.TaskState, E_TaskState_Ready);
    }
}

// The file has to be known as readable before the record is touched; otherwise a refused task
// would come back with a Uuid or a Ready state though no list holds it.
TEST_F(StoreTest, AFileThatCannotBeOpenedIsRefusedAndTheRecordLeftAlone)
{
    EkPrintMgr store;
    // On Linux a folder can be opened for reading and only the read itself fails, so a folder is a
    // case apart from a missing file.
    std::filesystem::create_directory(path("folder.prn"));
    for (const std::string& file : {path("missing.prn"), path("folder.prn")}) {
        SCOPED_TRACE(file);
        PrintTaskItem task = Record(file);
        EXPECT_EQ(store.AddTask(task), -1);
        EXPECT_TRUE(task.Uuid.empty());
        EXPECT_EQ(task.TaskState, E_TaskState_None);
        EXPECT_EQ(task.XDPI, 0);
    }
    EXPECT_TRUE(store.GetTasks().empty());
}

// The list is still open to a new task when it holds 2000 and closed when it holds 2001. The
// refusal is -1, as for an unreadable file, and leaves the list as it was.
TEST_F(StoreTest, TheListTakesA2001stTaskButNotA2002nd)
{
    EkPrintMgr store;
    // One file serves all the records, since tasks with the same path are not merged: each becomes
    // an entry of its own at the next index.
    const std::string file = Prn("same.prn");
    for (int i = 0; i < 2001; ++i) {
        PrintTaskItem task = Record(file);
        ASSERT_EQ(store.AddTask(task), i);
    }
    PrintTaskItem task = Record(file);
    EXPECT_EQ(store.AddTask(task), -1);
    EXPECT_EQ(store.GetTasks().size(), 2001u);
}

// The target index is the place the task has once the move is done. For 0 to 3, A is taken out, B
// C D close up, and A goes in at index 3, behind D. So with four tasks the last target is 3, and 4
// is refused.
TEST_F(StoreTest, MoveAndEraseByIndex)
{
    struct Case {
        int from, to;
        bool result;
        std::vector<std::string> order;
    } cases[] = {
        {2, 0, true, {"C.prn", "A.prn", "B.prn", "D.prn"}},
        {0, 3, true, {"B.prn", "C.prn", "D.prn", "A.prn"}},
        {1, 1, true, {"A.prn", "B.prn", "C.prn", "D.prn"}},
        {0, 4, false, {"A.prn", "B.prn", "C.prn", "D.prn"}},
        {-1, 0, false, {"A.prn", "B.prn", "C.prn", "D.prn"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        // Each case gets a new store because a move changes the order the next one would start
        // from.
        EkPrintMgr store;
        for (const char* name : {"A.prn", "B.prn", "C.prn", "D.prn"})
            ASSERT_GE(Add(store, name), 0);
        // Moving a task onto its own place succeeds and changes nothing; a bad index at either end
        // returns false and also leaves the order alone.
        EXPECT_EQ(store.MoveTask(c.from, c.to), c.result);
        EXPECT_EQ(Names(store), c.order);
    }
    EkPrintMgr store;
    for (const char* name : {"A.prn", "B.prn", "C.prn"})
        ASSERT_GE(Add(store, name), 0);
    EXPECT_FALSE(store.EraseTask(3));
    EXPECT_FALSE(store.EraseTask(-1));
    EXPECT_TRUE(store.EraseTask(1));
    EXPECT_EQ(Names(store), (std::vector<std::string>{"A.prn", "C.prn"}));
    // Two tasks are left after the erase, so index 2, valid a moment ago, now gives a null
    // pointer.
    EXPECT_EQ(store.GetTask(2), nullptr);
    EXPECT_FALSE(TaskFileExists()) << "moving and erasing do not save";
}

TEST_F(StoreTest, TheTaskFileIsCompactSortedJsonAndReadsBack)
{
    std::string uuid;
    {
        // The first store ends with this block, so what the second one shows further down can only
        // come from the file.
        EkPrintMgr store;
        PrintTaskItem task = Record(Prn("图案 1.prn"), 5);
        task.FinishCount = 2;
        task.CopyCountX = 3;
        task.CopyPaddingXmm = 1.5;
        task.CopyPaddingYmm = 2.25;
        task.PrintListMode = true;
        ASSERT_EQ(store.AddTask(task), 0);
        uuid = task.Uuid;
        store.SetAutoRemoveAfterFinish(true);
        // This call writes the state to the file. No copies are added, and with 2 of 5 finished
        // the automatic removal switched on above leaves the task in the list.
        ASSERT_TRUE(store.UpdateTaskFinish(task, 0, E_TaskState_Printing));
    }
    const std::string text = ReadFile(TaskFile());
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    // Qt's indented JSON puts a space after the colon of each key and its compact form does not.
    // The colons inside SaveTime do not match, as no quote stands before them.
    EXPECT_EQ(text.find("\": "), std::string::npos) << "compact: " << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("^\\{\"App\":\"EkTools\\.PrintTask\",\"AutoRemoveAfterFinish\":true,"
                                                   "\"SaveTime\":\"\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\",\"tasks\":\\[")))
        << text;
    // The whole list of keys is compared, so a field newly saved, or one no longer saved, has to
    // be changed here too. The header values and PrintListMode are absent on purpose: the checks
    // below expect them from the PRN file or at their default.
    const QJsonObject saved = TaskFileJson()["tasks"].toArray().at(0).toObject();
    EXPECT_EQ(saved.keys(), (QStringList{"AddTime", "CopyCountX", "CopyPaddingXmm", "CopyPaddingYmm", "Count",
                                         "FileName", "FilePath", "FinishCount", "TaskState", "Uuid"}));
    EXPECT_EQ(saved["TaskState"].toInt(), E_TaskState_Printing);

    EkPrintMgr store;
    EXPECT_TRUE(store.LoadStore());
    ASSERT_EQ(store.GetTasks().size(), 1u);
    const PrintTaskItem& task = store.GetTasks()[0];
    // The Uuid survives a restart, so a record taken before it still finds its task.
    EXPECT_EQ(task.Uuid, uuid);
    EXPECT_EQ(task.FileName, "图案 1.prn");
    EXPECT_EQ(task.FilePath, path("图案 1.prn"));
    EXPECT_EQ(task.AddTime, "2024.05.06 07:08:09");
    EXPECT_EQ(task.Count, 5);
    EXPECT_EQ(task.FinishCount, 2);
    EXPECT_EQ(task.CopyCountX, 3);
    EXPECT_EQ(task.CopyPaddingXmm, 1.5);
    EXPECT_EQ(task.CopyPaddingYmm, 2.25);
    EXPECT_FALSE(task.PrintListMode) << "not saved";
    EXPECT_EQ(task.XDPI, 720) << "header values come from the file again";
    EXPECT_EQ(task.TaskState, E_TaskState_Ready) << "a task printing at exit comes back ready";
    EXPECT_TRUE(store.GetAutoRemoveAfterFinish());
}

// The floor is 1 for the copies across and 0 for the gaps, the count and the finished copies.
TEST_F(StoreTest, LoadingTakesOddValuesAsTheirFloorsAndDropsTasksWhoseFilesAreGone)
{
    // Only this PRN file is made, so whatever other file the fixture names is not there when the
    // list is loaded.
    Prn("kept.prn");
    // The folders are normally made by a save, and none has happened yet.
    std::filesystem::create_directories(path("db/print_task"));
    // A task file as an older console or a hand edit may leave it.
    const std::string fixture = std::string(PRINTTASKSTORE_FIXTURE_DIR) + "/odd_values_tasks.json";
    std::string text = ReadFile(fixture);
    ASSERT_FALSE(text.empty()) << fixture;
    // The fixture cannot know the test's folder, so a marker stands for it and is replaced before
    // the store sees the text.
    text = std::regex_replace(text, std::regex("@DIR@"), folder());
    WriteFile(TaskFile(), text);

    EkPrintMgr store;
    EXPECT_TRUE(store.LoadStore());
    // Two entries for the same file both stay: loading does not merge them by name or path.
    ASSERT_EQ(Names(store), (std::vector<std::string>{"kept.prn", "kept.prn"}));
    const PrintTaskItem& odd = store.GetTasks()[0];
    EXPECT_EQ(odd.CopyCountX, 1);
    EXPECT_EQ(odd.CopyPaddingXmm, 0.0);
    EXPECT_EQ(odd.CopyPaddingYmm, 0.0);
    EXPECT_EQ(odd.Count, 0);
    EXPECT_EQ(odd.FinishCount, 0);
    EXPECT_EQ(odd.TaskState, E_TaskState_Ready);
    // A Uuid already in the file is taken over unchanged; a new one is made only for an entry
    // without one.
    EXPECT_EQ(odd.Uuid, "0123456789abcdef0123456789abcdef");
    const PrintTaskItem& noUuid = store.GetTasks()[1];
    EXPECT_TRUE(std::regex_match(noUuid.Uuid, std::regex("[0-9a-f]{32}"))) << "a task without a Uuid gets one";
    EXPECT_FALSE(store.GetAutoRemoveAfterFinish()) << "a flag that is not a JSON bool is not taken";
    // The floors, the new Uuid and the dropped tasks exist in memory only, so the file still reads
    // byte for byte as it was put there until a change is saved.
    EXPECT_EQ(ReadFile(TaskFile()), text) << "the clean-up is not saved";
}

// Values a hand-edited or damaged task file may carry: counts are held to
// 0 <= Count <= kMaxTaskCopies and 0 <= FinishCount <= kMaxTaskFinished, so
// a finished copy never wraps and no task shows copies below 0 left, while
// more finished than asked stays as it was; gaps no table cell takes are
// none; and a task whose path names a FIFO is dropped without the load
// waiting for a writer.
TEST_F(StoreTest, LoadingHoldsCountsAndGapsInRangeAndSkipsAFifo)
{
    Prn("a.prn");
    // Opening a FIFO for reading normally blocks until some process opens it for writing, so a
    // load that tried to read this file as a PRN would never return.
    ASSERT_EQ(::mkfifo(path("pipe.prn").c_str(), 0600), 0);
    std::filesystem::create_directories(path("db/print_task"));
    const std::string fixture = std::string(PRINTTASKSTORE_FIXTURE_DIR) + "/hostile_counts_tasks.json";
    std::string text = ReadFile(fixture);
    ASSERT_FALSE(text.empty()) << fixture;
    WriteFile(TaskFile(), std::regex_replace(text, std::regex("@DIR@"), folder()));

    // Should the load wait on the FIFO, a writer that comes and goes after
    // the deadline lets it go, and the test fails instead of hanging.
    std::promise<void> loaded;
    // Written by the watchdog thread and read by the test, hence atomic.
    std::atomic<bool> released{false};
    std::thread watchdog([&, done = loaded.get_future()] {
        if (done.wait_for(std::chrono::seconds(20)) == std::future_status::ready)
            return;
        // Set before the FIFO is opened, so a load that gets free through the watchdog always
        // finds the flag raised.
        released = true;
        // With O_NONBLOCK the open fails at once when no reader is there, so the watchdog cannot
        // get stuck itself. If a reader is waiting, the open lets it go and the close gives it the
        // end of the file.
        const int fd = ::open(path("pipe.prn").c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    });
    EkPrintMgr store;
    const bool ok = store.LoadStore();
    // This must come before the join, or the watchdog would sit out its 20 seconds and raise the
    // flag after a load that went well.
    loaded.set_value();
    // Joined ahead of every ASSERT: a failed one returns from the test, and destroying a thread
    // that is still joinable ends the whole program.
    watchdog.join();
    EXPECT_FALSE(released) << "loading waits on the FIFO";
    EXPECT_TRUE(ok);
    const auto& tasks = store.GetTasks();
    ASSERT_EQ(Names(store), (std::vector<std::string>{"a.prn", "a.prn", "a.prn"}));
    EXPECT_EQ(tasks[0].Count, kMaxTaskCopies);
    EXPECT_EQ(tasks[0].FinishCount, kMaxTaskFinished);
    EXPECT_EQ(tasks[1].Count, kMaxTaskCopies);
    EXPECT_EQ(tasks[1].FinishCount, 0);
    EXPECT_EQ(tasks[2].Count, 5);
    EXPECT_EQ(tasks[2].FinishCount, 9);
    EXPECT_EQ(tasks[2].CopyCountX, kMaxTaskCopies);
    EXPECT_EQ(tasks[2].CopyPaddingXmm, 0.0);
    EXPECT_EQ(tasks[2].CopyPaddingYmm, 0.0);

    // A copy, because the update changes the list entry that tasks refers to.
    const PrintTaskItem first = tasks[0];
    EXPECT_TRUE(store.UpdateTaskFinish(first, 1, E_TaskState_Finished));
    // The limit holds for loading, not for counting: a task loaded at the limit can still go past
    // it, and kMaxTaskFinished leaves room in the int32 for that.
    EXPECT_EQ(store.GetTasks()[0].FinishCount, kMaxTaskFinished + 1);
}

// However many copies are taken back, the finished count stays an int32
// instead of wrapping to the largest one.
TEST_F(StoreTest, FinishedCopiesNeverWrap)
{
    EkPrintMgr store;
    ASSERT_EQ(Add(store, "a.prn", 5), 0);
    const PrintTaskItem task = store.GetTasks()[0];
    // 0 plus the smallest int32 is still representable and is stored exactly. The further -1 is
    // the step that would wrap to 2147483647, so the count stays where it is.
    EXPECT_TRUE(store.UpdateTaskFinish(task, std::numeric_limits<int32_t>::min(), E_TaskState_Failed));
    EXPECT_TRUE(store.UpdateTaskFinish(task, -1, E_TaskState_Failed));
    EXPECT_EQ(store.GetTasks()[0].FinishCount, std::numeric_limits<int32_t>::min());
}

// Copy counts and gaps the print task cannot lay out are refused by the
// setters, the stored values kept.
TEST_F(StoreTest, SettersRefuseCopiesAndGapsOutOfRange)
{
    EkPrintMgr store;
    ASSERT_EQ(Add(store, "a.prn", 3), 0);
    const double inf = std::numeric_limits<double>::infinity();
    // The index is valid in all these calls, so each refusal is due to the value alone. A count of
    // 0 is refused here although loading accepts it from the file.
    EXPECT_FALSE(store.SetCount(0, kMaxTaskCopies + 1));
    EXPECT_FALSE(store.SetCount(0, 0));
    EXPECT_FALSE(store.SetCopyCountX(0, kMaxTaskCopies + 1));
    EXPECT_FALSE(store.SetCopyPaddingXmm(0, 1e300));
    EXPECT_FALSE(store.SetCopyPaddingXmm(0, inf));
    // Every ordered comparison with NaN is false, so a check that only asks whether the gap is
    // below 0 or above the limit would let it through.
    EXPECT_FALSE(store.SetCopyPaddingYmm(0, std::nan("")));
    EXPECT_FALSE(store.SetCopyPaddingYmm(0, -1.0));
    EXPECT_FALSE(TaskFileExists());
    const PrintTaskItem& task = store.GetTasks()[0];
    EXPECT_EQ(task.Count, 3);
    EXPECT_EQ(task.CopyCountX, 1);
    EXPECT_EQ(task.CopyPaddingXmm, 0.0);
    EXPECT_EQ(task.CopyPaddingYmm, 0.0);
    // The limits themselves are still allowed.
    EXPECT_TRUE(store.SetCount(0, kMaxTaskCopies));
    EXPECT_TRUE(store.SetCopyPaddingYmm(0, kMaxCopyPaddingMm));
}

// Text that is no JSON and JSON of the wrong shape both make the load fail, but only the first
// logs a parse error, since the second parses well.
TEST_F(StoreTest, ABrokenTaskFileGivesAnEmptyListAndNoLog)
{
    struct Case {
        const char* what;
        std::string text;
        bool logsParseError;
    } cases[] = {
        {"not JSON", "{\"tasks\":[", true},
        {"tasks not an array", "{\"tasks\":{}}", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::create_directories(path("db/print_task"));
        WriteFile(TaskFile(), c.text);
        MessageCapture messages;
        EkPrintMgr store;
        EXPECT_FALSE(store.LoadStore());
        EXPECT_TRUE(store.GetTasks().empty());
        EXPECT_EQ(messages.Has(QtDebugMsg, "JSON格式错误"), c.logsParseError);
        // LoadStore reads the task file first and stops when it is bad, so not even an empty
        // database file appears.
        EXPECT_FALSE(std::filesystem::exists(path("db/print_task/print_log.db")))
            << "the log is not opened after a bad task file";
    }
}

namespace {

// The files beside the task file whose names say they were set aside.
std::vector<std::string> SetAside(const std::string& folder)
{
    // The name carries the date and time of the move, with a further number when that name is
    // already taken. The whole name has to match, so the task file itself and other files beside
    // it are not counted.
    static const std::regex kKept(R"(PrintTasks\.json\.damaged-\d{8}-\d{6}(-\d+)?)");
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (std::regex_match(entry.path().filename().string(), kKept))
            kept.push_back(entry.path().string());
    // A directory is listed in no particular order; sorting makes the result comparable.
    std::sort(kept.begin(), kept.end());
    return kept;
}

} // namespace

// A task file that is there but cannot be read is moved aside, under a name
// that says so, before anything is written: the queue it held is still on
// the disk after the next save writes a new file. A whole file is read as
// ever and nothing is set aside.
TEST_F(StoreTest, ADamagedTaskFileIsSetAsideBeforeAnythingIsWritten)
{
    const struct {
        const char* what;
        bool damaged;
        std::string (*cut)(const std::string& whole);
    } cases[] = {
        {"the file whole", false, [](const std::string& whole) { return whole; }},
        {"its last bytes lost", true, [](const std::string& whole) { return whole.substr(0, whole.size() - 9); }},
        {"every byte lost", true, [](const std::string&) { return std::string(); }},
        {"JSON, but no task list", true, [](const std::string&) { return std::string(R"({"tasks":{}})"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without the task file and the files set aside by the one before, which
        // would upset the counts below.
        std::filesystem::remove_all("db");
        std::string whole;
        {
            EkPrintMgr store;
            ASSERT_EQ(Add(store, "a.prn", 2), 0);
            ASSERT_EQ(Add(store, "b.prn", 3), 1);
            ASSERT_TRUE(store.SaveTasks());
            whole = ReadFile(TaskFile());
        }
        // Nine bytes off the end reach into the last Uuid: the closing quote, brace, bracket and
        // brace are four, and five hex digits go with them. The JSON then breaks off inside a
        // string.
        const std::string damaged = c.cut(whole);
        WriteFile(TaskFile(), damaged);

        EkPrintMgr store;
        EkPrintMgr::TaskFileDamage damage;
        EXPECT_EQ(store.LoadStore(&damage), !c.damaged);
        EXPECT_EQ(damage.damaged, c.damaged);
        const std::vector<std::string> kept = SetAside(path("db/print_task"));
        if (!c.damaged) {
            EXPECT_EQ(Names(store), (std::vector<std::string>{"a.prn", "b.prn"}));
            EXPECT_TRUE(kept.empty());
            EXPECT_EQ(ReadFile(TaskFile()), whole);
            continue;
        }
        EXPECT_TRUE(store.GetTasks().empty());
        // The damage names both paths: file is where the task file was, keptAs where its content
        // is now.
        EXPECT_EQ(damage.file, TaskFile());
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(damage.keptAs, kept[0]);
        EXPECT_EQ(ReadFile(kept[0]), damaged) << "kept byte for byte";
        EXPECT_FALSE(std::filesystem::exists(TaskFile())) << "moved, not copied";

        // The queue goes on in a new file; the one set aside stays as it was.
        ASSERT_EQ(Add(store, "c.prn"), 0);
        // With the damaged file out of the way, saving is allowed again. The new file holds c.prn
        // alone, as nothing of the old queue was taken over.
        ASSERT_TRUE(store.SaveTasks());
        EXPECT_EQ(TaskFileJson()["tasks"].toArray().size(), 1);
        EXPECT_EQ(ReadFile(kept[0]), damaged);

        // Damaged again within the same second: a name of its own.
        WriteFile(TaskFile(), damaged);
        // A second store meets the same damage. If the clock has moved on, the time in the name
        // differs, and if not, the added number does; either way the first kept file is not
        // replaced.
        EkPrintMgr again;
        EkPrintMgr::TaskFileDamage second;
        again.LoadStore(&second);
        EXPECT_EQ(SetAside(path("db/print_task")).size(), 2u);
        EXPECT_NE(second.keptAs, damage.keptAs);
        EXPECT_FALSE(second.keptAs.empty());
    }
}

// A damaged task file that cannot be moved aside (here its new name is one
// path too long for the file system) is the only copy of its queue: no save
// of this run writes over it, and each says it failed.
TEST_F(StoreTest, ADamagedTaskFileThatCannotBeSetAsideIsNeverWrittenOver)
{
    // Folders deep enough that the task file's path, and that of a save's
    // temporary file beside it (8 bytes longer), fit the system's limit of
    // 4095 bytes, and the name with ".damaged-yyyyMMdd-HHmmss" does not.
    constexpr std::size_t kPathLimit = 4095;
    // The task part is 30 bytes, so the folder gets 4095 - 30 - 15 = 4050. The task file's path is
    // then 4080 bytes and the temporary file's 4088, both within the limit, while the 24 bytes of
    // the damaged suffix make 4104.
    const std::size_t taskPart = std::string("/db/print_task/PrintTasks.json").size();
    const std::size_t target = kPathLimit - taskPart - 15;
    std::string deep = folder();
    while (deep.size() < target) {
        const std::size_t left = target - deep.size();
        // A step adds its slash too, so the last one takes left - 1. Between 202 and 400 bytes the
        // rest is halved: with 202 left, a name of 200 would leave a single byte, room for a slash
        // but no name. All names stay below the usual 255 bytes.
        const std::size_t step = left > 400 ? 200 : (left > 201 ? left / 2 : left - 1);
        deep += "/" + std::string(step, 'd');
    }
    ASSERT_EQ(deep.size(), target);
    std::filesystem::create_directories(deep + "/db/print_task");
    // The store finds its files from the working folder, so the process works in the deep folder
    // until the test ends.
    testsupport::WorkingFolder inDeep(deep);
    const std::string prn = Prn("a.prn");
    const std::string damaged = R"({"tasks":[{"FileName":"a.prn")";
    WriteFile(deep + "/db/print_task/PrintTasks.json", damaged);

    EkPrintMgr store;
    EkPrintMgr::TaskFileDamage damage;
    EXPECT_FALSE(store.LoadStore(&damage));
    EXPECT_TRUE(damage.damaged);
    EXPECT_EQ(damage.file, deep + "/db/print_task/PrintTasks.json");
    // An empty keptAs beside damaged being true tells the caller that the file is still in its old
    // place.
    EXPECT_TRUE(damage.keptAs.empty());

    // The list in memory can still be used; only saving is blocked for this store.
    PrintTaskItem task = Record(prn);
    ASSERT_EQ(store.AddTask(task), 0);
    EXPECT_FALSE(store.SaveTasks());
    EXPECT_FALSE(store.SetCount(0, 4));
    EXPECT_FALSE(store.ClearTasks());
    EXPECT_EQ(ReadFile(damage.file), damaged) << "the only copy of the queue stays";
    // Neither a temporary file nor a partly made copy may stay beside the damaged file.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(deep + "/db/print_task"))
        files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"PrintTasks.json"});
}

TEST_F(StoreTest, SettersSaveOnlyWhatChanged)
{
    EkPrintMgr store;
    ASSERT_EQ(Add(store, "a.prn", 2), 0);

    // With one task in the list, both 1 and -1 are outside it. A bad index is a failure, while
    // setting the value a task already has succeeds without a save.
    EXPECT_FALSE(store.SetCount(1, 5));
    EXPECT_FALSE(store.SetCopyPaddingYmm(-1, 5));
    EXPECT_TRUE(store.SetCount(0, 2));
    EXPECT_TRUE(store.SetCopyCountX(0, 1));
    EXPECT_TRUE(store.SetCopyPaddingXmm(0, 0.0));
    store.SetAutoRemoveAfterFinish(false);
    EXPECT_FALSE(TaskFileExists()) << "equal values write nothing";

    EXPECT_TRUE(store.SetCount(0, 7));
    EXPECT_TRUE(store.SetCopyCountX(0, 4));
    EXPECT_TRUE(store.SetCopyPaddingXmm(0, 0.1));
    EXPECT_TRUE(store.SetCopyPaddingYmm(0, 2.5));
    // Each setter writes the whole list, so the file after the last call holds all four changes.
    const QJsonObject saved = TaskFileJson()["tasks"].toArray().at(0).toObject();
    EXPECT_EQ(saved["Count"].toInt(), 7);
    EXPECT_EQ(saved["CopyCountX"].toInt(), 4);
    // 0.1 has no exact binary form, so equality holds only if the text in the file carries enough
    // digits to give the same double back.
    EXPECT_EQ(saved["CopyPaddingXmm"].toDouble(), 0.1);
    EXPECT_EQ(saved["CopyPaddingYmm"].toDouble(), 2.5);

    store.SetAutoRemoveAfterFinish(true);
    EXPECT_TRUE(TaskFileJson()["AutoRemoveAfterFinish"].toBool());
}

// A list that is already empty counts as cleared without a save. Clearing a list with tasks writes
// a file whose tasks array is empty, so the next start does not bring them back.
TEST_F(StoreTest, ClearingAnEmptyListTouchesNoFile)
{
    EkPrintMgr store;
    EXPECT_TRUE(store.ClearTasks());
    EXPECT_FALSE(TaskFileExists());

    ASSERT_EQ(Add(store, "a.prn"), 0);
    EXPECT_TRUE(store.ClearTasks());
    EXPECT_TRUE(store.GetTasks().empty());
    EXPECT_TRUE(TaskFileJson()["tasks"].toArray().isEmpty());
}

TEST_F(StoreTest, AFailedSaveIsReportedAndTheListKeepsWhatIsStored)
{
    EkPrintMgr store;
    ASSERT_EQ(Add(store, "a.prn", 1), 0);
    // The store folder cannot be made: a file is in its way.
    WriteFile(path("db"), "in the way");
    MessageCapture messages;
    EXPECT_FALSE(store.SetCount(0, 9));
    // The setter puts the old count back when the save fails, so the list never shows a 9 that the
    // file does not hold.
    EXPECT_EQ(store.GetTasks()[0].Count, 1);
    EXPECT_TRUE(messages.Has(QtDebugMsg, "Could not open file for writing"));
    EXPECT_FALSE(store.SaveTasks());
}

// Every change of the queue that saves, with the task file refusing it in
// the two ways a disk does and accepting it: a refused change is undone in
// memory and leaves the file as it was; an accepted one is in the file.
TEST_F(StoreTest, AChangeTheTaskFileRefusesIsUndoneAndTheFileStaysWhole)
{
    // The list and the flag as one text: from memory, or from the file.
    const auto shown = [](const EkPrintMgr& store) {
        // Both lambdas have to build the text the same way, field by field, since the two results
        // are compared as strings. A field added to one belongs in the other too.
        std::string text;
        for (const PrintTaskItem& t : store.GetTasks())
            text += t.FileName + ":" + std::to_string(t.Count) + ":" + std::to_string(t.CopyCountX) + ":"
                    + std::to_string(t.CopyPaddingXmm) + ":" + std::to_string(t.CopyPaddingYmm) + " ";
        return text + (store.GetAutoRemoveAfterFinish() ? "auto" : "keep");
    };
    const auto stored = [this] {
        const QJsonObject root = TaskFileJson();
        std::string text;
        for (const QJsonValue& v : root["tasks"].toArray()) {
            const QJsonObject t = v.toObject();
            text += t["FileName"].toString().toStdString() + ":" + std::to_string(t["Count"].toInt()) + ":"
                    + std::to_string(t["CopyCountX"].toInt()) + ":" + std::to_string(t["CopyPaddingXmm"].toDouble())
                    + ":" + std::to_string(t["CopyPaddingYmm"].toDouble()) + " ";
        }
        return text + (root["AutoRemoveAfterFinish"].toBool() ? "auto" : "keep");
    };

    const struct {
        const char* what;
        // Makes one change and returns what the store says about it: true only when the change was
        // saved.
        std::function<bool(EkPrintMgr&)> change;
    } changes[] = {
        {"copies", [](EkPrintMgr& s) { return s.SetCount(1, 9); }},
        {"copies across", [](EkPrintMgr& s) { return s.SetCopyCountX(1, 3); }},
        {"spacing across", [](EkPrintMgr& s) { return s.SetCopyPaddingXmm(1, 2.5); }},
        {"spacing down", [](EkPrintMgr& s) { return s.SetCopyPaddingYmm(1, 4.5); }},
        {"clear", [](EkPrintMgr& s) { return s.ClearTasks(); }},
        {"delete", [](EkPrintMgr& s) { return s.EraseTasks({0, 2}); }},
        {"to the top", [](EkPrintMgr& s) { return s.MoveTasksToTop({1, 2}); }},
        {"remove when done", [](EkPrintMgr& s) { return s.SetAutoRemoveAfterFinish(true); }},
    };
    enum class Refusal { None, FolderInPlace, FullDisk };
    const struct {
        const char* what;
        Refusal refusal;
    } disks[] = {
        {"the file written", Refusal::None},
        // No write replaces a folder, not even root's.
        {"a folder in the file's place", Refusal::FolderInPlace},
        // A disk that takes only a few more bytes.
        {"a full disk", Refusal::FullDisk},
    };
    // Every change meets every disk, 3 times 8 runs, and the trace names both so that a failure
    // can be told apart.
    for (const auto& disk : disks) {
        for (const auto& c : changes) {
            SCOPED_TRACE(std::string(disk.what) + ", " + c.what);
            std::filesystem::remove_all("db");
            EkPrintMgr store;
            ASSERT_EQ(Add(store, "a.prn", 1), 0);
            ASSERT_EQ(Add(store, "b.prn", 2), 1);
            ASSERT_EQ(Add(store, "c.prn", 3), 2);
            ASSERT_TRUE(store.SaveTasks());
            // Taken after a save that worked, so memory and file agree at this point and a refused
            // change has to lead back to exactly this.
            const std::string before = shown(store);
            const std::string fileBefore = ReadFile(TaskFile());

            bool saved = false;
            if (disk.refusal == Refusal::FolderInPlace) {
                std::filesystem::remove(TaskFile());
                std::filesystem::create_directory(TaskFile());
                saved = c.change(store);
            } else if (disk.refusal == Refusal::FullDisk) {
                // The limit is lifted at the end of this branch, before the checks and the next
                // run need to write files again.
                FileSizeLimit limit(16);
                saved = c.change(store);
            } else {
                saved = c.change(store);
            }

            if (disk.refusal == Refusal::None) {
                EXPECT_TRUE(saved);
                // Makes sure the change had an effect at all, or the refused runs would pass
                // without anything to undo. The delete leaves b.prn alone, and the move to the top
                // gives b, c, a.
                EXPECT_NE(shown(store), before);
                EXPECT_EQ(stored(), shown(store)) << "the file holds what memory holds";
                continue;
            }
            EXPECT_FALSE(saved);
            EXPECT_EQ(shown(store), before) << "memory holds what the file holds";
            if (disk.refusal == Refusal::FullDisk)
                EXPECT_EQ(ReadFile(TaskFile()), fileBefore) << "the file stays whole";
            else
                EXPECT_TRUE(std::filesystem::is_directory(TaskFile()));
            // A save goes through a temporary file beside the task file, and a refused one has to
            // take that away again. With the folder in place, the one name left is the folder's.
            std::vector<std::string> left;
            for (const auto& entry : std::filesystem::directory_iterator("db/print_task"))
                left.push_back(entry.path().filename().string());
            EXPECT_EQ(left, std::vector<std::string>{"PrintTasks.json"}) << "no scrap beside it";
        }
    }
}

TEST_F(StoreTest, TasksAreFoundByUuidAlone)
{
    EkPrintMgr store;
    ASSERT_EQ(Add(store, "a.prn"), 0);
    ASSERT_EQ(Add(store, "b.prn"), 1);

    // The probe has nothing but the Uuid, so no other field can be needed for the match.
    PrintTaskItem probe;
    probe.Uuid = store.GetTasks()[1].Uuid;
    // A value that is neither an index nor the -1 for not found, so it shows whether FindTask
    // wrote to it.
    int index = -7;
    EXPECT_EQ(store.FindTask(probe, index), store.GetTask(1));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(store.FindTaskIndex(probe), 1);

    // A record naming the same file but carrying no Uuid is not the task.
    PrintTaskItem sameFile = store.GetTasks()[0];
    sameFile.Uuid.clear();
    index = -7;
    EXPECT_EQ(store.FindTask(sameFile, index), nullptr);
    EXPECT_EQ(index, -7) << "the index is set only on a match";
    EXPECT_EQ(store.FindTaskIndex(sameFile), -1);
    // Progress for a task that is not in the list is refused, and no other task gets its copies.
    EXPECT_FALSE(store.UpdateTaskFinish(sameFile, 1, E_TaskState_Finished));
}

TEST_F(StoreTest, ProgressAddsFinishedCopiesAndLogsEachOne)
{
    EkPrintMgr store;
    ASSERT_EQ(Add(store, "a.prn", 5), 0);
    // A copy taken before any progress, whose own count stays 0. The updates below add to the
    // entry in the list and use this record only to find it: 0 + 3 = 3, then 3 - 1 = 2.
    const PrintTaskItem task = store.GetTasks()[0];

    // Nothing new: nothing written.
    EXPECT_TRUE(store.UpdateTaskFinish(task, 0, E_TaskState_Ready));
    EXPECT_FALSE(TaskFileExists());

    // A new state is saved even when no copy was finished.
    EXPECT_TRUE(store.UpdateTaskFinish(task, 0, E_TaskState_Printing));
    EXPECT_EQ(TaskFileJson()["tasks"].toArray().at(0).toObject()["TaskState"].toInt(), E_TaskState_Printing);

    EXPECT_TRUE(store.UpdateTaskFinish(task, 3, E_TaskState_Finished));
    EXPECT_EQ(store.GetTasks()[0].FinishCount, 3);
    EXPECT_EQ(store.GetTasks()[0].TaskState, E_TaskState_Finished);
    // One entry for each copy, not one for each update: three finished copies in a single call
    // give three entries.
    ASSERT_EQ(store.GetLogs().size(), 3u);
    for (const PrintTaskLogItem& entry : store.GetLogs()) {
        EXPECT_EQ(entry.FileName, "a.prn");
        EXPECT_EQ(entry.FilePath, path("a.prn"));
        EXPECT_EQ(entry.State, E_TaskState_Finished);
        EXPECT_EQ(entry.Timestamp, store.GetLogs()[0].Timestamp) << "one update, one time";
        EXPECT_NE(entry.Id, 0) << "stored";
    }
    EXPECT_TRUE(std::regex_match(store.GetLogs()[0].Timestamp, std::regex("\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d")));

    EXPECT_TRUE(store.UpdateTaskFinish(task, -1, E_TaskState_Finished));
    EXPECT_EQ(store.GetTasks()[0].FinishCount, 2);
    EXPECT_EQ(store.GetLogs().size(), 3u) << "taking a copy back logs nothing";
    EXPECT_EQ(TaskFileJson()["tasks"].toArray().at(0).toObject()["FinishCount"].toInt(), 2);
}

TEST_F(StoreTest, AutoRemovalTakesTheTaskAwayOnceItsCopiesAreDone)
{
    EkPrintMgr store;
    ASSERT_EQ(Add(store, "a.prn", 3), 0);
    ASSERT_EQ(Add(store, "b.prn", 1), 1);
    store.SetAutoRemoveAfterFinish(true);

    // The removal compares the finished copies with the count after adding: 2 is below 3 and the
    // task stays, while the next copy makes it 3 of 3.
    EXPECT_TRUE(store.UpdateTaskFinish(*store.GetTask(0), 2, E_TaskState_Finished));
    EXPECT_EQ(store.GetTasks().size(), 2u) << "2 of 3 copies";

    // The record handed in is the list's own entry, which the removal takes.
    EXPECT_TRUE(store.UpdateTaskFinish(*store.GetTask(0), 1, E_TaskState_Finished));
    EXPECT_EQ(Names(store), (std::vector<std::string>{"b.prn"}));
    EXPECT_EQ(store.GetLogs().size(), 3u) << "its copies were logged before it went";
    // The removal is saved too, so the finished task does not come back at the next start.
    EXPECT_EQ(TaskFileJson()["tasks"].toArray().size(), 1);
}
