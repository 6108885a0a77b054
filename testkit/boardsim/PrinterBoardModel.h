#pragma once

// A printer controller board as the console's command sender meets it: it
// reads the board command frames (SimFrames), keeps a device of its own
// (parameter blocks, machine information, job and print state, axis
// positions, maintenance actions, swaths received) and answers every command
// from that device, as a board does: the reply carries the request's index,
// sequence number, header ID and device address, its first item answers with
// status 10b and, where the command has one, result code 0.
//
// Where the console leaves the board's behaviour open, this board chooses:
// - the carriage's "left" moves towards 0; "up" of the flatbed, Z and capping
//   axes moves away from 0; a Y command with selector byte 1 moves the second
//   flatbed, any other byte the first; flatbed reset and home go to 0;
// - the status word of the printer state is the job state (SimJobState), and
//   no flatbed reports ready while a job is created, printing or paused;
// - a board prints the swaths it took one after another, each taking
//   setSwathPrintMs (default 0: at once); after print end the job stays
//   printing until the last swath taken has been printed, then the board is
//   idle; a pause holds the printing, a cancel stops it;
// - a paused board takes no swath and does not end the print: it
//   acknowledges every swath command busy (the host sends the swath again
//   until the print resumes) and answers print end with kResultNotNow (the
//   host asks again later); resume, cancel and the state query work as ever;
// - a maintenance query answers with board result 3 (idle), 6 (running) or
//   7 (paused) for its action;
// - the continuation words of the job-create and multi-record read replies
//   number the next reply of the transfer (setJobContinuation: or stay the
//   same while the board keeps its own place);
// - the u32 at item offset 7 of the swath-create reply is the swath's counter
//   (setSwathAckWord: or zero, the board's tick, the counter of the swath
//   before, its own count of acknowledgements, or 1 for every one);
// - the job-create reply carries the request's first value (the session
//   number) at item offset 13 (setJobCreateWord: or zero, the board's
//   tick, a session kept from a job before, or the session once and then
//   zero);
// - a request the board cannot read gets no reply and is noted in
//   violations();
// - a swath command with the counter and frame sequence number of the swath
//   taken last (since the last job create or print start) is that swath sent
//   again: answered, its data taken again, no new swath (SimSwath::repeats);
//   a repeat whose bytes differ from the first sending is a violation;
// - the board-information probe that a search sends over a new link is
//   answered with the product line's reply: a board of a machine of several
//   boards reports itself grouped (kind 0) under the machine's first address
//   (SimMachineInfo::firstAddress, first byte lowest), a board of its own
//   reports no group; the probe's other fields stay 0. The probe is no
//   command frame: it is neither counted nor kept in requests().
//
// Fault knobs make it answer wrongly on purpose, per command index or for
// every command. Every public call is thread-safe: the board's thread calls
// the BoardModel entry points while tests read and steer from others.

#include "boardsim/BoardModel.h"
#include "boardsim/PrinterBoardModelData.h"
#include "boardsim/SimFrames.h"
#include "boardsim/SimParamTables.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testkit {

// Head type 2: four colour rows of 800 nozzles, 800 bytes a column, the
// heads the shipped print modes are for.
constexpr std::uint8_t kSimDefaultHeadType = 2;

// What the machine-information query (index 3, key 1) reports.
struct SimMachineInfo {
    std::array<std::uint8_t, 6> firstAddress{};
    std::uint16_t groupBoardAmount = 1;
    std::uint16_t boardOrder = 0;
    std::uint32_t ip = 0;   // network byte order: the first number in the lowest byte
    std::uint64_t mac = 0;  // the six wire bytes, first byte lowest (as BoardSim::mac())
    std::uint16_t boardId = ('V' << 8) | 'S'; // two characters, high byte first
    std::uint8_t headCount = 4;
    // A head type of the console's column table (0: 360 bytes a column a
    // head, the type of the shipped print modes), so that the console widens
    // each swath over columns it really sends. A type the table lacks makes
    // the console keep the data pointer while it widens the positions: set
    // one only to see that.
    std::uint8_t headType = kSimDefaultHeadType;
    std::uint8_t machineType = 1;
    std::uint8_t reservedExpansion = 0;
};

