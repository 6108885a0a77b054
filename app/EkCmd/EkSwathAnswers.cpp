#include "EkSwathAnswers.h"

#include "EkReplyNumber.h"

#include <algorithm>

namespace ekcmd {

namespace {
// Swaths whose number of the request before is kept: only the swath that
// waits asks for it.
constexpr std::size_t kKeptNumbers = 64;
// Swaths in a row whose wait met an answer under the number of the request
// before them: a board that puts that number back now, not a duplicate.
// Two such meetings are that board; but where one of them met a number its
// swath's copies still owed (the swath before went out again), they are also
// two answers that came past their reads with the third swath's copy lost:
// then a third swath in a row tells the board apart.
constexpr std::size_t kBehindProof = 2;
constexpr std::size_t kBehindProofOwed = 3;

// A row of `row` swaths that met the number before them shows the board,
// `owed` where a meeting was under a number still owed.
bool BehindShown(std::size_t row, bool owed)
{
    return row >= (owed ? kBehindProofOwed : kBehindProof);
}
} // namespace

void SwathAnswers::dropExpired(Time now)
{
    m_open.erase(std::remove_if(m_open.begin(), m_open.end(), [&](const Copy& c) { return c.until <= now; }),
                 m_open.end());
    m_debts.erase(std::remove_if(m_debts.begin(), m_debts.end(), [&](const Debt& d) { return d.until <= now; }),
                  m_debts.end());
}

void SwathAnswers::payEarliestDebt()
{
    const auto debt = std::min_element(m_debts.begin(), m_debts.end(),
                                       [](const Debt& x, const Debt& y) { return x.until < y.until; });
    if (debt != m_debts.end())
        m_debts.erase(debt);
}

bool SwathAnswers::echoProven() const
{
    // One swath answer that shows it; or two answers that show it, the job
    // create's or print start's among them, with the answer of a swath sent
    // once under its own number.
    return !m_echoBroken && (m_swathSigns >= 1 || (m_commandSigns + m_swathSigns >= 2 && m_swathOwnNumber >= 1));
}

bool SwathAnswers::echoProvenInJob() const
{
    // The same proof, counted from the job's start, in a job none of whose
    // answers ended the trust.
    return !m_jobEchoBroken
        && (m_jobSwathSigns >= 1 || (m_jobCommandSigns + m_jobSwathSigns >= 2 && m_jobSwathOwnNumber >= 1));
}

bool SwathAnswers::earnEchoAgain()
{
    if (!m_echoBroken || !echoProvenInJob())
        return false;
    m_echoBroken = false;
    m_behind.clear();
    m_passedNumber.reset();
    return true;
}

SwathAnswers::Number* SwathAnswers::numberOf(std::uint16_t sn)
{
    for (Number& n : m_numbers)
        if (n.sn == sn)
            return &n;
    return nullptr;
}

bool SwathAnswers::isEarlierSwath(std::uint16_t sn) const
{
    // 0 too, while the swath that drew it as the counter went round is an
    // earlier swath of the connection: it is that swath's number.
    return m_swathNumbers.test(sn);
}

bool SwathAnswers::owedUnder(std::uint16_t replySn)
{
    Number* n = numberOf(replySn);
    if (n == nullptr || n->answers >= n->copies)
        return false;
    ++n->answers;
    const auto debt = std::find_if(m_debts.begin(), m_debts.end(), [&](const Debt& d) { return d.sn == replySn; });
    if (debt != m_debts.end())
        m_debts.erase(debt);
    return true;
}

void SwathAnswers::noteSwathNumber(std::uint16_t sn)
{
    // The numbers drawn since the last swath's went to other requests (of
    // this link or another), after the counter went round: whatever swath
    // of this connection carried them before, an answer under them now is
    // not known as its.
    if (m_lastSwathNumber) {
        for (std::uint16_t n = std::uint16_t(*m_lastSwathNumber + 1); n != sn; ++n)
            m_swathNumbers.reset(n);
    }
    m_swathNumbers.set(sn);
    m_lastSwathNumber = sn;
}

bool SwathAnswers::isSign(std::uint16_t sn, std::uint16_t replySn) const
{
    // The request answered is the last one sent; a board that puts back
    // the number of the request before, or 0, would have put another one.
    return JudgeReplyNumber(replySn, sn) == ReplyNumber::Own && m_lastSent == sn && m_beforeLast
        && *m_beforeLast != sn;
}

void SwathAnswers::endEcho()
{
    m_echoBroken = true;
    m_jobEchoBroken = true;
    m_behind.clear();
}

int SwathAnswers::namedOffset() const
{
    for (int offset = 0; offset < kRelations; ++offset)
        if (m_relations[offset].proven())
            return offset;
    return -1;
}

void SwathAnswers::newJob(Time now)
{
    std::lock_guard<std::mutex> lock(m_lock);
    dropExpired(now);
    // Nothing of the job before will take these answers now.
    for (const Copy& c : m_open)
        m_debts.push_back(Debt{c.sn, c.until});
    m_open.clear();
    m_sent.clear();
    m_copies.clear();
    m_passedWord.reset();
    m_passedNumber.reset();
    m_jobEchoBroken = false;
    m_jobSwathSigns = 0;
    m_jobCommandSigns = 0;
    m_jobSwathOwnNumber = 0;
    for (Relation& r : m_relations) {
        r.jobBroken = false;
        r.jobCounters.clear();
    }
}

void SwathAnswers::requestSent(std::uint16_t sn)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_beforeLast = m_lastSent;
    m_lastSent = sn;
}

