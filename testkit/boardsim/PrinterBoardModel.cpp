// The printer board model: its entry points, the reply and its faults, and
// what tests set and read.

#include "boardsim/PrinterBoardModel.h"
#include "boardsim/PrinterBoardWire.h"

#include <algorithm>

namespace testkit {

using namespace simframes;
using namespace boardwire;

namespace {

// Packs a typed job record as one byte of value width, one byte of column count, the column bytes
// and then the rows back to back. Nothing checks the rows: the caller makes each one byte plus
// valueWidth bytes long. Key 1002 below, with width 2, column 1 and row 0, 2, 0, becomes 2, 1, 1,
// 0, 2, 0.
SimJobRecord typedRecord(std::uint16_t key, std::uint8_t valueWidth, const std::vector<std::uint8_t>& columns,
                         const std::vector<std::vector<std::uint8_t>>& rows)
{
    SimJobRecord r;
    r.key = key;
    r.data.push_back(valueWidth);
    r.data.push_back(std::uint8_t(columns.size()));
    r.data.insert(r.data.end(), columns.begin(), columns.end());
    for (const auto& row : rows)
        r.data.insert(r.data.end(), row.begin(), row.end());
    return r;
}

// Gives bytes that a test can compute again from the length and the seed: each is 13 more than the
// one before, modulo 256, so pattern(16, 1) starts 1, 14, 27.
std::vector<std::uint8_t> pattern(std::size_t n, unsigned seed)
{
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = std::uint8_t(i * 13 + seed);
    return v;
}

} // namespace

// Lays out a little-endian u16 record count and then records of a fixed size. The block starts
// zeroed, so the bytes of a record that are not set below stay 0.
std::vector<std::uint8_t> versionTable(const std::vector<SimVersionRecord>& records)
{
    std::vector<std::uint8_t> block(2 + records.size() * kVersionRecordSize, 0);
    plat::storeLe16(block.data(), std::uint16_t(records.size()));
    for (std::size_t i = 0; i < records.size(); ++i) {
        std::uint8_t* r = block.data() + 2 + i * kVersionRecordSize;
        plat::storeLe16(r, records[i].number);
        r[2] = records[i].suffix1;
        r[3] = records[i].suffix2;
        r[4] = records[i].kind;
    }
    return block;
}

// Has the same layout as versionTable, but a record starts with a 32-bit value and has its kind at
// offset 4.
std::vector<std::uint8_t> paraInfoTable(const std::vector<SimParaInfoRecord>& records)
{
    std::vector<std::uint8_t> block(2 + records.size() * kParaInfoRecordSize, 0);
    plat::storeLe16(block.data(), std::uint16_t(records.size()));
    for (std::size_t i = 0; i < records.size(); ++i) {
        std::uint8_t* r = block.data() + 2 + i * kParaInfoRecordSize;
        plat::storeLe32(r, records[i].value);
        r[4] = records[i].kind;
    }
    return block;
}

PrinterBoardModel::PrinterBoardModel()
{
    // Each axis moves its position through a pointer into m_pos. The pointers stay good because
    // m_pos is only ever assigned as a whole or by member, and the model, holding a mutex, cannot
    // be copied.
    m_axes[AxisX].position = &m_pos.x;
    m_axes[AxisY].position = &m_pos.y;
    m_axes[AxisY2].position = &m_pos.y2;
    m_axes[AxisZ].position = &m_pos.z;
    m_axes[AxisCap].position = &m_pos.cap;

    // The information blocks a board keeps: its version table (firmware and
    // FPGA of the main board and of the carriage) and its parameter-table
    // information, each a u16 record count and the records.
    m_infoBlocks[3] = versionTable({{kVersionMainFirmware, 1, 'S', 2},
                                    {kVersionMainFpga, 1, 'S', 'A'},
                                    {kVersionCarriageFirmware, 1, 'S', 1},
                                    {kVersionCarriageFpga, 1, 'S', 'B'}});
    m_infoBlocks[4] = paraInfoTable({{kParaInfoTableVersionKind, 0x00010002}});

    // A board leaves the factory with an ink order in every ink slot; one
    // without would report yellow everywhere. Four inks per head, in the
    // order the preview reads the first planes: yellow, magenta, cyan, black.
    std::vector<std::uint8_t> inks;
    for (int slot = 0; slot < kFactoryInkSlots; ++slot)
        inks.push_back(std::uint8_t(slot % 4));
    m_params[kInkOrdersUid] = inks;
    // And with one white ink pass, as the console writes a pass count (in
    // tenths): a board that reported none would report a count no console
    // offers.
    m_params[kWhiteInkPassesUid] = {10, 0};

    // A job block with raw and typed records, one of them long enough to be
    // split over several replies.
    m_jobRecords.push_back({1, pattern(16, 1)});
    m_jobRecords.push_back({6, pattern(3000, 6)});
    // The row is ten bytes: one leading byte and the nine of the value width. The typed records
    // after it keep the same rule with widths 2 and 4.
    m_jobRecords.push_back(typedRecord(1001, 9, {1}, {{0, 2, 0, 2, 1, 0, 0x10, 0, 0x20, 0}}));
    m_jobRecords.push_back(typedRecord(1002, 2, {1}, {{0, 2, 0}}));
    m_jobRecords.push_back(typedRecord(1008, 4, {1}, {{0, 0x39, 0x30, 0, 0}}));
    m_jobRecords.push_back(typedRecord(1010, 4, {1}, {{0, 100, 0, 0, 0}, {1, 101, 0, 0, 0}}));
}

// ---- BoardModel entry points ------------------------------------------------

std::vector<std::uint8_t> PrinterBoardModel::onCommand(const SimMessage& command)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The port is noted before the answer is made, because replySequence compares it with the link
    // on which a sequence was frozen.
    m_answerPort = command.port;
    return answerLocked(command.bytes);
}