// Bit of the reserved expansion by which a board reports a Z axis: the
// console shows its Z panel for it.
constexpr std::uint8_t kExpansionZAxis = 0x01;

// The selector query's information blocks: key 3 the version table, key 4
// the parameter-information table; each a u16 record count, then the records
// (22 and 30 bytes, little-endian, the fields below first, the rest zero).
constexpr std::size_t kVersionRecordSize = 22;
constexpr std::size_t kParaInfoRecordSize = 30;
constexpr std::uint8_t kVersionMainFirmware = 0;
constexpr std::uint8_t kVersionMainFpga = 1;
constexpr std::uint8_t kVersionCarriageFirmware = 2;
constexpr std::uint8_t kVersionCarriageFpga = 3;
constexpr std::uint8_t kParaInfoTableVersionKind = 0;

struct SimVersionRecord {
    std::uint8_t kind = 0;
    std::uint16_t number = 0;
    std::uint8_t suffix1 = 0; // a character
    std::uint8_t suffix2 = 0; // firmware: a signed number; FPGA: a character
};

struct SimParaInfoRecord {
    std::uint8_t kind = 0;
    std::uint32_t value = 0;
};

std::vector<std::uint8_t> versionTable(const std::vector<SimVersionRecord>& records);
std::vector<std::uint8_t> paraInfoTable(const std::vector<SimParaInfoRecord>& records);

// The parameter that holds the ink code of every ink slot, and how many slots
// a board has.
constexpr const char* kInkOrdersUid = "adv.ink.orders";
constexpr int kFactoryInkSlots = 24;
constexpr const char* kWhiteInkPassesUid = "print.white.ink.count";

// The board's print state, reported as the printer state's status word.
enum class SimJobState : std::uint16_t {
    Idle = 0,
    Created = 2,   // a job was created, the print has not started
    Printing = 3,
    Paused = 4,
    Resumed = 5,
    Cancelled = 6,
};

// The board result with which a paused board answers print end; the host
// maps it to no particular state and tries again later.
constexpr std::uint16_t kResultNotNow = 1;
// The board result with which a board that checks sessions answers a print
// end, pause, resume or cancel naming another job than its own.
constexpr std::uint16_t kResultOtherJob = 2;

// The nine values of the position query, by meaning, plus what the board
// stores beside them. Units are the board's (the commands' own numbers).
struct SimPositions {
    std::uint32_t printStartX = 0;  // reply item offset 4
    std::uint32_t startY = 0;       // 8
    std::uint32_t x = 0;            // 12
    std::uint32_t y = 0;            // 16 (first flatbed)
    std::uint32_t minPrintX = 0;    // 20
    std::uint32_t maxPrintX = 0;    // 24
    std::uint32_t zPrintHeight = 0; // 28
    std::uint32_t z = 0;            // 32
    std::uint32_t y2 = 0;           // 36 (second flatbed)
    // Not reported by the query.
    std::uint32_t inkStationX = 0;
    std::uint32_t cap = 0;
    std::uint8_t carrierStartFlag = 0;
};

// A swath command as it arrived, and the data that followed it. A swath
// command that comes again with the counter and frame sequence number of the
// swath the board took last is the host sending that swath again (its
// acknowledgement came late or its reply asked for another attempt): the
// board answers it as before but takes no second swath; the copy is counted
// in `repeats`.
struct SimSwath {
    std::uint16_t sequence = 0;  // the frame's sequence number
    std::uint8_t linkSequence = 0;
    std::vector<std::uint8_t> frame;
    // Values 1 to 22 of item 1 in frame order (value n at [n - 1]).
    std::array<std::uint64_t, 22> values{};
    std::optional<std::uint32_t> extraValue; // the key-10 item
    std::vector<std::uint8_t> key3;          // the key-3 item's payload
    ethwire::SwathAckStatus ack = ethwire::SwathAckStatus::Accepted;
    // The data as it came, while the board keeps it (setKeptSwathData); an
    // older swath keeps only the data's length and simDigest.
    std::vector<std::uint8_t> data;
    std::uint64_t dataLength = 0;
    std::uint64_t dataDigest = 0;
    bool dataReleased = false;
    bool dataComplete = false;
    unsigned repeats = 0;   // the command came again and was answered again
    unsigned dataCount = 0; // the data came complete this often (once per sending)

