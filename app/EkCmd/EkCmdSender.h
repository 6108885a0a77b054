#pragma once
// The command sender: the one object through which the console talks to the
// controller boards. For every connected board it keeps three named links of
// the network library ("default", "para", "plugin"), filed under the board
// order the board reports, and it carries every board command as one
// exchange on one of them: build the frame, write it, read the reply, hand
// the reply to the command's parser.
//
// Every piece of state is static and process-wide; the instance exists only
// so that callers can reach the operations through it.
//
// Threads: the GUI thread, the heartbeat, the swath threads, the motion
// worker and the plug-in host all exchange on these links. Each link carries
// one exchange at a time (a write and its read are never split by another
// thread's), and a link released while another thread still exchanges on it
// is closed and deleted only once that exchange is over. A handle taken from
// FindLink stays safe to pass back after a release: the exchange then fails.

#include "EkCmdFrame.h"
#include "EkCmdItems.h"
#include "EkJobParams.h"

#include "network/NetworkApi.h" // E_NetError

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What the machine-information reply says about a board.
struct MachineInfo {
    std::uint8_t firstAddress[6];
    std::uint16_t groupBoardAmount; // boards of the machine
    std::uint16_t boardOrder;       // the board's place; its key in the link map
    std::uint32_t ipAddress;        // first number in the lowest byte
    std::uint8_t macAddress[6];
    std::uint16_t boardId;          // two characters, high byte first
    std::uint8_t headCount;
    std::uint8_t headType;
    std::uint8_t machineType;
    std::uint32_t reservedExpansion;
};

// The sender's own error word for a board that said nothing in time: a read
// that got no reply within the link's read timeout, or a swath command whose
// acknowledgement never came. The network library reports both as a result
// of 0 with its error word left at 0 ("no error"), which would make a board
// that has gone quiet look like one that asks to be asked again.
constexpr E_NetError E_NetErrReplyTimeout = static_cast<E_NetError>(11);

// A retrying command (job create, print start, swath create, print end)
// gives up with false once its board has sent nothing for this long, counted
// on the monotonic clock from the command's start or the board's last reply,
// however long each attempt takes: a board gone quiet must end the job, and
// one that is only held up for a while (a swath command's acknowledgement
// window is 200 ms, a read waits up to 10 s) must not. The attempt that finds
// the bound passed is not the last one unless it was itself begun after the
// bound: a board back from a long silence may lose the first exchange after
// it (its link is being mended then, see the link's watchdog), and one
// attempt of up to ten seconds begun before the bound would otherwise end
// the job of a board that is answering again. A board that answers, even
// "busy", is waited for as long as it answers; the abort flag still ends the
// command before any attempt.
constexpr std::chrono::milliseconds kQuietBoardLimit{30000};
// However the attempts fall, a board quiet for this long is given up: no
// read of a command waits past it and no attempt begins after it. An attempt
// begun just inside kQuietBoardLimit would otherwise wait its whole read
// (7 s, a swath's 10 s) and the next one, begun past the limit, another, so
// that a quiet board ended its command 40 to 45 s into its silence.
constexpr std::chrono::milliseconds kQuietBoardEnd{40000};

// How long a retrying command's board has said nothing, and when the
// attempt under way began. Starts with the command, or where an earlier
// command of the job left the same silence; heard() at every reply of the
// board, noReply() after every attempt that got none.
class BoardSilence {
public:
    using Clock = std::chrono::steady_clock;
    using Now = Clock::time_point (*)();

    BoardSilence() : m_lastHeard(now()), m_attemptFrom(m_lastHeard) {}
    // Goes on with the silence an earlier command left; this command's first
    // attempt begins now.
    explicit BoardSilence(Clock::time_point lastHeard) : m_lastHeard(lastHeard), m_attemptFrom(now()) {}
    Clock::time_point lastHeard() const { return m_lastHeard; }
    void heard()
    {
        m_lastHeard = now();
        m_attemptFrom = m_lastHeard;
    }
    Clock::duration quietFor() const { return now() - m_lastHeard; }
    // When the board is given up whatever its attempts do (kQuietBoardEnd).
    Clock::time_point endsAt() const { return m_lastHeard + kQuietBoardEnd; }
    // After an attempt that got no reply: true, the board is given up, when
    // that attempt began with the board quiet for kQuietBoardLimit already,
    // or the silence has reached kQuietBoardEnd. Otherwise the next attempt
    // begins now.
    bool noReply()
    {
        if (m_attemptFrom - m_lastHeard >= kQuietBoardLimit || now() >= endsAt())
            return true;
        m_attemptFrom = now();
        return false;
    }