std::optional<ethwire::SwathAckStatus> PrinterBoardModel::onSwathCommand(const SimMessage& command)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answerPort = command.port;
    return takeSwath(command.bytes, command.sequence);
}

// Tells how many data bytes follow a swath command. It gives 0 for a message that is no swath,
// does not parse, or whose first item is not 89 long; that length check also comes before the
// 64-bit read. It needs no lock, as it reads nothing but the message.
std::uint64_t PrinterBoardModel::expectedDataLength(const SimMessage& message)
{
    if (!message.swath)
        return 0;
    Frame f;
    if (parseFrame(message.bytes.data(), message.bytes.size(), f) != FrameError::None || f.items.empty()
        || f.header.index != 12 || f.items[0].length != 89)
        return 0;
    return le64(f.items[0].payload, at(28));
}

std::vector<std::uint8_t> PrinterBoardModel::onSwathDataComplete(const SimMessage& command,
                                                                 const std::vector<std::uint8_t>& data)
{
    // The board's own copy of the data is made before the model is locked:
    // a copy of a swath of megabytes must not hold up the readers.
    std::vector<std::uint8_t> copy = data;
    // The digest is taken here too, outside the lock, and before the copy is moved away.
    const std::uint64_t digest = simDigest(copy.data(), copy.size());
    std::vector<std::uint8_t> frame = command.bytes;
    Frame f;
    // The reply is built from the frame as the parser kept it. If the frame does not parse, the
    // bytes as received are used.
    if (parseFrame(frame.data(), frame.size(), f) == FrameError::None)
        frame = f.bytes;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answerPort = command.port;
    return swathReply(frame, std::move(copy), digest);
}

// Reads the command index straight from the header, without a parse. Each call uses up one counted
// delay, so ask once per reply; a message shorter than a header gets no delay and uses up none.
std::uint32_t PrinterBoardModel::replyDelayMs(const SimMessage& command)
{
    if (command.bytes.size() < kHeaderSize)
        return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    return takeDelay(plat::loadLe16(command.bytes.data() + kIndexOffset));
}

std::uint32_t PrinterBoardModel::swathAckDelayMs(const SimMessage&)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The count is the number of acknowledgements still to be delayed. At 0 the stored delay stays
    // but has no effect.
    if (m_swathAckDelayCount == 0)
        return 0;
    --m_swathAckDelayCount;
    return m_swathAckDelayMs;
}

std::uint32_t PrinterBoardModel::swathReplyAgainMs(const SimMessage& command)
{
    // Twelve payload bytes must be there before the counter is read from the raw frame.
    if (command.bytes.size() < kHeaderSize + kItemHeadSize + 12)
        return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    // The counter, at item offset 8 of the first item.
    const std::uint32_t counter = plat::loadLe32(command.bytes.data() + kHeaderSize + 8);
    if (!m_twiceCounter || *m_twiceCounter != counter)
        return 0;
    // Good for one swath reply: when the same counter comes again, this returns 0 until
    // answerSwathTwice is called again.
    m_twiceCounter.reset();
    return m_twiceAfterMs;
}

// Belongs to the command answered last: answerLocked sets m_repeatingNow for an unanswered job
// create and clears it at the next command that parses. Ask before another command is handled.
std::optional<BoardModel::Repeat> PrinterBoardModel::repeatAfter(const SimMessage&)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_repeatingNow)
        return std::nullopt;
    return Repeat{m_lastJobCreateAnswer, m_repeatEveryMs};
}

// The direct way in for tests. It leaves m_answerPort as the last link command set it, which
// matters when a frozen sequence is tied to its link.
std::vector<std::uint8_t> PrinterBoardModel::handleFrame(const std::vector<std::uint8_t>& frame)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return answerLocked(frame);
}

