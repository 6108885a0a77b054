// The status display of the main window: the printer status text, the
// command buttons that the status enables and disables, the pause button's
// look, the flatbeds' readiness, the axis positions and the title with the
// resolution. GUI thread only.
#include "MainDialog.h"
#include "ui_MainDialog.h"

#include "EkParaSetter.h"
#include "EkParamAccess.h"
#include "LanguageDlg.h"
#include "PrintControlDlg.h"

#include <QDateTime>
#include <QLocale>
#include <QRadioButton>
#include <QStringList>

#include <vector>

// Status the pause button was last refreshed for, so that a repeated status does not set the
// button's style again. It is a global, not a member, so it outlives the dialog.
int g_lastPauseStatus = MainDialog::kStatusNone;

namespace {

// Bold red on the title bar's slate: a light red, as pure red reads there
// at only 3:1 (this one at 4.9:1).
const char* const kAlarmStyle = "font-weight: 700; color: rgb(255, 128, 128);";

// The two looks of the pause button.
const char* const kPausedStyle =
    "QPushButton{background-color: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 rgba(255, 255, 255, 65), "
    "stop:1 rgba(255, 255, 255, 65)); border-radius: 10px; text-align: bottom; background-repeat: no-repeat; "
    "background-position: center; min-width: 80px;}";
const char* const kNormalStyle =
    "QPushButton{background-color: transparent; border-radius: 10px; text-align: bottom; "
    "background-repeat: no-repeat; background-position: center; min-width: 80px;}"
    "QPushButton:hover{background-color: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 rgba(255, 255, 255, 65), "
    "stop:1 rgba(255, 255, 255, 65));}";

// Compared with "tmp.machine.type"; the second platform's position label is visible only for this
// value.
constexpr int kMachineTwoFlatbeds = 3;

// A position as the heartbeat stored it: an unsigned 32-bit value.
double Position(const char* uid)
{
    // A value that does not convert to an unsigned number reads as 0.
    return static_cast<double>(GetTempParamValue(uid).toUInt());
}

// Formats with six significant digits and no trailing zeros: 12.50 gives "12.5", while 1234567
// gives "1.23457e+06".
QString Number(double value)
{
    return QString::number(value, 'g', 6);
}

} // namespace

void MainDialog::ShowPrinterStatus(int code)
{
    // Stored before anything else because RefreshPauseButton() at the end reads the status from
    // this member, not from a parameter.
    m_printStatus = code;
    // A failed exchange tells nothing of the boards: they keep the state they
    // showed last.
    if (code != kStatusCommFailed)
        m_shownStatus = code;
    QString text;
    QString style;
    // The argument for RefreshUIStatus(): 0 enables the command buttons, 1 disables them, 2
    // disables a smaller set. Codes that set nothing here, unknown ones included, therefore enable
    // the commands.
    int group = 0;
    switch (code) {
    case 0:
        text = tr("待机");
        break;
    case 2:
    case 3:
        text = tr("打印中");
        group = 1;
        break;
    case 4:
        text = tr("打印暂停");
        group = 2;
        break;
    case 5:
        text = tr("打印恢复");
        group = 1;
        break;
    case 6:
        text = tr("打印取消");
        m_startPrintFlg = false;
        break;
    case 9:
        text = tr("打印机错误");
        style = kAlarmStyle;
        break;
    case kStatusCommFailed:
        text = tr("通信失败");
        style = kAlarmStyle;
        break;
    default:
        // A code without a text of its own is shown as its number in brackets and the current
        // time, so it can still be reported.
        text = QString("[%1] %2").arg(code).arg(CurrentTimeText());
        break;
    }
    ui->labelStatus->setText(text);
    // For the ordinary codes the style is empty, which removes the alarm look that an earlier
    // error left on the label.
    ui->labelStatus->setStyleSheet(style);
    if (code != kStatusCommFailed)
        RefreshUIStatus(group);
    RefreshPauseButton();
}

// Applies the status to the print control dialog first, then to this window's buttons. Status 2
// only disables groupB and leaves the rest of groupA as the previous call set it; a value other
// than 0, 1 or 2 touches neither group.
void MainDialog::RefreshUIStatus(int status)
{
    m_printControlDlg->ApplyUIStatus(status);
    QWidget* const groupA[] = {ui->guideButton,   ui->printModConfigBtn, ui->paraconfigBtn, ui->printStartButton,
                               ui->headCheckButton, ui->cleanButton,     ui->maintenanceButton, ui->leftButton,
                               ui->rightButton,   ui->upButton,          ui->downButton,    ui->homeButton,
                               ui->originButton,  ui->gbUpDownwidget,    ui->platResetButton};
    QWidget* const groupB[] = {ui->printStartButton, ui->headCheckButton, ui->cleanButton, ui->maintenanceButton};
    if (status == 0 || status == 1) {
        for (QWidget* widget : groupA)
            widget->setEnabled(status == 0);
    } else if (status == 2) {
        for (QWidget* widget : groupB)
            widget->setEnabled(false);
    }
    // Decides the start button last and so overrides what the groups did to it: with status 1 and
    // a nonzero "tmp.PrintType" it ends enabled. With type 0 it is enabled only while
    // "one.button.print" is 0.
    if (GetTempParamInt("tmp.PrintType") != 0)
        ui->printStartButton->setEnabled(true);
    else
        ui->printStartButton->setEnabled(GetParamInt("one.button.print") == 0);
}