void SwathAnswers::copySent(std::uint16_t sn, std::uint32_t counter, Time until)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_open.push_back(Copy{sn, counter, until});
    m_sent.insert(counter);
    ++m_copies[counter];
    // A swath's copies go out one after another under its number: another
    // number is a new swath's, even one an older swath carried before the
    // counter went round.
    if (m_lastSwathNumber != sn) {
        noteSwathNumber(sn);
        const auto same = [&](const Number& n) { return n.sn == sn; };
        m_numbers.erase(std::remove_if(m_numbers.begin(), m_numbers.end(), same), m_numbers.end());
        // The copy went out last: the request before it is the one before.
        const std::optional<std::uint16_t> before = m_lastSent == sn ? m_beforeLast : m_lastSent;
        m_numbers.push_back(Number{sn, before, 0, 0});
        if (m_numbers.size() > kKeptNumbers)
            m_numbers.pop_front();
    }
    if (Number* n = numberOf(sn))
        ++n->copies;
}

SwathAnswers::Verdict SwathAnswers::judge(std::uint16_t sn, std::uint32_t counter, std::uint16_t replySn,
                                          std::uint32_t word, Time now)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Before the board has shown that it puts numbers back, a number that
    // matches may be a constant one (a board that replies with 0, and this
    // swath went out under 0): it shows nothing.
    if (echoProven()) {
        // A swath that drew 0 as the counter went round takes 0 as its own,
        // and so does an earlier swath that drew it (isEarlierSwath); under
        // any other request 0 is no number and ends the trust below.
        if (replySn == sn)
            return Verdict::Own;
        if (isEarlierSwath(replySn)) {
            // Under an earlier swath's number, however far back: that
            // swath's answer, late or sent twice, or this one's from a board
            // that now puts back the number of the request before, or whose
            // number stopped changing. An answer that swath's copies still
            // owe (fewer of its answers came than it sent copies) is one of
            // them: it says nothing of how the board numbers. Swaths in a row
            // meeting the number before them tell the second; the same
            // number met again, beyond what it owed, by a copy sent after it
            // was passed over tells the third: the board answers every copy
            // so.
            if (owedUnder(replySn)) {
                // Owed under the number of the request before this swath:
                // also what a board sends that lost the swath before's
                // answer (its copy sent again leaves that number owed) and
                // from then on puts back the number before. Counted as a
                // meeting of the number before, so that the swaths after it,
                // meeting their own numbers before, end the trust (the third
                // in a row, as a number met was owed: BehindShown); else
                // every later swath, sent again, would leave its number owed
                // and pass the next one's answer over in turn.
                Number* own = numberOf(sn);
                if (own == nullptr || own->before != replySn || !metBehind(sn, counter, true))
                    return Verdict::OtherNumber;
            } else {
                const int copies = m_copies[counter];
                const bool metAgain = m_passedNumber && m_passedNumber->sn == sn
                    && m_passedNumber->replySn == replySn && copies > m_passedNumber->copies;
                if (!metAgain) {
                    m_passedNumber = PassedNumber{sn, replySn, copies};
                    Number* own = numberOf(sn);
                    if (own == nullptr || own->before != replySn)
                        return Verdict::OtherNumber;
                    // Under the number before this swath: it may be this
                    // swath's own answer from a board that now puts that
                    // number back, so it is counted among this swath's
                    // answers, not as one its copies still owe.
                    ++own->answers;
                    if (!metBehind(sn, counter, false))
                        return Verdict::OtherNumber;
                }
            }
        }
        // No swath's number (0, say), one behind swath after swath, or one
        // that no longer changes: the board no longer puts the number back.
        // Judged as a board that never did, from this answer on.
        endEcho();
    }
    const int offset = namedOffset();
    // A word naming the swath that waits is its answer; the board has
    // named every swath so far.
    if (offset >= 0 && std::uint64_t(word) + std::uint64_t(offset) == counter)
        return Verdict::Own;
    dropExpired(now);
    if (!m_debts.empty()) {
        payEarliestDebt();
        return Verdict::OwedAnswer;
    }
    if (offset >= 0) {
        const std::uint64_t named = std::uint64_t(word) + std::uint64_t(offset);
        // An earlier swath's word; or a later one from a board whose word is
        // the swath it took last before this one, which is never a later
        // one: a stopped job's. (A board whose word was the counter and runs
        // ahead may count its own answers: that is its answer.)
        const bool other = (named < counter && m_sent.count(std::uint32_t(named)) != 0)
            || (offset == 1 && named > counter);
        if (other) {
            // The same word again for a copy sent after it was passed over:
            // the board answers this swath so (it lacks the swath its word
            // names: a cell nothing on the wire tells), and every copy
            // would get it.
            const int copies = m_copies[counter];
            if (m_passedWord && m_passedWord->sn == sn && m_passedWord->word == word
                && copies > m_passedWord->copies)
                return Verdict::Own;
            m_passedWord = PassedWord{sn, word, copies};
            return Verdict::OtherSwathWord;
        }
    }
    if (unshownEarlierNumber(sn, counter, replySn, word))
        return Verdict::OtherNumber;
    return Verdict::Own;
}

