#include "MaintenanceDlg.h"
#include "ui_MaintenanceDlg.h"

#include "ChooseHeadDlg.h"
#include "ControlDialog.h"
#include "EkCmdSender.h"
#include "EkParamAccess.h"
#include "EkJobGate.h"
#include "ResultBox.h"

#include <QMessageBox>

#include <cstring>

namespace {

// The maintenance commands take the chosen heads in the first byte of a
// 16-byte selection; the rest stays 0.
constexpr int kHeadSelectionSize = 16;
// Manual spitting takes them in the first byte of an 8-byte block.
constexpr int kSpitHeadSize = 8;

void FillHeadBytes(unsigned char* bytes, int size, int mask)
{
    std::memset(bytes, 0, static_cast<size_t>(size));
    bytes[0] = static_cast<unsigned char>(mask & 0xFF);
}

// A command that reached no board, or that the board refused, is told as the
// table's reset tells its own: heads the operator believes cleaned, capped
// or purged were not. A command taken says nothing.
void TellIfFailed(QWidget* page, bool taken, const QString& failure)
{
    if (!taken)
        ShowResultBox(page, false, failure);
}

} // namespace

MaintenanceDlg::MaintenanceDlg(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_MaintenanceDlg)
    , m_controlDlg(nullptr)
    , m_headCount(1)
{
    ui->setupUi(this);
    m_controlDlg = new ControlDialog(this);
    ui->horizontalLayout_5->addWidget(m_controlDlg);

    // Pausing, continuing and the plain flash spit are kept off the page.
    ui->ManualSpitPauseBtn->hide();
    ui->FlashStartBtn->hide();
    ui->ManualSpitContinueBtn->hide();
    ui->ManualPressPumpContinueBtn->hide();
    ui->ManualPressPumpPauseBtn->hide();
}

MaintenanceDlg::~MaintenanceDlg()
{
    delete ui;
}

void MaintenanceDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_headCount = GetParamInt("curr.board.head.count");
}

bool RefuseMaintenanceWhileJobActive(QWidget* parent)
{
    QString why;
    if (EkJobGate::JobActive()) {
        qWarning("maintenance command refused: a print is running");
        why = MaintenanceDlg::tr("Rip打印任务执行中,请先停止");
    } else if (EkJobGate::BoardsPrinting()) {
        qWarning("maintenance command refused: the boards are printing");
        why = MaintenanceDlg::tr("板卡正在打印,请等待打印结束");
    } else {
        return false;
    }
    ShowTitledBox(parent, QMessageBox::Warning, MaintenanceDlg::tr("提醒"), why);
    return true;
}

bool MaintenanceDlg::ChooseHeads(int& mask)
{
    mask = 0;
    if (RefuseMaintenanceWhileJobActive(this))
        return false;
    // A negative count offers no head, as 0 does; only cancelling gets out.
    ChooseHeadDlg chooser(&mask, m_headCount > 0 ? static_cast<unsigned int>(m_headCount) : 0u, this);
    if (chooser.exec() == 0)
        return false;
    // The chooser's loop ran the heartbeat, which may have started a job.
    return !RefuseMaintenanceWhileJobActive(this);
}

void MaintenanceDlg::on_ManualPressPumpStartBtn_clicked()
{
    int mask = 0;
    if (!ChooseHeads(mask))
        return;
    unsigned char heads[kHeadSelectionSize];
    FillHeadBytes(heads, kHeadSelectionSize, mask);
    qDebug("selectHead:%x", heads[0]);
    TellIfFailed(this, EkCmdSender::GetInstance()->ManualPressPumpStart(heads, 0), tr("手动压墨失败"));
}

void MaintenanceDlg::on_ManualPressPumpPauseBtn_clicked()
{
    TellIfFailed(this, EkCmdSender::GetInstance()->ManualPressPumpPause(), tr("暂停手动压墨失败"));
}

void MaintenanceDlg::on_ManualPressPumpContinueBtn_clicked()
{
    TellIfFailed(this, EkCmdSender::GetInstance()->ManualPressPumpContinue(), tr("继续手动压墨失败"));
}

void MaintenanceDlg::on_ManualPressPumpEndBtn_clicked()
{
    // An end is never refused: a run started before a job began must be
    // ended while it prints, and an end without a start still goes out.
    TellIfFailed(this, EkCmdSender::GetInstance()->ManualPressPumpEnd(), tr("结束手动压墨失败"));
}

void MaintenanceDlg::on_ManualSpitStartBtn_clicked()
{
    int mask = 0;
    if (!ChooseHeads(mask))
        return;
    unsigned char zeros[kHeadSelectionSize] = {};
    unsigned char heads[kSpitHeadSize];
    FillHeadBytes(heads, kSpitHeadSize, mask);
    TellIfFailed(this, EkCmdSender::GetInstance()->ManualSpitStart(zeros, heads), tr("手动闪喷失败"));
}

void MaintenanceDlg::on_ManualSpitPauseBtn_clicked()
{
    TellIfFailed(this, EkCmdSender::GetInstance()->ManualSpitPause(), tr("暂停手动闪喷失败"));
}

void MaintenanceDlg::on_ManualSpitContinueBtn_clicked()
{
    // Continuing picks up the run the board paused; it names no heads of its
    // own, so both blocks go out as zeros rather than as stack garbage.
    unsigned char zeros[kHeadSelectionSize] = {};
    unsigned char block[kSpitHeadSize] = {};
    TellIfFailed(this, EkCmdSender::GetInstance()->ManualSpitContinue(zeros, block), tr("继续手动闪喷失败"));
}

void MaintenanceDlg::on_ManualSpitEndBtn_clicked()
{
    // An end is never refused: a run started before a job began must be
    // ended while it prints, and an end without a start still goes out.
    TellIfFailed(this, EkCmdSender::GetInstance()->ManualSpitEnd(), tr("结束手动闪喷失败"));
}

void MaintenanceDlg::on_AutoCleanStartBtn_clicked()
{
    int mask = 0;
    if (!ChooseHeads(mask))
        return;
    unsigned char heads[kHeadSelectionSize];
    FillHeadBytes(heads, kHeadSelectionSize, mask);
    TellIfFailed(this, EkCmdSender::GetInstance()->AutoCleanStart(heads, 0), tr("自动清洗失败"));
}

void MaintenanceDlg::on_CapStartBtn_clicked()
{
    // Capping takes the carriage to the station: never under a job.
    if (RefuseMaintenanceWhileJobActive(this))
        return;
    TellIfFailed(this, EkCmdSender::GetInstance()->CapStart(), tr("封头失败"));
}

void MaintenanceDlg::on_WipeStartBtn_clicked()
{
    int mask = 0;
    if (!ChooseHeads(mask))
        return;
    unsigned char heads[kHeadSelectionSize];
    FillHeadBytes(heads, kHeadSelectionSize, mask);
    TellIfFailed(this, EkCmdSender::GetInstance()->WipeStart(heads), tr("刮嘴失败"));
}

void MaintenanceDlg::on_FlashStartBtn_clicked()
{
    ShowTitledBox(this, QMessageBox::Information, tr("提示"), tr("Flash OK"));
}
