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
//    number and every other exchange another one. A swath answer under its
//    request's own number is a sign that the board puts the number back only
//    where a board that puts back the number of the request before, or 0,
//    would have put another one: not for a swath that went out more than
//    once (the copy before carried the same number, also a copy whose write
//    the link gave up on, which the board may have taken), nor under number
//    0; so is a job create's or
//    print start's answer, but not a later part of a job create (the same
//    number as the part before). A print start that drew the job create's
//    number (the two are counted apart and may meet) shows it when the job
//    create's answer did and its own carries that number too. A swath that
//    went out more than once shows nothing by its answer, whatever the job's
//    commands showed: a board that puts their own numbers into its job
//    create's and print start's answers may put back the number of the
//    request before into its swath answers, and the copy sent again follows
//    the copy before, under its own number. From one swath answer that shows
//    it, or two answers that show it with the answer of a swath sent once
//    under its own number (the request before it drew the same number), and
//    with no swath answer under another number taken since, the board
//    has its swath answers matched by number: an answer under the number of
//    an earlier swath of the connection, however many swaths back, is that
//    swath's, whatever it carries and whichever job it belongs to. A number
//    stays a swath's until the counter, gone round, gives it to another
//    request; 0 too, once a swath drew it as the counter went round (under
//    any other request 0 is no number). So a new connection's first job is
//    matched by number from its second swath on; its first swath, and every
//    swath of a board that has not shown it, by the rules below, save that
//    while a board has shown neither the number nor a swath answer under
//    another one, an earlier swath's number met by the waiting swath is
//    passed over once (the cell of a word naming no swath, below). A job
//    create's or print start's answer without the number says nothing
//    against it (a board may carry the number in its swath answers only).
//    An answer under an earlier swath's number that its copies still owe
//    (fewer answers under it came, taken or passed over, than copies went
//    out; of the 64 latest swaths) is one of theirs, whenever it comes: late
//    past its copy's read, or after the copy sent again took the swath's
//    answer; it also pays that swath's debt (below). One under the number
//    of the request before the waiting swath that is not owed counts among
//    the waiting swath's own answers (a board that now puts that number
//    back answers it so); one owed under it counts as a meeting of the
//    number before all the same (the copy sent again of a swath whose answer
//    a board lost, just before it began to put that number back, leaves its
//    number owed). Answers found waiting before a swath's first copy,
//    or dropped by another command, are not counted: a later one under that
//    number may then pass for owed, which costs a copy, never a swath. The
//    trust ends when an answer stops carrying the number: one
//    under no swath's number (0 where no swath drew it, say) at once; one
//    under the number of the request before the swath, which a late or
//    twice-sent answer of the swath before also carries, once two swaths in
//    a row met one at their first copies, three where one of them met a
//    number its swath's copies still owed (two such are also two answers
//    past their reads with the next swath's copy lost; a board that puts that number
//    back answers a copy sent again under the copy before's, the swath's
//    own: a swath that meets it again at a later copy met an answer sent
//    twice, and is none of the row); one under an earlier swath's number
//    that it no longer owes, met again by a copy of the waiting swath sent
//    after the first was passed over (a board whose number stopped changing
//    answers every copy so): a change in how a board numbers its answers costs one read and one
//    copy at most (one more where the board lost a copy of the swath whose
//    number it then keeps: that copy's answer is still owed; and where it
//    lost the answer of the swath whose number it then puts back, that
//    swath goes again for its lost answer and the next two for the change,
//    as the number they meet may be that lost answer come late). That answer
//    and every later one are then judged as a board's that never showed it,
//    until a later job earns the trust again by the same proof, counted from
//    that job's start: one of its swath answers that shows the number, or
//    two of its answers that do with the answer of a swath sent once under
//    its own number,
//    in a job in which no answer has ended the trust and none of its swath
//    answers was taken under another number. The job that ended it never
//    earns it back; a board whose number stays frozen, or that now puts 0
//    or the number before back, never shows it. So a board that once
//    answered oddly is matched by number again from its next clean job's
//    second swath on.
// 2. Otherwise, time and counts. A copy owes an answer only within its own
//    read's time, counted from when it went out; a copy whose read ran out
//    owes nothing, its answer is taken as lost. When a swath is settled while
//    more than one of its copies is still within its time, the answer went
//    to the oldest of them and each other one owes an answer (a debt) until
//    its time ends: any swath answer that reaches the link by then pays it
//    and is passed over, also one found waiting when a later swath begins.
//    The copies of a job that was stopped, the copy whose data went out just
//    as the Stop came included (and one whose data send the Stop cut short
//    once its last byte had left: the board may have every byte; one cut
//    short before that owes nothing), become debts when the next job begins,
//    and that job's first swath goes out only once they are paid or their
//    time is over (owedBeforeJob): no answer of one job reaches another's
//    swaths. A swath answer that another command drops or passes over (the
//    cancel, the print end, the job create, the print start, the first hold
//    of any command on the link) pays too: the stopped copy answered at once
//    costs the next job nothing.
// 3. The word at item offset 7. A board that put into every answer taken on
//    this connection the counter of the swath answered, or of the swath
//    before it (of two different swaths at least), names the swath an
//    answer belongs to: a word naming this swath is its answer, a word
//    naming an earlier swath of the job is passed over, and so is a word of
//    the swath before that names a later swath (a stopped job's answer).
//    The same word passed over once more by a copy of the swath sent after
//    it is that swath's answer: the board answers every copy so (it lacks
//    the swath its word names).
//    Any other answer ends that trust (a board counting its own answers gets
//    ahead of the swaths after one lost answer) until two swaths of a later
//    job fit the word again: a harmless duplicate taken in one job does not
//    leave the board unnamed for the rest of its connection.
//
// The swaths this rule may report printed that the board lacks are those
// the program test_swathrule_explore (app/tests/cmdsender) lists, run on the
// sender's own exchange loop against every board kind, job and script of up
// to three faults it tries: it fails on any other, and prints each allowed
// one ("allowed:") with its wire and the cheaper reading of the same wire in
// which the board holds every swath. At this rule they are, all on a board
// whose word names no swath (0, a constant 1):
//  - swath answers under 0, or under a number that stopped changing (from
//    the start or from a change in the job): an answer later than its read,
//    or sent twice, taken by a later swath whose first copy the board lost;
//    the same wire comes from a board that lost the first copy of the swath
//    that went out again (one fault fewer);
//  - swath answers under their own number until the board changes to 0, to
//    a number that stops changing or to the number of the request before,
//    then the same: the same wire comes from a board that numbered so from
//    the start (or changed once), with one fault fewer.
// Where a reading in which the board holds every swath needs as many faults
// as the misreport, the rule should send the swath again and does not yet;
// the program lists those as open ("open:"): a board that changes its
// numbering within a connection's first job, or whose swath answers carry
// the number of the request before, 0 or a number that stopped changing,
// each with an answer late or sent twice and a lost copy.
// The same program fails where a fault costs more than two reads waited out
// and two copies sent again, or a board that answers is given up.

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <bitset>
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
    // A request went out on the link under `sn`: any command, and each copy
    // of a swath (what a board putting back the number of the request
    // before would answer with).
    void requestSent(std::uint16_t sn);
    enum class Command { JobCreate, PrintStart };
    // The job create (a part of it) or print start under `sn` took an answer
    // under `replySn`.
    void commandAnswered(std::uint16_t sn, std::uint16_t replySn, Command command);
    // A swath acknowledgement that no swath judged (a command dropped what
    // waited on the link, or passed it over as not its own answer): it pays
    // what a copy still owes, a stopped job's copy included.
    void passedOver(Time now);
    // The swath `counter` took an acknowledgement judged its own.
    // True when that answer earned the trust in the number again (it had
    // ended in a job before).
    bool taken(std::uint16_t sn, std::uint32_t counter, std::uint16_t replySn, std::uint32_t word, Time now);
    // An acknowledgement judged the swath's own was refused by the parser:
    // it answered the swath's oldest open copy, and the swath goes on.
    void refused(std::uint16_t sn, Time now);

    // A command's answer showed that the board's number stopped changing
    // (the same earlier number met again by a copy sent after it was passed
    // over): judged as a board that never showed it, from now on.
    void numberStopped();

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
        bool jobBroken = false;              // in the current job
        std::set<std::uint32_t> jobCounters; // fitted in the current job
        bool proven() const { return !broken && counters.size() >= 2; }
    };
    // A swath's number, the number of the request before its first copy,
    // and how many copies went out and how many answers under the number
    // came (taken, or passed over as owed).
    struct Number {
        std::uint16_t sn;
        std::optional<std::uint16_t> before;
        int copies;
        int answers;
        // Passed an answer under that number before over, on a board that
        // had shown nothing of its numbers (unshownEarlierNumber).
        bool metBefore = false;
        // ... under a number that swath's copies still owed.
        bool metBeforeOwed = false;
    };
    // An answer owed by a copy of the swath under `sn` until `until`.
    struct Debt {
        std::uint16_t sn;
        Time until;
    };
    static constexpr int kRelations = 2;

    void dropExpired(Time now);
    void payEarliestDebt();
    int namedOffset() const; // the word's offset from the counter, -1 when unnamed
    // A relation not broken so far, fitted by a swath at least, has `word`
    // name the swath `counter`.
    bool wordMayName(std::uint32_t word, std::uint32_t counter) const;
    // The swath `sn` met the number of the request before it: true once
    // swaths in a row did so at their first copies (kBehindProof).
    bool metBehind(std::uint16_t sn, std::uint32_t counter, bool owed);
    bool unshownEarlierNumber(std::uint16_t sn, std::uint32_t counter, std::uint16_t replySn, std::uint32_t word);

    mutable std::mutex m_lock;
    bool echoProven() const;
    bool echoProvenInJob() const;
    bool earnEchoAgain();
    bool owedUnder(std::uint16_t replySn);
    bool isSign(std::uint16_t sn, std::uint16_t replySn) const;
    void endEcho();
    Number* numberOf(std::uint16_t sn);
    bool isEarlierSwath(std::uint16_t sn) const;
    void noteSwathNumber(std::uint16_t sn);
    int m_swathSigns = 0;     // swath answers that showed the number (isSign)
    int m_commandSigns = 0;   // job create and print start answers that did
    int m_swathOwnNumber = 0; // swath answers under their own number
    bool m_echoBroken = false;
    // A job create's or print start's answer carried another request's
    // number: the board puts back another one than the request's own.
    bool m_commandOtherNumber = false;
    // A job create's or print start's answer carried its own number where a
    // board putting back the number before would not have: another number
    // in a command answer is one answer's, not the board's way.
    bool m_commandOwnNumber = false;
    // The same, counted from the current job's start: a trust that ended is
    // earned again by a job that shows the proof and ended nothing.
    int m_jobSwathSigns = 0;
    int m_jobCommandSigns = 0;
    int m_jobSwathOwnNumber = 0;
    bool m_jobEchoBroken = false;
    std::optional<std::uint16_t> m_lastSent;   // the last request's number
    std::optional<std::uint16_t> m_beforeLast; // and the one before it
    std::deque<Number> m_numbers;              // the connection's latest swaths
    // The numbers of the connection's swaths, each until the counter comes
    // round to it again for another request: an answer under one of them
    // is that swath's however many swaths ago it went out.
    std::bitset<65536> m_swathNumbers;
    std::optional<std::uint16_t> m_lastSwathNumber;
    // The number a job create's answer showed, while the commands after it
    // under that number carry it too.
    std::optional<std::uint16_t> m_commandSignNumber;
    // Swaths in a row that met the number before them, each with whether
    // that number was still owed.
    std::map<std::uint16_t, bool> m_behind;
    Relation m_relations[kRelations];
    std::vector<Copy> m_open;       // copies of swaths not settled yet
    std::vector<Debt> m_debts;      // answers owed by copies of settled swaths
    std::set<std::uint32_t> m_sent; // counters sent in the current job
    std::map<std::uint32_t, int> m_copies; // copies of each counter sent in the current job
    // The last word passed over as another swath's, by the swath `sn` after
    // `copies` of its copies went out.
    struct PassedWord {
        std::uint16_t sn;
        std::uint32_t word;
        int copies;
    };
    std::optional<PassedWord> m_passedWord;
    // The last earlier swath's number passed over by the swath `sn` after
    // `copies` of its copies went out.
    struct PassedNumber {
        std::uint16_t sn;
        std::uint16_t replySn;
        int copies;
    };
    std::optional<PassedNumber> m_passedNumber;
};

} // namespace ekcmd
