#include "WaveOptionWidget.h"

#include "ui_WaveOptionWidget.h"

#include "panelcommon/PanelShell.h"

#include "wirecodec/CmdCore.h"
#include "wirecodec/WaveOption.h"

#include "WaveReader.h"
#include "platform/DrivePath.h"

#include <QDateTime>
#include <QMessageBox>
#include <QStringList>
#include <QVector>

#include <cstring>
#include <vector>

namespace {

QString waveSettingsPath()
{
    return QString::fromStdString(plat::mapDrivePath("C:/waveconfig.ini"));
}

} // namespace

WaveOptionWidget::WaveOptionWidget(QWidget* parent)
    : QWidget(parent),
      ui(new Ui::WaveOptionWidget),
      m_waveOption(new wirecodec::WaveOption),
      m_settings(waveSettingsPath(), QSettings::IniFormat)
{
    ui->setupUi(this);
    ui->waveLabel->setText(tr("波形类型:"));
    ui->readButton->setText(tr("读取"));
    ui->saveWaveButton->setText(tr("保存"));
    ui->advanceBox->hide();
    m_subscriber.subScribe(QStringLiteral("boardCount"), [this](const QTuple& m) { onBoardCountTopic(m); });
}

WaveOptionWidget::~WaveOptionWidget()
{
    delete m_waveOption;
    delete ui;
}

int WaveOptionWidget::readBoard() const
{
    return m_advanced == 1 ? ui->boardIndexboBox->currentIndex() : 0;
}

void WaveOptionWidget::onBoardCountTopic(const QTuple& message)
{
    int count = 1;
    panelcommon::takeTopicInt(message, count);
    ui->boardIndexboBox->clear();
    for (int i = 1; i <= count; ++i)
        ui->boardIndexboBox->addItem(QString::number(i));
}

void WaveOptionWidget::on_advancedButton_clicked()
{
    m_advanced = m_advanced == 0 ? 1 : 0;
    ui->advanceBox->setVisible(m_advanced == 1);
}

void WaveOptionWidget::on_readButton_clicked()
{
    readWaveType();
}

void WaveOptionWidget::readWaveType()
{
    showDescribeInfo();
    if (!loadWaveGroups())
        return;
    char type = 0;
    if (!m_waveOption->read(type, readBoard())) {
        panelcommon::showBox(this, QMessageBox::Warning, tr("警告"), tr("读取波形类型失败"));
        return;
    }
    // Items begin with their group's id character; an id outside Latin-1's
    // ASCII half shows as a replacement character and matches no type.
    const QChar wanted = QLatin1Char(type);
    for (int i = 0; i < ui->waveComboBox->count(); ++i) {
        const QString text = ui->waveComboBox->itemText(i);
        if (!text.isEmpty() && text.at(0) == wanted) {
            ui->waveComboBox->setCurrentIndex(i);
            break;
        }
    }
}

void WaveOptionWidget::showDescribeInfo()
{
    ui->describeLabel->clear();
    unsigned crc = 0;
    char stamp[8] = {};
    char text[256] = {};
    int length = 0;
    if (!m_waveOption->fetDescibeInfo(crc, stamp, length, text, 0))
        return;
    const quint64 stampBits = quint64(wirecodec::loadLe32(stamp)) | (quint64(wirecodec::loadLe32(stamp + 4)) << 32);
    const QString date = QDateTime::fromSecsSinceEpoch(qint64(stampBits)).toString(QStringLiteral("yyyyMMdd"));
    const QString description = convertCorrectUnicode(QByteArray(text, qBound(0, length, 255)));
    ui->describeLabel->setText(date + QStringLiteral("-") + description + QStringLiteral("-")
                               + QString::number(crc, 16).toUpper());
}

bool WaveOptionWidget::loadWaveGroups()
{
    std::vector<wirecodec::WaveGroup> groups;
    if (!m_waveOption->fetAllWaveGroup(groups, readBoard())) {
        panelcommon::showBox(nullptr, QMessageBox::Warning, tr("警告"), tr("获取波形组列表失败"));
        return false;
    }
    ui->waveComboBox->clear();
    for (const wirecodec::WaveGroup& group : groups) {
        // The id byte as one character: UTF-8 decoding leaves ASCII as it
        // is and turns a lone byte from 0x80 up into a replacement character.
        const QString id = QString::fromUtf8(QByteArray(1, char(group.id)));
        ui->waveComboBox->addItem(id + QStringLiteral(" ") + QString::number(group.value, 16).toUpper());
    }
    return true;
}

void WaveOptionWidget::on_saveWaveButton_clicked()
{
    const QString shown = ui->waveComboBox->currentText();
    if (shown.isEmpty())
        return;
    char type = shown.at(0).toLatin1();
    // Without a board listed nothing can be sent: said so, for a success box
    // here would tell of boards that were never set.
    if (ui->boardIndexboBox->count() == 0) {
        panelcommon::showBox(nullptr, QMessageBox::Warning, tr("警告"), tr("没有板卡，波形类型未发送"));
        return;
    }
    // The boards in the order they are saved. Every one is tried, whichever
    // refused before it; the box names those that were not written as the
    // selector names them (from 1).
    QVector<int> targets;
    if (m_advanced == 1) {
        targets << ui->boardIndexboBox->currentIndex();
    } else {
        for (int i = 0; i < ui->boardIndexboBox->count(); ++i)
            targets << i;
    }
    QStringList notWritten;
    for (int board : qAsConst(targets)) {
        if (!m_waveOption->save(type, board))
            notWritten << QString::number(board + 1);
    }
    if (!notWritten.isEmpty()) {
        panelcommon::showBox(nullptr, QMessageBox::Warning, tr("警告"),
                             tr("保存波形类型失败，板卡编号：%1").arg(notWritten.join(QStringLiteral(", "))));
        return;
    }
    panelcommon::showBox(nullptr, QMessageBox::Information, tr("提示"), tr("保存波形类型成功"));
}
