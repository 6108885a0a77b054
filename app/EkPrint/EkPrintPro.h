#pragma once
// One print process: the header of the job it prints, and the state that the
// print engine keeps for the whole program.
//
// Most of what a print process knows is class-wide, one copy for the
// program, and unlocked: the owner of a job (the print task, a RIP
// connection or a pattern generator) writes it on its own thread before the
// board threads start, and the board threads only read it. So at most one
// print process holds the engine at a time (the claim below); owners never
// overlap jobs.
//
// The current job header is the header of whichever process loaded one
// last (InitFile, InitPattern, SetJobProperty); the accessors named Prn read
// it, the plain ones read the process's own header.
#include "EkPrintJobProperty.h"
#include "EkSwathThreadInfo.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

struct BandweaveInputParams;
struct BandweaveStepTable;
struct EkRecordSources;

namespace plat {
struct UserMessage;
}

class EkPrintPro {
public:
    // Resets the class-wide job base property to its defaults; the new
    // process has no header of its own until it loads one.
    EkPrintPro();
    ~EkPrintPro();
    EkPrintPro(const EkPrintPro&) = delete;
    EkPrintPro& operator=(const EkPrintPro&) = delete;

    // ---- reading a job header ----------------------------------------------

    // Opens a PRN file and reads its head into `out`, converted to the plain
    // 48-byte header. Returns the open file at the first raster byte, or null
    // when the file cannot be read, is not a PRN head, is shorter than its
    // head or its raster, or carries values no raster can have. The JSON text
    // of the JSON kind goes to `jsonBuf`, which holds kPrnJsonBufferSize
    // bytes; `jsonSize` gets its length.
    static FILE* InitFromFile(const char* path, EkMTPrintJobProperty* out, int& jsonSize, char* jsonBuf);

    // File prints: InitFromFile with the JSON text dropped; keeps the header
    // as this process's own and the current one. The caller closes the file.
    FILE* InitFile(const char* path);

    // A head the caller already holds: the 48 bytes followed by what its kind
    // needs (52 bytes for "QWPZ"; the length word and the text for the JSON
    // kind). The text goes to `jsonBuf` (kPrnJsonBufferSize bytes, zero-filled
    // by the caller). False, with nothing changed, for a head it does not take.
    bool InitPattern(const char* head, int& jsonSize, char* jsonBuf);

    // Fills the job base property from the JSON text InitPattern handed out;
    // no text restores the defaults, text that does not parse changes nothing.
    // False, with the record unchanged, when an offset is not finite or lies
    // beyond kMaxJobOffsetMm: the job must then not print.
    static bool UpdateBaseJobPro(int jsonSize, const char* json);
    // Job offsets, in millimetres either way, that any bed can take; far
    // beyond every flatbed built, and far inside what the boards' dot counts
    // hold at any resolution.
    static constexpr double kMaxJobOffsetMm = 10000.0;
    static bool JobOffsetFits(double mm);

    // ---- running a job -------------------------------------------------------
    // Calling order for one job: a header load, SetFlatbedSerial, then
    // InitProgress; on true the owner feeds every input line on its own
    // thread and then calls EndPrintProcesss on that same thread. On false
    // nothing was started: no lines, no EndPrintProcesss.

    // Prepares the pass/format library for the current header from the print
    // mode and the parameters and starts one board thread per board. Only
    // one print process runs at a time in the program: while another one
    // holds the engine, or this one runs already, or a command to the last
    // job is still on its way, this is refused (logged) and answers false. A process that holds no claim takes one for the
    // job, given back by its EndPrintProcesss or when it fails.
    bool InitProgress(bool pattern);

    // ---- the one print engine ----------------------------------------------
    // Every owner touches class-wide state (the current header, the job base
    // property, the pattern description, the abort flag) long before its
    // InitProgress. So an owner claims the engine first, in one step with
    // the check that nobody else holds it, and only the winner goes on. A
    // claim stays with its process across its jobs (further copies end and
    // start jobs) until ReleaseClaim or the process is destroyed.

