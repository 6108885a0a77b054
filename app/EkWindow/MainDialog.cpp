// The main window: construction, destruction and the window's own behaviour
// (dragging by the title bar, the window buttons, the page buttons, the
// version box, Escape swallowed program-wide, Return and Enter pressing no
// button of the window, Ctrl+E).
#include "MainDialog.h"
#include "ui_MainDialog.h"

#include "AlignDialog.h"
#include "ButtonReturnKeys.h"
#include "DeviceFuntionManage.h"
#include "EkBandweave.h"
#include "EkCmdParamNetSender.h"
#include "EkCmdSender.h"
#include "EkJobGate.h"
#include "EkNetworkLibrary.h"
#include "EkParaSetter.h"
#include "EkParamAccess.h"
#include "EkParamBox.h"
#include "EkPrintTask.h"
#include "PrintControlDlg.h"
#include "RipDataThread.h"
#include "Toast.h"
#include "panelhost/CommandProxy.h"
#include "platform/DrivePath.h"
#include "platform/FileSave.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include "ResultBox.h"
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVariant>
#include <QtDebug>

#include <vector>

const QString g_productName = QStringLiteral("Vantrel");
const QString g_configSuffix = QStringLiteral("pfc");
std::map<unsigned char, QRadioButton*> g_flatbedButtons;

namespace {

// The RIP receiver gets this long to end by itself at shut-down.
constexpr int kRipStopWaitMs = 500;
// How long the tip of a refused RIP stream stays before it fades.
constexpr int kRefusedStreamTipMs = 5000;

QString BuildStamp(const char* text)
{
    return text != nullptr && *text != '\0' ? QString::fromLatin1(text) : QStringLiteral("-");
}

} // namespace

// The form's pointers start null: the application-wide filter below sees
// events while the form is still being built.
MainDialog::MainDialog(QWidget* parent) : QDialog(parent), ui(new Ui::MainDialog()), m_configDialog(this)
{
    m_printStatus = kStatusNone;
    m_connected = false;
    qApp->installEventFilter(this);

    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    // The window is a dialog, where every push button takes Return and Enter
    // once it has had the focus: the button last clicked (结束 on the bar,
    // a pattern on the calibration page, 保存 on the print page) would act
    // again on a Return meant for something else, a box just closed or a
    // height typed into the Z panel. No button of the window does, nor of
    // any window it opens (参数配置, 高级设置 and its plug-in pages, ...).
    KeepReturnOffButtons();

    m_startPrintFlg = false;
    m_printTaskNum = 0;
    ui->stackedWidget->setCurrentIndex(0);

    m_printTask = new EkPrintTask();
    m_printControlDlg = ui->printPage;
    m_printControlDlg->SetPrintTask(m_printTask);

    // Other programs of the machine find the program folder through this file.
    const QString workDir = QDir::currentPath();
    qDebug("%s", workDir.toLocal8Bit().constData());
    // Replaced whole, so another program never reads half a path. The
    // operator never sees the file: a failure goes to the log only.
    std::string pathError;
    if (!plat::replaceFile(plat::mapDrivePath("c://ekconfig//parapath.txt"), workDir.toLocal8Bit().toStdString(),
                           &pathError))
        qWarning("### the program folder cannot be written to 'c://ekconfig//parapath.txt': %s", pathError.c_str());

    ui->paraconfigBtn->hide();
    ui->SingleBoardcheckBox->hide();
    ui->SingleBoardcheckBox->setChecked(false);

    ui->titleLabel->setText(
        QString("%1 %2").arg(g_productName, QString::fromStdString(EkParaSetter::GetInstance()->GetAppVersion())));
    ui->titleLabel->installEventFilter(this);

    const QString appDir = QCoreApplication::applicationDirPath();
    if (QFileInfo::exists(appDir + "/logo.png"))
        ui->titleButton->setStyleSheet("image: url(" + appDir + "/logo.png);");
    else
        ui->titleButton->hide();

    ui->topMenuWidget->setEnabled(false);
    ui->gbFlatbedSelectPanel->setEnabled(false);
    ui->gbFlatbedSelectPanel->hide();

    auto* gating = new DeviceFuntionManage(this);
    gating->AddWidget(1, ui->printContinueButton);
    gating->AddWidget(1, ui->printPauseButton);
    gating->AddWidget(1, ui->printStopButton);

    ui->gbUpDownwidget->setEnabled(false);
    ui->upDownButton_ok->hide();
    // The pause button has its width from the first: before any status, as
    // while board 0 has told only idle, it sits as during a print.
    ShowPauseLook(false);

    m_ripThread = new RipDataThread(this);
    m_printControlDlg->SetRipThread(m_ripThread);
    connect(m_ripThread, &RipDataThread::CheckPrnDpi, m_printControlDlg, &PrintControlDlg::CheckPrnDpi,
            Qt::BlockingQueuedConnection);
    // A refused stream is shown without a box: the receiver goes on serving,
    // and the sender often saw only an ordinary close.
    connect(m_ripThread, &RipDataThread::streamRefused, this,
            [this](const QString& text) { Toast::ShowTip(text, kRefusedStreamTipMs, this); }, Qt::QueuedConnection);

    qDebug("-------------------LOG SYSTEM START-------------------------");

    setNetRequest([](int board, unsigned length, char* request, unsigned* replyLength, char* reply, int* result) {
        return EkCmdSender::GetInstance()->ReadWirtePara(board, length, request, replyLength, reply, result);
    });
    InstallBoardParamSender();

    ui->SingleBoardcheckBox->setChecked(true);

    m_heartBeatTimer = new QTimer(this);
    m_heartBeatTimer->setInterval(1000);
    connect(m_heartBeatTimer, &QTimer::timeout, this, &MainDialog::onTimerTickOut);

    connect(&m_configDialog, &modConfigDialog::xDpiChanged, this, &MainDialog::refreshXDpiShow);
    connect(&m_configDialog, &modConfigDialog::configChanged, m_printControlDlg, &PrintControlDlg::RefreshConfig);

    InitMenu();
    ShowCommandButtons(true);
    SetBottomButtonsEnabled(false);

    connect(m_printControlDlg, &PrintControlDlg::xDpiChanged, this, &MainDialog::refreshXDpiShow);
    connect(m_printControlDlg, &PrintControlDlg::printStateChanged, this, &MainDialog::printStateChanged);
    connect(m_printControlDlg, &PrintControlDlg::PrintTaskNumChanged, this, &MainDialog::onPrintTaskNumChanged);

    ui->rbFlatbed1->setChecked(true);
    g_flatbedButtons.clear();
    g_flatbedButtons[0] = ui->rbFlatbed1;
    g_flatbedButtons[1] = ui->rbFlatbed2;
    for (const auto& entry : g_flatbedButtons)
        entry.second->setProperty("title", entry.second->text());

    connect(ui->rbFlatbed1, &QRadioButton::toggled, this, &MainDialog::onFlatbedToggled);

    m_paramBox = CreateParamBox();
    m_paramBox->AddParam("one.button.print");
    m_paramBox->AddHandler(this, &MainDialog::onOneButtonPrintChanged);

    // The pages and dialogs refuse what would change a running job by this
    // window's test: only it sees the print task and the RIP receiver.
    EkJobGate::SetActiveTest([this] { return PrintInProgress(); });
    EkJobGate::SetBoardsPrintingTest([this] { return BoardsPrinting(m_shownStatus); });
}

