// The printer board model: job records, print start and control, swaths.

#include "boardsim/PrinterBoardModel.h"
#include "boardsim/PrinterBoardWire.h"

#include <algorithm>
#include <iterator>

namespace testkit {

using namespace simframes;
using namespace boardwire;

namespace {

// The words a board of SimContinuation::Same hands on for every part.
constexpr std::uint32_t kSameContinuation = 0x00010001;

// The board's clock, for the words a board fills with it.
std::uint32_t tickMs()
{
    // The count is cut to 32 bits, so it wraps after about 49.7 days. It runs from the steady
    // clock's own start and only differences between two words mean anything.
    return std::uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count());
}

} // namespace

// ---- job records ------------------------------------------------------------

std::vector<std::vector<std::uint8_t>> PrinterBoardModel::recordParts(const std::vector<std::uint16_t>& keys) const
{
    std::vector<SimJobRecord> records;
    // No keys means every record in stored order. Otherwise the records come in the order asked
    // for, and a key the board does not have yields an empty record, so the reply still shows a
    // fragment for it with total length 0.
    if (keys.empty()) {
        records = m_jobRecords;
    } else {
        for (std::uint16_t key : keys) {
            auto it = std::find_if(m_jobRecords.begin(), m_jobRecords.end(),
                                   [&](const SimJobRecord& r) { return r.key == key; });
            records.push_back(it != m_jobRecords.end() ? *it : SimJobRecord{key, {}});
        }
    }
    // Each part must have room for a fragment head and at least one data byte. With less, the loop
    // below would open new parts without getting any further.
    const std::size_t room0 = std::max<std::size_t>(m_fragmentBytes, kFragmentHead + 1);
    std::vector<std::vector<std::uint8_t>> parts;
    std::vector<std::uint8_t> part;
    std::size_t room = room0;
    std::size_t offset = 0;
    // Appends n bytes of the record, from the current offset, behind a head of key, offset, n and
    // total length. It reads offset from outside, so the caller moves offset on only after the
    // call.
    const auto fragment = [&](const SimJobRecord& r, std::size_t n) {
        std::uint8_t head[kFragmentHead];
        plat::storeLe16(head, r.key);
        plat::storeLe16(head + 2, std::uint16_t(offset));
        plat::storeLe16(head + 4, std::uint16_t(n));
        plat::storeLe16(head + 6, std::uint16_t(r.data.size()));
        part.insert(part.end(), head, head + kFragmentHead);
        part.insert(part.end(), r.data.begin() + long(offset), r.data.begin() + long(offset + n));
        room -= kFragmentHead + n;
    };
    // i moves on only when a record is finished; offset carries an unfinished one into the next
    // part. With 20 bytes a part and an 8-byte head, a record of 30 bytes is split into 12, 12 and
    // 6 at offsets 0, 12 and 24. The 6 bytes left in the third part hold no further head, so the
    // next record opens a fourth.
    for (std::size_t i = 0; i < records.size();) {
        const SimJobRecord& r = records[i];
        if (room <= kFragmentHead) {
            parts.push_back(std::move(part));
            part.clear();
            room = room0;
        }
        const std::size_t remaining = r.data.size() - offset;
        if (remaining <= room - kFragmentHead) {
            fragment(r, remaining);
            offset = 0;
            ++i;
        } else {
            const std::size_t n = room - kFragmentHead;
            fragment(r, n);
            offset += n;
        }
    }
    // With no records there is still one empty part, since onRecordRead takes parts.size() - 1 as
    // its last index.
    if (!part.empty() || parts.empty())
        parts.push_back(std::move(part));
    return parts;
}

