#pragma once
// One task of the print queue and one entry of the print log. Both are plain
// records: the store copies them by value, the task table and the print
// control page read their fields directly.
//
// Texts are UTF-8 throughout (file names included), so a path with Chinese
// characters survives a save and a load unchanged.
#include <cstdint>
#include <string>

// TaskState codes. Any other value shows as "unknown".
enum E_PrintTaskState : int32_t {
    E_TaskState_None = -1, // a record that no store has read yet
    E_TaskState_Ready = 0, // set whenever the PRN header is read
    E_TaskState_Printing = 1,
    E_TaskState_Paused = 2,
    E_TaskState_Finished = 3,
    E_TaskState_Failed = 4,
    // A job the operator stopped before it ended: none of its copies count
    // as finished.
    E_TaskState_Stopped = 5,
};

// The copy settings a task can take. They come from table cells and from
// the task file, and the print task multiplies them into line lengths and
// raster heights: values beyond these are refused where they enter. No
// flatbed holds more copies or wider gaps than this.
constexpr int32_t kMaxTaskCopies = 65535;
// A run hands back at most its own count, so finished copies never reach
// twice the largest count.
constexpr int32_t kMaxTaskFinished = 2 * kMaxTaskCopies;
constexpr double kMaxCopyPaddingMm = 10000.0;

// True for a copy count (across or down) the store takes: 1 to
// kMaxTaskCopies.
inline bool IsTaskCopyCount(int64_t count)
{
    return count >= 1 && count <= kMaxTaskCopies;
}
// True for a copy gap the store takes: a number from 0 to kMaxCopyPaddingMm
// (so neither a NaN nor an infinity).
inline bool IsTaskCopyPadding(double mm)
{
    return mm >= 0.0 && mm <= kMaxCopyPaddingMm;
}

struct PrintTaskItem {
    std::string Uuid;     // 32 lower-case hex digits; empty until the store gives one
    std::string AddTime;  // "yyyy.MM.dd HH:mm:ss", set by the adding code
    std::string FilePath; // full path of the PRN/PRT file
    std::string FileName; // file name with extension
    int32_t FinishCount = 0; // copies finished so far; may pass Count
    int32_t Count = 0;       // copies one after another (the vertical copies)
    int32_t XDPI = 0;        // from the PRN header
    int32_t YDPI = 0;
    int32_t Colors = 0;      // the 16-bit header field, sign-extended
    double WidthMm = 0.0;    // 0 when XDPI <= 0
    double HeightMm = 0.0;   // 0 when YDPI <= 0
    // Carried with the record and never read.
    std::string ReservedText1;
    std::string ReservedText2;
    int64_t Reserved64[4] = {};
    int32_t TaskState = E_TaskState_None;
    // Carried with the record and never read.
    uint8_t ReservedByte1 = 0;
    int32_t ReservedInt1 = 0;
    uint8_t ReservedByte2 = 0;
    int32_t ReservedInt2 = 0;
    // The table's list-print-mode switch when the task was taken for
    // printing; the print task's one-copy-at-a-time switch. Not saved.
    bool PrintListMode = false;
    int32_t CopyCountX = 1;       // copies side by side across the bed
    double CopyPaddingXmm = 0.0;  // gap between side-by-side copies
    double CopyPaddingYmm = 0.0;  // gap between successive copies
    int64_t Reserved64b = 0;      // carried, never read
};

struct PrintTaskLogItem {
    std::string FileName;
    std::string FilePath;
    std::string Timestamp; // local time, "yyyy/MM/dd HH:mm:ss"
    int64_t Id = 0;        // row id in table print_log; 0 while not stored
    // A TaskState code: 3 for a finished copy, 4 or 5 for a job that failed
    // or was stopped.
    int32_t State = 0;
};
