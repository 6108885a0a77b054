// How a job ends on the boards: one rule for every cause (the operator's
// Stop, a board that failed a step, values that cannot print), and the end
// owed to a board that was quiet when its job was given up, sent to it
// while no job runs until it answers.
#include "EkPrintPro.h"

#include "EkCmdSender.h"

#include <QtGlobal>

#include <chrono>
#include <mutex>

namespace {

using Owed = EkCmdSender::JobEndOwed;

// While the board is away: the print end's own pause between two copies,
// and a short read (a board that is back answers at once).
constexpr int kOwedEndPauseMs = 2000;
constexpr int kOwedEndAwayReadMs = 1000;

Owed OwedFor(EkPrintPro::JobCommand command)
{
    return command == EkPrintPro::JobCommand::End ? Owed::PrintEnd : Owed::Cancel;
}

} // namespace

// Installed with the engine: a board owed a job end is told of at its first
// reply (the heartbeat's query asks board 0 every second, an owed end's copy
// any board).
const bool EkPrintPro::s_owedEndHookInstalled =
    (EkCmdSender::SetOwingBoardHeardHook(&EkPrintPro::OnOwingBoardHeard), true);

std::shared_ptr<const EkPrintPro::JobCommandState> EkPrintPro::EndJob(JobEndCause cause, int boardOrder,
                                                                     BoardFailure step)
{
    (void)s_owedEndHookInstalled;
    if (cause == JobEndCause::BoardFailed)
        RecordBoardFailure(boardOrder, step);
    // First: a board thread that waits for its link while a command below
    // holds it must find the flag set once it has the link, or its swath
    // would reach the board after the job's end.
    EkCmdSender::ShutAllSendCmd();
    switch (cause) {
    case JobEndCause::Stop:
        // The operator's Stop always asks board 0, also one given up.
        return SendJobCommand(JobCommand::Cancel);
    case JobEndCause::Unprintable:
        return nullptr;
    case JobEndCause::BoardFailed:
    case JobEndCause::Malformed:
        break;
    }
    // The other board threads leave on the abort flag without a word to
    // their boards, so the job is ended on the machine as Stop ends it, by
    // the cancel to board 0: otherwise board 0 would go on reporting the job
    // as printing. A board that refused a swath is answering: it gets its
    // print end, and when it is board 0 that ends the job there instead of
    // the cancel. Each is sent to a board that answers and owed to one given
    // up for its silence; the next job waits for what was sent, not for
    // what is owed.
    const auto endOnBoard = [](JobCommand command, int board) {
        if (EkCmdSender::GivenUpForSilence(board)) {
            qDebug("job %s not sent to board %d, quiet: owed until it is heard",
                   command == JobCommand::End ? "print end" : "cancel", board);
            EkCmdSender::OweJobEnd(board, OwedFor(command), HeldJobSession(board));
            return;
        }
        SendJobCommand(command, board);
    };
    const bool printEnd = cause == JobEndCause::Malformed || step == BoardFailure::SwathSend;
    if (printEnd)
        endOnBoard(JobCommand::End, boardOrder);
    if (!(printEnd && boardOrder == 0))
        endOnBoard(JobCommand::Cancel, 0);
    return nullptr;
}

void EkPrintPro::PrintEndNotAnswered(int boardOrder)
{
    (void)s_owedEndHookInstalled;
    RecordBoardFailure(boardOrder, BoardFailure::PrintEnd);
    if (EkCmdSender::GivenUpForSilence(boardOrder))
        EkCmdSender::OweJobEnd(boardOrder, Owed::PrintEnd, HeldJobSession(boardOrder));
}

bool EkPrintPro::HoldsJobGivenUp(int boardOrder)
{
    if (EkCmdSender::JobEndOwedTo(boardOrder) != Owed::None)
        return true;
    std::lock_guard<std::mutex> guard(s_claimLock);
    return s_owedEndsOnTheirWay.count(boardOrder) != 0;
}

bool EkPrintPro::JobRunningLocked()
{
    return s_claimHolder != nullptr && s_claimHolder->m_jobRunning;
}

std::uint32_t EkPrintPro::HeldJobSession(int boardOrder)
{
    {
        std::lock_guard<std::mutex> guard(s_claimLock);
        const auto held = s_heldJobs.find(boardOrder);
        if (held != s_heldJobs.end())
            return held->second;
    }
    // No job the board is known to hold: the job whose create it left
    // unanswered, which may have reached it.
    return static_cast<std::uint32_t>(EkCmdSender::GetSessionRandom());
}