std::optional<PrinterBoardModel::Reply> PrinterBoardModel::onRecordRead(const Frame& f, bool jobCreate)
{
    const Item& item = f.items[0];
    // After the 4-byte item head a job create has two 32-bit words, one byte and a 32-bit
    // continuation, 17 in all. A record read has one byte and a 16-bit continuation, 9 in all.
    const std::size_t expectedLength = jobCreate ? 17 : 9;
    if (item.key != 1 || item.length != expectedLength || f.items.size() > 2
        || (f.items.size() == 2 && (f.items[1].key != 2 || f.items[1].payload.size() % 2 != 0))) {
        violation(std::string(jobCreate ? "job create: " : "record read: ") + describe(f));
        return std::nullopt;
    }
    std::vector<std::uint16_t> keys;
    // The optional second item is a plain list of 16-bit keys. Without it, keys stays empty and
    // recordParts takes all records.
    if (f.items.size() == 2)
        for (std::size_t i = 0; i < f.items[1].payload.size(); i += 2)
            keys.push_back(le16(f.items[1].payload, i));
    // Where the previous reply left off; 0 starts the transfer.
    const std::uint32_t continuation =
        jobCreate ? le32(item.payload, at(13)) : le16(item.payload, at(5));
    const std::uint32_t first = jobCreate ? le32(item.payload, 0) : 0;
    const std::uint32_t second = jobCreate ? le32(item.payload, 4) : 0;
    if (jobCreate && continuation == 0) {
        // The first part asked for again is still the same job.
        if (m_wordJobs == 0 || first != m_session) {
            if (++m_wordJobs == 1)
                m_latchedSession = first;
        }
        // A transfer that starts anew resets the acknowledgement words and forgets the last swath
        // taken, so the first swath of the new job is not mistaken for a repeat. Later parts of
        // the transfer must not get here, hence the test for continuation 0.
        m_ackCurrent = 0;
        m_ackPrevious = 0;
        m_ackCount = 0;
        m_session = first;
        m_job = SimJobState::Created;
        m_ending = false;
        m_lastTaken.reset();
    }
    // The parts are built afresh for each request, so a part number means the same thing only
    // while the keys, the records and the fragment size stay the same.
    const std::vector<std::vector<std::uint8_t>> parts = recordParts(keys);
    std::size_t asked = continuation;
    if (m_continuation == SimContinuation::Same) {
        // The request's words say only "go on": the board answers from its
        // own place, which every request moves on.
        asked = continuation == 0 ? 0 : m_nextPart;
    }
    // A number past the end gets the last part again. Otherwise the continuation is the index of
    // the next part: with three parts, 0 gives part 0 and next 1, 1 gives part 1 and next 2, and 2
    // gives part 2, marked complete, with next 0.
    const std::size_t part = std::min<std::size_t>(asked, parts.size() - 1);
    const bool complete = part + 1 >= parts.size();
    m_nextPart = part + 1;
    std::uint32_t next = complete ? 0 : std::uint32_t(part + 1);
    if (m_continuation == SimContinuation::Same && !complete)
        next = kSameContinuation;

    Writer w = replyWriter(f);
    w.beginItem(1, kStatusAnswer);
    w.u16(0);
    // The two replies differ in order as well as in width: a job create has the complete mark and
    // the 32-bit continuation, low half first, before its two words, while a record read has them
    // behind and sends only 16 bits.
    if (jobCreate) {
        w.u16(0);
        w.u8(complete ? 1 : 0);
        w.u16(std::uint16_t(next));
        w.u16(std::uint16_t(next >> 16));
        switch (m_jobCreateWord) {
        case SimJobCreateWord::Session: w.u32(first); break;
        case SimJobCreateWord::Zero: w.u32(0); break;
        case SimJobCreateWord::Tick: w.u32(tickMs()); break;
        case SimJobCreateWord::Latched: w.u32(m_latchedSession); break;
        // The session goes out for the first job counted in m_wordJobs only; later jobs get 0.
        // Asking for the first part again does not raise that count.
        case SimJobCreateWord::Once: w.u32(m_wordJobs <= 1 ? first : 0); break;
        }
        w.u32(second);
    } else {
        w.u32(first);
        w.u32(second);
        w.u8(complete ? 1 : 0);
        w.u16(std::uint16_t(next));
    }
    // An empty part gets no second item, so a board without records answers with the first item
    // alone.
    if (!parts[part].empty()) {
        w.beginItem(2, kStatusAnswer);
        w.bytes(parts[part]);
    }
    return finishReply(w, true);
}