    // The time on the clock every command's silence reads.
    static Clock::time_point Time() { return now(); }

    // The clock every command's silence reads; nullptr puts the monotonic
    // clock back. Lets a test move time on without waiting for it.
    static void SetClock(Now clock) { s_clock.store(clock); }

    // A clock that moves only when something waits on it: the print
    // commands then take their read deadlines and pauses from it too, and a
    // pause moves it to its end (`pause`) instead of sleeping. With the
    // network library's reads moving it the same way, a test runs a whole
    // exchange loop, the very code the console runs, without waiting.
    // nullptrs put the monotonic clock back.
    using Pause = void (*)(Clock::time_point until);
    static void SetSteppedClock(Now clock, Pause pause)
    {
        s_pause.store(pause);
        s_clock.store(clock);
    }
    // True while a stepped clock is in use.
    static bool Stepped() { return s_pause.load() != nullptr; }
    // The time the print commands' reads and pauses keep: the stepped
    // clock's, else the monotonic clock's (a silence clock set ahead by
    // SetClock moves no read's end).
    static Clock::time_point ReadTime() { return Stepped() ? now() : Clock::now(); }
    // A stepped clock's pause until `until`; false without one.
    static bool PauseOnStepped(Clock::time_point until)
    {
        const Pause pause = s_pause.load();
        if (pause == nullptr)
            return false;
        pause(until);
        return true;
    }

private:
    static Clock::time_point now()
    {
        const Now clock = s_clock.load();
        return clock != nullptr ? clock() : Clock::now();
    }
    static inline std::atomic<Now> s_clock{nullptr};
    static inline std::atomic<Pause> s_pause{nullptr};
    Clock::time_point m_lastHeard;
    Clock::time_point m_attemptFrom;
};

// How a retrying command goes on after a failed exchange.
enum E_ProcessVerdict : int {
    Retry = 0,
    Fail = 1,
    Done = 2,
};

enum E_NozzleTypeRw : int {
    E_NozzleType_Read = 0,
    E_NozzleType_Save = 1,
};

class EkCmdSender {
public:
    // ---- records of the print, swath and spit commands --------------------
    struct Start_info {
        std::uint16_t headerId = 0;
        std::uint8_t deviceId[6] = {};
        std::uint32_t session = 0;      // value 1
        std::uint8_t value2 = 0;
        std::uint32_t value3 = 0;
        std::uint16_t startReset = 0;   // value 4
        std::uint16_t passXDPI = 0;
        std::uint16_t passYDPI = 0;
        std::uint32_t reserved7 = 0;
        std::uint32_t reserved8 = 0;
        std::uint32_t heightMM = 0;     // value 9
        std::uint32_t widthMM = 0;
        const char* jobName = nullptr;  // value 11
        std::uint32_t reserved12 = 0;
        std::uint32_t XSpacing = 0;     // value 13
        std::uint32_t YSpacing = 0;
        std::uint16_t reserved15 = 0;
        std::uint16_t reserved16 = 0;
        std::uint16_t reserved17 = 0;
        std::uint16_t reserved18 = 0;
        std::uint32_t reserved19 = 0;
        std::uint32_t reserved20 = 0;
        std::uint32_t pictureWidth = 0; // value 21
        std::uint8_t block[40] = {};    // value 22
        std::uint32_t headSelect = 0;   // value 23
        bool extraItem = false;         // value 24: the frame carries the fourth item
        std::uint32_t reserved25 = 0;   // not sent
        std::uint32_t reserved26 = 0;
        std::uint32_t reserved27 = 0;
        std::uint32_t reserved28 = 0;
        std::uint32_t reserved29 = 0;
        std::uint32_t reserved30 = 0;
        std::uint8_t value31 = 0;
        std::uint16_t prnYDPI = 0;      // not sent
        std::uint8_t whiteFirst = 0;    // value 32
        std::uint8_t cylinder = 0;
        std::uint8_t flatbedSerial = 0;
    };