// Runs a whole swath in one call: the acknowledgement first, then, if that is Accepted, the data
// and the reply. For another status, or none, the reply comes back empty. The caller may pass null
// for a reply it does not want.
std::optional<ethwire::SwathAckStatus> PrinterBoardModel::handleSwath(const std::vector<std::uint8_t>& frame,
                                                                      const std::vector<std::uint8_t>& data,
                                                                      std::vector<std::uint8_t>* reply)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::optional<ethwire::SwathAckStatus> status = takeSwath(frame, 0);
    std::vector<std::uint8_t> answer;
    if (status == ethwire::SwathAckStatus::Accepted) {
        Frame f;
        parseFrame(frame.data(), frame.size(), f);
        const std::uint64_t expected = f.items.empty() ? 0 : le64(f.items[0].payload, at(28));
        std::vector<std::uint8_t> cut = data;
        // Data beyond the announced length is cut off, and short data stays short: with 100
        // announced, 120 bytes become 100 and 80 stay 80.
        cut.resize(std::min<std::uint64_t>(cut.size(), expected));
        // The digest needs its own statement before the call: as an argument beside the move it
        // could be computed after the data had gone.
        const std::uint64_t digest = simDigest(cut.data(), cut.size());
        answer = swathReply(f.bytes, std::move(cut), digest);
    }
    if (reply != nullptr)
        *reply = answer;
    return status;
}

// ---- the frame, its reply and the knobs -------------------------------------

void PrinterBoardModel::violation(const std::string& text)
{
    m_violations.push_back(text);
}

// The reply's faults with a count count down where they were set, as
// silence does: the index's own knobs first.
SimCommandFaults PrinterBoardModel::takeReplyFaults(std::uint16_t index)
{
    // An entry for the index hides the one for every index completely, even when it sets no reply
    // fault or its faults have run out.
    for (std::uint16_t key : {index, kEveryIndex}) {
        auto it = m_faults.find(key);
        if (it == m_faults.end())
            continue;
        SimCommandFaults& f = it->second;
        // The copy is taken before the countdown, so the last counted reply still gets its faults.
        // With faultyReplies 2, two replies are faulty and the third is plain. A count of 0 from
        // the start means the faults stay until they are set anew or cleared.
        const SimCommandFaults taken = f;
        if (f.faultyReplies > 0 && --f.faultyReplies == 0) {
            f.wrongTag = false;
            f.wrongSequence = false;
            f.replyIndex.reset();
            f.result.reset();
            f.truncateTo.reset();
        }
        return taken;
    }
    return SimCommandFaults{};
}

// Silence counts down where it was set: the index's own knobs first.
bool PrinterBoardModel::takeSilence(std::uint16_t index)
{
    for (std::uint16_t key : {index, kEveryIndex}) {
        auto it = m_faults.find(key);
        if (it == m_faults.end())
            continue;
        // An own entry without silence ends the search here, so a silence set for every index does
        // not reach this one.
        if (it->second.silentCount == 0)
            return false;
        --it->second.silentCount;
        return true;
    }
    return false;
}

// A delay with a count counts down where it was set, as silence does.
std::uint32_t PrinterBoardModel::takeDelay(std::uint16_t index)
{
    for (std::uint16_t key : {index, kEveryIndex}) {
        auto it = m_faults.find(key);
        if (it == m_faults.end())
            continue;
        SimCommandFaults& f = it->second;
        const std::uint32_t delay = f.delayMs;
        // A delay of 200 ms with a count of 2 gives 200, 200 and then 0. With a count of 0 the
        // delay holds for every later call.
        if (f.delayCount > 0 && --f.delayCount == 0)
            f.delayMs = 0;
        return delay;
    }
    return 0;
}

// The locking form for callers outside. answerLocked already holds the mutex and calls
// boardInfoLocked directly.
std::vector<std::uint8_t> PrinterBoardModel::boardInfoReply()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return boardInfoLocked();
}

std::vector<std::uint8_t> PrinterBoardModel::boardInfoLocked() const
{
    ethwire::BoardInfo info;
    // Boards of one machine name the same group: the machine's first address.
    if (m_info.groupBoardAmount > 1) {
        info.groupMarker = ethwire::kGroupMarkerKind0;
        // The first address byte goes into the lowest eight bits of the key, the next into bits 8
        // to 15, and so on. The widening comes before the shift so that high bytes are not shifted
        // as int.
        for (std::size_t i = 0; i < m_info.firstAddress.size(); ++i)
            info.groupKey |= std::uint64_t(m_info.firstAddress[i]) << (8 * i);
    }
    std::vector<std::uint8_t> reply(ethwire::kBoardInfoReplySize);
    // The buffer is made at the full reply size and then cut to the length the builder returns.
    reply.resize(ethwire::buildBoardInfoReply(reply.data(), reply.size(), info));
    return reply;
}