    // Makes a new process that holds the claim; null, with nothing made and
    // nothing changed (not even the job base property that a new process
    // resets), while another process holds it or a command to the last job
    // is on its way (IsJobCommandOnItsWay tells which).
    static std::unique_ptr<EkPrintPro> ClaimNew();
    // Claims the engine for this process; true also when it holds it
    // already, false while another one does or, for a new claim, while a
    // command to the last job is on its way.
    bool TryClaim();
    // Gives the claim back; a job still running keeps it until its end.
    void ReleaseClaim();
    bool HoldsClaim() const;
    // True while a process holds the engine: claimed, or between a true
    // InitProgress and its EndPrintProcesss.
    static bool IsProcessRunning();
    // The same with a print-mode file and a print-parameter folder given.
    bool InitProgressWithFiles(const std::string& modePath, const std::string& paraFolder);
    bool DoProceess(bool pattern, bool loadFiles, std::string modePath, std::string paraFolder);
    // Ends the input, waits for every board thread, closes the library.
    // Always true.
    bool EndPrintProcesss();

    // ---- commands to the job on the machine ---------------------------------
    // The operator's cancel (Stop), pause and resume, and the cancel that
    // ends a job a board gave up, go to board 0 (the print end of such a job
    // to the board that refused its swath) from a thread of their own:
    // against a quiet board the sender tries them for minutes, and neither
    // the window nor the end of a job may wait that long. While one is on
    // its way it may still reach the board after a new job has begun there,
    // and cancel or hold that job instead. So no new job starts before every
    // such command has returned: ClaimNew, TryClaim (for a claim not held
    // yet) and InitProgress refuse meanwhile, and the starters say why.
    // End: the print end of a job a board gave up, to the board that
    // refused a swath of it (EkCmdSender::CMD_PrintEndAfterStop); like a
    // cancel, it holds back the next copy of the job too.
    enum class JobCommand { Cancel, Pause, Resume, End };
    struct JobCommandState {
        std::atomic<bool> ended{false};    // the sender has returned
        std::atomic<bool> answered{false}; // its answer, once ended
        bool owed = false;                 // the sender of an end a board is owed
    };
    // Sends the command to board 0 (an End to `boardOrder`). A cancel asked
    // for while another one is on its way is that one: the same frame twice
    // would only queue behind itself on the link. A cancel or print end that
    // its board answered settles whatever job end the board was owed; one
    // that gave the board up for its silence leaves it owed (EndJob).
    static std::shared_ptr<const JobCommandState> SendJobCommand(JobCommand command, int boardOrder = 0);
    static bool IsJobCommandOnItsWay();

    // Waits for every command sent so far. For the program's end, after the
    // links are released: the sender then gives up at once. With
    // `owedEndsToo` false, a sender of an end owed to a board that is still
    // asking it is left to go on (it ends when the board answers, a job
    // starts, or the board's link goes): while the link is there, a board
    // that never answers would hold the wait for ever.
    static void WaitForJobCommands(bool owedEndsToo = true);

    // ---- a job that a board gave up -------------------------------------------
    // A board thread that ends the job because its board did not create the
    // job, start the print or take a swath records which board and step
    // before it sets the abort flag. The print control page takes the
    // record in its poll and tells the operator; taking clears it, and a
    // later record replaces one not taken yet. A board that does not end
    // the print of a job otherwise printed is recorded the same way. (A job
    // no board heard of is refused instead: RefuseJob.)
    enum class BoardFailure { JobCreate, PrintStart, SwathSend, PrintEnd };
    static void RecordBoardFailure(int boardOrder, BoardFailure step);
    // The operator's text for the record, in the current language and
    // naming the board as the console numbers them (from 1); empty when
    // there is none.
    static std::string TakeBoardFailureText();
    // The operator's text for a failure of `boardOrder` at `step`, as
    // TakeBoardFailureText gives it.
    static std::string BoardFailureText(int boardOrder, BoardFailure step);

