// The command buttons of the main window: print start, pause, continue and
// stop, the jog buttons, the start point, the Z panel, the nozzle check, the
// automatic cleaning and the settings dialogs; and the one-button printing
// of machines that start a job when a flatbed becomes ready.
//
// Jog results are not reported to the operator (the command sender logs
// their failures); a refused home, cleaning, platform reset, start point or
// Z move is. Every motion, origin and maintenance
// command asks the maintenance job check first: the buttons follow board 0's
// status, which is idle inside a job (a second board still creating it, a
// RIP client not sending yet), and Ctrl+E enables the whole bar. The flatbed
// choice is always taken; only its Y stop waits for the job.
#include "MainDialog.h"
#include "ui_MainDialog.h"

#include "AlignDialog.h"
#include "ChooseHeadDlg.h"
#include "ControlDialog.h"
#include "EkCmdSender.h"
#include "EkJobGate.h"
#include "EkMotionJog.h"
#include "EkParamAccess.h"
#include "EkPattern.h"
#include "EkPrintPro.h"
#include "MaintenanceDlg.h"
#include "PrintControlDlg.h"
#include "paraConfigDialog.h"
#include "platform/MessageBox.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include "ResultBox.h"
#include <QTimer>
#include <QVariant>
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// The nozzle check pattern.
constexpr unsigned kNozzleCheckPattern = 1001;
constexpr int kMachineFlatbed = 2;
constexpr int kMachineTwoFlatbeds = 3;
// How long the stop waits for the print cancel before it sets the abort
// flag: a board that answers does so within milliseconds.
constexpr qint64 kCancelWaitMs = 1000;
// How often the window looks whether a pause or resume has been answered.
constexpr int kCommandPollMs = 20;

// The flatbed byte of a motion command; no checked flatbed counts as the first.
unsigned char FlatbedByte(int flatbed)
{
    return flatbed < 0 ? 0 : static_cast<unsigned char>(flatbed);
}

// A refused press opened a box while its button was down: the button's
// release went to the box, so the button is let up here.
bool RefusePress(QWidget* window, QAbstractButton* button)
{
    if (!RefuseMaintenanceWhileJobActive(window))
        return false;
    button->setDown(false);
    return true;
}

} // namespace

int HundredthsOf(double value)
{
    // A shown 0.29 is the double 0.28999999999999998, and times 100 it falls
    // just short of 29: cutting it would send one hundredth less.
    return static_cast<int>(std::lround(value * 100));
}

void MainDialog::on_printStartButton_clicked()
{
    if (GetTempParamInt("tmp.PrintType") != 0) {
        // The short start sets board 0 going at once: never while another
        // job holds the print engine (a RIP client, a pattern, a task).
        if (EkJobGate::RefuseWhileJobActive("one-button print start"))
            return;
        EkCmdSender::StartPrintShort(0);
        m_startPrintFlg = true;
        GetBoardReadyStatus();
        return;
    }
    m_printControlDlg->StartPrint(GetCheckedFlatbed());
}

void MainDialog::on_printPauseButton_clicked()
{
    SendHoldCommand(EkPrintPro::JobCommand::Pause);
}

void MainDialog::on_printContinueButton_clicked()
{
    SendHoldCommand(EkPrintPro::JobCommand::Resume);
}

// Pause and resume await board 0's answer for many attempts; a board gone
// quiet would hold the window that long, and Stop with it. So they go out
// from a thread of their own, as Stop's cancel does, and the answer shows
// when it comes. One at a time: a press while one is on its way is let go.
void MainDialog::SendHoldCommand(EkPrintPro::JobCommand command)
{
    // The last one's answer first, if it came and the poll has not shown it.
    OnHoldCommandPoll();
    if (m_holdCommand)
        return;
    m_holdCommand = EkPrintPro::SendJobCommand(command);
    m_holdIsPause = command == EkPrintPro::JobCommand::Pause;
    if (m_holdPoll == nullptr) {
        m_holdPoll = new QTimer(this);
        connect(m_holdPoll, &QTimer::timeout, this, &MainDialog::OnHoldCommandPoll);
    }
    m_holdPoll->start(kCommandPollMs);
}

void MainDialog::OnHoldCommandPoll()
{
    if (!m_holdCommand || !m_holdCommand->ended.load())
        return;
    if (m_holdPoll != nullptr)
        m_holdPoll->stop();
    const bool answered = m_holdCommand->answered.load();
    m_holdCommand.reset();
    ShowPrinterStatus(answered ? (m_holdIsPause ? 4 : 5) : kStatusCommFailed);
    RefreshPauseButton();
}