    std::uint32_t counter() const { return std::uint32_t(values[1]); }
    std::uint64_t bufferLength() const { return values[4]; }
};

// One record of the board's job parameter block (raw keys 1-37, typed keys
// 1001-1015), sent in the job-create and multi-record read replies.
struct SimJobRecord {
    std::uint16_t key = 0;
    std::vector<std::uint8_t> data;
};

// How a board hands on the continuation words of a transfer's replies
// (job create, multi-record read). The console sends them back in its next
// request.
enum class SimContinuation {
    Counting, // they number the next part; a request names the part it asks for
    Same,     // the same nonzero words for every part: the board keeps its own
              // place, and every request but a transfer's first (continuation
              // 0) gets the part after the one answered last
};

// What the swath-create reply carries at item offset 7.
enum class SimSwathAckWord {
    Counter,  // the swath's counter
    Zero,
    Tick,     // the board's clock in milliseconds
    Previous, // the counter of the swath taken before this one in the job
              // (0 for the first): the last swath the board has done
    Count,    // the board's own count of the acknowledgements it made in
              // the job, from 1, lost ones included: one lost puts it ahead
    One,      // 1 in every acknowledgement: a plain "done"
};

// What a reply carries in its header's sequence number.
enum class SimSequenceEcho {
    Echo,      // the request's own number
    Zero,      // 0 in every reply
    OneBehind, // the number of the request the board took before this one
    SwathsOnly, // the request's own number in swath answers, 0 in every other reply
    ControlZero, // the request's own number, 0 in print-control answers (print end,
                 // pause, resume, cancel)
    SwathsOneBehind, // the request's own number, in swath answers the number of the
                     // request the board took before the swath's
    ControlOneBehind, // the request's own number, in print-control answers (print end,
                      // pause, resume, cancel) the number of the request the board took
                      // before that one
};

// What the job-create reply carries at item offset 13.
enum class SimJobCreateWord {
    Session, // the request's first value, the job's session number
    Zero,
    Tick,    // the board's clock in milliseconds
    Latched, // the session of the first job created after this word was
             // chosen, kept for every later job (a board that renews it
             // only when idle, and is never idle long enough)
    Once,    // the session for the first job created after this word was
             // chosen, 0 for every later one
};

// A maintenance action (indexes 23-27).
enum class SimMaintenanceState : std::uint8_t { Idle, Running, Paused };

// Wrong answers on purpose. Set per command index or for every command; an
// index's own knobs win over the ones for every command.
struct SimCommandFaults {
    bool wrongTag = false;       // the reply's tag is 0xFFAA
    bool wrongSequence = false;  // the reply's sequence number is the request's + 1
    std::optional<std::uint16_t> replyIndex; // the reply names this command index
    // The result code of the reply's first item (any number, listed or not);
    // replies that carry no result code are left as they are.
    std::optional<std::uint16_t> result;
    std::uint32_t delayMs = 0;   // the reply leaves this much later
    // With delayMs: only the next N requests are answered late (counts
    // down; then the replies leave on time again), as from a board that
    // went quiet for a while and then answers what it was asked meanwhile.
    // 0: every reply leaves late.
    unsigned delayCount = 0;
    unsigned silentCount = 0;    // the next N requests get no reply (counts down)
    std::optional<std::size_t> truncateTo; // the reply is cut to this many bytes
    // With the reply's faults above (tag, sequence, index, result, cut):
    // only the next N replies carry them (counts down; then the replies are
    // whole again). 0: every reply carries them.
    unsigned faultyReplies = 0;
};

struct SimUvLamp {
    std::array<std::uint16_t, 5> values{}; // left start, left end, right start, right end, offset
    std::uint16_t lastWriteType = 0;
};

