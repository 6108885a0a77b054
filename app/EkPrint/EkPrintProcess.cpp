// Starting and ending a print process: the print mode and the parameters
// become the pass/format library's input record, the library starts, and
// one board thread a board sends the swaths it hands out.
#include "EkPrintPro.h"

#include "EkBandweave.h"
#include "EkBandweaveParams.h"
#include "EkCmdSender.h"
#include "EkJobRefusal.h"
#include "EkMotionJog.h"
#include "EkParaSetter.h"
#include "EkParamAccess.h"
#include "EkPrintMod.h"
#include "EkPrintRecord.h"
#include "EkSwathThread.h"

#include "platform/MessageBox.h"

#include <QCoreApplication>
#include <QtGlobal>
#include <QVariant>

#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The threads of the commands sent to a job on the machine. Joined by
// WaitForJobCommands, finished ones by the next send; what is left at the
// program's very end is joined here rather than left to terminate it.
struct JobCommandThreads {
    std::mutex lock;
    std::vector<std::pair<std::thread, std::shared_ptr<const EkPrintPro::JobCommandState>>> threads;
    ~JobCommandThreads()
    {
        EkPrintPro::CeaseOwedEnds();
        for (auto& entry : threads)
            if (entry.first.joinable())
                entry.first.join();
    }
};
JobCommandThreads s_jobCommandThreads;

