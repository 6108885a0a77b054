// A stand-in pass/format library for the binding's tests. It exports all
// fourteen entry points; the six the print engine calls keep a little state
// so a test can see that each call arrived with its arguments:
//   - Start accepts a record whose step table is set and whose
//     passDivideTimes is positive, and writes passDivideTimes to its out value;
//   - the input-line poll hands out a buffer until EndInputLine;
//   - the swath poll answers board b with size 10*b, direction b % 2, start b,
//     stop b+1, step 2b, next start b+2, next stop b+3 and end code 0 while
//     started, and with end code 3 after Close.
// When built with FIXTURE_WITHOUT_CALC_TOTAL_PASS it lacks
// Bandweave_CalcTotalPass, one of the entries the engine never calls.
#include "EkBandweaveParams.h"
#include "platform/Export.h"

#include <atomic>
#include <cstdint>

namespace {
std::atomic<bool> s_started{false};
std::atomic<bool> s_inputEnded{false};
uint8_t s_line[64];
uint8_t s_swath[16];
} // namespace

EK_EXPORT_C bool Bandweave_Start(BandweaveInputParams* record, int64_t* out)
{
    if (record == nullptr || record->stepTable == nullptr || record->passDivideTimes <= 0)
        return false;
    *out = record->passDivideTimes;
    s_started = true;
    s_inputEnded = false;
    return true;
}

EK_EXPORT_C bool Bandweave_TryGetAInputLineBuffer(int64_t* a, uint8_t** buffer)
{
    *a = 0;
    if (!s_started || s_inputEnded)
        return false;
    *buffer = s_line;
    return true;
}

EK_EXPORT_C bool Bandweave_TryGetASwath(int64_t board, int32_t* endCode, uint8_t** data, int64_t* size, int32_t* dir,
                                        int64_t* start, int64_t* stop, int64_t* stepDots, int64_t* nextStart,
                                        int64_t* nextStop, int64_t* x)
{
    if (!s_started) {
        *endCode = 3;
        return false;
    }
    *endCode = 0;
    *data = s_swath;
    *size = 10 * board;
    *dir = static_cast<int32_t>(board % 2);
    *start = board;
    *stop = board + 1;
    *stepDots = 2 * board;
    *nextStart = board + 2;
    *nextStop = board + 3;
    *x = -1;
    return true;
}

EK_EXPORT_C void Bandweave_EndInputLine() { s_inputEnded = true; }
EK_EXPORT_C void Bandweave_Close() { s_started = false; }
EK_EXPORT_C const char* Bandweave_GetCompileTime() { return "fixture 2026-01-02 03:04:05"; }

EK_EXPORT_C bool Bandweave_RefreshXChanAlign() { return false; }
EK_EXPORT_C bool Bandweave_StartByDatabase() { return false; }
EK_EXPORT_C bool Bandweave_Start_2() { return false; }
EK_EXPORT_C bool Bandweave_StartByDatabase_2() { return false; }
#ifndef FIXTURE_WITHOUT_CALC_TOTAL_PASS
EK_EXPORT_C int64_t Bandweave_CalcTotalPass() { return 0; }
#endif
EK_EXPORT_C bool Bandweave_RestartInput() { return false; }
EK_EXPORT_C bool Bandweave_TryGetASwath_2() { return false; }
EK_EXPORT_C bool Bandweave_TryGetASwath_3() { return false; }