class PrinterBoardModel : public BoardModel {
public:
    static constexpr std::uint16_t kEveryIndex = 0xFFFF;

    PrinterBoardModel();

    // ---- BoardModel ----
    std::vector<std::uint8_t> onCommand(const SimMessage& command) override;
    std::optional<ethwire::SwathAckStatus> onSwathCommand(const SimMessage& command) override;
    std::uint64_t expectedDataLength(const SimMessage& message) override;
    std::vector<std::uint8_t> onSwathDataComplete(const SimMessage& command,
                                                  const std::vector<std::uint8_t>& data) override;
    std::uint32_t replyDelayMs(const SimMessage& command) override;
    std::uint32_t swathAckDelayMs(const SimMessage& command) override;
    std::uint32_t swathReplyAgainMs(const SimMessage& command) override;
    std::optional<Repeat> repeatAfter(const SimMessage& command) override;
    std::vector<std::uint8_t> boardInfoReply() override;

    // Answers one frame as onCommand does, without the link: for tests that
    // feed frames directly. Empty: no reply.
    std::vector<std::uint8_t> handleFrame(const std::vector<std::uint8_t>& frame);
    // A swath command frame and its data as the link brings them: the
    // acknowledgement status, and the reply when accepted.
    std::optional<ethwire::SwathAckStatus> handleSwath(const std::vector<std::uint8_t>& frame,
                                                       const std::vector<std::uint8_t>& data,
                                                       std::vector<std::uint8_t>* reply);

