// Print start and progress of the print control page: which task may start,
// copying it into the print task, and the 1500 ms poll that carries the
// task's progress back into the table.
#include "PrintControlDlg.h"
#include "ui_PrintControlDlg.h"

#include "EkCmdSender.h"
#include "EkJobRefusal.h"
#include "EkParaSetter.h"
#include "EkParamAccess.h"
#include "EkPrintPro.h"
#include "EkPrintTask.h"
#include "MyLabel.h"
#include "PrintTaskItem.h"
#include "PrintTaskTableDlg.h"
#include "ResultBox.h"
#include "RipDataThread.h"
#include "platform/MessageBox.h"

#include <QTimer>
#include <QtDebug>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

int ConfiguredXDpi()
{
    return std::atoi(EkParaSetter::GetInstance()->GetXDpiText(GetParamInt("print.resolution")).c_str());
}

} // namespace

void PrintControlDlg::StartPrint(int flatbed)
{
    const bool oneButton = GetParamInt("one.button.print") != 0;
    SetStatusHint(QString());
    // The print engine, once claimed below, goes back on every refusal,
    // before a box opens; a started task keeps it until its thread ends.
    struct EngineClaim {
        EkPrintPro* process = nullptr;
        void Release()
        {
            if (process != nullptr)
                process->ReleaseClaim();
            process = nullptr;
        }
        ~EngineClaim() { Release(); }
    } claim;
    // One-button machines show refusals on the status line, others in a box.
    auto refuse = [&](const QString& text) {
        claim.Release();
        if (oneButton)
            SetStatusHint(text);
        else
            plat::showMessageBox(tr("提醒").toStdString(), text.toStdString(), plat::MessageIcon::Warning);
    };
    // A task file that refuses the taken task's printing state refuses its
    // finished copies too: printed now, they would count as unprinted at the
    // next start, and a one-button machine would print them again. Nothing
    // starts; the status line (one-button) and a warning box say why.
    //
    // A one-button machine asks for a start again at every ready check, and
    // the file that refused this task refuses the next one the same way: the
    // run ends here (no copies left, so the window stops asking), and the
    // box comes once until a task is taken again; a box a second would open
    // each inside the one before.
    auto saveFailed = [&]() {
        claim.Release();
        const QString text = tr("任务列表保存失败，未开始打印");
        if (!oneButton) {
            plat::showMessageBox(WarningTitle().toStdString(), text.toStdString(), plat::MessageIcon::Warning);
            return;
        }
        emit PrintTaskNumChanged(0);
        SetStatusHint(text);
        if (m_taskFileRefusalTold)
            return;
        m_taskFileRefusalTold = true;
        plat::postMessageBox(WarningTitle().toStdString(), text.toStdString(), plat::MessageIcon::Warning);
    };

    const int xDpi = ConfiguredXDpi();
    if (xDpi <= 0) {
        // No speed limit can be worked out, and no task fits.
        refuse(tr("不支持当前分辨率的打印"));
        return;
    }
    const int allowed = 32000 / xDpi;
    const std::vector<int> speeds = EkParaSetter::GetInstance()->GetPrintSpeedValues();
    const int speedIndex = GetParamInt("print.speed");
    if (speedIndex < 0 || speedIndex >= static_cast<int>(speeds.size())) {
        refuse(tr("打印速度超出，最大允许为:%1").arg(allowed));
        return;
    }
    if (speeds[static_cast<size_t>(speedIndex)] > allowed) {
        refuse(tr("打印速度超出，最大允许为:%1").arg(allowed));
        return;
    }

    const int machineType = GetTempParamInt("tmp.machine.type");
    std::vector<uint8_t> readyBits = GetTempParamByteArray("tmp.boards.flatbeds.readyBits");
    const bool bitInRange = flatbed >= 0 && flatbed < 8;
    if ((machineType == 2 || machineType == 3) && GetTempParamInt("debug.flag.no-board") != 1) {
        const bool ready = !readyBits.empty() && bitInRange && ((readyBits[0] >> flatbed) & 1) != 0;
        if (!ready && oneButton) {
            SetStatusHint(tr("台板未就绪"));
            return;
        }
    }

    // The poll frees the page as soon as the task's running state drops; its
    // thread ends a moment later, and until then the task refuses to start.
    // Taking a task from the list before that would leave it marked printing
    // with nothing printing it.
    // A pattern print, or a RIP stream, may hold the print engine; the task
    // claims it here, in one step with that check and before anything
    // below touches what a running job reads (the abort flag, the job base
    // property).
    const bool ripWorking = m_ripThread != nullptr && m_ripThread->IsWorking();
    const bool taskRunning = m_printTask != nullptr && m_printTask->running != 0;
    // The task's job is over, but its thread has not ended or this page's
    // poll has not booked its end yet (up to one poll period).
    const bool taskEnding =
        !taskRunning && ((m_printTask != nullptr && !m_printTask->CanStart()) || m_printingRow != -1);
    bool busy = ripWorking || taskRunning || taskEnding;
    if (!busy && m_printTask != nullptr) {
        if (m_printTask->GetPrintPro()->TryClaim()) {
            claim.process = m_printTask->GetPrintPro();
        } else if (EkPrintPro::IsJobCommandOnItsWay()) {
            // The last job's cancel (or a pause) still awaits board 0: sent
            // after a new job's start it would cancel that job instead. The
            // job waits for it; a one-button machine tries again itself.
            refuse(tr("板卡还没有回应上一个任务的停止或暂停命令，请稍后再打印"));
            return;
        } else {
            busy = true;
        }
    }
    PrintTaskItem* task = nullptr;
    int row = -1;
    if (oneButton) {
        if (busy)
            return;
        int start = 0;
        for (;;) {
            PrintTaskItem* next = m_taskTable->FindNextUnfinishedTask(start, &row);
            if (next == nullptr) {
                emit PrintTaskNumChanged(0);
                SetStatusHint(tr("无打印任务"));
                return;
            }
            const int remaining = m_taskTable->CountRemainingCopies(start);
            emit PrintTaskNumChanged(remaining);
            if (m_printTask != nullptr)
                m_printTask->SetTaskNum(remaining);
            start = row + 1;
            if (!CheckTaskDpi(next->XDPI))
                continue;
            bool notSaved = false;
            task = m_taskTable->TakeTaskForPrint(next, &notSaved);
            if (task != nullptr)
                break;
            // The same file refuses every other task: no point going on.
            if (notSaved) {
                saveFailed();
                return;
            }
        }
        task->PrintListMode = false;
    } else {
        if (busy) {
            // Name what holds the engine: a job that runs; else the last
            // job's cancel still on its way; else the end of the last job;
            // else another print (a pattern) that holds the engine.
            if (ripWorking || taskRunning)
                refuse(tr("Rip打印任务执行中,请先停止"));
            else if (EkPrintPro::IsJobCommandOnItsWay())
                refuse(tr("板卡还没有回应上一个任务的停止或暂停命令，请稍后再打印"));
            else if (taskEnding)
                refuse(tr("上一个打印任务正在结束，请稍后再打印"));
            else
                refuse(tr("测试图案正在打印，请等待它结束。"));
            return;
        }
        if (!CheckTaskDpi(0)) {
            refuse(tr("不支持当前分辨率的打印"));
            return;
        }
        bool notSaved = false;
        task = m_taskTable->TakeSelectedTaskForPrint(&row, &notSaved);
        if (notSaved) {
            saveFailed();
            return;
        }
        if (task == nullptr) {
            refuse(tr("请选中打印文件"));
            return;
        }
    }
    // The task file took this task's printing state.
    m_taskFileRefusalTold = false;
    if (m_printTask == nullptr)
        return;

    EkCmdSender::ClearShutAllSendCmd();
    m_printTask->SetFile(task->FilePath, task->Uuid);
    m_printTask->SetCopyCountX(task->CopyCountX);
    m_printTask->SetCopyPaddingXmm(task->CopyPaddingXmm);
    m_printTask->SetCopyPaddingYmm(task->CopyPaddingYmm);
    if (machineType == 3 || machineType == 4) {
        m_printTask->SetCount(1);
        m_printTask->SetFlatbedSerial(static_cast<uint8_t>(flatbed));
        task->PrintListMode = false;
    } else {
        m_printTask->SetCount(task->Count);
    }
    m_printTask->SetAreaPrint(ui->prnshowlabel->GetFlagOk() == 1 ? 1 : 0);
    // A file print takes its layout from the task list: the repeat and the
    // offsets that the last RIP stream brought must not shift it.
    EkPrintPro::UpdateBaseJobPro(0, nullptr);
    if (!m_printTask->Start(task->PrintListMode))
        return;
    claim.process = nullptr; // the task's thread gives it back
    m_printingRow = row;
    m_barFollowsRip = false;
    ui->TaskProgressBar->setFormat(QStringLiteral("%p%"));
    ui->TaskProgressBar->setValue(0);

    if (!readyBits.empty() && bitInRange) {
        readyBits[0] = static_cast<uint8_t>(readyBits[0] & ~(1u << flatbed));
        SetTempParamBytes("tmp.boards.flatbeds.readyBits", readyBits);
    }
    m_taskTable->SetTaskParamsEditable(false);
    emit printStateChanged();
}

