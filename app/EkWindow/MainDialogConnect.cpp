// The connect sequence of the main window: find the boards, read board 0's
// machine information into parameters, then switch the window into its
// connected state and tell the plug-ins and the command-support gating.
// With "debug.flag.no-board" a simulated machine takes the boards' place.
#include "MainDialog.h"
#include "ui_MainDialog.h"

#include "EkBoardInfo.h"
#include "EkCmdSender.h"
#include "EkParaSetter.h"
#include "EkJobGate.h"
#include "EkPattern.h"
#include "EkParamAccess.h"
#include "EkParamKept.h"
#include "EkPrintMod.h"
#include "EkPrintPro.h"
#include "EkPrintTask.h"
#include "PrintControlDlg.h"
#include "ResultBox.h"
#include "RipDataThread.h"
#include "panelhost/Publisher.h"
#include "panelhost/QTuple.h"
#include "platform/Debugger.h"
#include "platform/MessageBox.h"

#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <QtDebug>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <system_error>
#include <thread>

namespace {

// Machine types as the boards report them.
constexpr int kMachinePaperFed = 1;
constexpr int kMachineFlatbed = 2;
constexpr int kMachineTwoFlatbeds = 3;
constexpr int kMachineOneFlatbed = 4;
// A one-button machine: two flatbeds started by a key on the machine.
constexpr int kMachineOneButton = 7;

// What the simulated machine of "debug.flag.no-board" reports.
constexpr qint64 kSimulatedMac = 0xAABBCCDDEEFFLL;
constexpr int kSimulatedHeadType = 20;
constexpr int kSimulatedBoardId = 17739; // "EK"
constexpr int kSimulatedHeadCount = 4;

// The MAC address as a 48-bit number, its first byte most significant, so
// that the number's hex digits read as the address does.
qint64 MacValue(const std::uint8_t (&mac)[6])
{
    qint64 value = 0;
    for (std::uint8_t byte : mac)
        value = (value << 8) | byte;
    return value;
}

QString MachineTypeText(int type)
{
    switch (type) {
    case kMachinePaperFed: return MainDialog::tr("写真");
    case kMachineFlatbed: return MainDialog::tr("平板");
    case kMachineTwoFlatbeds: return MainDialog::tr("双台板");
    case kMachineOneFlatbed: return MainDialog::tr("单台板");
    default: return QString();
    }
}

// What the search and board 0's answers brought: gathered off the GUI
// thread, taken over on it.
struct BoardSearch {
    bool found = false;   // every board of the machine answered the search
    bool queried = false; // board 0 told its machine information
    MachineInfo info{};
    bool versionRead = false;
    VersionInfo version{};
    bool paraRead = false;
    ParaInfo para{};
};

// The search, board 0's machine information and its two information
// tables: everything of a connect that waits for the boards (seconds, more
// with a quiet board, whose old links each take a close handshake).
void SearchBoards(BoardSearch& out)
{
    out.found = EkCmdSender::SearchMultiPrinter();
    if (!out.found)
        return;
    void* link = nullptr;
    out.queried = EkCmdSender::FindDefaultLink(0, link) && EkCmdSender::QueryMachineInfo(out.info, link);
    if (!out.queried)
        return;
    // A failed read keeps the previous connection's values.
    out.versionRead = ReadVersionInfo(&out.version);
    out.paraRead = ReadParaInfo(&out.para);
}

// Runs the search on a thread of its own while the GUI thread goes on with
// its events (the window paints, timers tick, boxes of other threads open).
// False when the event loop was told to end first (the window closes): the
// search is then waited for, and its result must not be used.
bool SearchBoardsBesideTheWindow(BoardSearch& out)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    QEventLoop loop;
    std::thread searcher;
    try {
        searcher = std::thread([&out, done, &loop] {
            SearchBoards(out);
            done->store(true);
            // Delivered on the GUI thread; dropped with the loop if that is
            // gone by then.
            QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
        });
    } catch (const std::system_error& e) {
        qWarning("connect: no search thread (%s); searching on the window's thread", e.what());
        SearchBoards(out);
        return true;
    }
    bool quitFirst = false;
    if (!done->load()) {
        loop.exec();
        // The loop also ends when the program is told to quit.
        quitFirst = !done->load();
    }
    searcher.join();
    return !quitFirst;
}

} // namespace

