#include "spitDialog.h"
#include "ui_spitDialog.h"

#include "EkCmdSender.h"
#include "MaintenanceDlg.h"
#include "ResultBox.h"
#include "groupCheckDialog.h"

#include <QMessageBox>

namespace {

// Until the operator chooses, every head and channel spits.
constexpr int kAllSelected = 0xFFFF;

// Fixed parts of the spit record as the boards expect them.
constexpr unsigned char kSpitAddress[6] = {0, 1, 2, 3, 4, 5};
constexpr std::uint32_t kSpitFirstValue = 15;

} // namespace

spitDialog::spitDialog(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_spitDialog)
    , m_headMask(kAllSelected)
    , m_channelMask(kAllSelected)
{
    ui->setupUi(this);
}

spitDialog::~spitDialog()
{
    delete ui;
}

void spitDialog::on_checkHeadBtn_clicked()
{
    ui->headlabel->clear();
    groupCheckDialog chooser(tr("选择喷头"), 2, tr("喷头%1"), nullptr);
    if (chooser.exec() != 1)
        return;
    m_headMask = 0;
    QString text = tr("当前选择的喷头为:\t");
    for (int p : chooser.GetCheckedIndexes()) {
        m_headMask |= 1 << p;
        text += QString("H:%1\t").arg(p);
    }
    ui->headlabel->setText(text);
}

void spitDialog::on_checkChanBtn_clicked()
{
    ui->chanlabel->clear();
    groupCheckDialog chooser(tr("选择通道"), 4, tr("通道%1"), nullptr);
    if (chooser.exec() != 1)
        return;
    m_channelMask = 0;
    QString text = tr("当前选择的通道为:\t");
    for (int p : chooser.GetCheckedIndexes()) {
        m_channelMask |= 1 << (2 * p);
        text += QString("CH:%1\t").arg(p);
    }
    ui->chanlabel->setText(text);
}

void spitDialog::on_checkBoardBtn_clicked()
{
    groupCheckDialog chooser(tr("选择板卡"), 16, tr("板卡%1"), nullptr);
    if (chooser.exec() == 1)
        m_boards = chooser.GetCheckedIndexes();
}

void spitDialog::on_startSpitBtn_clicked()
{
    // The dialog and its choosers ran modal loops since the operator last
    // looked: the heartbeat may have started a job meanwhile.
    if (RefuseMaintenanceWhileJobActive(this))
        return;
    EkCmdSender::Spit_info spit;
    std::copy(std::begin(kSpitAddress), std::end(kSpitAddress), spit.deviceId);
    spit.u32Values[0] = kSpitFirstValue;
    spit.u32Values[1] = static_cast<std::uint32_t>(m_channelMask);
    spit.u32Values[2] = static_cast<std::uint32_t>(ui->spitFreqspinBox->value());
    spit.u32Values[3] = static_cast<std::uint32_t>(ui->spitTimesspinBox->value());
    spit.u32Values[4] = static_cast<std::uint32_t>(ui->nullSpitTimesspinBox->value());
    spit.u16Values[0] = static_cast<std::uint16_t>(ui->spitModecomboBox->currentIndex());
    spit.u16Values[1] = static_cast<std::uint16_t>(ui->loopSpacingspinBox->value());
    spit.u16Values[2] = static_cast<std::uint16_t>(ui->loopTimesspinBox->value());
    spit.u16Values[3] = static_cast<std::uint16_t>(ui->startNozzlespinBox->value());
    spit.u16Values[4] = static_cast<std::uint16_t>(ui->stopNozzlespinBox->value());
    // The drop sizes count from 1: large, medium, small.
    spit.u16Values[5] = static_cast<std::uint16_t>(ui->dotSizecomboBox->currentIndex() + 1);
    spit.block[0] = 1;

    // No detail follows the result: a slot for one, always empty, only
    // glued itself to the word in a translation ("Flash spit OK%1").
    if (EkCmdSender::GetInstance()->CMD_EpSpit(0, spit))
        ShowTitledBox(this, QMessageBox::Information, tr("提示"), tr("闪喷成功"));
    else
        ShowTitledBox(this, QMessageBox::Warning, tr("警告"), tr("闪喷失败"));
}