    // ---- a job refused before its first swath ---------------------------------
    // Whatever refuses a job before any swath of it left (the print start-up,
    // the owner's own checks of its file or stream, a board thread before its
    // job opens) records why, once, here: the operator's reason in the
    // console's language, under the name the job's owner gave the job (the
    // file, the RIP stream, a pattern). The print control page's poll takes
    // the record and tells the operator in one box; taking clears it, and a
    // later record replaces one not taken yet. The refusing code shows no box
    // of its own.

    // The operator's name of the job about to start, set by the owner that
    // holds the engine before it checks or starts anything (a later job's
    // owner replaces it): "文件 <path>", "Rip数据", "测试图案".
    static void SetJobName(const std::string& name);
    static std::string GetJobName();
    // Records the refusal of the named job: `why` holds the title and the
    // reason. A refusal without a reason records nothing.
    static void RefuseJob(const plat::UserMessage& why);
    // The box for the record: its title, and a text that names the job and
    // gives the reason; empty when there is none.
    static plat::UserMessage TakeJobRefusal();
    // Whether a refusal waits to be taken (for owners that tell nothing
    // themselves and for tests).
    static bool HasJobRefusal();

    // ---- the end of a job on the boards ---------------------------------------
    // Why a job ends before its boards have printed it all. One rule ends it
    // on the boards whatever the cause (EndJob): the abort flag first, which
    // stops every board thread and the feeding, and then, each from a
    // thread of its own beside the job's end:
    // - Stop: the cancel to board 0, always (also to a board given up);
    // - BoardFailed (a board did not create the job, start the print or
    //   take a swath; recorded for the operator) and Malformed (a board
    //   thread found the job's values unprintable after its board opened the
    //   job): the board gets its print end when it refused or could not be
    //   sent a swath, or found the values unprintable, and board 0 the
    //   cancel, which ends the job on the machine, unless board 0 is that
    //   board and its print end ends it;
    // - Unprintable: found before any board heard of the job: nothing more.
    // A board given up for its silence is sent nothing: a command would only
    // wait out another silence and hold back the next job. It is owed that
    // command instead (EkCmdSender::OweJobEnd), naming the job the board
    // holds. While no job runs the owed end goes to the board as the print
    // end would, one copy after each 2 s pause, until the board answers
    // (whichever board it is: the heartbeat asks board 0 only); once the
    // board is heard again (an answer to a copy, the heartbeat's query) it
    // is sent as to a board that answers, and the next job's boards wait for
    // it. A job begun while the board is still away stops the copies: its
    // job create settles the mark, or leaves it for after the job.
    // Answers the cancel's state for Stop, else null.
    enum class JobEndCause { Stop, BoardFailed, Malformed, Unprintable };
    static std::shared_ptr<const JobCommandState> EndJob(JobEndCause cause, int boardOrder = 0,
                                                          BoardFailure step = BoardFailure::SwathSend);
    // The print end at a job's normal end, not answered: a board given up
    // for its silence is owed it, and the operator hears of the board.
    static void PrintEndNotAnswered(int boardOrder);
    // True while the board holds a job given up: its end owed, or on its way
    // to it. Its state reports that job, which no one waits for.
    static bool HoldsJobGivenUp(int boardOrder);
    // A board thread before its job create: waits while an end owed to a
    // board heard again is on its way (to its own board it goes first: after
    // the job create it would end the new job; and no board of the job opens
    // it before the machine's job given up has ended), or until the abort
    // flag. A board still away is owed its end without holding the job back.
    static void AwaitJobEndOwed(int boardOrder);
    // A board thread after its board answered the job create: the board is
    // back and holds the new job in place of the one given up, so what it
    // was owed is settled (sent now, it would end the new job).
    static void JobCreatedOn(int boardOrder);
    // A board thread after its board answered the job's print end: the
    // board holds no job now.
    static void JobEndedOn(int boardOrder);