bool MainDialog::PrintInProgress() const
{
    // A pattern counts from its button on: it is drawn before its print
    // process starts, while the window's event loop runs.
    return EkPrintPro::IsProcessRunning() || EkPattern::IsPatternRunning()
           || (m_printTask != nullptr && m_printTask->running != 0)
           || (m_ripThread != nullptr && m_ripThread->IsWorking());
}

void MainDialog::on_connectButton_clicked()
{
    // A search first releases every board link, and the connect rewrites the
    // machine's parameters: under a running job its boards would never get
    // their print end and the job would show as printing for good.
    if (EkJobGate::JobActive()) {
        qWarning("connect refused: a print is running");
        plat::tellUser("A print is running. End it before connecting again.",
                       QT_TRANSLATE_NOOP("UserMessage", "正在打印，请先结束打印再联机。"), plat::MessageKind::Warning);
        return;
    }
    if (GetTempParamInt("debug.flag.no-board") == 1) {
        SetTempParamValue("tmp.printer.mac", QVariant(kSimulatedMac));
        SetTempParamValue("tmp.board.head.type", kSimulatedHeadType);
        SetTempParamValue("tmp.board.id", kSimulatedBoardId);
        SetTempParamValue("tmp.board.head.count", kSimulatedHeadCount);
        SetParamValue("curr.board.head.count", kSimulatedHeadCount);
        SetParamValue("curr.board.count", 1);
        SetTempParamValue("tmp.machine.type", kMachineTwoFlatbeds);
        onConnectSucceeded();
        return;
    }

    if (m_connecting)
        return;
    // The search releases the links of an earlier connect and waits for the
    // boards; the window goes on painting meanwhile, with the controls that
    // would reach the boards (or start this again) disabled. No heartbeat
    // job starts on links being replaced; one still on its way ends with
    // its link and shows nothing.
    m_connecting = true;
    // The search releases the links first: whatever was connected is not
    // any more (the menu's transfers to the boards say so meanwhile).
    m_connected = false;
    StopHeartBeat(false);
    ui->connectButton->setEnabled(false);
    SetBottomButtonsEnabled(false);
    ui->topMenuWidget->setEnabled(false);
    ui->gbFlatbedSelectPanel->setEnabled(false);
    ui->gbUpDownwidget->setEnabled(false);
    // The links of the earlier connect go first: from here until the search
    // succeeds the button does not claim a connection.
    ui->connectButton->setProperty("connected", false);
    ui->connectButton->setStyleSheet(QString());
    ui->connectButton->setText(tr("联机"));
    // A RIP stream that comes meanwhile waits before it claims the engine,
    // until the window has taken the new machine and before any box opens.
    if (m_ripThread != nullptr)
        m_ripThread->HoldNewStreams(true);
    BoardSearch search;
    const bool windowGoesOn = SearchBoardsBesideTheWindow(search);
    m_connecting = false;
    ui->connectButton->setEnabled(true);
    if (!windowGoesOn) {
        // The program ends: the window's end releases what the search opened.
        qWarning("connect: the window closed during the search");
        return;
    }

    // From here on only a complete connect leaves the window connected.
    if (!search.found) {
        ShowNotConnected();
        m_ripThread->HoldNewStreams(false);
        ShowTitledBox(this, QMessageBox::Warning, tr("警告"), tr("未搜索到打印机"));
        return;
    }
    if (!search.queried) {
        ShowNotConnected();
        m_ripThread->HoldNewStreams(false);
        ShowResultBox(this, false, tr("未搜索到打印机"));
        return;
    }
    const MachineInfo& info = search.info;

    qDebug("Group System Board Amount =  %d", info.groupBoardAmount);
    qDebug("Current Board Order =  %d", info.boardOrder);
    qDebug("Currend Board ID =  %c%c", char(info.boardId >> 8), char(info.boardId & 0xFF));
    qDebug("Current Board Head Count =  %d", info.headCount);
    qDebug("Current Board Head Type =  %d", info.headType);
    qDebug("Current Board machineType =  %d", info.machineType);
    qDebug("Current Board Reserved Expansion =  %d", int(info.reservedExpansion));

    const bool oneButton = info.machineType == kMachineOneButton;
    SetParamValue("curr.board.head.count", int(info.headCount));
    SetParamValue("curr.board.count", int(info.groupBoardAmount));
    SetTempParamValue("tmp.board.head.type", int(info.headType));
    SetTempParamValue("tmp.board.id", int(info.boardId));
    SetTempParamValue("tmp.board.head.count", int(info.headCount));
    SetTempParamValue("tmp.machine.type", int(info.machineType));
    SetTempParamValue("tmp.Reserved.Expansion", int(info.reservedExpansion));
    SetTempParamValue("tmp.PrintType", oneButton ? 1 : 0);
    qDebug("tmp.PrintType =  %d", oneButton ? 1 : 0);
    if (oneButton)
        SetTempParamValue("tmp.machine.type", kMachineTwoFlatbeds);

    SetTempParamValue("tmp.printer.mac", QVariant(MacValue(info.macAddress)));

    ui->gbUpDownwidget->setEnabled(true);
    ui->gbUpDownwidget->setVisible((info.reservedExpansion & 0x09) != 0);

    ShowCommandButtons(true);

    const std::uint32_t ip = info.ipAddress;
    ui->curMacLabel->setText(QString::asprintf("%u.%u.%u.%u", ip & 0xFF, (ip >> 8) & 0xFF, (ip >> 16) & 0xFF,
                                               (ip >> 24) & 0xFF));

    EkPrintMod::GetInstance()->Reload();

    // The details dialog shows whatever these leave; a failed read keeps the
    // previous connection's values and does not stop the connect. Read
    // during the search, taken over here, on the thread the dialog reads
    // them on.
    if (search.paraRead)
        g_paraInfo = search.para;
    if (search.versionRead)
        g_versionInfo = search.version;

    onConnectSucceeded();
}

