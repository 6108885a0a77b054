#pragma once

// swathkit: cuts a stream of equal raster lines into print passes on worker
// threads. The caller feeds lines into an input ring, the workers gather a
// window of lines per pass, split the pass into equal slices and call the
// caller's PassCallback once per slice; the caller takes finished passes from
// an output ring. What lines and passes contain is the callback's business.
//
// Calling order: Pass_Create, Pass_Open, then on one producer thread
// Pass_TryGetAInputLineBuffer (fill each buffer before the next call) and
// Pass_EndInput, and at the same time on one consumer thread
// Pass_TryGetAOutputPassBuffer until it answers status 3 (use each pass until
// the next call); then Pass_Close, and Pass_Open again or Pass_Delete.
// Pass_Open, Pass_Close and Pass_Delete never overlap another call on the
// same handle.

#include <cstdint>

#ifndef SWATHKIT_API
#define SWATHKIT_API extern "C" __attribute__((visibility("default")))
#endif

struct PassHandle;

// Pass window steps that vary from pass to pass: pass k advances by
// steps[k mod count]. After cycles × count passes (cycles below 0: never)
// the output ends while input lines are still taken.
struct PassStepTable {
    int64_t cycles;
    int64_t count; // 1 to 256
    int64_t steps[256]; // 0 or more each
};

// Called on worker threads, for each slice of each pass: format the lines
// lines[0 .. lineCount-1] (input lines firstLine, firstLine+1, ...) into the
// slice's bytes at sliceOutput. Slices of one pass run at the same time on
// different threads with the same read-only line table. The result is not
// used.
typedef int (*PassCallback)(int64_t passIndex, int64_t sliceIndex, void* sliceOutput, void** lines,
                            int64_t firstLine, int64_t lineCount);

// Status values of the Try calls. On a handle that is not open (never
// opened, closed without keeping its buffers, or whose open failed) both Try
// calls answer false with status 3 and Pass_EndInput answers 0.
enum : int32_t {
    kPassStatusNotReady = 2, // no room / no pass yet after a bounded wait: try again
    kPassStatusEnded = 3,    // the output has ended and every pass was taken
};

// A new handle, or null when it could not be set up (a box says why when
// memory ran out).
SWATHKIT_API PassHandle* Pass_Create();

// Closes the handle and opens it for a new job. On failure the result is
// false and *errorCode says why:
//   1: a size is 0 or below, passBytes is no multiple of sliceCount, the step
//      table's count is not 1 to 256 or one of its steps is below 0, or the
//      rings could not be set up (out of memory);
//   0: the workers could not be set up (a box said why); the handle is closed.
// keepBuffers reuses the buffers and workers of the previous open; when the
// sizes differ from that open, new ones are made instead.
SWATHKIT_API bool Pass_Open(PassHandle* handle, int32_t* errorCode, int64_t lineBytes, int64_t passBytes,
                            int64_t sliceCount, int64_t windowLines, int64_t passStep, int64_t firstWindowEnd,
                            int64_t threadCount, PassCallback callback, const PassStepTable* stepTable,
                            bool extraOutputBuffer, bool keepBuffers);

// Hands out the next input line buffer; the first call after Pass_Open only
// hands one out, every later call first publishes the buffer handed out
// before. False with *status 2 when the ring stayed full for 500 ms: the
// buffer handed out before stays with the caller, unpublished.
SWATHKIT_API bool Pass_TryGetAInputLineBuffer(PassHandle* handle, int32_t* status, void** buffer);

// Publishes the buffer handed out last as the final line and ends the input.
// Non-zero on success.
SWATHKIT_API int Pass_EndInput(PassHandle* handle);

// Gives back the pass taken before (if any) and takes the next one. False
// with *status 2 when none was ready within 500 ms, 3 when the output ended.
SWATHKIT_API bool Pass_TryGetAOutputPassBuffer(PassHandle* handle, int32_t* status, void** buffer);

// Stops the workers (waiting for them) and frees what keepBuffers does not
// keep. Harmless on a handle that is closed already.
SWATHKIT_API void Pass_Close(PassHandle* handle, bool keepBuffers);

// Closes and frees the handle; null is ignored.
SWATHKIT_API void Pass_Delete(PassHandle* handle);

// "date time" of the library's build, in one static buffer.
SWATHKIT_API const char* GetCompileTime();
