// How a job ends on the boards: one rule for every cause (the operator's
// Stop, a board that failed a step, values that cannot print), and the end
// owed to a board that was quiet when its job was given up, sent once the
// board is heard again.
#include "EkPrintPro.h"

#include "EkCmdSender.h"

#include <QtGlobal>

#include <chrono>
#include <mutex>

namespace {

using Owed = EkCmdSender::JobEndOwed;

Owed OwedFor(EkPrintPro::JobCommand command)
{
    return command == EkPrintPro::JobCommand::End ? Owed::PrintEnd : Owed::Cancel;
}

} // namespace

// Installed with the engine: a board owed a job end is told of at its first
// reply (the heartbeat's query asks board 0 every second).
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
            EkCmdSender::OweJobEnd(board, OwedFor(command));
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
        EkCmdSender::OweJobEnd(boardOrder, Owed::PrintEnd);
}

bool EkPrintPro::HoldsJobGivenUp(int boardOrder)
{
    if (EkCmdSender::JobEndOwedTo(boardOrder) != Owed::None)
        return true;
    std::lock_guard<std::mutex> guard(s_claimLock);
    return s_owedEndsOnTheirWay.count(boardOrder) != 0;
}

// The sender's hook, on the thread that read the board's reply: it must not
// wait. While a job runs the board's job create settles the end (or gives
// the board up again); otherwise the end goes out now, marked on its way in
// one step with the claims, so that a job begun after this waits for it.
void EkPrintPro::OnOwingBoardHeard(int boardOrder)
{
    Owed owed = Owed::None;
    {
        std::lock_guard<std::mutex> guard(s_claimLock);
        if ((s_claimHolder != nullptr && s_claimHolder->m_jobRunning) || s_owedEndsOnTheirWay.count(boardOrder) != 0)
            return;
        owed = EkCmdSender::TakeJobEndOwed(boardOrder);
        if (owed == Owed::None)
            return;
        s_owedEndsOnTheirWay.insert(boardOrder);
    }
    qDebug("board %d heard again: its owed job end goes out", boardOrder);
    // Counted from the silence of the give-up, the end would get no read at
    // all: one lost datagram and the board would never have it.
    EkCmdSender::BoardHeardAgain(boardOrder);
    StartJobCommand(owed == Owed::PrintEnd ? JobCommand::End : JobCommand::Cancel, boardOrder, true);
}

void EkPrintPro::AwaitJobEndOwed(int boardOrder)
{
    std::unique_lock<std::mutex> lock(s_claimLock);
    if (s_owedEndsOnTheirWay.count(boardOrder) == 0)
        return;
    qDebug("board %d: the job create waits for the end owed to the board", boardOrder);
    // The abort flag is no signal: looked at in short slices.
    while (s_owedEndsOnTheirWay.count(boardOrder) != 0 && !EkCmdSender::IsShutAllSendCmd())
        s_owedEndReturned.wait_for(lock, std::chrono::milliseconds(50));
}

void EkPrintPro::JobCreatedOn(int boardOrder)
{
    if (EkCmdSender::TakeJobEndOwed(boardOrder) != Owed::None)
        qDebug("board %d took a new job: the end it was owed is settled", boardOrder);
}