// The path of every command, with m_mutex held: parse, record and count, then the silences, then
// dispatch, then the reply's faults. An empty result means there is no answer. A command that is
// kept silent is counted but not carried out, while one whose reply is spoiled has already taken
// effect.
std::vector<std::uint8_t> PrinterBoardModel::answerLocked(const std::vector<std::uint8_t>& bytes)
{
    // The search's probe comes before any command on a new link.
    if (ethwire::isBoardInfoQuery(bytes.data(), bytes.size()))
        return boardInfoLocked();
    Frame f;
    // The index is read ahead of the parse because command 100 alone is parsed with the last
    // argument false.
    const bool rawTotal = bytes.size() >= kHeaderSize && plat::loadLe16(bytes.data() + kIndexOffset) == 100;
    const FrameError err = parseFrame(bytes.data(), bytes.size(), f, !rawTotal);
    if (err != FrameError::None) {
        violation(std::string("command frame refused: ") + toString(err));
        return {};
    }
    m_requests.push_back(f.bytes);
    // Must come before dispatch: replySequence takes m_sequenceLast to be the command being
    // answered when it works out the one before it.
    noteSequence(f.header.sequence);
    updateJob(Clock::now());
    const std::uint16_t index = f.header.index;
    // m_counts counts each frame, m_commandCounts leaves out a frame that has the same sequence as
    // the last one of its index. Sequences 5, 5, 6 give 3 and 2.
    ++m_counts[index];
    const auto last = m_lastSequence.find(index);
    if (last == m_lastSequence.end() || last->second != f.header.sequence)
        ++m_commandCounts[index];
    m_lastSequence[index] = f.header.sequence;
    // The watcher runs with the mutex held and before the command takes effect, so it must not
    // call a method of the model that locks.
    if (m_requestWatcher)
        m_requestWatcher(index);

    m_repeatingNow = false;
    // Stands before takeSilence, so these unanswered job creates do not use up a silence set for
    // index 10. If no job create has been answered yet, there is nothing to repeat and the request
    // just stays silent.
    if (index == 10 && m_unansweredJobCreates > 0) {
        --m_unansweredJobCreates;
        m_repeatingNow = !m_lastJobCreateAnswer.empty();
        return {};
    }
    if (takeSilence(index))
        return {};
    std::optional<Reply> reply = dispatch(f);
    if (!reply)
        return {};
    std::vector<std::uint8_t> answer = applyFaults(f, std::move(*reply));
    // Takes the sequence from the answer as it goes out, after the faults. This answer still has
    // its normal sequence; the replies after it repeat it. Clearing the index makes the freeze
    // happen once.
    if (m_freezeIndex && *m_freezeIndex == index && answer.size() >= kHeaderSize) {
        m_frozenSequence = plat::loadLe16(answer.data() + kSequenceOffset);
        m_frozenPort = m_answerPort;
        m_freezeIndex.reset();
    }
    if (index == 10)
        m_lastJobCreateAnswer = answer;
    return answer;
}

std::vector<std::uint8_t> PrinterBoardModel::applyFaults(const Frame& f, Reply reply)
{
    // Taken before the size check, so even a reply too short to be changed uses up one counted
    // fault.
    const SimCommandFaults faults = takeReplyFaults(f.header.index);
    std::vector<std::uint8_t>& b = reply.bytes;
    if (b.size() < kHeaderSize)
        return b;
    // The result is the u16 right behind the first item's head. Replies marked without a result
    // are left alone, since other data stands there.
    if (faults.result && reply.hasResult && b.size() >= kHeaderSize + kItemHeadSize + 2)
        plat::storeLe16(b.data() + kHeaderSize + kItemHeadSize, *faults.result);
    if (faults.wrongTag)
        plat::storeLe16(b.data(), 0xFFAA);
    // One more than the request's sequence, wrapping from 65535 to 0. It replaces whatever
    // replySequence chose, a frozen sequence included.
    if (faults.wrongSequence)
        plat::storeLe16(b.data() + kSequenceOffset, std::uint16_t(f.header.sequence + 1));
    if (faults.replyIndex)
        plat::storeLe16(b.data() + kIndexOffset, *faults.replyIndex);
    // Cutting comes last because the changes above need the whole header. At least one byte stays,
    // as an empty vector would mean no answer at all.
    if (faults.truncateTo && *faults.truncateTo < b.size())
        b.resize(std::max<std::size_t>(*faults.truncateTo, 1));
    return b;
}

// Copies index, header id and device from the request; the sequence alone may differ, as
// replySequence decides.
PrinterBoardModel::Writer PrinterBoardModel::replyWriter(const Frame& f) const
{
    return Writer(f.header.index, replySequence(f), f.header.headerId, f.header.device);
}