    struct Swath_extra {
        std::uint16_t passXDPI = 0;
        std::uint32_t XDPI = 0;         // low 16 bits sent
        std::uint8_t dir = 0;
        std::uint8_t bidiOff = 0;
        std::uint32_t startpos = 0;
        std::uint32_t stoppos = 0;
        std::uint32_t nextStartPos = 0;
        std::uint32_t widthMM = 0;
        std::uint8_t flag = 0;
        std::uint32_t startPosAdj = 0;
    };

    struct Swath_info {
        std::uint16_t unused = 0;
        std::uint16_t headerId = 0;
        std::uint8_t deviceId[6] = {};
        std::uint32_t session = 0;      // value 1: replaced by the tick count
        std::uint32_t swathCounter = 0;
        std::uint64_t dataLength = 0;
        std::uint64_t reserved4 = 0;
        std::uint64_t bufferLength = 0; // swath data bytes sent after the command
        std::uint16_t printSpeed = 0;
        std::uint32_t startpos = 0;
        std::uint32_t stoppos = 0;
        std::uint32_t nextStartPos = 0;
        std::uint32_t nextStopPos = 0;
        std::uint8_t dir = 0;
        std::uint8_t dirFlag = 0;
        std::uint8_t whiteFirst = 0;
        std::uint32_t step = 0;
        std::uint32_t dm = 0;
        std::uint32_t dm2 = 0;
        std::uint16_t value17 = 0;
        std::uint32_t widthMM = 0;
        std::uint16_t value19 = 0;
        std::uint32_t reserved20 = 0;
        std::uint32_t reserved21 = 0;
        std::uint8_t extraItem = 0;     // nonzero: the key-10 item is sent
        std::uint32_t extraValue = 0;
        std::uint32_t stepDots = 0;     // low 16 bits are value 22
        const std::uint8_t* data = nullptr;
        Swath_extra extra;
    };

    struct Spit_info {
        std::uint16_t headerId = 0;
        std::uint8_t deviceId[6] = {};
        std::uint32_t u32Values[5] = {};
        std::uint16_t u16Values[6] = {};
        std::uint8_t block[16] = {};
    };

    // A maintenance action's state as its query reports it.
    enum E_MainTainState : int {
        E_MainTain_0 = 0,
        E_MainTain_1 = 1,
        E_MainTain_2 = 2,
    };

    // ---- instance, state and links ----------------------------------------
    static EkCmdSender* GetInstance();
    static int GetNetType();
    // The configured header ID of every frame, high byte first.
    static std::uint16_t GetHeaderId();
    // Sets the two header ID bytes that every frame carries.
    static void SetHeaderIdBytes(std::uint8_t high, std::uint8_t low);

    static bool FindLink(int boardOrder, void*& link, const std::string& name);
    static bool FindDefaultLink(int boardOrder, void*& link);
    static bool FindParaLink(int boardOrder, void*& link);
    // How long the print commands on the board's link `name` (job create,
    // print start, print end, cancel) wait for one reply: 7 s unless set
    // here. Each of them sets it on the link before it reads, so that what
    // another exchange left there (a swath's 10 s) does not lengthen its
    // wait for a quiet board. The link's read timeout is set to it now as
    // well, for the commands that read by the link's own. Lets a test of
    // quiet boards wait less for each unanswered attempt. False when the
    // board has no such link.
    static bool SetCommandReadTimeout(int boardOrder, const std::string& name, int ms);
    static unsigned GetBoardCount();
    static int NewSessionRandom();
    static int GetSessionRandom();
    static void ShutAllSendCmd();
    static bool IsShutAllSendCmd();
    // Waits until the abort flag is up or `until` has come; whether it is up.
    static bool WaitForShutAll(std::chrono::steady_clock::time_point until);
    static void ClearShutAllSendCmd();
    static void ReleaseAllAdapt();
    static bool ResetCmdSn();
    static E_ProcessVerdict ClassifyCmdState(E_CMDStateCode state);
    static E_ProcessVerdict ClassifyNetError(E_NetError error);
    // How long a swath waits for its board's answer (10 s); 0 puts that
    // back. Lets a test of late answers keep its faults within seconds.
    static void SetSwathReadTimeout(int ms);
    static int SwathReadTimeout();
    // Steps of a swath's send at which a test may hold the sending thread,
    // as a loaded machine may: before a copy goes out (the first, or one
    // sent again), once the link is held and before what waits on it is
    // read; right after a copy's data went out, before the copy is
    // entered as owing its answer; and once the copy went out whole, before
    // its answer is read.
    enum class SwathStep { FirstCopy, CopyAgain, DataSent, AnswerAwaited };
    using SwathStepHook = void (*)(int boardOrder, std::uint32_t swathCounter, SwathStep step);
    // nullptr takes the hook away.
    static void SetSwathStepHook(SwathStepHook hook);
    static void AtSwathStep(int boardOrder, std::uint32_t swathCounter, SwathStep step);
    // The job parameter block that the board's job creation filled.
    static JobParamBlock& GetJobParams(int boardOrder);