void JoinJobCommandThreads(bool endedOnly, bool owedEndsToo = true)
{
    std::vector<std::thread> toJoin;
    {
        std::lock_guard<std::mutex> guard(s_jobCommandThreads.lock);
        auto& threads = s_jobCommandThreads.threads;
        for (auto it = threads.begin(); it != threads.end();) {
            // Never this thread itself (a command's end may start another).
            const bool ended = it->second->ended.load();
            if ((!endedOnly || ended) && (owedEndsToo || ended || !it->second->owed)
                && it->first.get_id() != std::this_thread::get_id()) {
                toJoin.push_back(std::move(it->first));
                it = threads.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (std::thread& t : toJoin)
        if (t.joinable())
            t.join();
}

// A jog press takes no hold while a print process holds the engine. Set by
// a static initialiser: the jog's test is constant-initialised.
const bool s_jogAsksTheEngine = (EkMotionJog::SetJobTest(&EkPrintPro::IsProcessRunning), true);

// Every claim of the engine, by any owner (a task, a RIP stream, a pattern,
// the one-button start), ends a held jog before anything of the job reaches
// a board: the jog's worker would otherwise go on driving the carriage of
// the board that prints. Called once the claim is visible (so that no press
// takes hold after it) and outside the claim lock (the stop is an exchange
// with board 0).
void EndHeldJogForTheJob()
{
    (void)s_jogAsksTheEngine;
    EkMotionJog::EndHeldForJob();
}

const char* JobCommandName(EkPrintPro::JobCommand command)
{
    switch (command) {
    case EkPrintPro::JobCommand::Cancel: return "cancel";
    case EkPrintPro::JobCommand::Pause: return "pause";
    case EkPrintPro::JobCommand::Resume: return "resume";
    case EkPrintPro::JobCommand::End: return "print end";
    }
    return "command";
}

} // namespace

std::shared_ptr<const EkPrintPro::JobCommandState> EkPrintPro::SendJobCommand(JobCommand command, int boardOrder)
{
    return StartJobCommand(command, boardOrder, false);
}

// `owed`: the sender of the end owed to the board (DeliverOwedEnd; SendOwedEnds
// or OnOwingBoardHeard has counted it under the claim lock). It holds back
// no job start: the board threads of the next job wait for it once the
// board is heard again (AwaitJobEndOwed).
std::shared_ptr<const EkPrintPro::JobCommandState> EkPrintPro::StartJobCommand(JobCommand command, int boardOrder,
                                                                              bool owed)
{
    const int board = command == JobCommand::End ? boardOrder : 0;
    JoinJobCommandThreads(true);
    auto state = std::make_shared<JobCommandState>();
    state->owed = owed;
    if (!owed) {
        // Counted before the thread exists, in one step with the claims: a
        // job that starts after this line waits for the command.
        std::lock_guard<std::mutex> guard(s_claimLock);
        if (command == JobCommand::Cancel) {
            if (s_cancelOnItsWay)
                return s_cancelOnItsWay;
            s_cancelOnItsWay = state;
        }
        if (command == JobCommand::End)
            ++s_endsOnTheirWay;
        ++s_jobCommandsOnTheirWay;
    }
    qDebug("job %s to board %d on its way%s", JobCommandName(command), board, owed ? " (owed)" : "");
    // Counted off again when it ends; a thread that cannot be made must not
    // leave it counted, or no job would ever start again.
    auto finish = [state, command, board, owed](bool answered) {
        state->answered.store(answered);
        // A job end the board took settles what it was owed and ends the
        // job it held; one that gave the board up for its silence leaves the
        // board owed it. An owed end left unanswered once the board was
        // heard again is not owed again (DeliverOwedEnd).
        const bool jobEnd = command == JobCommand::End || command == JobCommand::Cancel;
        const auto owedEnd = command == JobCommand::End ? EkCmdSender::JobEndOwed::PrintEnd
                                                        : EkCmdSender::JobEndOwed::Cancel;
        if (jobEnd && answered) {
            EkCmdSender::TakeJobEndOwed(board);
            JobEndedOn(board);
        } else if (jobEnd && !owed && EkCmdSender::GivenUpForSilence(board)) {
            EkCmdSender::OweJobEnd(board, owedEnd, HeldJobSession(board));
        }
        {
            std::lock_guard<std::mutex> guard(s_claimLock);
            if (owed) {
                s_owedEndsOnTheirWay.erase(board);
                s_owedEndSenders.erase(board);
            } else {
                if (command == JobCommand::End)
                    --s_endsOnTheirWay;
                --s_jobCommandsOnTheirWay;
                if (s_cancelOnItsWay == state)
                    s_cancelOnItsWay.reset();
            }
        }
        if (owed)
            s_owedEndReturned.notify_all();
        // A command that ends after its job (a Stop's cancel) may leave its
        // board owed an end with no job running. Before this thread counts
        // as ended: the start joins the ended ones.
        if (!owed)
            SendOwedEnds();
        state->ended.store(true);
    };
    std::thread sender;
    try {
        sender = std::thread([command, board, owed, finish] {
            bool answered = false;
            if (owed) {
                answered = DeliverOwedEnd(board);
                qDebug("owed job %s to board %d returned %d", JobCommandName(command), board, int(answered));
                finish(answered);
                return;
            }
            switch (command) {
            case JobCommand::Cancel: answered = EkCmdSender::CMD_PrintCancel(0); break;
            case JobCommand::Pause: answered = EkCmdSender::CMD_PrintPause(0); break;
            case JobCommand::Resume: answered = EkCmdSender::CMD_PrintResume(0); break;
            case JobCommand::End: answered = EkCmdSender::CMD_PrintEndAfterStop(board, 0, 0); break;
            }
            qDebug("job %s to board %d returned %d", JobCommandName(command), board, int(answered));
            finish(answered);
        });
    } catch (const std::system_error& e) {
        qWarning("job %s to board %d not sent: %s", JobCommandName(command), board, e.what());
        finish(false);
        return state;
    }
    std::lock_guard<std::mutex> guard(s_jobCommandThreads.lock);
    s_jobCommandThreads.threads.emplace_back(std::move(sender), state);
    return state;
}

bool EkPrintPro::IsJobCommandOnItsWay()
{
    std::lock_guard<std::mutex> guard(s_claimLock);
    return s_jobCommandsOnTheirWay > 0;
}

void EkPrintPro::WaitForJobCommands(bool owedEndsToo)
{
    JoinJobCommandThreads(false, owedEndsToo);
}

std::unique_ptr<EkPrintPro> EkPrintPro::ClaimNew()
{
    std::unique_ptr<EkPrintPro> process;
    {
        std::lock_guard<std::mutex> guard(s_claimLock);
        if (s_claimHolder != nullptr || s_jobCommandsOnTheirWay > 0)
            return nullptr;
        // Made under the lock: a new process resets the job base property,
        // which only the winner may do.
        process.reset(new EkPrintPro());
        s_claimHolder = process.get();
        process->m_ownsClaim = true;
    }
    EndHeldJogForTheJob();
    return process;
}

bool EkPrintPro::TryClaim()
{
    {
        std::lock_guard<std::mutex> guard(s_claimLock);
        if (s_claimHolder != nullptr && s_claimHolder != this)
            return false;
        if (s_claimHolder != this && s_jobCommandsOnTheirWay > 0)
            return false;
        s_claimHolder = this;
        m_ownsClaim = true;
    }
    EndHeldJogForTheJob();
    return true;
}

void EkPrintPro::ReleaseClaim()
{
    std::lock_guard<std::mutex> guard(s_claimLock);
    m_ownsClaim = false;
    if (s_claimHolder == this && !m_jobRunning)
        s_claimHolder = nullptr;
}

bool EkPrintPro::HoldsClaim() const
{
    std::lock_guard<std::mutex> guard(s_claimLock);
    return s_claimHolder == this;
}

bool EkPrintPro::IsProcessRunning()
{
    std::lock_guard<std::mutex> guard(s_claimLock);
    return s_claimHolder != nullptr;
}

// Takes the engine for one job: the process's own claim, or one for this
// job alone when it holds none. False while another process holds it or
// this one runs a job already, and while a command to the last job is on
// its way: for the next copy of a process that holds its own claim, only a
// cancel. That job's own pause or resume belongs to it and does not end it;
// a job that takes the engine for itself alone waits for any such command,
// whose late attempt would reach it instead.
bool EkPrintPro::BeginJob()
{
    {
        std::lock_guard<std::mutex> guard(s_claimLock);
        if ((s_claimHolder != nullptr && s_claimHolder != this) || m_jobRunning)
            return false;
        const bool nextCopy = s_claimHolder == this && m_ownsClaim;
        if (nextCopy ? s_cancelOnItsWay != nullptr || s_endsOnTheirWay > 0 : s_jobCommandsOnTheirWay > 0)
            return false;
        s_claimHolder = this;
        m_jobRunning = true;
    }
    EndHeldJogForTheJob();
    return true;
}

// The job is over (or never started): a claim taken for it alone goes back.
void EkPrintPro::FinishJob()
{
    {
        std::lock_guard<std::mutex> guard(s_claimLock);
        m_jobRunning = false;
        if (!m_ownsClaim && s_claimHolder == this)
            s_claimHolder = nullptr;
    }
    // What a board given up in the job is owed goes to it now.
    SendOwedEnds();
}

namespace {

// Another job holds the engine, or the last job's command is on its way.
void RefuseBusyStart()
{
    const bool commandOnItsWay = EkPrintPro::IsJobCommandOnItsWay();
    qWarning(commandOnItsWay ? "InitProgress refused: a command to the last job is on its way"
                             : "InitProgress refused: another print process is running");
    EkPrintPro::RefuseJob(JobRefusalReason(
        commandOnItsWay
            ? QCoreApplication::translate("EkPrintPro", "板卡还没有回应上一个任务的停止或暂停命令，请稍后再打印")
            : QCoreApplication::translate("EkPrintPro", "另一个打印任务正在进行")));
}

} // namespace

bool EkPrintPro::InitProgress(bool pattern)
{
    if (!BeginJob()) {
        RefuseBusyStart();
        return false;
    }
    s_isPattern = pattern;
    const bool started = DoProceess(pattern, false, "m", "p");
    if (!started)
        FinishJob();
    return started;
}

bool EkPrintPro::InitProgressWithFiles(const std::string& modePath, const std::string& paraFolder)
{
    if (!BeginJob()) {
        RefuseBusyStart();
        return false;
    }
    // A job from given files is never a pattern; the board threads must not
    // take the flag a pattern print left behind.
    s_isPattern = false;
    const bool started = DoProceess(false, true, modePath, paraFolder);
    if (!started)
        FinishJob();
    return started;
}

namespace {

void RefuseModeFile(const std::string& path)
{
    EkPrintPro::RefuseJob(JobRefusalReason(
        QCoreApplication::translate("EkPrintPro", "打印模式文件 %1 无法读取").arg(QString::fromStdString(path))));
}

} // namespace

bool EkPrintPro::DoProceess(bool pattern, bool loadFiles, std::string modePath, std::string paraFolder)
{
    EkPrintMod* mod = EkPrintMod::GetInstance();
    EkRecordSources sources;
    sources.pattern = pattern;
    sources.modeFromFiles = loadFiles;
    if (loadFiles)
        sources.modePath = modePath;

    // 1. The print mode. A pattern print takes its format settings and ink
    // group offsets from the image print mode and everything else from the
    // pattern print mode.
    auto readImageSources = [&] {
        sources.formatSetting = mod->GetFormatSetting();
        sources.inkGroupYOffsetMM = mod->GetInkGroupYOffset();
        for (int32_t v : GetParamInt32Array("align.head.xOffset"))
            sources.headXOffsetMM.push_back(v / 100.0);
    };
    if (loadFiles) {
        if (!EkParaSetter::GetInstance()->Load(paraFolder + "/json/para.json")) {
            qDebug("Load Para Erro");
            RefuseJob(JobRefusalReason(QCoreApplication::translate("EkPrintPro", "打印参数文件 %1 无法读取")
                                           .arg(QString::fromStdString(paraFolder + "/json/para.json"))));
            return false;
        }
        if (!mod->Load(modePath)) {
            qDebug("Load Mod json fail!");
            RefuseModeFile(modePath);
            return false;
        }
        readImageSources();
    } else {
        if (!mod->Load(false)) {
            qDebug("Load Mod json fail!");
            RefuseModeFile(EkParaSetter::GetInstance()->GetPrintModeImg());
            return false;
        }
        readImageSources();
        if (!mod->Load(pattern)) {
            qDebug("Load Mod json fail!");
            RefuseModeFile(pattern ? EkParaSetter::GetInstance()->GetPrintModePattern()
                                   : EkParaSetter::GetInstance()->GetPrintModeImg());
            return false;
        }
    }

    // A mode that would print wrongly without a word is refused where a
    // print reads it; the operator hears which field is wrong.
    plat::UserMessage refusal;
    if (!mod->CheckPrintable(&refusal)) {
        RefuseJob(refusal);
        return false;
    }

    // 2. Board count.
    s_boardCount = mod->GetBoardCount();
    const int connected = static_cast<int>(EkCmdSender::GetBoardCount());
    const bool noBoard = GetTempParamInt("debug.flag.no-board") == 1;
    // No board at all is a console that is not connected (a connect that
    // did not find every board of the machine connects none): no print mode
    // would fit, and the operator is told to connect, not to change the mode.
    if (!noBoard && connected == 0) {
        qWarning("print refused: no board is connected (the print mode drives %d)", s_boardCount);
        RefuseJob(JobRefusalReason(QCoreApplication::translate("EkPrintPro", "打印机未联机，请先联机")));
        return false;
    }
    if (!noBoard && s_boardCount != connected) {
        qDebug("Wrong number of boards! BOARD_NUM:%d   printAcount:%d", connected, s_boardCount);
        RefuseJob(JobRefusalError(QCoreApplication::translate("EkPrintPro", "板卡数量错误！\n请检查打印方式。")));
        return false;
    }
    // A mode without a board count cannot size the board-thread list.
    if (s_boardCount < 0) {
        qDebug("Wrong number of boards! BOARD_NUM:%d   printAcount:%d", connected, s_boardCount);
        RefuseJob(JobRefusalError(QCoreApplication::translate("EkPrintPro", "板卡数量错误！\n请检查打印方式。")));
        return false;
    }

    // 3. Head type and the flatbed's Y steps per inch.
    s_headType = GetTempParamInt("tmp.board.head.type");
    const std::vector<int32_t> stepBase = GetParamInt32ArrayInBox("align.step.base", m_flatbedSerial);
    if (stepBase.empty()) {
        qDebug("ERRO--align.step.base=%d %d", static_cast<int>(stepBase.size()), m_flatbedSerial);
        RefuseJob(JobRefusalReason(
            QCoreApplication::translate("EkPrintPro", "台板%1没有步进基准值（align.step.base），请先校准步进")
                .arg(m_flatbedSerial + 1)));
        return false;
    }
    const int alignStep = stepBase[0];
    qDebug("alignStep: %d, flatbedSerial: %d", alignStep, m_flatbedSerial);

    // 4. The input record, zeroed; it and what it points to live until the
    // library has taken them.
    auto record = bandweaveZeroed<BandweaveInputParams>();
    std::vector<std::unique_ptr<BandweaveStepTable>> tables;
    std::vector<std::unique_ptr<uint8_t[]>> buffers;
    if (!FillInputRecord(*record, tables, buffers, sources))
        return false;
    // Judged on the record as the library will read it. A board whose head
    // type cannot carry the mode's head data would get swaths with whole
    // colour planes left out; without boards nothing is sent.
    const std::string modeName =
        loadFiles ? modePath
                  : (pattern ? EkParaSetter::GetInstance()->GetPrintModePattern()
                             : EkParaSetter::GetInstance()->GetPrintModeImg());
    if (!CheckRecordPrintable(*record, mod->GetHeadColorInkGroupOrder(), modeName, !noBoard, &refusal)) {
        RefuseJob(refusal);
        return false;
    }
    // A job whose chosen heads would put no ink down (every head left out,
    // a head choice the mode has no head for) is refused before any board
    // hears of it, not sent as empty passes.
    if (!CheckHeadsPrint(*record, s_currentJob != nullptr ? static_cast<int64_t>(s_currentJob->Height) : 0, modeName,
                         &refusal)) {
        RefuseJob(refusal);
        return false;
    }
    // Colours that read planes the operator's file lacks print nothing; the
    // operator hears which before the first swath, and the print goes on.
    // A calibration pattern (one under the override too) carries only the
    // planes it prints.
    if (record->imageJob != 0 && GetTempParamString("tmp.override.print.config").empty()) {
        const plat::UserMessage missing = MissingPlanesNotice(*record);
        if (!missing.empty())
            plat::postMessageBox(missing.title, missing.text, plat::MessageIcon::Information);
    }
    const std::size_t inkGroups = mod->GetInkGroupPrnColor().size();

    // What the board threads read of the print mode, taken once here: the
    // mode the job was prepared with, and the image print mode for the swath
    // loop (a pattern print reloads it, which also leaves the image mode
    // loaded afterwards, as the configuration pages expect).
    EkSwathJob job;
    if (s_currentJob != nullptr) {
        job.hasHeader = true;
        job.header = *s_currentJob;
    }
    job.startMode = EkSwathModeView::FromLoadedMode();
    if (pattern && !loadFiles)
        job.loopMode = mod->Load(false) ? EkSwathModeView::FromLoadedMode() : EkSwathModeView{};
    else
        job.loopMode = job.startMode;

    // 5. and 6.
    EkCmdSender::NewSessionRandom();
    LogInputRecord(*record, record->stepTable != nullptr ? record->stepTable : (tables.empty() ? nullptr : tables.front().get()),
                   inkGroups);
    int64_t out = 0;
    const bool started = Bandweave_Start(record.get(), &out);

    // 8. The library has copied what it needs.
    record.reset();
    tables.clear();
    buffers.clear();
    if (!started) {
        qWarning("Bandweave_Start refused the input record");
        RefuseJob(JobRefusalReason(QCoreApplication::translate("EkPrintPro", "排版库不接受这个打印任务的参数")));
        return false;
    }

    // 7. One board thread a board, each with its own record.
    SetSwathJob(job);
    std::vector<SwathThread_info>& threads = BoardThreads();
    threads.resize(static_cast<std::size_t>(s_boardCount));
    for (int i = 0; i < s_boardCount; ++i) {
        SwathThread_info& entry = threads[std::size_t(i)];
        entry.boardOrder = i;
        entry.flatbedSerial = m_flatbedSerial;
        entry.alignStep = alignStep;
        entry.thread = std::thread(ReadSwathProc, static_cast<void*>(&entry));
    }
    return true;
}

bool EkPrintPro::EndPrintProcesss()
{
    qDebug("Bandweave_EndInputLine");
    Bandweave_EndInputLine();
    qDebug("Bandweave_EndInputLine ok");
    std::vector<SwathThread_info>& threads = BoardThreads();
    for (std::size_t i = 0; i < threads.size(); ++i) {
        qDebug("wait board thread (%d)", static_cast<int>(i));
        if (threads[i].thread.joinable())
            threads[i].thread.join();
        qDebug("wait board thread (%d) ok", static_cast<int>(i));
    }
    qDebug("Bandweave_Close");
    Bandweave_Close();
    qDebug("Bandweave_Close ok");
    threads.clear();
    qDebug("newEndPrintProcesss ===========================");
    SetTempParamValue("tmp.override.print.config", QVariant(QString()));
    FinishJob();
    return true;
}
