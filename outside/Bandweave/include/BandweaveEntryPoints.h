#pragma once
// The pass/format library's own entry points, as it exports them: what a
// caller that binds the library at run time casts each resolved symbol to.
// The print engine's front functions and the library's contract suite share
// these, so the two can never disagree on a call's layout.

#include "EkBandweaveParams.h"

#include <cstdint>

extern "C" {
typedef bool (*Bandweave_Start_t)(BandweaveInputParams* record, int64_t* out);
typedef bool (*Bandweave_TryGetAInputLineBuffer_t)(int64_t* a, uint8_t** buffer);
typedef bool (*Bandweave_TryGetASwath_t)(int64_t boardOrder, int32_t* endCode, uint8_t** data, int64_t* size,
                                         int32_t* dir, int64_t* start, int64_t* stop, int64_t* stepDots,
                                         int64_t* nextStart, int64_t* nextStop, int64_t* x);
typedef void (*Bandweave_EndInputLine_t)();
typedef void (*Bandweave_Close_t)();
typedef const char* (*Bandweave_GetCompileTime_t)();
}