std::optional<PrinterBoardModel::Reply> PrinterBoardModel::onRecordSave(const Frame& f)
{
    // A save with only its first item carries no fragments: it is acknowledged and changes
    // nothing.
    if (f.items.size() == 2) {
        if (f.items[1].key != 2) {
            violation("record save: " + describe(f));
            return std::nullopt;
        }
        const std::vector<std::uint8_t>& p = f.items[1].payload;
        std::size_t i = 0;
        while (i + kFragmentHead <= p.size()) {
            const std::uint16_t key = le16(p, i);
            const std::uint16_t offset = le16(p, i + 2);
            const std::uint16_t n = le16(p, i + 4);
            const std::uint16_t total = le16(p, i + 6);
            if (i + kFragmentHead + n > p.size() || offset + n > total) {
                violation("record save: fragment of key " + std::to_string(key) + " runs past its end");
                return std::nullopt;
            }
            // Offset 0 starts a record and drops one that was left unfinished. m_saving outlives
            // the call, so a record may be continued in a later frame, but fragments of two
            // records cannot be mixed.
            if (offset == 0) {
                m_saving = SimJobRecord{key, std::vector<std::uint8_t>(total, 0)};
                m_savingTotal = total;
            } else if (!m_saving || m_saving->key != key) {
                violation("record save: continuation of key " + std::to_string(key) + " without its start");
                m_saving.reset();
                return std::nullopt;
            }
            std::copy(p.begin() + long(i + kFragmentHead), p.begin() + long(i + kFragmentHead + n),
                      m_saving->data.begin() + offset);
            // The fragment that reaches the total completes the record: of 30 bytes, 20 at offset
            // 0 and then 10 at offset 20 give 30. It replaces the record of the same key in its
            // place or goes to the end. A record of length 0 is complete at once.
            if (offset + n == m_savingTotal) {
                auto it = std::find_if(m_jobRecords.begin(), m_jobRecords.end(),
                                       [&](const SimJobRecord& r) { return r.key == key; });
                if (it != m_jobRecords.end())
                    *it = *m_saving;
                else
                    m_jobRecords.push_back(*m_saving);
                m_saving.reset();
            }
            i += kFragmentHead + n;
        }
        // Fewer bytes than a fragment head are left over. The records completed before this point
        // stay stored although the frame is refused.
        if (i != p.size()) {
            violation("record save: " + std::to_string(p.size() - i) + " bytes after the last fragment");
            return std::nullopt;
        }
    }
    return resultOnly(f, 1);
}

// ---- printing ---------------------------------------------------------------

std::optional<PrinterBoardModel::Reply> PrinterBoardModel::onPrintStart(const Frame& f)
{
    const Item& item = f.items[0];
    if (item.key == 4 && item.length == 4) {
        // Only a created job is started by key 4; in any other state the command is acknowledged
        // without effect.
        if (m_job == SimJobState::Created)
            m_job = SimJobState::Printing;
        return resultOnly(f, 4);
    }
    // The item count says 3 also when the fourth item is there.
    const bool fourth = f.bytes.size() == 314;
    // 285 bytes are the 20-byte header and the items of 247, 8 and 10; the fourth item adds 29 and
    // makes 314.
    if (item.key != 1 || item.length != 247 || f.items.size() != 3 || f.items[1].key != 2 || f.items[1].length != 8
        || f.items[2].key != 3 || f.items[2].length != 10 || (f.bytes.size() != 285 && !fourth)) {
        violation("print start: " + describe(f) + ", " + std::to_string(f.bytes.size()) + " bytes");
        return std::nullopt;
    }
    // The whole frame is kept, not the parsed items, so the fourth item is in it too.
    m_printStart = f.bytes;
    m_job = SimJobState::Printing;
    m_ending = false;
    m_lastTaken.reset();
    Writer w = replyWriter(f);
    w.beginItem(1, kStatusAnswer);
    w.u16(0);
    w.beginItem(2, kStatusAnswer);
    w.u16(0);
    w.zeros(3 + 17 + 17);
    return finishReply(w, true);
}

SimJobState PrinterBoardModel::jobAt(Clock::time_point now) const
{
    // Only a job that is being printed runs out. One paused while ending stays paused, however
    // late it is, until it is resumed.
    const bool running = m_job == SimJobState::Printing || m_job == SimJobState::Resumed;
    if (m_ending && running && now >= m_printedUntil)
        return SimJobState::Idle;
    return m_job;
}

void PrinterBoardModel::updateJob(Clock::time_point now)
{
    // jobAt only works out the state for a given time; this stores it. Once idle, the ending mark
    // is cleared so that it does not cut short the next job.
    m_job = jobAt(now);
    if (m_job == SimJobState::Idle)
        m_ending = false;
}