void MainDialog::on_printStopButton_clicked()
{
    // The cancel waits for board 0 until it has been quiet for half a
    // minute; the window must not wait that long, nor the job print on. So the
    // cancel goes out from a thread of its own while the window runs on, and
    // the stop waits for it only a moment before it stops the task. Until it
    // has returned no new job starts (the print engine refuses the claim).
    // The job's end (EkPrintPro::EndJob, the one rule for every cause) sets
    // the abort flag before the cancel goes out: a swath thread that
    // waits for board 0's link while the cancel holds it looks at the flag
    // once it has the link, and must find it set, or its swath and data
    // would reach the board after the cancel.
    if (m_stopWaiting)
        return;
    // Without a connected board 0 the cancel asks no board, and no board is
    // named for not confirming it.
    void* boardLink = nullptr;
    const bool boardAsked = EkCmdSender::FindDefaultLink(0, boardLink);
    const std::shared_ptr<const EkPrintPro::JobCommandState> cancel =
        EkPrintPro::EndJob(EkPrintPro::JobEndCause::Stop);
    {
        m_stopWaiting = true;
        QEventLoop wait;
        QTimer poll;
        QElapsedTimer waited;
        waited.start();
        connect(&poll, &QTimer::timeout, &wait, [&wait, &waited, cancel] {
            if (cancel->ended.load() || waited.elapsed() >= kCancelWaitMs)
                wait.quit();
        });
        poll.start(5);
        wait.exec(QEventLoop::ExcludeUserInputEvents);
        m_stopWaiting = false;
    }
    m_printControlDlg->StopPrintBtn();
    m_startPrintFlg = false;
    qCritical("m_startPrintFlg update(printStopButton) is=%d", int(m_startPrintFlg));
    if (!boardAsked)
        return;
    // Whether board 0 confirmed the stop shows once the cancel has returned:
    // against a quiet board that is half a minute on.
    m_stopCancel = cancel;
    if (m_stopPoll == nullptr) {
        m_stopPoll = new QTimer(this);
        connect(m_stopPoll, &QTimer::timeout, this, &MainDialog::OnStopCancelPoll);
    }
    m_stopPoll->start(kCommandPollMs);
    OnStopCancelPoll();
}

void MainDialog::OnStopCancelPoll()
{
    if (!m_stopCancel || !m_stopCancel->ended.load())
        return;
    if (m_stopPoll != nullptr)
        m_stopPoll->stop();
    const bool answered = m_stopCancel->answered.load();
    m_stopCancel.reset();
    // The cancel goes to board 0, the machine's first board.
    if (!answered)
        plat::postMessageBox(WarningTitle().toStdString(),
                             EkPrintPro::BoardFailureText(0, EkPrintPro::BoardFailure::PrintEnd),
                             plat::MessageIcon::Warning);
}

void MainDialog::GetBoardReadyStatus()
{
    RefreshReadyText();
    const std::vector<unsigned char> bits = GetTempParamByteArray("tmp.boards.flatbeds.readyBits");
    if (bits.empty())
        return;
    const unsigned char ready = bits[0];
    const bool oneButtonMachine = GetTempParamInt("tmp.PrintType") != 0;
    for (const auto& entry : g_flatbedButtons) {
        const int flatbed = entry.first;
        if (oneButtonMachine)
            SetParamValue("one.button.print", 1);
        if ((ready & (1u << flatbed)) == 0 || GetParamInt("one.button.print") == 0)
            continue;
        if (oneButtonMachine) {
            qDebug("m_startPrintFlg =    %d", int(m_startPrintFlg));
            if (!m_startPrintFlg)
                break;
        }
        m_printControlDlg->StartPrint(flatbed);
        break;
    }
}

void MainDialog::onPrintTaskNumChanged(int n)
{
    if (n <= 0) {
        m_startPrintFlg = false;
        qCritical("m_startPrintFlg update(PrintTaskNumChanged) is=%d", int(m_startPrintFlg));
    }
    m_printTaskNum = n;
}

void MainDialog::onOneButtonPrintChanged(void* receiver, EkParam* sender, EkVariant)
{
    auto* self = static_cast<MainDialog*>(receiver);
    if (sender == nullptr || sender->GetUid() != "one.button.print")
        return;
    self->ui->printStartButton->setEnabled(sender->GetValue().toInt() == 0);
    self->RefreshReadyText();
}