    // ---- exchange steps on a link handle ----------------------------------
    static bool Send_CmdNoResend(E_NetError* err, char* data, int len, void*& link);
    static bool Send_CmdResend(E_NetError* err, char* data, int len, void*& link);
    static bool Send_SwathCmdNoResend(E_NetError* err, char* data, int len, void*& link);
    static bool Send_SwathCmdResend(E_NetError* err, char* data, int len, void*& link);
    // `lastByteLeft` (when given) is told whether every byte went out, also
    // where the send failed after that: a send a Stop cut short while it
    // waited for the board's word that it has them all carried the swath
    // whole. A link that cannot tell says it did.
    static bool Send_SwathData(E_NetError* err, char* data, int len, void*& link, bool* lastByteLeft = nullptr);
    static bool Recv_CmdNoResend(E_NetError* err, char* buf, int& got, int size, void*& link);
    static bool Recv_CmdResend(E_NetError* err, char* buf, int& got, int size, void*& link);
    static bool Recv_SwathCmdNoResend(E_NetError* err, char* buf, int& got, int size, void*& link);
    static bool Recv_SwathCmdResend(E_NetError* err, char* buf, int& got, int size, void*& link);
    static bool Recv_SwathData(E_NetError* err, char* buf, int& got, int size, void*& link);

    // The same on the board's "default" link; error 99 when it has none.
    static bool Send_CmdNoResendByBoard(unsigned* err, int boardOrder, char* data, int len);
    static bool Send_CmdResendByBoard(unsigned* err, int boardOrder, char* data, int len);
    static bool Send_SwathCmdNoResendByBoard(unsigned* err, int boardOrder, char* data, int len);
    static bool Send_SwathCmdResendByBoard(unsigned* err, int boardOrder, char* data, int len);
    static bool Recv_CmdNoResendByBoard(unsigned* err, int boardOrder, char* buf, int& got, int size);
    static bool Recv_CmdResendByBoard(unsigned* err, int boardOrder, char* buf, int& got, int size);
    static bool Recv_SwathCmdNoResendByBoard(unsigned* err, int boardOrder, char* buf, int& got, int size);
    static bool Recv_SwathCmdResendByBoard(unsigned* err, int boardOrder, char* buf, int& got, int size);

    // The plug-in host's pair, on the named link; error 99 when it is missing.
    static bool Send_CmdNoResendByName(const std::string& name, unsigned* err, int boardOrder, char* data, int len);
    static bool Recv_CmdNoResendByName(const std::string& name, unsigned* err, int boardOrder, char* buf,
                                       int* got, int size, bool clean);
    // Drops whatever waits in the named link's receive buffer; error 99 when
    // the link is missing.
    static bool CleanRecvByName(const std::string& name, unsigned* err, int boardOrder);

    // One raw frame of the parameter model on board 0's "default" link.
    static bool SendRawData(unsigned short cmdIndex, unsigned char keyNum, const std::vector<unsigned char>& send,
                            std::vector<unsigned char>& recv, unsigned char flag);

    // ---- board search and connect -----------------------------------------
    static bool SearchMultiPrinter();
    static bool QueryMachineInfo(MachineInfo& info, void*& link);
    static bool CMD_Machine_DInfo_Connect(int boardOrder, unsigned selector, unsigned reserved, char* request,
                                          unsigned* dataLength, char* data);

