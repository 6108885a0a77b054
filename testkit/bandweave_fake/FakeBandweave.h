#pragma once
// A scriptable pass/format library for tests (a test double, not the
// stand-in the program ships). It exports the fourteen Bandweave entry
// points and the control functions below. Tests bind it with
// LoadBandweaveLibrary(path) and reach the controls through dlsym on the
// same handle (dlopen(path, RTLD_NOLOAD)) or by linking to it.
//
// What it does:
// - Start copies the record (and the head of its step table: the period
//   fields, step dots and directions) and answers what SetStartResult said.
// - The input-line poll hands out a zeroed buffer of SetLineBytes bytes; the
//   line is recorded exactly as the caller left it when the caller asks for
//   the next one or ends the input.
// - The swath poll hands out the swaths queued for the asking board, in
//   order. Each swath's bytes lie in a zeroed buffer with 128 columns of
//   SetColumnBytes bytes before them, and 128 columns, 320 bytes and the
//   record's reserve slices in columns after them, so a caller may read the
//   margins the library promises. A board whose queue is empty answers the
//   pending end code (0 by default) until the input has ended, then end code
//   3; after Close every poll answers end code 3.
// Every control function is thread-safe.
#include <cstddef>
#include <cstdint>

struct BandweaveInputParams;
struct BandweaveStepTable;

// The controls are exported even though the library hides its other symbols.
#define FAKE_BANDWEAVE_API __attribute__((visibility("default")))

extern "C" {
// Forgets every swath, line, count and setting.
FAKE_BANDWEAVE_API void FakeBandweave_Reset();
FAKE_BANDWEAVE_API void FakeBandweave_SetStartResult(bool accept);
FAKE_BANDWEAVE_API void FakeBandweave_SetLineBytes(int64_t bytes);
// Lines are handed out but not recorded (benchmarks).
FAKE_BANDWEAVE_API void FakeBandweave_SetDiscard(bool discard);
// Once `lines` input lines have come back, the input-line poll finds no free
// buffer until the hold is moved or lifted (below 0, the default), so a test
// can stop the feeder at a known line whatever the machine's speed.
FAKE_BANDWEAVE_API void FakeBandweave_HoldInputAt(int64_t lines);
// Bytes of one swath column (all heads of a board), for the margins.
FAKE_BANDWEAVE_API void FakeBandweave_SetColumnBytes(int64_t bytes);
// The end code of a poll that finds no swath while the job goes on.
FAKE_BANDWEAVE_API void FakeBandweave_SetPendingCode(int32_t code);
// Answer end code 3 to `board` once its queue is empty, before the input has
// ended.
FAKE_BANDWEAVE_API void FakeBandweave_EndBoard(int64_t board);
FAKE_BANDWEAVE_API void FakeBandweave_QueueSwath(int64_t board, const uint8_t* bytes, int64_t size, int32_t dir, int64_t start,
                              int64_t stop, int64_t stepDots, int64_t nextStart, int64_t nextStop);

FAKE_BANDWEAVE_API int FakeBandweave_StartCount();
FAKE_BANDWEAVE_API int FakeBandweave_EndCount();
FAKE_BANDWEAVE_API int FakeBandweave_CloseCount();
// Swaths handed out to `board`, and polls it made.
FAKE_BANDWEAVE_API int FakeBandweave_TakenCount(int64_t board);
FAKE_BANDWEAVE_API int64_t FakeBandweave_PollCount(int64_t board);
// The record of the last Start (its pointers point where the caller's did);
// false before the first Start.
FAKE_BANDWEAVE_API bool FakeBandweave_CopyRecord(BandweaveInputParams* out);
// The head of the last Start's step table: every field before
// useCustNozzleRange; false when there was none.
FAKE_BANDWEAVE_API bool FakeBandweave_CopyStepTableHead(BandweaveStepTable* out);
FAKE_BANDWEAVE_API int FakeBandweave_InputLineCount();
// Copies at most `capacity` bytes of line i; returns the line's length, or
// -1 for a line that was not recorded.
FAKE_BANDWEAVE_API int64_t FakeBandweave_CopyInputLine(int index, uint8_t* out, int64_t capacity);
}
