#pragma once
// One entry of the task list printed on a thread of its own: a PRN file,
// possibly several times. The task owns a print process, opens the file
// through it, adapts the raster to the job (copies side by side and one under
// another, a raised Y resolution for high pass, ink reduction of the white and
// varnish channels), starts the process and feeds the file line by line and
// channel by channel into the pass/format library while the board threads send
// the swaths. Then it waits for the printer and for the print control page to
// collect the finished copies.
//
// The page fills the settings, calls Start, reads `running` and the progress
// every 1500 ms and collects finished copies with TakeFinishCount once it sees
// `running` at 0. To stop a job the main window cancels the print on the
// boards, sets the command sender's abort flag and calls Stop(false): the
// abort flag is what ends the feeding.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class EkPrintPro;

class EkPrintTask {
public:
    // The file printed instead of the task's own for an area print.
    static constexpr const char* kAreaPrintFile = "C:/ekconfig/bat.prn";

    EkPrintTask();
    // Stops the run and joins its thread. A run still waiting for the printer
    // or for the page to collect its finished copies is released: the page
    // that would collect them is going away with the task.
    ~EkPrintTask();
    EkPrintTask(const EkPrintTask&) = delete;
    EkPrintTask& operator=(const EkPrintTask&) = delete;

    // ---- settings, stored as given (the page sets them before Start) -------
    void SetFile(const std::string& path, const std::string& taskId);
    void SetCount(int count);
    // Below 2 means one copy across.
    void SetCopyCountX(int n);
    // Gaps in millimetres; a value not above 0 means no gap.
    void SetCopyPaddingXmm(double mm);
    void SetCopyPaddingYmm(double mm);
    void SetFlatbedSerial(uint8_t serial);
    // 1: print kAreaPrintFile instead of the task's file.
    void SetAreaPrint(int flag);
    void SetTaskNum(int n);
    // Not 0: a run prints nothing.
    void SetSkipPrint(int skip);

    // ---- running ---------------------------------------------------------------
    // Starts a run on a new thread. Refused (false) while a run is going,
    // and while the thread of an earlier run has not ended (one copy at a
    // time drops `running` at its first wait but goes on printing). Failing
    // to create the thread throws std::system_error.
    bool Start(bool oneCopyAtATime);
    // What Start asks: no run is going and the thread of the last one has
    // ended. The page sees `running` drop a moment before that thread ends.
    bool CanStart() const { return running == 0 && m_threadDone; }
    // Clears runFlag (one copy at a time stops after the current copy); with
    // join, waits for the thread. Joining from the task's own thread throws
    // std::system_error (resource deadlock).
    void Stop(bool join);
    // copyProgress one copy at a time, else lineProgress (percent).
    int GetProgress() const;
    // copiesLeft one copy at a time, else count.
    int GetRemainingCount() const;
    // The finished copies not collected yet; resets them to 0.
    int TakeFinishCount();

    // How the last job ended, for the page that collects its copies once
    // `running` has dropped. Only a job that ended normally hands over
    // finished copies: one that did not start, or whose abort flag was set
    // before the printer was done (a board that failed, or the operator's
    // stop), hands over none.
    enum class JobEnd {
        Finished, // ended normally (also a run that was to print nothing)
        Failed,   // did not start, or a board ended it
        Stopped,  // the operator stopped it
    };
    // Read on the GUI thread: the operator's stop clears runFlag there in
    // the same handler that sets the abort flag, so an aborted job whose
    // runFlag is still set was ended by something else.
    JobEnd GetJobEnd() const;
    EkPrintPro* GetPrintPro() { return printPro.get(); }

    // The thread's work. NormalTask prints every copy of count in one pass
    // over the file; false when the file or the print process does not start.
    bool NormalTask();
    void Run();
    // Waits while the printer reports printing, sets running to 0, then waits
    // until the page has collected finishCount. A job that did not end
    // normally has its finishCount dropped to 0 before running drops.
    void WaitTaskFinish();

    // ---- helpers -----------------------------------------------------------------
    // The white and varnish (gloss) channels of a colour configuration; false
    // (both lists emptied) when printConfig is none of 7, 11, 12, 13, 15.
    static bool GetWhiteGlossChannels(int printConfig, int colors, std::vector<int>& white, std::vector<int>& gloss);
    // The first 48 bytes of a file; false when it cannot be opened or is
    // shorter.
    static bool ReadFileHead(const std::string& path, char* head);
    // Copies `count` pixels of bitsMinus1 + 1 bits (1, 2, 4 or 8) from the
    // start of `src` to pixel `offset` of `dest`. Pixels are packed from the
    // most significant bit, or from the least with lsbFirst. The bits of the
    // run are ORed into `dest` (expected blank inside the run); its two edge
    // bytes keep the neighbours' bits, and no byte outside the run is written.
    static void CopyPixelRun(unsigned char* dest, const unsigned char* src, int64_t count, int64_t offset,
                             int64_t bitsMinus1, bool lsbFirst);
    // A copy gap in millimetres as whole dots at `dpi`: 0 for a gap that is
    // not above 0, -1 for one that is not finite or that no int holds.
    static int64_t CopyGapDots(double mm, uint32_t dpi);
    // n copies side by side of a line of `count` 1-bit pixels (first pixel in
    // the most significant bit): bit i + count * j of dest becomes pixel i.
    static void TileBits(unsigned char* dest, const unsigned char* src, int count, int n);

    // ---- state (the page reads running and the progress directly) ----------
    std::string filePath;
    std::string taskId;
    std::unique_ptr<EkPrintPro> printPro;
    std::thread thread;
    std::atomic<int> count{0};         // copies to feed; counts down while feeding
    std::atomic<bool> runFlag{false};  // read between copies only
    int skipFlag = 0;
    std::atomic<int> lineProgress{0};  // percent
    std::atomic<int> running{0};
    bool oneCopyAtATime = false;
    std::atomic<int> copyProgress{0};  // percent, one copy at a time
    std::atomic<int> copiesLeft{0};
    int CopyCountX = 1;
    double CopyPaddingXmm = 0;
    double CopyPaddingYmm = 0;
    std::atomic<int> finishCount{0};   // finished copies the page has not collected
    uint8_t flatbedSerial = 0;
    int m_flag = 0;                    // 1: area print
    int taskNum = 0;

private:
    // Sleeps up to `ms`, or less when the task is being destroyed; true
    // while it is not.
    bool PauseUnlessClosing(int ms);

    // Notes the abort flag while a job runs: once seen, the job did not end
    // normally, whoever clears the flag afterwards.
    void NoteAbort();
    // After the printer is done: whether the job ended normally; a job that
    // did not hands over no copies.
    bool JobEndedNormally();

    // Written by the task thread before `running` drops, read by the page
    // after it: whether the job's print process started, and whether its
    // abort flag was set before the printer was done.
    std::atomic<bool> m_jobStarted{true};
    std::atomic<bool> m_jobAborted{false};
    std::atomic<bool> m_threadDone{true};
    // Set by the destructor only: ends the waits of WaitTaskFinish.
    std::atomic<bool> m_closing{false};
    std::mutex m_wakeLock;
    std::condition_variable m_wake;
};