void MainDialog::onConnectSucceeded()
{
    const bool twoFlatbeds = GetTempParamInt("tmp.machine.type") == kMachineTwoFlatbeds;
    ui->gbFlatbedSelectPanel->setVisible(twoFlatbeds);
    ui->gbFlatbedSelectPanel->setEnabled(true);
    m_printControlDlg->SetFlatbedReadyText(twoFlatbeds ? tr("一键打印") : QString());
    if (GetTempParamInt("tmp.PrintType") != 0)
        SetParamValue("one.button.print", 1);
    SetTempParamValue("flatbed.count", twoFlatbeds ? 2 : 1);

    ui->topMenuWidget->setEnabled(true);
    m_connected = true;

    m_printControlDlg->ReadPrinterParams();
    SetBottomButtonsEnabled(true);
    RefreshBoardToolTip(ui->ExtData_label);

    ui->connectButton->setProperty("connected", true);
    ui->connectButton->setStyleSheet("color: white");
    ui->connectButton->setText(tr("联机(成功)"));

    m_heartBeatTimer->start();
    if (!m_ripThread->isRunning())
        m_ripThread->start();

    m_printControlDlg->refreshSlot(0);
    m_printControlDlg->RefreshConfig();
    // The alignment values just read are those of the resolution last saved
    // (the one the console keeps), not of one chosen in 高级设置 and not yet
    // saved: that one stays an edit, and its save swaps the values.
    SetTempParamValue("cur.print.resolution", ekkept::StoredValue("print.resolution"));

    refreshXDpiShow();
    RefreshMachineTypeTexts();

    QString suffix = MachineTypeText(GetTempParamInt("tmp.machine.type"));
    if (!suffix.isEmpty())
        suffix = QString(" [%1]").arg(suffix);
    ui->titleLabel->setText(QString("%1 %2 %3").arg(
        g_productName, QString::fromStdString(EkParaSetter::GetInstance()->GetAppVersion()), suffix));

    RefreshReadyText();

    m_ripThread->HoldNewStreams(false);
    // Modal: the heartbeat already runs while the operator reads it.
    {
        QMessageBox box(QMessageBox::NoIcon, tr("提示"), tr("网络配置成功"), QMessageBox::Ok, this);
        // A box sizes itself to its text; this text is short, so the box is
        // widened to leave its title whole beside the title bar's buttons.
        if (auto* text = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
            text->setMinimumWidth(std::max(240, box.fontMetrics().horizontalAdvance(box.windowTitle()) + 160));
        box.exec();
    }

    Publisher* publisher = Publisher::getInstance();
    publisher->publish(QStringLiteral("boardCount"), QTuple(QVariant(int(EkCmdSender::GetBoardCount()))));
    publisher->publish(QStringLiteral("headType"), QTuple(QVariant(GetTempParamInt("tmp.board.head.type"))));
    publisher->publish(QStringLiteral("connected"), QTuple());

    RefreshZPosition();
}

// A search that did not find every board of the machine (or board 0 that
// did not tell its machine information) ends the connection: the window
// goes back to how it was before the first connect, and the boards that did
// answer are let go too. A machine with a board missing cannot print (every
// print mode drives all its boards), and a window that still showed
// "联机(成功)" over it would let the operator start prints that could only
// fail. Prints started all the same (a RIP job) are refused as not
// connected.
void MainDialog::ShowNotConnected()
{
    StopHeartBeat();
    EkCmdSender::ReleaseAllAdapt();
    m_connected = false;
    ui->topMenuWidget->setEnabled(false);
    ui->gbFlatbedSelectPanel->setEnabled(false);
    ui->gbFlatbedSelectPanel->hide();
    ui->gbUpDownwidget->setEnabled(false);
    ResetZPanel();
    SetBottomButtonsEnabled(false);
    ui->connectButton->setProperty("connected", false);
    ui->connectButton->setStyleSheet(QString());
    ui->connectButton->setText(tr("联机"));
    // The last status read belongs to the connection that ended.
    m_printStatus = kStatusNone;
    m_shownStatus = kStatusNone;
    ui->labelStatus->clear();
    ui->labelStatus->setStyleSheet(QString());
    // Nor does anything else the screen showed of that machine: its
    // address, its machine type in the title, the board's tooltip, the
    // positions and the flatbeds' readiness go as they were before the
    // first connect, and the print settings close until they are read from
    // the boards again (their save would reach no board).
    ui->curMacLabel->clear();
    ui->ExtData_label->setToolTip(QString());
    ui->titleLabel->setText(
        QString("%1 %2").arg(g_productName, QString::fromStdString(EkParaSetter::GetInstance()->GetAppVersion())));
    for (QLabel* label : {ui->label_Xpos, ui->label_Y1pos, ui->label_Y2pos, ui->ZcurrentHeight_label})
        label->clear();
    for (const auto& entry : g_flatbedButtons)
        entry.second->setStyleSheet(QString());
    m_printControlDlg->SetFlatbedReadyText(QString());
    m_printControlDlg->ForgetPrinterParams();
    m_printControlDlg->ApplyUIStatus(plat::debuggerAttached() ? 0 : 1);
}

// The Z panel as before the first connect: no height read, nothing to
// confirm. A height typed for the machine that went would otherwise wait
// there, greyed, for the next one.
void MainDialog::ResetZPanel()
{
    const QSignalBlocker blocker(ui->doubleSpinBox_upDown);
    ui->doubleSpinBox_upDown->setValue(0);
    ui->doubleSpinBox_upDown->setProperty("oldvalue", QVariant());
    ui->upDownButton_ok->hide();
    ui->gbUpDownwidget->show();
}

void MainDialog::RefreshBoardToolTip(QLabel* label)
{
    const int boardId = GetTempParamInt("tmp.board.id");
    const qint64 mac = GetTempParamInt64("tmp.printer.mac");
    QStringList macBytes;
    for (int shift = 40; shift >= 0; shift -= 8)
        macBytes << QString("%1").arg(int((mac >> shift) & 0xFF), 2, 16, QLatin1Char('0')).toUpper();
    const QString name = QString::asprintf("%c%c", char((boardId >> 8) & 0xFF), char(boardId & 0xFF));
    label->setToolTip(QString("%1(%2) HEAD[%3](%4) [%5]")
                          .arg(name)
                          .arg(boardId)
                          .arg(GetTempParamInt("tmp.board.head.type"))
                          .arg(GetParamInt("curr.board.head.count"))
                          .arg(macBytes.join('-')));
}

void MainDialog::RefreshMachineTypeTexts()
{
    const int type = GetTempParamInt("tmp.machine.type");
    if (type == kMachinePaperFed) {
        ui->originButton->setText(tr("打印起点"));
        ui->platResetButton->hide();
    } else if (type == kMachineFlatbed || type == kMachineTwoFlatbeds || type == kMachineOneFlatbed) {
        ui->originButton->setText(tr("载体起点"));
        ui->upButton->setText(tr("退"));
        ui->downButton->setText(tr("进"));
        ui->platResetButton->show();
    } else {
        ui->originButton->setText(tr("打印起点"));
        ui->upButton->setText(tr("退纸"));
        ui->downButton->setText(tr("进纸"));
        ui->platResetButton->hide();
    }
}