bool SwathAnswers::metBehind(std::uint16_t sn, std::uint32_t counter, bool owed)
{
    // A board that puts back the number of the request before answers a
    // swath's first copy under it, and a copy sent again under the swath's
    // own (the copy before carried it): met by a later copy, the number
    // before is an earlier answer sent twice, and the swath is none of the
    // row.
    if (m_copies[counter] > 1) {
        m_behind.erase(sn);
        return false;
    }
    m_behind[sn] = owed;
    const bool anyOwed = std::any_of(m_behind.begin(), m_behind.end(), [](const auto& b) { return b.second; });
    return BehindShown(m_behind.size(), anyOwed);
}

bool SwathAnswers::wordMayName(std::uint32_t word, std::uint32_t counter) const
{
    for (int offset = 0; offset < kRelations; ++offset) {
        const Relation& r = m_relations[offset];
        if (!r.broken && !r.counters.empty() && std::uint64_t(word) + std::uint64_t(offset) == counter)
            return true;
    }
    return false;
}

bool SwathAnswers::unshownEarlierNumber(std::uint16_t sn, std::uint32_t counter, std::uint16_t replySn,
                                        std::uint32_t word)
{
    // A board that has shown neither that it puts the number back nor that
    // it does not (every swath answer so far under its own number, none
    // sent once and shown as a sign, and no job create's or print start's
    // answer under another request's number unless one came under its own
    // where the number before would differ): an earlier swath's number is
    // that swath's answer come late, or this one's from a board that puts back
    // the number of the request before in its swath answers, the swath
    // before having gone out again (its copy sent again answered under the
    // number of the copy before, its own). The first takes a swath the board
    // lacks, the second costs a copy: passed over once, and counted among
    // this swath's answers, unless a word that fitted every swath so far
    // names this one. The swath after one that met the number before it so
    // takes it: the board puts that number back, and no later swath goes out
    // twice; the third in a row where a number met was still owed (two such
    // are also two answers past their reads, the next swath's copy lost).
    // So does a copy of this swath sent after it was passed over.
    if (echoProven() || m_echoBroken || (m_commandOtherNumber && !m_commandOwnNumber) || replySn == sn
        || !isEarlierSwath(replySn))
        return false;
    if (wordMayName(word, counter))
        return false;
    const auto own = std::find_if(m_numbers.begin(), m_numbers.end(), [&](const Number& n) { return n.sn == sn; });
    if (own == m_numbers.end())
        return false;
    // Only the number before this swath, met after swaths in a row met the
    // number before them: any other earlier number is an answer of that
    // swath, come late or twice.
    const Number* met = numberOf(replySn);
    const bool owed = met != nullptr && met->answers < met->copies;
    if (own->before == replySn) {
        std::size_t row = 1;
        bool anyOwed = owed;
        for (auto it = own; it != m_numbers.begin() && std::prev(it)->metBefore; --it) {
            ++row;
            anyOwed = anyOwed || std::prev(it)->metBeforeOwed;
        }
        if (BehindShown(row, anyOwed))
            return false;
    }
    const int copies = m_copies[counter];
    if (m_passedNumber && m_passedNumber->sn == sn && m_passedNumber->replySn == replySn
        && copies > m_passedNumber->copies)
        return false;
    m_passedNumber = PassedNumber{sn, replySn, copies};
    ++own->answers;
    if (own->before == replySn) {
        own->metBefore = true;
        own->metBeforeOwed = owed;
    }
    return true;
}