bool PrintControlDlg::CheckTaskDpi(int xDpi)
{
    const int base = ConfiguredXDpi();
    if (xDpi <= 0)
        xDpi = GetTempParamInt("tmp.print.xdpi");
    return xDpi == base || xDpi == 2 * base || xDpi == 3 * base || xDpi == 4 * base;
}

bool PrintControlDlg::CheckPrnDpi(int xDpi, int yDpi)
{
    const int configX = ConfiguredXDpi();
    const int configY = EkParaSetter::GetInstance()->GetDefaultYdpi();
    if (configX >= 1 && configY >= 1 && xDpi >= 1 && yDpi >= 1 && xDpi % configX == 0 && yDpi % configY == 0)
        return true;
    qWarning("RIP CheckPrnDpi config (v%d x %d), prn (v%d x %d)", configX, configY, xDpi, yDpi);
    // The RIP's worker waits for this answer with the sender's connection
    // open: the answer goes back at once and the box opens afterwards, from
    // the event loop, for as long as the operator likes. A timer rather than
    // a queued call, so that a receiver being stopped (which delivers queued
    // calls while it waits) never opens it during shut-down.
    // Told as every refusal before a first swath is, naming the stream.
    EkPrintPro::RefuseJob(JobRefusalReason(tr("不支持当前分辨率的打印")));
    const plat::UserMessage box = EkPrintPro::TakeJobRefusal();
    QTimer::singleShot(1, this, [box] { plat::showMessageBox(box.title, box.text, plat::MessageIcon::Warning); });
    return false;
}