    // ---- motion and position ----------------------------------------------
    static bool CapMoveUp(unsigned short value);
    static bool CapMoveDwon(unsigned short value);
    static bool CapMoveStop();
    static bool CapMoveToPos(unsigned short value, unsigned int position);
    static bool CarMoveLeft(unsigned int value);
    static bool CarMoveRight(unsigned int value);
    static bool CarMoveEnd();
    static bool CarMoveToPos(unsigned int position, unsigned int value);
    static bool Home(unsigned int speed);
    static bool YMotorUp(unsigned int value, unsigned char flatbed);
    static bool YMotorDown(unsigned int value, unsigned char flatbed);
    static bool YMotorStop(unsigned char flatbed);
    static bool YMotorMovePos(unsigned int position, unsigned int value, unsigned char flatbed);
    static bool platResetImple(unsigned char flatbed);
    static bool ZMotorUp(unsigned int value);
    static bool ZMotorDown(unsigned int value);
    static bool ZMotorStop();
    static bool ZMotorMovePos(unsigned int position, unsigned int value);
    static bool SetZMotorPrintPos();
    static bool SetCurrentPrintStartXPos();
    static bool SetNumberPrintStartXPos(unsigned int value);
    static bool SetCurrentStartYPos();
    static bool SetNumberStartYPos(unsigned int value);
    static bool SetCurrentInkStationXPos();
    static bool SetNumberInkStationXPos(unsigned int value);
    static bool SetCurrentPosCarrierStart(unsigned char flag);
    static bool GetPrinterPos(unsigned int* p1, unsigned int* p2, unsigned int* p3, unsigned int* p4,
                              unsigned int* p5, unsigned int* p6, unsigned int* p7, unsigned int* p8,
                              unsigned int* p9);

    // ---- print job and swath ----------------------------------------------
    static bool CMD_JobCreate(int boardOrder);
    static bool CMD_PrintStart(int boardOrder, Start_info& s);
    static bool StartPrintShort(int boardOrder);
    static bool CMD_SwathCreateSingle(int boardOrder, Swath_info& s);
    static bool CMD_PrintEnd(int boardOrder, unsigned char flag, unsigned int value);
    // The print end of a job that the abort flag has stopped, for a board
    // that refused a swath of it: CMD_PrintEnd without looking at the flag.
    // A board that keeps answering without taking it is given up after
    // twenty such answers (nothing else would end it); a release of the
    // link ends it at once.
    static bool CMD_PrintEndAfterStop(int boardOrder, unsigned char flag, unsigned int value);
    // True when a command of the board's current job (or the last one) gave
    // the board up for its silence and the board has not answered since. A
    // job creation clears it.
    static bool GivenUpForSilence(int boardOrder);
    // The board answered on another of its links (the heartbeat's): the
    // silence its "default" link counts is over, and its next command there
    // gets the reads of a board that answers.
    static void BoardHeardAgain(int boardOrder);
    // The end of a job given up while its board was quiet: the command that
    // would have ended the job there, had the board answered. The board
    // still holds that job, and is owed its end until it is heard again.
    enum class JobEndOwed : int { None = 0, PrintEnd = 1, Cancel = 2 };
    // Marks the board as owed `end` of the job numbered `session` (the job
    // the board holds: a board checks the number and keeps a job that an
    // end naming another leaves open). A mark already there stays: the
    // board holds the job of the first give-up, which a later job it never
    // answered did not replace. False when the board has no link.
    static bool OweJobEnd(int boardOrder, JobEndOwed end, std::uint32_t session);
    // What the board is owed; with `session`, also the number of the job.
    static JobEndOwed JobEndOwedTo(int boardOrder, std::uint32_t* session = nullptr);
    // Takes the mark away and answers what it was.
    static JobEndOwed TakeJobEndOwed(int boardOrder, std::uint32_t* session = nullptr);
    // The frame of an owed end, built once: each copy sent is the same
    // command, as a print end's copies are.
    struct OwedEndFrame {
        JobEndOwed end = JobEndOwed::None;
        int boardOrder = 0; // the board it goes to: board 0 for a cancel
        std::uint8_t bytes[CMD_FRAME_SIZE] = {};
        std::uint32_t length = 0;
    };
    // Builds the print end (to `boardOrder`) or cancel (to board 0) owed to
    // a board, naming the job numbered `session`. False when it cannot.
    static bool BuildOwedJobEnd(int boardOrder, JobEndOwed end, std::uint32_t session, OwedEndFrame& frame);
    // The owed end sent to a board heard again, as CMD_PrintEndAfterStop and
    // CMD_PrintCancel send theirs: true when answered.
    static bool CMD_OwedJobEnd(const OwedEndFrame& frame);
    // One copy of an owed end to a board still away (given up and not heard
    // since): the print end's pause first (`pauseMs`, so that the board gets
    // no more than a print end would send it), then the copy, then a read of
    // at most `readMs`. `keepOn` is asked before the copy and through the
    // pause and the read, and a false ends the call at once with nothing
    // more sent: a job has begun, or the board was heard on another link.
    enum class OwedEndCall { Answered, Heard, Unheard, Ended };
    static OwedEndCall CallOwedJobEnd(const OwedEndFrame& frame, int pauseMs,
                                      int readMs, const std::function<bool()>& keepOn);
    // Called after any reply of a board that is owed a job end (on any of
    // its links: the heartbeat's query, a command's answer), on the thread
    // that read it, once that thread has let go of the link. It must not
    // block: it may run on the window's thread. nullptr removes it.
    using OwingBoardHeardHook = void (*)(int boardOrder);
    static void SetOwingBoardHeardHook(OwingBoardHeardHook hook);
    static bool CMD_PrintPause(int boardOrder);
    static bool CMD_PrintResume(int boardOrder);
    static bool CMD_PrintCancel(int boardOrder);
    static bool QueryPrinterState(unsigned short* printStatus, unsigned short* v2, unsigned int* v3,
                                  unsigned int* v4, unsigned int* v5, unsigned int* v6, void* unused,
                                  unsigned char value);
    static bool QueryFlatbedReady(unsigned char* first, unsigned char* second, unsigned char value);