void SwathAnswers::stale(Time now)
{
    std::lock_guard<std::mutex> lock(m_lock);
    dropExpired(now);
    payEarliestDebt();
}

bool SwathAnswers::taken(std::uint16_t sn, std::uint32_t counter, std::uint16_t replySn, std::uint32_t word,
                         Time now)
{
    std::lock_guard<std::mutex> lock(m_lock);
    bool earnedAgain = false;
    if (replySn != sn) {
        endEcho();
    } else {
        Number* own = numberOf(sn);
        if (own != nullptr)
            ++own->answers;
        // Only a swath's one copy shows anything, as a sign or beside the
        // job's commands: a copy before it, even one whose write the link
        // gave up on, may have reached the board under the same number,
        // which a board putting back the number before puts back. Such a
        // board may put their own numbers into the job create's and print
        // start's answers all the same; trusted from its swath sent again,
        // every later swath would pass its answer over as the one still
        // owed under the number before and go out twice.
        if (own != nullptr && own->copies == 1) {
            ++m_swathOwnNumber;
            ++m_jobSwathOwnNumber;
            if (isSign(sn, replySn)) {
                ++m_swathSigns;
                ++m_jobSwathSigns;
                m_behind.clear();
            }
        }
        earnedAgain = earnEchoAgain();
    }
    for (int offset = 0; offset < kRelations; ++offset) {
        Relation& r = m_relations[offset];
        if (std::uint64_t(word) + std::uint64_t(offset) == counter) {
            r.counters.insert(counter);
            r.jobCounters.insert(counter);
        } else {
            r.broken = true;
            r.jobBroken = true;
        }
        // Broken in a job before (a duplicate taken, an answer lost), shown
        // again by two swaths of this one.
        if (r.broken && !r.jobBroken && r.jobCounters.size() >= 2) {
            r.broken = false;
            r.counters = r.jobCounters;
        }
    }
    dropExpired(now);
    // The answer went to the oldest copy still within its time; every other
    // copy within its time still has an answer to come.
    std::vector<Time> open;
    for (const Copy& c : m_open)
        if (c.sn == sn)
            open.push_back(c.until);
    std::sort(open.begin(), open.end());
    for (std::size_t i = 1; i < open.size(); ++i)
        m_debts.push_back(Debt{sn, open[i]});
    m_open.erase(std::remove_if(m_open.begin(), m_open.end(), [&](const Copy& c) { return c.sn == sn; }),
                 m_open.end());
    return earnedAgain;
}