    // ---- filling the pass/format input record ---------------------------------
    // Fills `record` (all zero on entry) from the print mode, the parameters,
    // the current header and the class-wide state. The step tables and the
    // template buffers it makes are appended to `tables` and `buffers`; the
    // record points into them, so they live until Bandweave_Start returns.
    // False, with the reason logged, when the job cannot print.
    bool FillInputRecord(BandweaveInputParams& record, std::vector<std::unique_ptr<BandweaveStepTable>>& tables,
                         std::vector<std::unique_ptr<uint8_t[]>>& buffers, const EkRecordSources& sources);
    bool SetSelectedHeads(BandweaveInputParams& record);
    bool SetPassLayers(BandweaveInputParams& record);
    static std::vector<double> DivideToDoubles(const std::vector<int>& values, double divisor);
    // Ink channel maps of the colour configurations.
    static int MapInkChannel89(int channel);
    static int MapInkChannel9To8(int channel);
    static int MapInkChannelConfig12(int channel);

    // ---- soft templates ------------------------------------------------------
    // The soft zone at the pass edges of an image job; headCoverDots holds one
    // value a head (kHeadCoverDotsCount of them).
    void SetSoftTempletDots(BandweaveInputParams& record, std::vector<std::unique_ptr<uint8_t[]>>& buffers,
                            const int* headCoverDots);
    static double GetRoundBottleSplitFactor();

    // ---- channel classes of the job's colour planes -----------------------
    static bool IsWhiteChannel(int channel);
    static bool IsGlossChannel(int channel);
    static bool IsGloss2Channel(int channel);

    // ---- the pattern an alignment print hands over -------------------------
    static void SetPatternKind(const int& kind);
    // The feed after each swath that carries data, in dots of YDPI.
    static void SetPatternStepDots(const std::vector<unsigned>& stepDots);
    // One bit per pass.
    static void SetPatternSwathDirections(const std::vector<bool>& directions);
    static int GetPatternKind();
    static std::vector<uint32_t>& PatternStepDots();
    static std::vector<bool> GetPatternSwathDirections();

    // ---- accessors and setters ---------------------------------------------
    static void GetJobBaseProperty(EkPrintJobBaseProperty& out);
    static uint16_t GetPrintStartReserved();
    static int GetPrintSpeed();
    // Low 16 bits of the current job header's fields; 0 without a header.
    static uint16_t GetPrnYDPI();
    static uint16_t GetPrnXDPI();
    static uint16_t GetPrnWidth();
    static int GetBoardNum();
    static int GetPrintConfig();

    // This process's own header; 0 (null) while it has none.
    uint32_t GetBytesPerLine() const;
    uint32_t GetHeight() const;
    uint32_t GetWidth() const;
    uint32_t GetXDPI() const;
    uint32_t GetYDPI() const;
    uint16_t GetColors() const;
    EkMTPrintJobProperty* GetJobProperty() const;

    // Change this process's header and carry the new value into the current
    // one; without a header of its own nothing changes.
    void SetHeight(int height);
    void SetYDPI(int ydpi);
    void MultiplyHeight(int n);
    // Changes the current job header only.
    static void MultiplyPrnHeight(int n);
    // Takes a whole header as this process's own and makes it current.
    void SetJobProperty(const EkMTPrintJobProperty& job);

    // Printed length in decimetres of a rows × b copies at the current YDPI,
    // and the area in square decimetres at the current Width and resolutions;
    // 0 while a resolution is 0.
    static int64_t CalcPrintedLengthDm(unsigned a, unsigned b);
    static int64_t CalcPrintedAreaDm2(unsigned a, unsigned b);

    // The flatbed (station) the job prints on; selects whose "align.step.base"
    // the board threads use.
    void SetFlatbedSerial(uint8_t serial) { m_flatbedSerial = serial; }
    uint8_t GetFlatbedSerial() const { return m_flatbedSerial; }