    // ---- maintenance, UV lamp, ink group and nozzle -----------------------
    static bool ManualPressPumpStart(unsigned char mask[16], unsigned short value);
    static bool ManualPressPumpPause();
    static bool ManualPressPumpContinue();
    static bool ManualPressPumpEnd();
    static bool ManualPressPumpQueryState(E_MainTainState& state);
    static bool ManualSpitStart(unsigned char mask[16], unsigned char block[8]);
    static bool ManualSpitPause();
    static bool ManualSpitContinue(unsigned char mask[16], unsigned char block[8]);
    static bool ManualSpitEnd();
    static bool ManualSpitQueryState(E_MainTainState& state);
    static bool AutoCleanStart(unsigned char mask[16], unsigned short value);
    static bool AutoCleanQueryState(E_MainTainState& state);
    static bool WipeStart(unsigned char mask[16]);
    static bool WipeQueryState(E_MainTainState& state);
    static bool CapStart();
    static bool CapQueryState(E_MainTainState& state);
    static bool CMD_EpSpit(int boardOrder, Spit_info& s);
    static bool ReadUvLampConfig(int boardOrder, unsigned short* v1, unsigned short* v2, unsigned short* v3,
                                 unsigned short* v4, unsigned short* v5);
    static bool Helper_CMD_UvLamp_WriteConfig_FillSend(EkCmdSender* sender, E_UvLampWriteType type,
                                                       E_UvLampParamIndex index, unsigned short v1,
                                                       unsigned short v2, unsigned short v3, unsigned short v4,
                                                       unsigned short v5);
    static bool UvLampWrite1();
    static bool UvLampWrite2();
    static bool UvLampWrite3();
    static bool UvLampWrite4();
    static bool UvLampWrite5();
    static bool UvLampWrite6();
    static bool UvLampWrite7();
    static bool UvLampWriteValue1(unsigned short v);
    static bool UvLampWriteValue2(unsigned short v);
    static bool UvLampWriteValue3(unsigned short v);
    static bool UvLampWriteValue4(unsigned short v);
    static bool UvLampWriteValue5(unsigned short v);
    static bool UvLampWriteAll(unsigned short v1, unsigned short v2, unsigned short v3, unsigned short v4,
                               unsigned short v5);
    static bool SaveInkGroupColors(const std::vector<std::string>& inkGroupColors);
    static bool NozzleTypeReadSave(E_NozzleTypeRw rw, int* count, unsigned char* data);
    static bool ReadWirtePara(int boardOrder, unsigned int length, char* request, unsigned int* replyLength,
                              char* reply, int* result);

private:
    EkCmdSender() = default;
    friend struct EkCmdSenderSlot;
};