MainDialog::~MainDialog()
{
    EkJobGate::SetActiveTest({});
    EkJobGate::SetBoardsPrintingTest({});
    // No heartbeat job starts or shows anything any more; one on its way is
    // waited for once the links are let go (it may wait for a quiet board).
    StopHeartBeat(false);

    // Everything that may wait for a board ends first. Releasing the links
    // sets the abort flag and closes them, which ends a reply still awaited
    // from a quiet board (a pause, resume or cancel that retries, a swath
    // thread queued behind it for the link, the heartbeat's query); the RIP
    // receiver is told to stop. Only then are the threads joined that wait
    // for those: the heartbeat job, the print task's (its job's swath
    // threads), the job commands' and the receiver's. Joined first, the
    // task would sit out every attempt of a command to a quiet board,
    // minutes with the links held.
    m_ripThread->Stop();
    EkCmdSender::ReleaseAllAdapt();
    // The heartbeat job reads and writes this window's members.
    StopHeartBeat();

    // The page and its task table keep a pointer to the task; they outlive it.
    m_printControlDlg->SetPrintTask(nullptr);
    delete m_printTask;
    m_printTask = nullptr;

    // A cancel, pause or resume still awaiting a quiet board ends once its
    // link is gone.
    EkPrintPro::WaitForJobCommands();

    // The receiver ends by itself once stopped: its sockets are shut down
    // and its job finds no link. While it ends it may still ask the print
    // control page about a stream, so the wait answers the questions queued
    // to this thread. It gets half a second. One that is only returning (it
    // serves no stream) is then waited for to its end; one still serving a
    // stream is let go rather than waited for (the program is ending, and a
    // thread cut off in the middle could leave the print engine's state
    // half-changed): it is no longer this window's child, so the window's
    // end does not wait for it either; the program waits for it once more
    // before its process-wide tables go.
    if (m_ripThread->isRunning() && !m_ripThread->StopAndWait(kRipStopWaitMs)) {
        if (m_ripThread->IsWorking()) {
            qWarning("RIP receiver still serving a stream at shut-down; left to end with the program");
            m_printControlDlg->SetRipThread(nullptr);
            RipDataThread::LetGo(m_ripThread);
        } else {
            m_ripThread->StopAndWait();
        }
    }

    // The window goes when the program ends: the panel plug-ins go with it,
    // while the application object still exists.
    m_configDialog.ReleasePlugins();

    m_paramBox.reset();
    g_flatbedButtons.clear();
    delete m_helpMenu;
    m_helpMenu = nullptr;
    delete ui;
    ui = nullptr;
}