// The sender's hook, on the thread that read the board's reply: it must not
// wait. While a job runs the board's job create settles the end (or gives
// the board up again); otherwise the board is heard again, marked so in one
// step with the claims, so that a job begun after this waits for its end:
// the sender asking it while away goes on as to a board that answers, or
// one is started.
void EkPrintPro::OnOwingBoardHeard(int boardOrder)
{
    {
        std::lock_guard<std::mutex> guard(s_claimLock);
        if (JobRunningLocked() || s_owedEndsOnTheirWay.count(boardOrder) != 0)
            return;
        if (s_owedEndSenders.count(boardOrder) == 0 && EkCmdSender::JobEndOwedTo(boardOrder) == Owed::None)
            return;
        // Counted from the silence of the give-up, the end would get no read
        // at all: one lost datagram and the board would never have it.
        EkCmdSender::BoardHeardAgain(boardOrder);
        s_owedEndsOnTheirWay.insert(boardOrder);
        if (s_owedEndSenders.count(boardOrder) != 0)
            return;
        s_owedEndSenders.insert(boardOrder);
    }
    qDebug("board %d heard again: its owed job end goes out", boardOrder);
    StartJobCommand(EkCmdSender::JobEndOwedTo(boardOrder) == Owed::Cancel ? JobCommand::Cancel : JobCommand::End,
                    boardOrder, true);
}

void EkPrintPro::SendOwedEnds()
{
    std::vector<std::pair<int, Owed>> boards;
    {
        std::lock_guard<std::mutex> guard(s_claimLock);
        if (JobRunningLocked())
            return;
        const int count = static_cast<int>(EkCmdSender::GetBoardCount());
        for (int board = 0; board < count; ++board) {
            if (s_owedEndSenders.count(board) != 0)
                continue;
            const Owed owed = EkCmdSender::JobEndOwedTo(board);
            if (owed == Owed::None)
                continue;
            s_owedEndSenders.insert(board);
            boards.emplace_back(board, owed);
        }
    }
    for (const auto& [board, owed] : boards) {
        qDebug("board %d is owed a job end: asked until it answers", board);
        StartJobCommand(owed == Owed::Cancel ? JobCommand::Cancel : JobCommand::End, board, true);
    }
}

bool EkPrintPro::DeliverOwedEnd(int boardOrder)
{
    const auto away = [boardOrder] {
        std::lock_guard<std::mutex> guard(s_claimLock);
        return !JobRunningLocked() && s_owedEndsOnTheirWay.count(boardOrder) == 0 && !s_owedEndsCease.load();
    };
    // One frame for every copy, the one command (the mark does not change
    // while a sender is on its way: set once, taken only by an answer or a
    // job create).
    std::uint32_t session = 0;
    EkCmdSender::OwedEndFrame frame;
    const Owed owed = EkCmdSender::JobEndOwedTo(boardOrder, &session);
    if (!EkCmdSender::BuildOwedJobEnd(boardOrder, owed, session, frame))
        return false;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(s_claimLock);
            if (s_owedEndsOnTheirWay.count(boardOrder) != 0)
                break;
            if (JobRunningLocked() || s_owedEndsCease.load())
                return false;
        }
        if (EkCmdSender::JobEndOwedTo(boardOrder) == Owed::None)
            return false;
        switch (EkCmdSender::CallOwedJobEnd(frame, kOwedEndPauseMs, kOwedEndAwayReadMs, away)) {
        case EkCmdSender::OwedEndCall::Answered:
            qDebug("board %d answered its owed job end of job %u", boardOrder, session);
            return true;
        case EkCmdSender::OwedEndCall::Ended:
            if (away())
                return false; // the link is gone
            break;
        case EkCmdSender::OwedEndCall::Heard:
        case EkCmdSender::OwedEndCall::Unheard:
            break;
        }
    }
    // Heard again: sent as to a board that answers. Left unanswered, it is
    // not owed again: a board that answers the heartbeat but never its end
    // would otherwise be sent one end after another.
    if (EkCmdSender::TakeJobEndOwed(boardOrder) == Owed::None)
        return false;
    qDebug("board %d heard again: its owed job end of job %u goes out", boardOrder, session);
    return EkCmdSender::CMD_OwedJobEnd(frame);
}

void EkPrintPro::AwaitJobEndOwed(int boardOrder)
{
    std::unique_lock<std::mutex> lock(s_claimLock);
    if (s_owedEndsOnTheirWay.empty())
        return;
    qDebug("board %d: the job create waits for the end owed to a board heard again", boardOrder);
    // The abort flag is no signal: looked at in short slices.
    while (!s_owedEndsOnTheirWay.empty() && !EkCmdSender::IsShutAllSendCmd())
        s_owedEndReturned.wait_for(lock, std::chrono::milliseconds(50));
}

void EkPrintPro::JobCreatedOn(int boardOrder)
{
    {
        std::lock_guard<std::mutex> guard(s_claimLock);
        s_heldJobs[boardOrder] = static_cast<std::uint32_t>(EkCmdSender::GetSessionRandom());
    }
    if (EkCmdSender::TakeJobEndOwed(boardOrder) != Owed::None)
        qDebug("board %d took a new job: the end it was owed is settled", boardOrder);
}

void EkPrintPro::JobEndedOn(int boardOrder)
{
    std::lock_guard<std::mutex> guard(s_claimLock);
    s_heldJobs.erase(boardOrder);
}
