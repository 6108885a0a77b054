#include "equipmentDetails.h"

#include "EkBoardInfo.h"
#include "ui_equipmentDetails.h"

#include <QLabel>

#include <algorithm>

namespace {

// A suffix byte as the character it stands for. The boards fill the suffix
// with ASCII letters; a zero byte is no suffix at all, and any other byte a
// label cannot show as a character (a control code, a byte above ASCII) is
// written as its hex escape, so the operator can read it off and report it.
QString AsChar(uint8_t byte)
{
    if (byte == 0)
        return QString();
    if (byte >= 0x20 && byte <= 0x7E)
        return QString(QChar(static_cast<ushort>(byte)));
    return QStringLiteral("\\x") + QString::number(byte, 16).rightJustified(2, QChar('0')).toUpper();
}

} // namespace

equipmentDetails::equipmentDetails(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::equipmentDetails)
{
    ui->setupUi(this);
}

equipmentDetails::~equipmentDetails()
{
    delete ui;
}

void equipmentDetails::Refresh()
{
    QLabel* const versionLabels[] = {ui->mainBoardCpuLabel, ui->mainBoardFPGALabel, ui->CarCpuLabel,
                                     ui->carFPGALabel};
    const int versions = std::min<int>(g_versionInfo.m_nums, kBoardInfoMaxRecords);
    for (int i = 0; i < versions; ++i) {
        const VersionRecord& record = g_versionInfo.records[i];
        if (record.kind > E_Version_CarriageFpga)
            continue;
        const QString number = QString::number(record.version);
        const bool firmware = record.kind == E_Version_MainBoardFirmware || record.kind == E_Version_CarriageFirmware;
        // Firmware ends in a letter and a signed build number, FPGA in two letters.
        const QString last = firmware ? QString::number(static_cast<int8_t>(record.suffix2)) : AsChar(record.suffix2);
        versionLabels[record.kind]->setText(tr("%1%2%3").arg(number, AsChar(record.suffix1), last));
    }

    const int infos = std::min<int>(g_paraInfo.m_nums, kBoardInfoMaxRecords);
    for (int i = 0; i < infos; ++i) {
        const ParaInfoRecord& record = g_paraInfo.records[i];
        if (record.kind == kParaInfoTableVersion)
            ui->paraVisionLabel->setText(tr("%1").arg(record.value, 8, 16, QChar('0')));
    }
}