std::uint16_t PrinterBoardModel::replySequence(const Frame& f) const
{
    // A frozen sequence goes before every echo mode. When it is tied to its link, commands from
    // other ports still get the mode's sequence.
    if (m_frozenSequence && (!m_frozenOnItsLink || m_answerPort == m_frozenPort))
        return *m_frozenSequence;
    std::uint16_t sequence = f.header.sequence;
    switch (m_sequenceEcho) {
    case SimSequenceEcho::Echo: break;
    case SimSequenceEcho::Zero: sequence = 0; break;
    case SimSequenceEcho::OneBehind:
        // If this frame is the newest one noted, the answer carries the sequence before it,
        // otherwise the newest noted. After commands 5 and 6, the reply to 6 carries 5.
        sequence = f.header.sequence == m_sequenceLast ? m_sequenceBefore : m_sequenceLast;
        break;
    case SimSequenceEcho::SwathsOneBehind:
        if (f.header.index == 12)
            sequence = f.header.sequence == m_sequenceLast ? m_sequenceBefore : m_sequenceLast;
        break;
    case SimSequenceEcho::SwathsOnly:
        if (f.header.index != 12)
            sequence = 0;
        break;
    case SimSequenceEcho::ControlZero:
        // Indexes 13 to 16 are the print control commands; the others echo their own sequence in
        // this mode.
        if (f.header.index >= 13 && f.header.index <= 16)
            sequence = 0;
        break;
    case SimSequenceEcho::ControlOneBehind:
        if (f.header.index >= 13 && f.header.index <= 16)
            sequence = f.header.sequence == m_sequenceLast ? m_sequenceBefore : m_sequenceLast;
        break;
    }
    return sequence;
}

// Keeps the last two sequences across all commands, not per index, for the modes that answer one
// behind.
void PrinterBoardModel::noteSequence(std::uint16_t sequence)
{
    m_sequenceBefore = m_sequenceLast;
    m_sequenceLast = sequence;
}

// hasResult tells applyFaults whether the first item starts with a result word it may overwrite.
PrinterBoardModel::Reply PrinterBoardModel::finishReply(Writer& w, bool hasResult) const
{
    return Reply{w.finish(), hasResult};
}

PrinterBoardModel::Reply PrinterBoardModel::resultOnly(const Frame& f, std::uint16_t key, std::uint16_t result) const
{
    Writer w = replyWriter(f);
    w.beginItem(key, kStatusAnswer);
    w.u16(result);
    return finishReply(w, true);
}

// Hands a parsed frame to its handler. No value means the board stays silent. Cases that break out
// of the switch, because key or length do not fit, end in the violation at the bottom.
std::optional<PrinterBoardModel::Reply> PrinterBoardModel::dispatch(const Frame& f)
{
    const std::uint16_t index = f.header.index;
    // The panels' data protocol; the parameter blocks of commands 1 and 2
    // only when the parameter tables do not take them.
    std::optional<Reply> panelReply;
    // A true return means the frame was taken, even if panelReply is still empty; the command then
    // goes unanswered and no other handler sees it.
    if (index != 1 && index != 2 && onPanelData(f, panelReply))
        return panelReply;
    // Stands before the check for items, so a parameter command without items still reaches its
    // handler.
    if (index == 100)
        return onParamRw(f);
    if (f.items.empty()) {
        violation("command without items: " + describe(f));
        return std::nullopt;
    }
    const Item& first = f.items[0];
    switch (index) {
    case 1:
        // The order of the tries matters: a frame goes to the first handler that takes it, so the
        // lamp block, the parameter tables and the panels come before the general record read.
        if (first.key == 2 && first.length == 6 && le16(first.payload, 0) == kUvBlockValue)
            return onUvLamp(f, false);
        if (auto r = onParamTables(f))
            return r;
        if (onPanelData(f, panelReply))
            return panelReply;
        if (first.key == 1 && first.length == 9)
            return onRecordRead(f, false);
        break;
    case 2:
        if (first.key == 2 && le16(first.payload, 0) == kUvBlockKey && le16(first.payload, 2) == kUvBlockValue)
            return onUvLamp(f, true);
        if (auto r = onParamTables(f))
            return r;
        if (onPanelData(f, panelReply))
            return panelReply;
        if (first.key == 1 && first.length == 5)
            return onRecordSave(f);
        break;
    case 3: return onMachineInfo(f);
    case 4: return onState(f);
    case 10: return onRecordRead(f, true);
    case 11: return onPrintStart(f);
    // Swaths come in through onSwathCommand or handleSwath, which also give the acknowledgement
    // that a plain command has no place for.
    case 12: violation("swath create sent as a command"); return std::nullopt;
    case 13:
    case 14:
    case 15:
    case 16: return onPrintControl(f);
    case 17:
        // The 52 bytes are kept as they came and can be read back with spitParameters; another key
        // or length leaves the old ones.
        if (first.key == 1 && first.length == 52) {
            m_spit = first.payload;
            return resultOnly(f, first.key);
        }
        break;
    case 18:
    case 19:
    case 20:
    case 22:
    case 31: return onMotion(f);
    case 21: return onPositions(f);
    case 23:
    case 24:
    case 25:
    case 26:
    case 27: return onMaintenance(f);
    case 28: return onDataBlock(f);
    case 40: return onHeadType(f);
    case 99:
        if (first.key == 1 && first.length == 8) {
            const std::uint32_t value = le32(first.payload, 0);
            Writer w = replyWriter(f);
            w.beginItem(first.key, kStatusAnswer);
            // Without a query function the value itself goes back. The function is called under
            // the mutex, so it must not call back into the model's locking methods.
            w.u32(m_valueQuery ? m_valueQuery(value) : value);
            return finishReply(w, false);
        }
        break;
    case 105: return onInkGroups(f);
    default: break;
    }
    violation("command the board does not know: " + describe(f));
    return std::nullopt;
}