void PrintControlDlg::StopPrintBtn()
{
    if (m_printTask != nullptr)
        m_printTask->Stop(false);
}

void PrintControlDlg::OnTimeOutSlot()
{
    // A board that gave up a job (a file, RIP or pattern print) is named
    // once; the box is posted, so this poll and the next ones go on while
    // the operator reads.
    const std::string failure = EkPrintPro::TakeBoardFailureText();
    if (!failure.empty())
        plat::postMessageBox(tr("提醒").toStdString(), failure, plat::MessageIcon::Warning);
    // A job refused before its first swath (a file, RIP or pattern print),
    // named with its reason, once.
    const plat::UserMessage refusal = EkPrintPro::TakeJobRefusal();
    if (!refusal.empty())
        plat::postMessageBox(refusal.title, refusal.text, plat::MessageIcon::Warning);
    if (m_ripThread != nullptr && m_ripThread->StreamsServed() != m_ripStreamsSeen) {
        m_ripStreamsSeen = m_ripThread->StreamsServed();
        m_barFollowsRip = true;
    }
    if (m_barFollowsRip && m_ripThread != nullptr) {
        ui->TaskProgressBar->setFormat(tr("Rip数据 %p%"));
        ui->TaskProgressBar->setValue(m_ripThread->Progress());
    } else if (m_printTask != nullptr) {
        ui->TaskProgressBar->setFormat(QStringLiteral("%p%"));
        ui->TaskProgressBar->setValue(m_printTask->GetProgress());
    }
    if (m_printTask == nullptr)
        return;
    if (m_printingRow == -1)
        return;
    if (m_printTask->running == 1) {
        m_taskTable->UpdateTaskProgress(m_printTask->taskId, 0, 1);
        return;
    }
    // How the job ended is read before the copies are taken: taking them
    // lets the task's thread go on.
    const EkPrintTask::JobEnd end = m_printTask->GetJobEnd();
    const int finished = m_printTask->TakeFinishCount();
    m_printingRow = -1;
    m_taskTable->SetTaskParamsEditable(true);
    const int state = end == EkPrintTask::JobEnd::Finished  ? E_TaskState_Finished
                      : end == EkPrintTask::JobEnd::Stopped ? E_TaskState_Stopped
                                                            : E_TaskState_Failed;
    m_taskTable->UpdateTaskProgress(m_printTask->taskId, finished, state);
}