void MainDialog::onFlatbedToggled(bool checked)
{
    // The choice names the flatbed the next job prints on, and stops that
    // flatbed's Y axis. On a machine of two flatbeds the operator picks the
    // next one while the other prints: the choice is always taken. Only the
    // Y stop, which board 0 would take in the middle of its job, is held
    // back while a job runs or the boards print.
    if (EkJobGate::JobActive() || EkJobGate::BoardsPrinting()) {
        qInfo("flatbed %d chosen under a job: its Y stop is not sent", checked ? 0 : 1);
        return;
    }
    EkCmdSender::YMotorStop(checked ? 0 : 1);
}

void MainDialog::on_leftButton_pressed()
{
    if (RefusePress(this, ui->leftButton))
        return;
    AfterJogPress(this, ui->leftButton, EkMotionJog::PressCarLeft(10));
}

void MainDialog::on_leftButton_released()
{
    EkMotionJog::ReleaseCarLeft();
}

void MainDialog::on_rightButton_pressed()
{
    if (RefusePress(this, ui->rightButton))
        return;
    AfterJogPress(this, ui->rightButton, EkMotionJog::PressCarRight(10));
}

void MainDialog::on_rightButton_released()
{
    EkMotionJog::ReleaseCarRight();
}

void MainDialog::on_upButton_pressed()
{
    if (RefusePress(this, ui->upButton))
        return;
    AfterJogPress(this, ui->upButton, EkMotionJog::PressYUp(100, FlatbedByte(GetCheckedFlatbed())));
}

void MainDialog::on_upButton_released()
{
    EkMotionJog::ReleaseYUp();
}

void MainDialog::on_downButton_pressed()
{
    if (RefusePress(this, ui->downButton))
        return;
    AfterJogPress(this, ui->downButton, EkMotionJog::PressYDown(100, FlatbedByte(GetCheckedFlatbed())));
}

void MainDialog::on_downButton_released()
{
    EkMotionJog::ReleaseYDown();
}

void MainDialog::on_homeButton_clicked()
{
    if (RefuseMaintenanceWhileJobActive(this))
        return;
    // A carriage that did not go home is where the operator does not expect
    // it: told as the table's reset tells its own.
    if (!EkMotionJog::Home(10))
        ShowResultBox(this, false, tr("车头回零失败"));
}

void MainDialog::on_upButton_Z_pressed()
{
    if (RefusePress(this, ui->upButton_Z))
        return;
    AfterJogPress(this, ui->upButton_Z, EkMotionJog::PressZUp(100));
}

void MainDialog::on_upButton_Z_released()
{
    // A refused press moved nothing: no stop went out, nothing to read.
    if (EkMotionJog::ReleaseZUp())
        RefreshZPosition();
}

void MainDialog::on_downButton_Z_pressed()
{
    if (RefusePress(this, ui->downButton_Z))
        return;
    AfterJogPress(this, ui->downButton_Z, EkMotionJog::PressZDown(100));
}

void MainDialog::on_downButton_Z_released()
{
    // A refused press moved nothing: no stop went out, nothing to read.
    if (EkMotionJog::ReleaseZDown())
        RefreshZPosition();
}

void MainDialog::on_platResetButton_clicked()
{
    if (RefuseMaintenanceWhileJobActive(this))
        return;
    // A reset the board refused, or that reached no board, leaves the
    // table where it was: the operator must know before placing media.
    if (!EkCmdSender::platResetImple(FlatbedByte(GetCheckedFlatbed())))
        ShowResultBox(this, false, tr("平台复位失败"));
}

void MainDialog::on_originButton_clicked()
{
    if (RefuseMaintenanceWhileJobActive(this))
        return;
    const auto answer = QMessageBox::question(this, tr("设置起点"), tr("请确认是否设置为起点?"),
                                              QMessageBox::Yes | QMessageBox::No);
    // The question's loop ran the heartbeat, which starts jobs on one-button
    // machines.
    if (answer != QMessageBox::Yes || RefuseMaintenanceWhileJobActive(this))
        return;
    bool ok = false;
    switch (GetTempParamInt("tmp.machine.type")) {
    case kMachineFlatbed:
        ok = EkCmdSender::SetCurrentPosCarrierStart(0);
        break;
    case kMachineTwoFlatbeds:
        ok = EkCmdSender::SetCurrentPosCarrierStart(FlatbedByte(GetCheckedFlatbed()));
        break;
    default:
        ok = EkCmdSender::SetCurrentPrintStartXPos();
        break;
    }
    ShowResultBox(this, ok, ok ? tr("保存成功") : tr("保存失败"));
}