// ---- settings and accessors -------------------------------------------------

bool PrinterBoardModel::loadParamTables(const std::string& path, std::string* error)
{
    // The tables are loaded into a local object before locking, so commands are not held up by the
    // file, and a failed load leaves the present tables in use.
    SimParamTables tables;
    const bool ok = tables.load(path, error);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (ok)
        m_tables = std::move(tables);
    return ok;
}

// Declares a guard that lasts to the end of the enclosing function, so a returned member is copied
// while still locked. Methods that use it must not call one another.
#define LOCKED std::lock_guard<std::mutex> lock(m_mutex)

void PrinterBoardModel::setMachineInfo(const SimMachineInfo& info) { LOCKED; m_info = info; }
SimMachineInfo PrinterBoardModel::machineInfo() const { LOCKED; return m_info; }
void PrinterBoardModel::setZAxis(bool present)
{
    LOCKED;
    // Changes the one Z axis bit and keeps the other expansion bits as they were.
    m_info.reservedExpansion = present ? std::uint8_t(m_info.reservedExpansion | kExpansionZAxis)
                                       : std::uint8_t(m_info.reservedExpansion & ~kExpansionZAxis);
}
void PrinterBoardModel::setInfoBlock(std::uint16_t key, const std::vector<std::uint8_t>& bytes) { LOCKED; m_infoBlocks[key] = bytes; }
void PrinterBoardModel::setJobRecords(const std::vector<SimJobRecord>& records) { LOCKED; m_jobRecords = records; }
std::vector<SimJobRecord> PrinterBoardModel::jobRecords() const { LOCKED; return m_jobRecords; }
void PrinterBoardModel::setJobFragmentBytes(std::size_t bytes) { LOCKED; m_fragmentBytes = bytes; }
void PrinterBoardModel::setJobContinuation(SimContinuation continuation) { LOCKED; m_continuation = continuation; }
void PrinterBoardModel::setFlatbedReady(std::uint8_t position, std::uint8_t readyBits)
{
    LOCKED;
    m_flatbedPosition = position;
    m_flatbedReady = readyBits;
}
void PrinterBoardModel::setStateValues(std::uint16_t word, const std::array<std::uint32_t, 4>& values)
{
    LOCKED;
    m_stateWord = word;
    m_stateValues = values;
}
void PrinterBoardModel::setStatusOverride(std::optional<std::uint16_t> status) { LOCKED; m_statusOverride = status; }
void PrinterBoardModel::setMotionRate(double rate)
{
    LOCKED;
    // Brings the axes up to now at the old rate first; otherwise time already spent moving would
    // count at the new one.
    updateAxes(Clock::now());
    m_rate = rate;
}
void PrinterBoardModel::setTravelLimit(std::uint32_t limit) { LOCKED; m_limit = limit; }
void PrinterBoardModel::setPositions(const SimPositions& positions)
{
    LOCKED;
    // Running moves are stopped so that they do not carry on from their old course and overwrite
    // the new positions.
    for (Axis& a : m_axes)
        a.moving = false;
    m_pos = positions;
}
void PrinterBoardModel::setMaintenanceDurationMs(std::uint32_t ms) { LOCKED; m_maintenanceMs = ms; }
void PrinterBoardModel::setHeadType(const std::vector<std::uint8_t>& bytes) { LOCKED; m_headType = bytes; }
void PrinterBoardModel::setDataBlock(std::uint16_t word, const std::vector<std::uint8_t>& block)
{
    LOCKED;
    m_dataWord = word;
    m_dataBlock = block;
}
void PrinterBoardModel::setRequestWatcher(std::function<void(std::uint16_t)> watcher)
{
    LOCKED;
    m_requestWatcher = std::move(watcher);
}
void PrinterBoardModel::setValueQuery(std::function<std::uint32_t(std::uint32_t)> answer) { LOCKED; m_valueQuery = std::move(answer); }
void PrinterBoardModel::setParamRw(std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t>&)> answer)
{
    LOCKED;
    m_paramRw = std::move(answer);
}
// Replaces the whole entry, counts still running included. kEveryIndex as the index reaches the
// commands that have no entry of their own.
void PrinterBoardModel::setFaults(std::uint16_t index, const SimCommandFaults& faults) { LOCKED; m_faults[index] = faults; }
void PrinterBoardModel::clearFaults() { LOCKED; m_faults.clear(); }
void PrinterBoardModel::queueSwathAcks(const std::vector<ethwire::SwathAckStatus>& statuses)
{
    LOCKED;
    // Adds behind the statuses still waiting and does not replace them.
    m_swathAckQueue.insert(m_swathAckQueue.end(), statuses.begin(), statuses.end());
}
void PrinterBoardModel::setSwathAck(std::optional<ethwire::SwathAckStatus> status) { LOCKED; m_swathAck = status; }
void PrinterBoardModel::setSwathReplyStatus(std::uint8_t status) { LOCKED; m_swathReplyStatus = status; }
void PrinterBoardModel::setSwathAckWord(SimSwathAckWord word) { LOCKED; m_swathAckWord = word; }
void PrinterBoardModel::setJobCreateWord(SimJobCreateWord word)
{
    LOCKED;
    m_jobCreateWord = word;
    // The count kept for the job-create word starts again, so a new word does not depend on jobs
    // made before it was set.
    m_wordJobs = 0;
}
void PrinterBoardModel::delaySwathAcks(std::uint32_t ms, unsigned count)
{
    LOCKED;
    m_swathAckDelayMs = ms;
    m_swathAckDelayCount = count;
}
// Takes no lock itself, because delaySwathAcks does. kAckWhenAskedAgain stands in the place of a
// time in milliseconds.
void PrinterBoardModel::holdSwathAcks(unsigned count) { delaySwathAcks(kAckWhenAskedAgain, count); }

