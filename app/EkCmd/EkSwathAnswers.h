#pragma once
// Which swath a swath acknowledgement answers.
//
// A swath goes out again, the same frame under its first sequence number,
// when its answer did not come within its read; the answer of the copy
// before may still come, and so may an answer the board sends twice, or the
// late answer of a job that was stopped. Such an answer, taken by the swath
// that waits at the time, ends that swath whether or not the board took it.
// What a board sends back to tell its answers apart, in the order the ledger
// trusts it:
//
// 1. The sequence number. Every copy of one swath carries that swath's first
//    number and every other exchange another one. A board that put the
//    request's number back into every swath answer taken so far on this
//    connection, and into two answers at least (a job create's or print
//    start's answer under its request's number counts as one), has its swath
//    answers matched by it: an answer under another number is another
//    swath's, whatever it carries and whichever job it belongs to. A job
//    create's or print start's answer without the number says nothing of
//    the swath answers, which may carry it all the same. The job's first
//    commands show it before its second swath, so a new connection's first
//    job is matched too. Until the board has shown it, a matching number is
//    no sign either: a board that replies with 0 matches the swath sent
//    under number 0, whatever the answer.
// 2. Otherwise, time and counts. A copy owes an answer only within its own
//    read's time, counted from when it went out; a copy whose read ran out
//    owes nothing, its answer is taken as lost. When a swath is settled while
//    more than one of its copies is still within its time, the answer went
//    to the oldest of them and each other one owes an answer (a debt) until
//    its time ends: any swath answer that reaches the link by then pays it
//    and is passed over, also one found waiting when a later swath begins.
//    The copies of a job that was stopped, the copy whose data went out just
//    as the Stop came included (and one whose data send the Stop cut short:
//    the board may have every byte), become debts when the next job begins,
//    and that job's first swath goes out only once they are paid or their
//    time is over (owedBeforeJob): no answer of one job reaches another's
//    swaths.
// 3. The word at item offset 7. A board that put into every answer taken on
//    this connection the counter of the swath answered, or of the swath
//    before it (of two different swaths at least), names the swath an
//    answer belongs to: a word naming this swath is its answer, a word
//    naming an earlier swath of the job is passed over, and so is a word of
//    the swath before that names a later swath (a stopped job's answer).
//    Any other answer ends that trust for the connection (a board counting
//    its own answers gets ahead of the swaths after one lost answer).
//
// What a board that does not put the number back cannot tell apart, as
// nothing on the wire does: an answer that comes after its copy's read ran
// out, and an answer sent twice, from the next swath's own answer. Taken by
// the next swath, such an answer ends it as printed; should the board have
// lost that swath's first copy, the job lacks the swath. That holds
//  - for a board whose word names no swath (0, a constant 1, its clock):
//    always;
//  - for a board whose word is the counter or the counter of the swath
//    before, in the first job of a connection until it has shown its word
//    (two swaths answered): swath 1 answered late (after its read) or twice,
//    with swath 2's first copy lost;
//  - for a board counting its own answers: for the rest of the connection
//    after one answer it lost, as it names nothing from then on.
// In the cases it can tell (an answer lost on the wire, a copy lost in the
// board, an answer that comes while its copy's time is open or before the
// swath goes out again, a stopped job's answer) such a board pays one
// read's wait and one copy sent again at most, and no later swath goes out
// twice.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace ekcmd {

class SwathAnswers {
public:
    using Clock = std::chrono::steady_clock;
    using Time = Clock::time_point;

    enum class Verdict {
        Own,          // the answer of the swath that waits
        OtherNumber,  // under another swath's sequence number
        OwedAnswer,   // pays an answer a copy still owes
        OtherSwathWord, // its word names another swath: an earlier one, or a stopped job's
    };

    // A job begins: copies the job before still waits for become debts.
    void newJob(Time now);
    // A copy of the swath `counter` under sequence number `sn` went out for
    // the board to answer; it owes an answer until `until`.
    void copySent(std::uint16_t sn, std::uint32_t counter, Time until);
    // Whose answer a swath acknowledgement is, while the swath `counter`
    // under `sn` waits. Pays a debt when it says OwedAnswer.
    Verdict judge(std::uint16_t sn, std::uint32_t counter, std::uint16_t replySn, std::uint32_t word, Time now);
    // A swath acknowledgement found waiting unread where nothing can be its
    // answer (before a swath's first copy goes out): it pays a debt if one
    // is open.
    void stale(Time now);
    // Another command of a job (job create, print start) took an answer;
    // `sameNumber`: it carried the request's sequence number.
    void commandAnswered(bool sameNumber);
    // The swath `counter` took an acknowledgement judged its own.
    void taken(std::uint16_t sn, std::uint32_t counter, std::uint16_t replySn, std::uint32_t word, Time now);
    // An acknowledgement judged the swath's own was refused by the parser:
    // it answered the swath's oldest open copy, and the swath goes on.
    void refused(std::uint16_t sn, Time now);

    bool echoesNumbers() const;
    // How many copies owe an answer now, settled swaths' debts included.
    int owed(Time now) const;
    // Before a job's first swath goes out: the end of the latest answer still
    // owed (a stopped job's copies), for a board whose answers cannot be told
    // apart by number; none when nothing is owed, the job has sent a swath,
    // or the number tells them apart.
    std::optional<Time> owedBeforeJob(Time now) const;

    static const char* toString(Verdict v);

private:
    struct Copy {
        std::uint16_t sn;
        std::uint32_t counter;
        Time until;
    };
    // Word relations a board may show: the counter itself, or the counter
    // of the swath before.
    struct Relation {
        bool broken = false;
        std::set<std::uint32_t> counters; // distinct counters it fitted
        bool proven() const { return !broken && counters.size() >= 2; }
    };
    static constexpr int kRelations = 2;

    void dropExpired(Time now);
    int namedOffset() const; // the word's offset from the counter, -1 when unnamed

    mutable std::mutex m_lock;
    bool echoProven() const;
    int m_echoed = 0;      // answers taken under their request's number
    int m_swathEchoed = 0; // of them, swath answers
    bool m_echoBroken = false;
    Relation m_relations[kRelations];
    std::vector<Copy> m_open;       // copies of swaths not settled yet
    std::vector<Time> m_debts;      // answers owed by copies of settled swaths
    std::set<std::uint32_t> m_sent; // counters sent in the current job
};

} // namespace ekcmd