std::optional<PrinterBoardModel::Reply> PrinterBoardModel::onPrintControl(const Frame& f)
{
    const Item& item = f.items[0];
    if (item.key != 1 || item.length != 13) {
        violation("print control: " + describe(f));
        return std::nullopt;
    }
    const Clock::time_point now = Clock::now();
    // A board that checks the session keeps its job open to an end or a
    // cancel of another job.
    if (m_sessionChecked && le32(item.payload, 0) != m_session)
        return resultOnly(f, 1, kResultOtherJob);
    switch (f.header.index) {
    case 13:
        // A paused print does not end: the board answers "not now" (a result
        // the host takes as a reason to try again later) until it resumes.
        if (m_job == SimJobState::Paused)
            return resultOnly(f, 1, kResultNotNow);
        // The swaths taken are printed to the last before the board is idle.
        if (m_job != SimJobState::Idle && m_job != SimJobState::Cancelled && now < m_printedUntil) {
            // jobAt ends only printing or resumed jobs, so a job still in Created must become
            // Printing here or it would stay open for good.
            if (m_job == SimJobState::Created)
                m_job = SimJobState::Printing;
            m_ending = true;
        } else {
            // Nothing is left to print, or the job is already over, so the end takes effect at
            // once. This also turns a cancelled job idle.
            m_job = SimJobState::Idle;
            m_ending = false;
        }
        break;
    case 14:
        if (m_job == SimJobState::Printing || m_job == SimJobState::Resumed || m_job == SimJobState::Created) {
            // The time of the pause is kept because resuming needs it to work out how long the
            // printing stood still. A second pause is ignored and does not move it.
            m_job = SimJobState::Paused;
            m_pausedAt = now;
        }
        break;
    case 15:
        // The end of printing moves back by the length of the pause: due at 10 s, paused at 4 s
        // and resumed at 9 s, it becomes 15 s. If all was printed before the pause, nothing is
        // shifted.
        if (m_job == SimJobState::Paused) {
            m_job = SimJobState::Resumed;
            // The printing held while paused goes on where it stopped.
            if (m_printedUntil > m_pausedAt)
                m_printedUntil += now - m_pausedAt;
        }
        break;
    case 16:
        // A cancel works in every state. Pulling m_printedUntil back to now drops the printing
        // still due, which would otherwise hold up the end of a later job.
        m_job = SimJobState::Cancelled;
        m_ending = false;
        m_printedUntil = now;
        break;
    default: break;
    }
    return resultOnly(f, 1);
}