    // ---- configuration ----
    // The parameter commands' tables (see SimParamTables); false with the
    // reason. Without tables parameter commands of the tables get no reply.
    bool loadParamTables(const std::string& path, std::string* error = nullptr);
    void setMachineInfo(const SimMachineInfo& info);
    SimMachineInfo machineInfo() const;
    // Whether the machine information reports a Z axis (kExpansionZAxis);
    // the other bits of the reserved expansion stay as they are.
    void setZAxis(bool present);
    // The selector query's blocks: key 3 the version record, key 4 the
    // parameter-information table.
    void setInfoBlock(std::uint16_t key, const std::vector<std::uint8_t>& bytes);
    // Records of at most 65535 data bytes each (their length fields are u16).
    void setJobRecords(const std::vector<SimJobRecord>& records);
    std::vector<SimJobRecord> jobRecords() const;
    // Room for record fragments in one job-create (or multi-record read)
    // reply; the board splits its records to fit.
    void setJobFragmentBytes(std::size_t bytes);
    void setJobContinuation(SimContinuation continuation);
    void setFlatbedReady(std::uint8_t position, std::uint8_t readyBits);
    // The four u32 values and the u16 of the printer state reply after the
    // status word.
    void setStateValues(std::uint16_t word, const std::array<std::uint32_t, 4>& values);
    // Reported instead of the job state's status word (an unlisted state
    // code, say); nullopt: the job state.
    void setStatusOverride(std::optional<std::uint16_t> status);
    // Units per second that an axis moves per unit of a motion command's
    // value (its speed); default 10.
    void setMotionRate(double unitsPerSecondPerValue);
    // Highest position of every axis; moves stop there (and at 0).
    void setTravelLimit(std::uint32_t limit);
    void setPositions(const SimPositions& positions);
    // How long the board takes to print one swath it took; its job stays
    // printing after print end until every swath taken has been printed.
    void setSwathPrintMs(std::uint32_t ms);
    // A maintenance action ends by itself this long after it started.
    void setMaintenanceDurationMs(std::uint32_t ms);
    void setHeadType(const std::vector<std::uint8_t>& bytes);
    void setDataBlock(std::uint16_t word, const std::vector<std::uint8_t>& block);
    // The two answer functions below run on the board's thread with the
    // model locked: they must not call the model.
    // The answer of the value query (index 99); default: the value sent.
    void setValueQuery(std::function<std::uint32_t(std::uint32_t)> answer);
    // The reply data of parameter read/write (index 100) for a payload;
    // default: the payload as it arrived (the frame carries no length of its
    // own, so an odd payload arrives with the link's padding byte behind it).
    void setParamRw(std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t>&)> answer);
    // Called with the command index as each request (swath commands
    // included) arrives, before the board answers or acknowledges it: a test
    // takes its step, or looks at the host, at that point of the host's way
    // (between a swath command and its data, say). Like the two above it
    // runs on the board's thread with the model locked.
    void setRequestWatcher(std::function<void(std::uint16_t index)> watcher);

    // The device behind the panels' data protocol (PrinterBoardModelData.h).
    SimPanelDevice panelDevice() const;
    void setPanelDevice(const SimPanelDevice& device);

    // ---- knobs ----
    void setFaults(std::uint16_t index, const SimCommandFaults& faults);
    void clearFaults();
    // The link acknowledgement of the next swaths, in turn; then the default.
    void queueSwathAcks(const std::vector<ethwire::SwathAckStatus>& statuses);
    // Default acknowledgement; nullopt sends none.
    void setSwathAck(std::optional<ethwire::SwathAckStatus> status);
    // The status byte of the swath-create reply (item offset 6).
    void setSwathReplyStatus(std::uint8_t status);
    // The word at item offset 7 of the swath-create reply.
    void setSwathAckWord(SimSwathAckWord word);
    // The word at item offset 13 of the job-create reply.
    void setJobCreateWord(SimJobCreateWord word);
    // The acknowledgements of the next `count` swath commands leave `ms`
    // late, as from a board too busy to answer in time.
    void delaySwathAcks(std::uint32_t ms, unsigned count = 1);
    // The acknowledgements of the next `count` swath commands leave only
    // when a swath command comes after them: late by any host's timing.
    void holdSwathAcks(unsigned count = 1);
    // The first copy of swath `counter` that comes next is lost inside the
    // board after its link acknowledged it: the board takes neither the
    // command nor its data and answers nothing; a copy sent again is taken
    // as the swath.
    void dropSwathCopy(std::uint32_t counter);
    // The first answer the board makes to swath `counter` is lost on its
    // way: the board took the swath.
    void loseSwathAnswer(std::uint32_t counter);
    // The board answers the next copy of swath `counter` it takes twice,
    // the second time `afterMs` after the first.
    void answerSwathTwice(std::uint32_t counter, std::uint32_t afterMs);
    // false: a copy of a swath the board took before (one sent again) gets
    // no answer. Default true: it is answered as the first was.
    void setAnswerRepeats(bool answer);
    // true: a print end, pause, resume or cancel whose session number is
    // not the job's (of the last job created) is refused with
    // kResultOtherJob and leaves the job as it is. Default false: the
    // number is not looked at.
    void setSessionChecked(bool checked);
    // What the board's replies carry as their sequence number.
    void setSequenceEcho(SimSequenceEcho echo);
    // From the next answer to swath `counter` on, every reply carries the
    // sequence number that answer carries: a board whose number stops
    // changing. nullopt lets it change again.
    void freezeSequenceAt(std::optional<std::uint32_t> counter);
    // The same from the next answer to a command of `index` (not a swath):
    // a board whose number stops changing at a pause, say.
    void freezeSequenceAtCommand(std::uint16_t index);
    // With `onItsLink` true, a number stopped by the two above stays stopped
    // only in the replies on the link its answer went out on (the link's
    // port); the other links' replies carry their numbers as before.
    // Default false: every reply of the board carries it.
    void setFrozenOnItsLinkOnly(bool onItsLink);
    // The next `requests` job-create requests get no answer of their own:
    // from each of them on, the board sends the last job-create answer it
    // made before again every `everyMs` on that link, until it answers a
    // command there again (a board stuck in an answer of the job before).
    void repeatJobCreateAnswer(std::uint32_t everyMs, unsigned requests);
    // The board keeps the data of at most the newest `swaths` swaths, and of
    // older ones only while all kept data stays within `bytes`; the newest
    // swath's data stays whatever its size. Default: every swath within
    // kDefaultKeptSwathBytes. A test that checks the data of many large
    // swaths raises it.
    static constexpr std::uint64_t kDefaultKeptSwathBytes = std::uint64_t(256) << 20;
    void setKeptSwathData(std::size_t swaths, std::uint64_t bytes = kDefaultKeptSwathBytes);

    // ---- what the board has ----
    SimParamValues parameters() const;       // by the tables' parameter uids
    std::optional<std::vector<std::uint8_t>> parameter(const std::string& uid) const;
    void setParameter(const std::string& uid, const std::vector<std::uint8_t>& bytes);
    SimUvLamp uvLamp() const;
    void setUvLamp(const std::array<std::uint16_t, 5>& values);
    std::vector<std::uint8_t> headType() const;
    std::vector<std::pair<unsigned, std::array<std::uint8_t, 4>>> inkGroups() const; // group position, colour codes
    std::vector<std::uint8_t> spitParameters() const; // the last spit item's payload
    std::uint16_t dataWord() const;
    SimJobState jobState() const;
    std::uint32_t session() const;           // of the last job created
    std::vector<std::uint8_t> printStart() const; // the last full print-start frame
    // The swaths received; without data, `data` stays empty in every one
    // (dataLength and dataDigest tell what came), which costs no copy of
    // the swaths' bytes.
    std::vector<SimSwath> swaths(bool withData = true) const;
    // Swath data bytes copied out by swaths() so far.
    std::uint64_t copiedSwathBytes() const;
    SimPositions positions() const;          // as they are now
    bool moving() const;
    SimMaintenanceState maintenance(std::uint16_t index) const;
    unsigned count(std::uint16_t index) const; // requests taken, swaths included
    // Swath commands and swath data transfers that arrived while the job
    // stood cancelled: after a print cancel, before the next job create or
    // print start. A host sends nothing of a job after its cancel.
    unsigned swathsAfterCancel() const;
    // Requests taken, a frame that comes again with the sequence number of
    // the one before it of the same index (a sender's retry of one command)
    // counted once.
    unsigned commandCount(std::uint16_t index) const;
    std::map<std::uint16_t, unsigned> counts() const;
    std::vector<std::string> violations() const; // requests the board could not read
    std::vector<std::vector<std::uint8_t>> requests() const; // every request frame, in order

