// Bandweave: the pass/format library of the print engine. It takes a job's
// input record and its raster lines and hands each controller board the
// swaths it prints, one stream per board.
//
// How a job's rows become each board's swaths:
// - Input. The feeding thread asks for one plane line at a time: line 0
//   planes 0 .. colors-1, then line 1, and so on. The planes of one PRN line
//   sit side by side in one line buffer of the pass framework (swathkit);
//   the buffer is published when the caller asks for the plane after its
//   last one, or ends the input. Buffers come out zeroed, so what the caller
//   leaves unwritten prints blank. The framework's ring bounds the lines
//   held; when it is full the caller is told to ask again.
// - Passes. The heads have inkGroupYCoverRange nozzles per colour row. Pass
//   k's nozzle n aims at PRN line top(k) + n × interleave. Without a step
//   table the interleave is 1 and every pass starts where the last one
//   ended. With one, top(k) advances by the table's stepDots, the interleave
//   is the number of passes up to the first large step (startYStep), and the
//   first pass starts above the first line by the small steps of one
//   interleave group, so that every phase of the nozzle grid reaches the top.
//   A line is printed by the first pass that reaches it and by no later one.
//   A table with a finite periodCount ends the output after its passes.
// - Heads and planes. Colour row c of head h prints the PRN plane
//   inkGroupPrnColor[headColorInkGroupOrder[h][c]]; a negative or unknown
//   ink group leaves the row blank.
// - Columns. A swath column holds headsSum head slots of C bytes, C taken
//   from the head-type table the board threads use to widen swaths (a type
//   not in it gets just the room its nozzle rows need). Board b fills slot j
//   with head boardHeadOrder[b][j] for j < boardHeads[b]; the other slots
//   stay zero. In a slot, colour row c's nozzle n has passBits bits (1 or 2)
//   at bit (c × nozzles + n) × passBits, most significant bit first; nozzles
//   past the slot's end get nothing. Pass X column x takes the darkest PRN
//   pixel between x × prnXDPI / passXDPI and (x + 1) × prnXDPI / passXDPI.
// - Swaths. Every pass gives every board one swath, empty ones included, as
//   each carries the Y step after its pass (stepDots: the table's, else the
//   nozzle count). It spans the full width, or with jumpEmpty or jumpEmptyX
//   the board's inked columns only (nothing inked: start = stop = 0, size
//   0). Forward passes (dir 0) run from start to stop (exclusive), reverse
//   ones (dir 1) from start down to stop, with the data in print order;
//   direction from the table's stepDir, else startDir, alternating with
//   bidiPrint. nextStart and nextStop are the board's next swath's (0 after
//   the last). Each swath has 128 zeroed columns in front of its data and
//   at least 128 columns (reserveSlices - 128 when that is more) and 1 KB
//   behind, which the board threads widen and round into (a record whose
//   reserve would make a swath buffer larger than the largest pass is
//   refused);
//   the x output carries the pass number.
// - Threads. The framework's workers format the boards' slices of a pass
//   side by side; a dealer thread takes each finished pass, cuts it into the
//   boards' swaths and queues a few per board; each board's thread takes its
//   own. A swath stays valid until that board asks again or the job is
//   closed.
//
// Carried but not applied: soften templates (copied at Start and kept for
// the job), ink-group and head Y/X offsets, channel X alignment, broken
// pins, pass layers, the UV window and the colour strip.

#include "Bandweave/BandweaveJob.h"
#include "EkBandweaveParams.h"
#include "platform/Export.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <string>

namespace {

// Start and Close are serialised; the other calls only copy the job pointer
// under g_jobMutex and run outside it, so a Close never waits behind a crowd
// of board polls.
std::mutex g_controlMutex;
std::mutex g_jobMutex;
std::shared_ptr<bandweave::Job> g_job;

std::shared_ptr<bandweave::Job> currentJob()
{
    std::lock_guard<std::mutex> lock(g_jobMutex);
    return g_job;
}

void closeCurrent()
{
    std::shared_ptr<bandweave::Job> job;
    {
        std::lock_guard<std::mutex> lock(g_jobMutex);
        job.swap(g_job);
    }
    // Stopped here, not when the last poll lets go of it: the next Start
    // finds the framework free.
    if (job)
        job->close();
}

template <typename T>
void put(T* out, T value)
{
    if (out != nullptr)
        *out = value;
}

} // namespace

