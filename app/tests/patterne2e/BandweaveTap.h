#pragma once
// A tap on the real pass/format library for the lab tests: a library that
// exports the fourteen Bandweave entry points, forwards every call to the
// library named at build time (BANDWEAVE_TAP_TARGET) and keeps what the
// last job was given, so that a test can run that library alone on exactly
// the same input afterwards.
//
// What it keeps of the last Start: the input record, the step table it
// points to and the soft templates, each copied; and every plane line the
// caller filled, taken when the caller asks for the next buffer or ends the
// input (the buffer is the library's, and it publishes a line's planes at
// that call). Tests bind it with LoadBandweaveLibrary or
// InitBandweaveLibrary and reach the controls through dlsym on the same
// handle (dlopen(path, RTLD_NOLOAD)).
#include <cstdint>

struct BandweaveInputParams;

#define BANDWEAVE_TAP_API __attribute__((visibility("default")))

extern "C" {
// Plane lines of the last job and the bytes of one (the record's
// prnBytesPerLine); -1 from CopyLine for an index out of range.
BANDWEAVE_TAP_API int BandweaveTap_LineCount();
BANDWEAVE_TAP_API int64_t BandweaveTap_CopyLine(int index, uint8_t* out, int64_t capacity);
// The last job's record as it was handed over (its pointers are the tap's
// copies); false before the first Start.
BANDWEAVE_TAP_API bool BandweaveTap_CopyRecord(BandweaveInputParams* out);
// Starts the library on a copy of the last job's record, step table and
// templates, as Bandweave_Start does; what the tap kept stays as it is
// while that job runs.
BANDWEAVE_TAP_API bool BandweaveTap_StartLastRecord();
}
