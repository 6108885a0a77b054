#pragma once
// The start-up tables: the process-wide objects that exist before main()
// and go away after it returns. Their order is fixed here, in one list; each
// object is defined beside the code that uses it, tagged with its row
// (EK_STARTUP_ROW), and the toolchain builds the tagged objects in row order
// before any other static object of the program and destroys them in the
// reverse order after every other one, whichever translation unit or library
// holds them. So EkParaSetter's instance outlives its documents, and the
// parameter manager outlives the sender installed after it.
//
// A row with no object keeps its number. None of these objects reads another
// while it is built, and none is guarded by a lock: only the GUI thread and
// the print task that owns a print touch the tables below.
#include "EkPrint/EkSwathThreadInfo.h"

#include <cstdint>
#include <string>
#include <vector>

enum class EkStartupRow : int {
    BandweaveLibrary = 1,   // module handle of the pass/format library (EkBandweave)
    NetworkLibrary = 2,     // module handle of the network library
    CmdSender = 3,          // EkCmdSender's instance, its link map and links
    InkNameToId = 4,
    InkNames = 5,
    ParaSetter = 6,         // EkParaSetter's instance
    ParaJson = 7,           // its print-parameter document
    ParaDpiJson = 8,        // its resolution document
    ParamDataTypeNames = 9,
    EmptyParamMap = 10,     // what a lookup of a missing box gets
    ParamMgr = 11,          // g_paramMgr
    ParamNetSender = 12,    // the installed parameter net sender
    PrintTasksPath = 13,
    PrintTasksLogPath = 14,
    PrintMod = 15,          // EkPrintMod's instance and its print-mode document
    PatternSteps = 16,
    PatternBits = 17,
    BoardThreads = 18,      // the print engine's board thread list
    AlignCoverDots = 19,
    AlignHeadChro1 = 20,
    AlignHeadChro2 = 21,
    AlignWidgetGroup = 22,  // the calibration page's edit lock
    BrokenPinsEditors = 23, // unused: each broken-nozzle dialog keeps its own editors, so
                            // no process-wide list points at editors already deleted
    DelegateInkNames = 24,  // ColorItemDelegate's ink names
    InkNameToColor = 25,
    LocateNetWork = 26,     // the network log server's instance
    ModBoardHeads = 27,
    ModBoardHeadOrder = 28,
    ModFormatSetting = 29,
    ModInkGroupYOffset = 30,
    ModuleCoreBinding = 31, // the module-core client's binding (EkModuleCoreClient)
};
constexpr int kEkStartupRows = 31;

// Construction priority of a row: below the default (65535) so the rows come
// first and go last; ten apart, so a row's trace mark sits right behind it.
constexpr int EkStartupPriority(EkStartupRow row) { return 1000 + 10 * static_cast<int>(row); }

// What happened to the rows, in order: +row when built, -row when released.
// Constant-initialised, so it is there before the first row is built and
// after the last one is released.
struct EkStartupTrace {
    int events[2 * kEkStartupRows + 2];
    int count;
    void Record(int event)
    {
        if (count < static_cast<int>(sizeof events / sizeof events[0]))
            events[count++] = event;
    }
};
inline EkStartupTrace g_ekStartupTrace{};

// Built right after its row and released right before it.
class EkStartupMark {
public:
    explicit EkStartupMark(EkStartupRow row) : m_row(static_cast<int>(row)) { g_ekStartupTrace.Record(m_row); }
    ~EkStartupMark() { g_ekStartupTrace.Record(-m_row); }
    EkStartupMark(const EkStartupMark&) = delete;
    EkStartupMark& operator=(const EkStartupMark&) = delete;

private:
    int m_row;
};

#define EK_STARTUP_CAT2(a, b) a##b
#define EK_STARTUP_CAT(a, b) EK_STARTUP_CAT2(a, b)
// Put in front of the definition of a row's object at namespace scope:
//     EK_STARTUP_ROW(ParamMgr) EkParamMgr g_paramMgr(0);
#define EK_STARTUP_ROW(row)                                                                                \
    static EkStartupMark EK_STARTUP_CAT(ekStartupMark_, __LINE__)                                          \
        __attribute__((init_priority(EkStartupPriority(EkStartupRow::row) + 1))){EkStartupRow::row};       \
    __attribute__((init_priority(EkStartupPriority(EkStartupRow::row))))

// ---- the tables of the print engine and the configuration pages ----------

// Absolute paths of "PrintTasks.json" and "PrintTasksLog.json"; the first
// print manager fills them while they are empty.
extern std::string g_printTasksPath;
extern std::string g_printTasksLogPath;

// Pattern prints: the feed after each swath that carries data, in dots, and
// the swath directions, one bit per pass, 32 to a word (EkPrintPro).
extern std::vector<uint32_t> g_patternSteps;
extern std::vector<uint32_t> g_patternBits;

// The print engine's board threads, one record per board of the running job.
extern std::vector<SwathThread_info> g_boardThreads;

// Calibration page: the head cover-dots table, and the two colour tables
// taken from bytes 0-63 and 64-127 of "align.head.chro" (four values a head).
extern std::vector<std::vector<int>> g_alignCoverDots;
extern std::vector<std::vector<int>> g_alignHeadChro1;
extern std::vector<std::vector<int>> g_alignHeadChro2;

// Print-mode configuration page; the first row of the Y offset table is what
// its save hands to EkParaSetter::SetInkGroupYOffset.
extern std::vector<std::vector<int>> g_modBoardHeads;
extern std::vector<std::vector<int>> g_modBoardHeadOrder;
extern std::vector<std::vector<int>> g_modFormatSetting;
extern std::vector<std::vector<double>> g_modInkGroupYOffset;