void PrinterBoardModel::dropSwathCopy(std::uint32_t counter)
{
    LOCKED;
    m_dropCounter = counter;
}

void PrinterBoardModel::loseSwathAnswer(std::uint32_t counter)
{
    LOCKED;
    m_loseAnswerCounter = counter;
}

void PrinterBoardModel::answerSwathTwice(std::uint32_t counter, std::uint32_t afterMs)
{
    LOCKED;
    m_twiceCounter = counter;
    m_twiceAfterMs = afterMs;
}

void PrinterBoardModel::setSessionChecked(bool checked)
{
    LOCKED;
    m_sessionChecked = checked;
}

void PrinterBoardModel::setAnswerRepeats(bool answer)
{
    LOCKED;
    m_answerRepeats = answer;
}

void PrinterBoardModel::setSequenceEcho(SimSequenceEcho echo)
{
    LOCKED;
    m_sequenceEcho = echo;
}

// Without a counter this ends the freeze. In both cases the other trigger and a sequence already
// frozen are dropped, so replies go by the echo mode again until a new freeze.
void PrinterBoardModel::freezeSequenceAt(std::optional<std::uint32_t> counter)
{
    LOCKED;
    m_freezeCounter = counter;
    m_freezeIndex.reset();
    m_frozenSequence.reset();
}

// At most one of the two triggers is armed, so the one by swath counter is cleared here.
void PrinterBoardModel::freezeSequenceAtCommand(std::uint16_t index)
{
    LOCKED;
    m_freezeCounter.reset();
    m_freezeIndex = index;
    m_frozenSequence.reset();
}

void PrinterBoardModel::setFrozenOnItsLinkOnly(bool onItsLink)
{
    LOCKED;
    m_frozenOnItsLink = onItsLink;
}