private:
    using Clock = std::chrono::steady_clock;
    using Writer = simframes::FrameWriter;

    struct Axis {
        std::uint32_t* position = nullptr;
        bool moving = false;
        bool toTarget = false;
        std::uint32_t target = 0;
        int direction = 0;       // -1, +1
        double rate = 0;         // units per second
        double origin = 0;
        Clock::time_point since{};
    };
    enum AxisId { AxisX, AxisY, AxisY2, AxisZ, AxisCap, AxisCount };

    struct Reply {
        std::vector<std::uint8_t> bytes;
        bool hasResult = false;
    };

    std::vector<std::uint8_t> answerLocked(const std::vector<std::uint8_t>& frame);
    std::vector<std::uint8_t> boardInfoLocked() const;
    bool takeSilence(std::uint16_t index);
    std::uint32_t takeDelay(std::uint16_t index);
    std::optional<Reply> dispatch(const simframes::Frame& f);
    Reply finishReply(Writer& w, bool hasResult) const;
    Writer replyWriter(const simframes::Frame& f) const;
    std::uint16_t replySequence(const simframes::Frame& f) const;
    void noteSequence(std::uint16_t sequence);
    Reply resultOnly(const simframes::Frame& f, std::uint16_t key, std::uint16_t result = 0) const;
    std::vector<std::uint8_t> applyFaults(const simframes::Frame& f, Reply reply);
    SimCommandFaults takeReplyFaults(std::uint16_t index);
    void violation(const std::string& text);

    std::optional<Reply> onUvLamp(const simframes::Frame& f, bool write);
    std::optional<Reply> onParamTables(const simframes::Frame& f);
    std::optional<Reply> onMachineInfo(const simframes::Frame& f);
    std::optional<Reply> onState(const simframes::Frame& f);
    std::optional<Reply> onRecordRead(const simframes::Frame& f, bool jobCreate);
    std::optional<Reply> onRecordSave(const simframes::Frame& f);
    std::optional<Reply> onPrintStart(const simframes::Frame& f);
    std::optional<Reply> onPrintControl(const simframes::Frame& f);
    std::optional<Reply> onMotion(const simframes::Frame& f);
    std::optional<Reply> onPositions(const simframes::Frame& f);
    std::optional<Reply> onMaintenance(const simframes::Frame& f);
    std::optional<Reply> onDataBlock(const simframes::Frame& f);
    std::optional<Reply> onHeadType(const simframes::Frame& f);
    std::optional<Reply> onInkGroups(const simframes::Frame& f);
    std::optional<Reply> onParamRw(const simframes::Frame& f);
    // True when the frame belongs to the panels' data protocol; `reply` is
    // then its answer (none for a request the board cannot read).
    bool onPanelData(const simframes::Frame& f, std::optional<Reply>& reply);

    std::optional<ethwire::SwathAckStatus> takeSwath(const std::vector<std::uint8_t>& frame, std::uint8_t linkSequence);
    // `digest` is simDigest of `data`, worked out before the model is locked.
    std::vector<std::uint8_t> swathReply(const std::vector<std::uint8_t>& frame, std::vector<std::uint8_t> data,
                                         std::uint64_t digest);
    void releaseSwathData();

    // Records split into the fragments of successive replies.
    std::vector<std::vector<std::uint8_t>> recordParts(const std::vector<std::uint16_t>& keys) const;

    void updateAxes(Clock::time_point now);
    void startMove(AxisId axis, int direction, std::uint16_t speed);
    void startMoveTo(AxisId axis, std::uint32_t target, std::uint16_t speed);
    void stopAxis(AxisId axis);
    void updateMaintenance(Clock::time_point now);
    // The job state at `now`: an ended job whose swaths are all printed is
    // idle.
    SimJobState jobAt(Clock::time_point now) const;
    void updateJob(Clock::time_point now);

    mutable std::mutex m_mutex;
    SimParamTables m_tables;
    SimParamValues m_params;
    SimMachineInfo m_info;
    std::map<std::uint16_t, std::vector<std::uint8_t>> m_infoBlocks;
    std::vector<SimJobRecord> m_jobRecords;
    std::size_t m_fragmentBytes = simframes::kMaxFrame - simframes::kHeaderSize - 21 - simframes::kItemHeadSize;
    SimContinuation m_continuation = SimContinuation::Counting;
    // The part a board of SimContinuation::Same answers next.
    std::size_t m_nextPart = 0;
    // Records being saved (index 2 with fragments): key, offset reached, data.
    std::optional<SimJobRecord> m_saving;
    std::uint16_t m_savingTotal = 0;
    std::uint8_t m_flatbedPosition = 0;
    std::uint8_t m_flatbedReady = 0x01;
    std::uint16_t m_stateWord = 0;
    std::array<std::uint32_t, 4> m_stateValues{};
    std::optional<std::uint16_t> m_statusOverride;
    SimJobState m_job = SimJobState::Idle;
    std::uint32_t m_swathPrintMs = 0;
    Clock::time_point m_printedUntil{}; // the swaths taken so far are printed then
    bool m_ending = false;              // print end taken, swaths still printing
    Clock::time_point m_pausedAt{};
    std::uint32_t m_session = 0;
    std::vector<std::uint8_t> m_printStart;
    double m_rate = 10.0;
    std::uint32_t m_limit = 1000000;
    mutable SimPositions m_pos;
    mutable std::array<Axis, AxisCount> m_axes;
    std::uint32_t m_maintenanceMs = 500;
    std::map<std::uint16_t, std::pair<SimMaintenanceState, Clock::time_point>> m_maintenance;
    std::vector<std::uint8_t> m_headType{1, 1, 1, 1};
    std::uint16_t m_dataWord = 0;
    std::vector<std::uint8_t> m_dataBlock;
    std::function<std::uint32_t(std::uint32_t)> m_valueQuery;
    std::function<void(std::uint16_t)> m_requestWatcher;
    std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t>&)> m_paramRw;
    SimUvLamp m_uv;
    std::vector<std::pair<unsigned, std::array<std::uint8_t, 4>>> m_inkGroups;
    std::vector<std::uint8_t> m_spit;
    std::map<std::uint16_t, SimCommandFaults> m_faults;
    std::deque<ethwire::SwathAckStatus> m_swathAckQueue;
    std::optional<ethwire::SwathAckStatus> m_swathAck = ethwire::SwathAckStatus::Accepted;
    std::uint8_t m_swathReplyStatus = 0;
    SimSwathAckWord m_swathAckWord = SimSwathAckWord::Counter;
    SimJobCreateWord m_jobCreateWord = SimJobCreateWord::Session;
    // Jobs created since the job-create word was chosen, and the session of
    // the first of them.
    unsigned m_wordJobs = 0;
    std::uint32_t m_latchedSession = 0;
    // For the acknowledgement words of the current job: the counters of the
    // last swath taken and of the one before it, and the acknowledgements
    // made.
    std::uint32_t m_ackCurrent = 0;
    std::uint32_t m_ackPrevious = 0;
    std::uint32_t m_ackCount = 0;
    std::uint32_t m_swathAckDelayMs = 0;
    unsigned m_swathAckDelayCount = 0;
    // dropSwathCopy: the counter whose next copy is lost, and the frame of
    // the copy lost while its data is still coming.
    std::optional<std::uint32_t> m_dropCounter;
    std::optional<std::uint32_t> m_loseAnswerCounter;
    std::optional<std::uint32_t> m_twiceCounter;
    std::uint32_t m_twiceAfterMs = 0;
    bool m_answerRepeats = true;
    bool m_sessionChecked = false;
    SimSequenceEcho m_sequenceEcho = SimSequenceEcho::Echo;
    // freezeSequenceAt: the swath whose answer fixes the number, then the number.
    std::optional<std::uint32_t> m_freezeCounter;
    std::optional<std::uint16_t> m_frozenSequence;
    // freezeSequenceAtCommand: the command whose answer fixes the number.
    std::optional<std::uint16_t> m_freezeIndex;
    // setFrozenOnItsLinkOnly, and the port of the link the number stopped on.
    bool m_frozenOnItsLink = false;
    std::uint8_t m_frozenPort = 0;
    // The port of the link whose message is being answered (0 without one).
    std::uint8_t m_answerPort = 0;
    // The sequence numbers of the request taken last and of the one before.
    std::uint16_t m_sequenceLast = 0;
    std::uint16_t m_sequenceBefore = 0;
    std::optional<std::vector<std::uint8_t>> m_droppedFrame;
    // repeatJobCreateAnswer: the last job-create answer made, the requests
    // left unanswered, and whether the command just taken left the board
    // repeating that answer.
    std::vector<std::uint8_t> m_lastJobCreateAnswer;
    std::uint32_t m_repeatEveryMs = 0;
    unsigned m_unansweredJobCreates = 0;
    bool m_repeatingNow = false;
    unsigned m_swathsAfterCancel = 0;
    std::vector<SimSwath> m_swaths;
    std::size_t m_keptSwaths = std::size_t(-1);
    std::uint64_t m_keptSwathBytes = kDefaultKeptSwathBytes;
    // Indexes of the swaths that hold their data, oldest first, and its bytes.
    std::deque<std::size_t> m_dataHeld;
    std::uint64_t m_heldBytes = 0;
    mutable std::uint64_t m_copiedSwathBytes = 0;
    // The swath taken last, which a repeated command refers to; none after a
    // job create or print start.
    std::optional<std::size_t> m_lastTaken;
    std::map<std::uint16_t, unsigned> m_counts;
    std::map<std::uint16_t, unsigned> m_commandCounts;
    std::map<std::uint16_t, std::uint16_t> m_lastSequence;
    std::vector<std::string> m_violations;
    std::vector<std::vector<std::uint8_t>> m_requests;
    SimPanelDevice m_panel;
};

} // namespace testkit