    // ---- class-wide state of the print engine ------------------------------
    // Written by the print process before its board threads start, read by
    // them afterwards; it stays in place after a job until the next one.
    static inline bool s_isPattern = false;      // the running job is an alignment pattern
    static inline int s_boardCount = 0;          // print mode "boardCount"
    static inline int s_passXDPI = 0;            // print mode "passXDPI"
    static inline int s_passYDPI = 0;            // print mode "passYDPI"
    static inline int s_headType = 0;            // "tmp.board.head.type"
    static inline int s_colorStripTotalMM = 0;   // colour-strip widths and spaces, mm
    static inline int64_t s_reserveSlices = 0;   // print mode "reserveSlices"
    static constexpr int kHeadCoverDotsCount = 128;
    // One value a head, meant to be written by a calibration save that puts
    // the head cover dots into the image print mode. No such save exists in
    // the console (the calibration page leaves head.cover.dots changes
    // alone), so the values stay 0 and the step correction of the two
    // overlap patterns on head type 11 takes nothing off.
    static inline int s_headCoverDots[kHeadCoverDotsCount] = {};
    // One record per board thread of the running job (a start-up table).
    static std::vector<SwathThread_info>& BoardThreads();

private:
    // The header that the accessors named Prn read; null until a process
    // loads one, and again when that process goes.
    static inline EkMTPrintJobProperty* s_currentJob = nullptr;
    static inline EkPrintJobBaseProperty s_jobBaseProperty{};
    static inline int s_patternKind = 0;
    static inline std::size_t s_patternDirectionCount = 0;

    bool BeginJob();
    void FinishJob();
    // The owed end's dispatch when its board is heard (the sender's hook).
    static void OnOwingBoardHeard(int boardOrder);
    // Starts the owed ends' senders for every board owed an end while no
    // job runs and none is on its way to it.
    static void SendOwedEnds();
    // The owed end's sender: copies while the board is away, then the end
    // as to a board that answers once it is heard. True when answered.
    static bool DeliverOwedEnd(int boardOrder);
    // The session number of the job the board holds: the last job create it
    // answered, unless an end it answered came after; else the current job.
    static std::uint32_t HeldJobSession(int boardOrder);
    static bool JobRunningLocked();
    // Set at the program's very end: the owed ends' senders give up.
    static inline std::atomic<bool> s_owedEndsCease{false};

public:
    // For the command threads' keeper at the program's end.
    static void CeaseOwedEnds() { s_owedEndsCease.store(true); }

private:
    static const bool s_owedEndHookInstalled;
    static std::shared_ptr<const JobCommandState> StartJobCommand(JobCommand command, int boardOrder, bool owed);
    // Makes this process's header (zeroed) when it has none.
    EkMTPrintJobProperty& OwnJob();
    void MakeCurrent();

    std::unique_ptr<EkMTPrintJobProperty> m_job;
    uint8_t m_flatbedSerial = 0;

    // The engine's holder and this process's part in it, under s_claimLock.
    static inline std::mutex s_claimLock;
    static inline const EkPrintPro* s_claimHolder = nullptr;
    static inline int s_jobCommandsOnTheirWay = 0;
    // Under s_claimLock too: the cancel on its way, if one is.
    static inline std::shared_ptr<JobCommandState> s_cancelOnItsWay;
    // Under s_claimLock too: the print ends on their way.
    static inline int s_endsOnTheirWay = 0;
    // Under s_claimLock too: the boards whose owed job end is on its way,
    // and the wake-up of the board threads that wait for one.
    static inline std::set<int> s_owedEndsOnTheirWay;
    static inline std::condition_variable s_owedEndReturned;
    // Under s_claimLock too: the boards with an owed end's sender on its
    // way (DeliverOwedEnd), away or heard; and the job each board holds, by
    // its session number (HeldJobSession).
    static inline std::set<int> s_owedEndSenders;
    static inline std::map<int, std::uint32_t> s_heldJobs;
    bool m_ownsClaim = false; // claimed by ClaimNew or TryClaim, not just for one job
    bool m_jobRunning = false; // between a true InitProgress and EndPrintProcesss
};