void SwathAnswers::refused(std::uint16_t sn, Time now)
{
    std::lock_guard<std::mutex> lock(m_lock);
    dropExpired(now);
    auto oldest = m_open.end();
    for (auto it = m_open.begin(); it != m_open.end(); ++it)
        if (it->sn == sn && (oldest == m_open.end() || it->until < oldest->until))
            oldest = it;
    if (oldest != m_open.end())
        m_open.erase(oldest);
}

void SwathAnswers::commandAnswered(std::uint16_t sn, std::uint16_t replySn, Command command)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Another request's number in a job create's or print start's answer:
    // a board that puts another number back (the one before, say) shows it.
    if (JudgeReplyNumber(replySn, sn) == ReplyNumber::Other)
        m_commandOtherNumber = true;
    // Its own number where a board putting back the number of the request
    // before would have put another (or none: the connection's first
    // request): another number met once is then no numbering of the board's
    // but one answer's, and the pass-over stays.
    if (JudgeReplyNumber(replySn, sn) == ReplyNumber::Own && m_lastSent == sn
        && (!m_beforeLast || *m_beforeLast != sn))
        m_commandOwnNumber = true;
    // Without the number it says nothing of the swath answers, which may
    // carry it all the same.
    if (isSign(sn, replySn)) {
        ++m_commandSigns;
        ++m_jobCommandSigns;
        m_commandSignNumber = sn;
        return;
    }
    // A print start that drew the number of the job create before it (the
    // two are counted apart and may meet): its answer under that number
    // cannot show it by itself, as a board putting back the number before
    // would have put the same one; the job create's answer showed it, and
    // the print start's carries it as a board that puts it back would.
    if (command == Command::PrintStart && JudgeReplyNumber(replySn, sn) == ReplyNumber::Own && m_lastSent == sn && m_beforeLast == sn
        && m_commandSignNumber == sn) {
        ++m_commandSigns;
        ++m_jobCommandSigns;
        return;
    }
    // A later part of the job create keeps the number shown by its first.
    if (replySn != sn || m_commandSignNumber != sn)
        m_commandSignNumber.reset();
}

void SwathAnswers::passedOver(Time now)
{
    std::lock_guard<std::mutex> lock(m_lock);
    dropExpired(now);
    // The answer of the copy whose time ends first: a settled swath's debt,
    // or a copy still open (a stopped job's, whose swath returned at the Stop).
    const auto debt = std::min_element(m_debts.begin(), m_debts.end(),
                                       [](const Debt& x, const Debt& y) { return x.until < y.until; });
    const auto open = std::min_element(m_open.begin(), m_open.end(),
                                       [](const Copy& x, const Copy& y) { return x.until < y.until; });
    if (debt != m_debts.end() && (open == m_open.end() || debt->until <= open->until))
        m_debts.erase(debt);
    else if (open != m_open.end())
        m_open.erase(open);
}

void SwathAnswers::numberStopped()
{
    std::lock_guard<std::mutex> lock(m_lock);
    endEcho();
}

bool SwathAnswers::echoesNumbers() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return echoProven();
}

std::optional<SwathAnswers::Time> SwathAnswers::owedBeforeJob(Time now) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_sent.empty() || echoProven())
        return std::nullopt;
    std::optional<Time> last;
    for (const Debt& d : m_debts)
        if (d.until > now && (!last || d.until > *last))
            last = d.until;
    return last;
}

int SwathAnswers::owed(Time now) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return int(std::count_if(m_debts.begin(), m_debts.end(), [&](const Debt& d) { return d.until > now; }));
}

const char* SwathAnswers::toString(Verdict v)
{
    switch (v) {
    case Verdict::Own: return "own";
    case Verdict::OtherNumber: return "another swath's number";
    case Verdict::OwedAnswer: return "an owed answer";
    case Verdict::OtherSwathWord: return "another swath's word";
    }
    return "?";
}

} // namespace ekcmd