std::optional<ethwire::SwathAckStatus> PrinterBoardModel::takeSwath(const std::vector<std::uint8_t>& bytes,
                                                                    std::uint8_t linkSequence)
{
    Frame f;
    const FrameError err = parseFrame(bytes.data(), bytes.size(), f);
    bool ok = err == FrameError::None && f.header.index == 12 && (f.items.size() == 2 || f.items.size() == 3);
    if (ok) {
        const bool extra = f.items.size() == 3;
        // A swath command is item 1, an optional item 10 and item 3 last, each with a fixed
        // length. The optional one sits in the middle, so item 3 is reached through back().
        ok = f.items[0].key == 1 && f.items[0].length == 89 && (!extra || (f.items[1].key == 10 && f.items[1].length == 8))
            && f.items.back().key == 3 && f.items.back().length == 31;
    }
    // Counting and the watcher come before the check, so refused commands and swaths sent again
    // are counted as well.
    ++m_counts[12];
    if (m_requestWatcher)
        m_requestWatcher(12);
    if (m_job == SimJobState::Cancelled)
        ++m_swathsAfterCancel;
    if (!ok) {
        violation("swath command refused: " + (err != FrameError::None ? std::string(toString(err)) : describe(f)));
        m_requests.push_back(bytes);
        return ethwire::SwathAckStatus::Rejected;
    }
    m_requests.push_back(f.bytes);
    noteSequence(f.header.sequence);
    SimSwath s;
    s.sequence = f.header.sequence;
    s.linkSequence = linkSequence;
    s.frame = f.bytes;
    const std::vector<std::uint8_t>& p = f.items[0].payload;
    struct Field {
        std::size_t itemOffset;
        unsigned width;
    };
    // Offset in the item and width of each field, the 4-byte item head included. The fields follow
    // each other without gaps: each starts where the one before ends, and the last one, 85 + 4,
    // ends at the item length of 89.
    static const Field fields[22] = {{4, 4},  {8, 4},  {12, 8}, {20, 8}, {28, 8}, {36, 2}, {38, 4}, {42, 4},
                                     {46, 4}, {50, 4}, {54, 1}, {55, 1}, {56, 1}, {57, 4}, {61, 4}, {65, 4},
                                     {69, 2}, {71, 4}, {75, 2}, {77, 4}, {81, 4}, {85, 4}};
    for (std::size_t i = 0; i < 22; ++i)
        s.values[i] = plat::loadLe(p.data() + at(fields[i].itemOffset), fields[i].width);
    if (f.items.size() == 3)
        s.extraValue = le32(f.items[1].payload, 0);
    s.key3 = f.items.back().payload;

    // The drop happens once and leaves no entry in m_swaths, so the same swath sent again counts
    // as new. Its frame is remembered so that swathReply can discard the data that belongs to it.
    // On a paused board the drop waits, as the swath is not taken then.
    if (m_dropCounter && *m_dropCounter == s.counter() && m_job != SimJobState::Paused) {
        // Acknowledged by the link, lost inside the board.
        m_dropCounter.reset();
        m_droppedFrame = f.bytes;
        return ethwire::SwathAckStatus::Accepted;
    }
    // A pause comes first, then the next queued status, then the fixed one. The queue is not used
    // up while paused, so its entries apply to the swaths after the resume.
    std::optional<ethwire::SwathAckStatus> status = m_swathAck;
    if (m_job == SimJobState::Paused) {
        // A paused board takes no swath: it acknowledges the command busy,
        // and the host sends the swath again until the print resumes.
        status = ethwire::SwathAckStatus::Busy;
    } else if (!m_swathAckQueue.empty()) {
        status = m_swathAckQueue.front();
        m_swathAckQueue.pop_front();
    }
    // The host sends a swath again, the same frame with its first sequence
    // number, when no acknowledgement reached it in time or the reply asked
    // for another attempt. That is still the swath taken, not the next one.
    if (m_lastTaken && m_job != SimJobState::Paused) {
        // Counter and frame sequence must both match; the same counter under a new sequence is a
        // new swath. A repeat adds no entry, but it is answered with the status chosen for this
        // attempt, so it does use up a queued one.
        SimSwath& taken = m_swaths[*m_lastTaken];
        if (taken.counter() == s.counter() && taken.sequence == s.sequence) {
            if (taken.frame != s.frame)
                violation("swath command " + std::to_string(s.counter()) + " sent again differs from the first sending");
            ++taken.repeats;
            return status;
        }
    }
    s.ack = status.value_or(ethwire::SwathAckStatus::Accepted);
    // Without a status the swath leaves no entry, so its next sending is handled as the first.
    // Busy and rejected ones are entered but do not become the last one taken.
    if (status) {
        m_swaths.push_back(std::move(s));
        if (*status == ethwire::SwathAckStatus::Accepted) {
            // An index is kept, not a pointer, because m_swaths may move its elements when it
            // grows.
            m_lastTaken = m_swaths.size() - 1;
            m_ackPrevious = m_ackCurrent;
            m_ackCurrent = m_swaths.back().counter();
        }
    }
    return status;
}

void PrinterBoardModel::releaseSwathData()
{
    // The newest swath keeps its data whatever the limits say.
    while (m_dataHeld.size() > 1
           && (m_dataHeld.size() > m_keptSwaths || m_heldBytes > m_keptSwathBytes)) {
        // The oldest data goes first. m_dataHeld holds indexes into m_swaths in order of arrival,
        // and m_heldBytes must be lowered before the data is gone.
        SimSwath& s = m_swaths[m_dataHeld.front()];
        m_heldBytes -= s.data.size();
        // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
        std::vector<std::uint8_t>().swap(s.data);
        s.dataReleased = true;
        m_dataHeld.pop_front();
    }
}