// The next `requests` job creates get no direct answer; repeatAfter offers the last answer given
// instead, every everyMs.
void PrinterBoardModel::repeatJobCreateAnswer(std::uint32_t everyMs, unsigned requests)
{
    LOCKED;
    m_repeatEveryMs = everyMs;
    m_unansweredJobCreates = requests;
}
SimParamValues PrinterBoardModel::parameters() const { LOCKED; return m_params; }
std::optional<std::vector<std::uint8_t>> PrinterBoardModel::parameter(const std::string& uid) const
{
    LOCKED;
    const auto it = m_params.find(uid);
    // Tells a parameter that was not set (no value) from one set to no bytes (an empty vector).
    return it == m_params.end() ? std::nullopt : std::optional<std::vector<std::uint8_t>>(it->second);
}
void PrinterBoardModel::setParameter(const std::string& uid, const std::vector<std::uint8_t>& bytes) { LOCKED; m_params[uid] = bytes; }
SimUvLamp PrinterBoardModel::uvLamp() const { LOCKED; return m_uv; }
void PrinterBoardModel::setUvLamp(const std::array<std::uint16_t, 5>& values) { LOCKED; m_uv.values = values; }
std::vector<std::uint8_t> PrinterBoardModel::headType() const { LOCKED; return m_headType; }
std::vector<std::pair<unsigned, std::array<std::uint8_t, 4>>> PrinterBoardModel::inkGroups() const { LOCKED; return m_inkGroups; }
std::vector<std::uint8_t> PrinterBoardModel::spitParameters() const { LOCKED; return m_spit; }
std::uint16_t PrinterBoardModel::dataWord() const { LOCKED; return m_dataWord; }
SimJobState PrinterBoardModel::jobState() const { LOCKED; return jobAt(Clock::now()); }
void PrinterBoardModel::setSwathPrintMs(std::uint32_t ms) { LOCKED; m_swathPrintMs = ms; }
std::uint32_t PrinterBoardModel::session() const { LOCKED; return m_session; }
std::vector<std::uint8_t> PrinterBoardModel::printStart() const { LOCKED; return m_printStart; }
// With data, the swaths are copied whole, and the bytes of those whose data is still held are
// added to m_copiedSwathBytes, so tests can see how much was copied. Without data, the rest is
// copied and that count does not change.
std::vector<SimSwath> PrinterBoardModel::swaths(bool withData) const
{
    LOCKED;
    if (withData) {
        for (std::size_t i : m_dataHeld)
            m_copiedSwathBytes += m_swaths[i].data.size();
        return m_swaths;
    }
    std::vector<SimSwath> out;
    out.reserve(m_swaths.size());
    for (const SimSwath& s : m_swaths) {
        // The fields are copied one by one to leave out the data bytes. A field added to SimSwath
        // must be added here as well, or these summaries show its default.
        SimSwath x;
        x.sequence = s.sequence;
        x.linkSequence = s.linkSequence;
        x.frame = s.frame;
        x.values = s.values;
        x.extraValue = s.extraValue;
        x.key3 = s.key3;
        x.ack = s.ack;
        x.dataLength = s.dataLength;
        x.dataDigest = s.dataDigest;
        x.dataReleased = s.dataReleased;
        x.dataComplete = s.dataComplete;
        x.repeats = s.repeats;
        x.dataCount = s.dataCount;
        out.push_back(std::move(x));
    }
    return out;
}
std::uint64_t PrinterBoardModel::copiedSwathBytes() const { LOCKED; return m_copiedSwathBytes; }
void PrinterBoardModel::setKeptSwathData(std::size_t swaths, std::uint64_t bytes)
{
    LOCKED;
    m_keptSwaths = swaths;
    m_keptSwathBytes = bytes;
    // Applies the new limits at once to data already held, not just from the next swath on.
    releaseSwathData();
}
SimPositions PrinterBoardModel::positions() const
{
    LOCKED;
    // Positions are brought up to date when somebody asks, so even this const reader has to change
    // the axes. The mutex held above keeps that apart from commands running at the same time.
    const_cast<PrinterBoardModel*>(this)->updateAxes(Clock::now());
    return m_pos;
}
bool PrinterBoardModel::moving() const
{
    LOCKED;
    const_cast<PrinterBoardModel*>(this)->updateAxes(Clock::now());
    return std::any_of(m_axes.begin(), m_axes.end(), [](const Axis& a) { return a.moving; });
}
SimMaintenanceState PrinterBoardModel::maintenance(std::uint16_t index) const
{
    LOCKED;
    const_cast<PrinterBoardModel*>(this)->updateMaintenance(Clock::now());
    const auto it = m_maintenance.find(index);
    // An index that has no entry reads as Idle, the same as one whose work is in that state.
    return it == m_maintenance.end() ? SimMaintenanceState::Idle : it->second.first;
}
unsigned PrinterBoardModel::swathsAfterCancel() const { LOCKED; return m_swathsAfterCancel; }

// Counts frames, repeats included, where commandCount leaves out direct repeats. find is used so
// that asking for an unseen index adds no entry.
unsigned PrinterBoardModel::count(std::uint16_t index) const
{
    LOCKED;
    const auto it = m_counts.find(index);
    return it == m_counts.end() ? 0 : it->second;
}
unsigned PrinterBoardModel::commandCount(std::uint16_t index) const
{
    LOCKED;
    const auto it = m_commandCounts.find(index);
    return it == m_commandCounts.end() ? 0 : it->second;
}
std::map<std::uint16_t, unsigned> PrinterBoardModel::counts() const { LOCKED; return m_counts; }
std::vector<std::string> PrinterBoardModel::violations() const { LOCKED; return m_violations; }
// Returns a copy of the command frames that parsed, in order of arrival. Refused ones are not
// among them but leave a line in violations.
std::vector<std::vector<std::uint8_t>> PrinterBoardModel::requests() const { LOCKED; return m_requests; }

#undef LOCKED

} // namespace testkit