EK_EXPORT_C bool Bandweave_Start(BandweaveInputParams* record, int64_t* out)
{
    try {
        std::lock_guard<std::mutex> control(g_controlMutex);
        closeCurrent();
        if (record == nullptr) {
            std::fprintf(stderr, "[Bandweave] Start refused: no record\n");
            return false;
        }
        std::string why;
        std::shared_ptr<bandweave::Job> job = bandweave::Job::start(*record, why);
        if (!job) {
            std::fprintf(stderr, "[Bandweave] Start refused: %s\n", why.c_str());
            return false;
        }
        std::lock_guard<std::mutex> lock(g_jobMutex);
        g_job = std::move(job);
        return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[Bandweave] Start failed: %s\n", e.what());
        return false;
    }
}

EK_EXPORT_C bool Bandweave_TryGetAInputLineBuffer(int64_t* a, uint8_t** buffer)
{
    put<uint8_t*>(buffer, nullptr);
    std::shared_ptr<bandweave::Job> job = currentJob();
    if (!job || buffer == nullptr)
        return false;
    return job->nextInputBuffer(buffer);
}

EK_EXPORT_C void Bandweave_EndInputLine()
{
    if (std::shared_ptr<bandweave::Job> job = currentJob())
        job->endInput();
}

EK_EXPORT_C bool Bandweave_TryGetASwath(int64_t boardOrder, int32_t* endCode, uint8_t** data, int64_t* size,
                                             int32_t* dir, int64_t* start, int64_t* stop, int64_t* stepDots,
                                             int64_t* nextStart, int64_t* nextStop, int64_t* x)
{
    std::shared_ptr<bandweave::Job> job = currentJob();
    int32_t code = bandweave::kEndCodeJobEnd;
    bandweave::SwathOut swath;
    const bool got = job && job->takeSwath(boardOrder, code, swath);
    if (!got) {
        put(endCode, code);
        return false;
    }
    put(endCode, int32_t{0});
    put(data, swath.data);
    put(size, swath.size);
    put(dir, swath.dir);
    put(start, swath.start);
    put(stop, swath.stop);
    put(stepDots, swath.stepDots);
    put(nextStart, swath.nextStart);
    put(nextStop, swath.nextStop);
    put(x, swath.pass);
    return true;
}

EK_EXPORT_C void Bandweave_Close()
{
    std::lock_guard<std::mutex> control(g_controlMutex);
    closeCurrent();
}

EK_EXPORT_C const char* Bandweave_GetCompileTime()
{
    static const char kText[] = __DATE__ " " __TIME__;
    return kText;
}

// Entry points the print engine binds with the others but never calls. Each
// answers "not done" and changes nothing.

EK_EXPORT_C bool Bandweave_RefreshXChanAlign(BandweaveInputParams* record)
{
    return false;
}

EK_EXPORT_C bool Bandweave_StartByDatabase(const char* database, int64_t* out)
{
    return false;
}

EK_EXPORT_C bool Bandweave_Start_2(BandweaveInputParams* record, int64_t* out)
{
    return false;
}

EK_EXPORT_C bool Bandweave_StartByDatabase_2(const char* database, int64_t* out)
{
    return false;
}

EK_EXPORT_C int64_t Bandweave_CalcTotalPass(BandweaveInputParams* record)
{
    return 0;
}

EK_EXPORT_C bool Bandweave_RestartInput()
{
    return false;
}

EK_EXPORT_C bool Bandweave_TryGetASwath_2(int64_t boardOrder, int32_t* endCode, uint8_t** data, int64_t* size,
                                               int32_t* dir, int64_t* start, int64_t* stop, int64_t* stepDots,
                                               int64_t* nextStart, int64_t* nextStop, int64_t* x)
{
    return false;
}

EK_EXPORT_C bool Bandweave_TryGetASwath_3(int64_t boardOrder, int32_t* endCode, uint8_t** data, int64_t* size,
                                               int32_t* dir, int64_t* start, int64_t* stop, int64_t* stepDots,
                                               int64_t* nextStart, int64_t* nextStop, int64_t* x)
{
    return false;
}