std::vector<std::uint8_t> PrinterBoardModel::swathReply(const std::vector<std::uint8_t>& frame,
                                                        std::vector<std::uint8_t> data, std::uint64_t digest)
{
    Frame f;
    if (parseFrame(frame.data(), frame.size(), f) != FrameError::None)
        return {};
    // The drop is settled by the first data that carries this frame. A later sending of the same
    // frame is then handled normally.
    if (m_droppedFrame && *m_droppedFrame == f.bytes) {
        // The data of the copy lost inside the board goes with it.
        m_droppedFrame.reset();
        return {};
    }
    if (m_job == SimJobState::Cancelled && !data.empty())
        ++m_swathsAfterCancel;
    // The newest accepted swath of this frame; a swath sent again brings
    // its data again.
    bool repeat = false;
    std::uint32_t counter = f.items.empty() ? 0 : le32(f.items[0].payload, at(8));
    for (auto it = m_swaths.rbegin(); it != m_swaths.rend(); ++it) {
        if (it->frame == f.bytes && it->ack == ethwire::SwathAckStatus::Accepted) {
            // Turns the reverse iterator into a forward index: with five swaths the newest is 5 -
            // 0 - 1 = 4.
            const std::size_t index = std::size_t(m_swaths.rend() - it) - 1;
            // A swath sent again is mostly the newest one: look from the back.
            const auto held = std::find(m_dataHeld.rbegin(), m_dataHeld.rend(), index);
            // Data held from an earlier sending is taken off the books before it is replaced, or
            // its bytes would count twice. The base() of the next reverse iterator points at the
            // very element found, which erase needs.
            if (held != m_dataHeld.rend()) {
                m_heldBytes -= it->data.size();
                m_dataHeld.erase(std::next(held).base());
            }
            // The length must be read before data is moved away. Length and digest remain when
            // releaseSwathData later drops the bytes.
            it->dataLength = data.size();
            it->dataDigest = digest;
            it->data = std::move(data);
            it->dataReleased = false;
            it->dataComplete = true;
            ++it->dataCount;
            repeat = it->dataCount > 1;
            m_heldBytes += it->data.size();
            m_dataHeld.push_back(index);
            releaseSwathData();
            // Swaths print one after another: at 100 ms each, two arriving together are done after
            // 200 ms. After a gap the time counts from now, so idle time is not credited to later
            // swaths.
            if (m_swathPrintMs > 0 && it->dataCount == 1) // a swath sent again prints once
                m_printedUntil = std::max(m_printedUntil, Clock::now()) + std::chrono::milliseconds(m_swathPrintMs);
            break;
        }
    }
    // Swath data is what turns a created or resumed job into a printing one. Paused and cancelled
    // jobs keep their state even when data still comes in.
    if (m_job == SimJobState::Created || m_job == SimJobState::Resumed)
        m_job = SimJobState::Printing;
    if (repeat && !m_answerRepeats)
        return {};
    // An acknowledgement lost on its way was still made.
    ++m_ackCount;
    if (takeSilence(12))
        return {};
    // The freeze applies once and does not stop this reply: it only notes the sequence and the
    // port it goes out with. It comes before the loss below, so both can be set for the same
    // swath.
    if (m_freezeCounter && *m_freezeCounter == counter) {
        m_frozenSequence = replySequence(f);
        m_frozenPort = m_answerPort;
        m_freezeCounter.reset();
    }
    // The answer is lost once. The data has been taken and the acknowledgement counted by now, so
    // only the host misses it.
    if (m_loseAnswerCounter && *m_loseAnswerCounter == counter) {
        m_loseAnswerCounter.reset();
        return {};
    }
    Writer w = replyWriter(f);
    w.beginItem(1, kStatusAnswer);
    w.u16(0);
    w.u8(m_swathReplyStatus);
    std::uint32_t word = 0;
    // Previous is the counter of the swath accepted before the latest one, and 0 for the first of
    // a job, because job create resets it. Count already includes this answer, so the first one
    // sends 1, and answers that were lost are counted too.
    switch (m_swathAckWord) {
    case SimSwathAckWord::Counter: word = counter; break;
    case SimSwathAckWord::Zero: break;
    case SimSwathAckWord::Tick: word = tickMs(); break;
    case SimSwathAckWord::Previous: word = m_ackPrevious; break;
    case SimSwathAckWord::Count: word = m_ackCount; break;
    case SimSwathAckWord::One: word = 1; break;
    }
    w.u32(word);
    return applyFaults(f, finishReply(w, true));
}

} // namespace testkit