void MainDialog::SetBottomButtonsEnabled(bool enabled)
{
    const auto buttons = ui->bottomWidget->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly);
    for (QPushButton* button : buttons) {
        if (button != ui->connectButton)
            button->setEnabled(enabled);
    }
}

void MainDialog::ShowCommandButtons(bool show)
{
    QWidget* const buttons[] = {ui->guideButton,     ui->printModConfigBtn,   ui->printStartButton,
                                ui->printPauseButton, ui->printStopButton,     ui->printContinueButton,
                                ui->headCheckButton,  ui->cleanButton,         ui->maintenanceButton,
                                ui->printControlButton, ui->leftButton,        ui->rightButton,
                                ui->upButton,         ui->downButton,          ui->homeButton,
                                ui->originButton};
    for (QWidget* button : buttons)
        button->setVisible(show);
    if (!show)
        ui->openFileButton->hide();
}

int MainDialog::GetCheckedFlatbed() const
{
    for (const auto& entry : g_flatbedButtons) {
        if (entry.second->isChecked())
            return entry.first;
    }
    return -1;
}

bool MainDialog::InTitleBar(const QMouseEvent* event) const
{
    return event->pos().y() < ui->headWidget->height();
}

void MainDialog::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && InTitleBar(event)) {
        m_dragging = true;
        m_pressGlobalPos = event->globalPos();
        m_pressWindowPos = frameGeometry().topLeft();
    }
    QDialog::mousePressEvent(event);
}

void MainDialog::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging && (event->buttons() & Qt::LeftButton) && InTitleBar(event))
        move(event->globalPos() + m_pressWindowPos - m_pressGlobalPos);
    QDialog::mouseMoveEvent(event);
}

void MainDialog::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && InTitleBar(event))
        m_dragging = false;
    QDialog::mouseReleaseEvent(event);
}

void MainDialog::on_minButton_clicked()
{
    showMinimized();
}

void MainDialog::on_maxButton_clicked()
{
    if (isMaximized())
        showNormal();
    else
        showMaximized();
}

void MainDialog::on_closeButton_clicked()
{
    if (m_printTask != nullptr && m_printTask->running != 0) {
        const auto answer = ShowTitledBox(this, QMessageBox::Information, TipTitle(), tr("打印中,确定退出?"),
                                          QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }
    close();
}

void MainDialog::on_printControlButton_clicked()
{
    ui->stackedWidget->setCurrentIndex(0);
}

void MainDialog::on_maintenanceButton_clicked()
{
    ui->stackedWidget->setCurrentIndex(2);
}

void MainDialog::on_guideButton_clicked()
{
    ui->stackedWidget->setCurrentIndex(3);
}

bool MainDialog::eventFilter(QObject* obj, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick && ui != nullptr && obj == ui->titleLabel) {
        const QString text = QString("App: %1\nNetwork: %2\nBandweave: %3")
                                 .arg(QString("%1 %2").arg(__DATE__, __TIME__), BuildStamp(Net_GetCompileTime()),
                                      BuildStamp(Bandweave_GetCompileTime()));
        // The title is long (the machine's name follows the version): the box
        // is made wide enough to show it whole.
        ShowTitledBox(this, QMessageBox::Information, ui->titleLabel->text(), text);
        return true;
    }
    // No dialog of the program closes on Escape, and no widget sees the key.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        return true;
    return QDialog::eventFilter(obj, event);
}

void MainDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->modifiers() == Qt::ControlModifier && event->key() == Qt::Key_E) {
        if (ui->paraconfigBtn->isHidden()) {
            ui->paraconfigBtn->show();
            // Under a job the bar keeps the states the printer's status gave it.
            if (!EkJobGate::JobActive() && !EkJobGate::BoardsPrinting())
                SetBottomButtonsEnabled(true);
        } else {
            ui->paraconfigBtn->hide();
        }
        return;
    }
    // A Return or Enter that reaches the window itself (from a button of its
    // bars, from the Z height) would press the dialog's default button. No
    // button of the window is one (KeepReturnOffButtons), and the key stops
    // here all the same. The boxes and choosers it opens are windows of their
    // own, where Return presses OK.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