void MainDialog::on_upDownButton_pressed()
{
    if (RefusePress(this, ui->upDownButton))
        return;
    const bool set = EkCmdSender::SetZMotorPrintPos();
    RefreshZPosition();
    if (set)
        return;
    // The box takes the button's release: it is let up first.
    ui->upDownButton->setDown(false);
    ShowResultBox(this, false, tr("上下定位失败"));
}

void MainDialog::RefreshZPosition()
{
    unsigned int p[9] = {};
    if (!EkCmdSender::GetPrinterPos(&p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7], &p[8]))
        return;
    const QSignalBlocker blocker(ui->doubleSpinBox_upDown);
    // The Z print height arrives in hundredths of a millimetre.
    ui->doubleSpinBox_upDown->setValue(p[2] / 100.0);
    ui->doubleSpinBox_upDown->setProperty("oldvalue", ui->doubleSpinBox_upDown->value());
    ui->upDownButton_ok->hide();
}

void MainDialog::on_doubleSpinBox_upDown_valueChanged(double value)
{
    // A property that is missing or not a number never equals the value.
    bool isNumber = false;
    const double old = ui->doubleSpinBox_upDown->property("oldvalue").toDouble(&isNumber);
    ui->upDownButton_ok->setVisible(!isNumber || old != value);
}

void MainDialog::on_upDownButton_ok_clicked()
{
    if (RefuseMaintenanceWhileJobActive(this))
        return;
    const int position = HundredthsOf(ui->doubleSpinBox_upDown->value());
    if (EkCmdSender::ZMotorMovePos(position, 100))
        ui->upDownButton_ok->hide();
    else
        ShowTitledBox(this, QMessageBox::Warning, tr("提醒"), tr("Z轴升降定位异常！"));
}

void MainDialog::on_headCheckButton_clicked()
{
    auto pattern = std::make_unique<EkPattern>();
    const std::vector<int> counts = ui->alignPage->GetHeadPaddingCount();
    const int heads = GetParamInt("curr.board.head.count");
    int maxCount = 0;
    for (int i = 1; i <= heads; ++i) {
        const int count = i - 1 < static_cast<int>(counts.size()) ? counts[std::size_t(i - 1)] : 0;
        pattern->m_variables[QString("H%1PaddingCount").arg(i).toStdString()] = std::to_string(count);
        qDebug("paddingcount:%d,%d", i - 1, count);
        maxCount = std::max(maxCount, count);
    }
    pattern->m_variables["MaxPaddingCount"] = std::to_string(maxCount);
    pattern->DirawPattern(kNozzleCheckPattern, 0);
}

void MainDialog::on_cleanButton_clicked()
{
    if (RefuseMaintenanceWhileJobActive(this))
        return;
    int heads = 0;
    ChooseHeadDlg dialog(&heads, static_cast<unsigned>(std::max(0, GetParamInt("curr.board.head.count"))), this);
    if (dialog.exec() != QDialog::Accepted || RefuseMaintenanceWhileJobActive(this))
        return;
    unsigned char mask[16] = {};
    mask[0] = static_cast<unsigned char>(heads);
    // Heads the board did not clean, or no board at all, are told as the
    // table's reset tells its own.
    if (!EkCmdSender::AutoCleanStart(mask, 0))
        ShowResultBox(this, false, tr("自动清洗失败"));
}

void MainDialog::on_openFileButton_clicked()
{
    m_printControlDlg->OpenAddTask();
}

void MainDialog::on_paraconfigBtn_clicked()
{
    // The dialog stores print settings that a running job reads; its save
    // buttons ask again, since a job may start while it is open.
    if (EkJobGate::RefuseWhileJobActive("print parameter dialog"))
        return;
    auto* dialog = new paraConfigDialog(nullptr);
    dialog->exec();
    delete dialog;
}

void MainDialog::on_printModConfigBtn_clicked()
{
    // Its editors change the parameters and print modes that a running job
    // reads at once; its save buttons ask again, since a job may start while
    // it is open.
    if (EkJobGate::RefuseWhileJobActive("advanced settings"))
        return;
    m_configDialog.RefreshConfigWidgets();
    // No heartbeat while the settings are edited; a job on its way finishes.
    const bool polling = m_heartBeatTimer->isActive();
    m_heartBeatTimer->stop();
    m_configDialog.exec();
    if (polling)
        m_heartBeatTimer->start();
}
