#include "EkSwathAnswers.h"

#include <algorithm>

namespace ekcmd {

namespace {
constexpr int kEchoProof = 2;
} // namespace

void SwathAnswers::dropExpired(Time now)
{
    m_open.erase(std::remove_if(m_open.begin(), m_open.end(), [&](const Copy& c) { return c.until <= now; }),
                 m_open.end());
    m_debts.erase(std::remove_if(m_debts.begin(), m_debts.end(), [&](Time until) { return until <= now; }),
                  m_debts.end());
}

bool SwathAnswers::echoProven() const
{
    return !m_echoBroken && m_echoed >= kEchoProof && m_swathEchoed >= 1;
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
        m_debts.push_back(c.until);
    m_open.clear();
    m_sent.clear();
}

void SwathAnswers::copySent(std::uint16_t sn, std::uint32_t counter, Time until)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_open.push_back(Copy{sn, counter, until});
    m_sent.insert(counter);
}

SwathAnswers::Verdict SwathAnswers::judge(std::uint16_t sn, std::uint32_t counter, std::uint16_t replySn,
                                          std::uint32_t word, Time now)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Before the board has shown that it puts numbers back, a number that
    // matches may be a constant one (a board that replies with 0, and this
    // swath went out under 0): it shows nothing.
    if (echoProven())
        return replySn == sn ? Verdict::Own : Verdict::OtherNumber;
    const int offset = namedOffset();
    // A word naming the swath that waits is its answer; the board has
    // named every swath so far.
    if (offset >= 0 && std::uint64_t(word) + std::uint64_t(offset) == counter)
        return Verdict::Own;
    dropExpired(now);
    if (!m_debts.empty()) {
        m_debts.erase(std::min_element(m_debts.begin(), m_debts.end()));
        return Verdict::OwedAnswer;
    }
    if (offset >= 0) {
        const std::uint64_t named = std::uint64_t(word) + std::uint64_t(offset);
        if (named < counter && m_sent.count(std::uint32_t(named)) != 0)
            return Verdict::OtherSwathWord;
        // The swath a board took last before this one is never a later one:
        // such a word is a stopped job's. (A board whose word was the counter
        // and runs ahead may count its own answers: that is its answer.)
        if (offset == 1 && named > counter)
            return Verdict::OtherSwathWord;
    }
    return Verdict::Own;
}

void SwathAnswers::stale(Time now)
{
    std::lock_guard<std::mutex> lock(m_lock);
    dropExpired(now);
    if (!m_debts.empty())
        m_debts.erase(std::min_element(m_debts.begin(), m_debts.end()));
}

void SwathAnswers::taken(std::uint16_t sn, std::uint32_t counter, std::uint16_t replySn, std::uint32_t word,
                         Time now)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (replySn == sn) {
        ++m_echoed;
        ++m_swathEchoed;
    } else {
        m_echoBroken = true;
    }
    for (int offset = 0; offset < kRelations; ++offset) {
        Relation& r = m_relations[offset];
        if (std::uint64_t(word) + std::uint64_t(offset) == counter)
            r.counters.insert(counter);
        else
            r.broken = true;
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
        m_debts.push_back(open[i]);
    m_open.erase(std::remove_if(m_open.begin(), m_open.end(), [&](const Copy& c) { return c.sn == sn; }),
                 m_open.end());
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

void SwathAnswers::commandAnswered(bool sameNumber)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // With the number, the board's commands show it too; without it, they
    // show nothing of its swath answers, which may carry it all the same.
    if (sameNumber)
        ++m_echoed;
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
    for (Time t : m_debts)
        if (t > now && (!last || t > *last))
            last = t;
    return last;
}

int SwathAnswers::owed(Time now) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return int(std::count_if(m_debts.begin(), m_debts.end(), [&](Time t) { return t > now; }));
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
