#pragma once
// One RIP connection: reads and checks the stream's head, starts a print
// process of its own and feeds the raster into the pass/format library while
// it is still arriving, keeping a copy in ".\tmp.prt" for further copies.
//
// Made by the receiver for each accepted client, with the print process it
// claimed for it, and run on a worker thread, which also destroys it: the
// print process is started, fed and ended on that one thread, and the claim
// goes with it.
#include "EkInkTiles.h"
#include "EkPrintPro.h"
#include "RingBuffer.h"
#include "RipStreamHead.h"
#include "XTcp.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

class RipDataThread;

// The file that keeps the raster of the current stream.
constexpr const char* kRipStreamFile = ".\\tmp.prt";

// White and gloss channels of a stream by "print.config" and its colour
// count. False for a print.config other than 7, 11, 12 and 13.
bool GetRipChannelLists(int printConfig, int colors, std::vector<int>& white, std::vector<int>& gloss);

class tcpthread {
public:
    // `process` is the print process the receiver claimed for this
    // connection at its accept.
    tcpthread(const XTcp& client, std::unique_ptr<EkPrintPro> process);
    // Closes the client socket, frees the ring buffer and ends the print
    // process when it runs.
    ~tcpthread();
    tcpthread(const tcpthread&) = delete;
    tcpthread& operator=(const tcpthread&) = delete;

    // Serves the connection to its end; `owner` asks the resolution question
    // and may be told to stop.
    // A connection without a claimed print process is closed at once, with
    // nothing of the engine's state touched.
    void Main(RipDataThread* owner);

private:
    bool Aborted() const;
    // The next input line buffer of the library, asked for again at once
    // until there is one; null when the job is aborted meanwhile. With
    // `takeInMeanwhile` the stream goes on arriving into the ring while the
    // library has no room.
    uint8_t* WaitLineBuffer(bool takeInMeanwhile = false);
    // The white plane's reduction over the whole output line.
    void ApplyWhiteTile(uint8_t* line, int64_t lineNumber) const;
    // Puts received line `lineNumber` (BPL bytes at `source`) into the
    // library's line `out`: the copies across, then the white reduction.
    // Further copies of the stream go through here too, so every copy
    // prints as the first did.
    // `source` may be `out` itself when there are no copies across.
    void PlaceLine(uint8_t* out, const uint8_t* source, int64_t lineNumber) const;
    // Reads and checks the stream's head. A head cut short, unframed or of
    // a kind this printer does not read is refused and reported, as every
    // refused stream is; a peer that sent nothing and a stop are not.
    bool ReadHead(int& jsonSize, char* json);
    // One receive into the ring's free space, kept in ".\tmp.prt" too;
    // notes when the sender has finished or was cut for its silence.
    void ReceiveIntoRing();
    // How the stream's reception ended.
    enum class StreamEnd {
        Finished, // the sender finished: further copies follow
        Aborted,  // the abort flag or a stop
        Cut,      // the sender stayed silent past its limit: not a finished stream
    };
    // Receives and feeds the raster; the whole lines received are fed in
    // every case but an abort.
    StreamEnd Stream();
    struct FileCloser {
        void operator()(FILE* f) const
        {
            if (f != nullptr)
                std::fclose(f);
        }
    };
    // The copies after the streamed one that the stream asks for.
    int FurtherCopies() const;
    // Notes (and logs, the first time) that ".\tmp.prt" cannot give the
    // further copies: `what` went wrong, with the system's error number.
    void KeptRasterFailed(const char* what, int error);
    // Closes the kept raster, checking that every byte reached the file,
    // and opens it for reading; nothing when it does not hold the whole
    // raster received.
    std::unique_ptr<FILE, FileCloser> ReopenKeptRaster();
    void RepeatAsJobs(FILE* file);
    void RepeatInJob(FILE* file);
    // Reads line `lineNumber` of the kept raster into `line` when the stream
    // delivered it whole; otherwise the line stays as it is.
    void ReadKeptLine(FILE* file, int64_t lineNumber, uint8_t* line);

    std::unique_ptr<RingBuffer> m_ring;
    std::unique_ptr<EkPrintPro> m_printPro; // holds the claim of the print engine
    bool m_started = false;
    XTcp m_client;
    RipDataThread* m_owner = nullptr;

    FILE* m_file = nullptr;      // ".\tmp.prt" while it is written
    bool m_fileFailed = false;   // a write failed: no further copies
    int64_t m_received = 0;      // raster bytes received
    bool m_senderDone = false;   // the sender finished, was cut or failed
    bool m_senderCut = false;    // ... cut for its silence
    int64_t m_linesFed = 0;      // L, the stream's line counter
    int64_t m_streamLines = 0;   // the lines the stream brings, all its planes
    rip::RipLayout m_layout;
    EkPrintJobBaseProperty m_base;
    std::vector<bool> m_whiteChannel; // by channel index
    const EkInkTiles::Tile* m_whiteTile = nullptr;
    std::vector<uint8_t> m_line; // one received line, for copies across and the kept raster
};