void MainDialog::RefreshPauseButton()
{
    const int status = m_printStatus;
    // Compares whole status codes, not just paused against running, so a change from 2 to 3 sets
    // the normal look once more, with no visible effect.
    if (status != g_lastPauseStatus)
        ShowPauseLook(status == 4);
    g_lastPauseStatus = status;
}

void MainDialog::ShowPauseLook(bool paused)
{
    ui->printPauseButton->setStyleSheet(paused ? kPausedStyle : kNormalStyle);
    ui->printPauseButton->setText(paused ? tr("暂停中") : tr("暂停"));
}

void MainDialog::RefreshReadyText()
{
    const std::vector<unsigned char> bits = GetTempParamByteArray("tmp.boards.flatbeds.readyBits");
    QStringList ready;
    // Without ready bits the buttons keep their last colour, but the text below is still renewed.
    if (!bits.empty()) {
        for (const auto& entry : g_flatbedButtons) {
            // The map's key is the flatbed's bit number in the first byte: a byte of 2 marks the
            // button with key 1 as ready. Keys above 7 can never match.
            const bool isReady = (bits[0] & (1u << entry.first)) != 0;
            entry.second->setStyleSheet(isReady ? "color: #00ff00;" : "");
            if (isReady)
                ready << entry.second->property("title").toString();
        }
    }
    QString text;
    if (!ready.isEmpty())
        text = tr("%1准备就绪").arg(ready.join(','));
    else if (GetParamInt("one.button.print") != 0)
        text = tr("按键进行打印");
    m_printControlDlg->SetFlatbedReadyText(text);
}

void MainDialog::RefreshPositionLabels()
{
    const std::vector<int32_t> steps = GetParamInt32Array("align.step.base");
    // Falls back to 1 when the list is empty or starts with 0, so the divisions below cannot
    // divide by zero.
    const double stepBase = !steps.empty() && steps[0] != 0 ? steps[0] : 1;
    ui->label_Xpos->setText(tr("小车: ") + Number(Position("tmp.xCurrentPos")) + " mm");
    // Steps divided by the step base give inches, and 25.4 turns those into millimetres: 1440
    // steps at a base of 720 are 2 inches, shown as 50.8 mm. The X value is shown as stored, and Z
    // is divided by 100, so 250 shows as 2.5 mm.
    ui->label_Y1pos->setText(tr("平台1: ") + Number(Position("tmp.yCurrentPos") / stepBase * 25.4) + " mm");
    ui->label_Y2pos->setText(tr("平台2: ") + Number(Position("tmp.y2CurrentPos") / stepBase * 25.4) + " mm");
    ui->label_Y2pos->setVisible(GetTempParamInt("tmp.machine.type") == kMachineTwoFlatbeds);
    // "高度:" has no blank of its own, unlike the labels beside it.
    ui->ZcurrentHeight_label->setText(tr("高度:") + " " + Number(Position("tmp.zCurrentPos") / 100) + " mm");
}

// Gives local time with a Chinese weekday for language 0 and UTC marked "GMT" with an English one
// for language 1. Other languages get an empty string, so callers must cope with having no time.
QString MainDialog::CurrentTimeText()
{
    const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss dddd");
    switch (LanguageDlg::ReadLanguage()) {
    case 0:
        return QLocale(QLocale::Chinese, QLocale::China).toString(QDateTime::currentDateTime(), format);
    case 1:
        return QLocale(QLocale::English, QLocale::UnitedStates).toString(QDateTime::currentDateTimeUtc(), format) +
               " GMT";
    default:
        return QString();
    }
}

void MainDialog::refreshXDpiShow()
{
    EkParaSetter* setter = EkParaSetter::GetInstance();
    // The three texts go into a single arg() call, so a percent sign within the name or version is
    // not taken for a later placeholder.
    ui->titleLabel->setText(QString("%1 %2 (%3XDPI)")
                                .arg(g_productName, QString::fromStdString(setter->GetAppVersion()),
                                     QString::fromStdString(setter->GetXDpiText(GetParamInt("print.resolution")))));
}

void MainDialog::printStateChanged()
{
    RefreshReadyText();
}
