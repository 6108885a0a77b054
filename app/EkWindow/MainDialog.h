#pragma once
// The console's one top-level window: a frameless dialog with its own title
// bar, a row of page buttons, a row of command buttons and a stack of pages
// (print control, maintenance, calibration). It owns the print task, the RIP
// receiver, the advanced settings dialog, the heartbeat timer and the help
// menu, and wires the pages to each other.
//
// The class is split across files by concern: MainDialog.cpp (construction,
// destruction, window behaviour), MainDialogConnect.cpp (the connect
// sequence), MainDialogHeartBeat.cpp (the one-second poll of the boards),
// MainDialogCommands.cpp (the command buttons), MainDialogMenu.cpp (the help
// menu and the configuration files) and MainDialogStatus.cpp (the status
// texts and the button states that follow the printer's status).
#include "EkParamMgr.h"
#include "EkPrintPro.h"
#include "modConfigDialog.h"

#include <QDialog>
#include <QPoint>
#include <QString>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class EkParam;
class EkParamBox;
class EkPrintTask;
class PrintControlDlg;
class QAction;
class QLabel;
class QMenu;
class QRadioButton;
class QTimer;
class RipDataThread;

namespace Ui {
class MainDialog;
}

// "Vantrel", in the title texts.
extern const QString g_productName;
// Suffix of configuration files.
extern const QString g_configSuffix;
// Flatbed index → its radio button: 0 → rbFlatbed1 ("右台板"), 1 →
// rbFlatbed2 ("左台板"). Every walk over the flatbeds goes through it in key
// order. Filled by the window's construction, emptied by its destruction.
extern std::map<unsigned char, QRadioButton*> g_flatbedButtons;
// True while no heartbeat job is on its way (GUI thread only).
extern bool g_heartBeatIdle;
// The printer status the pause button showed last.
extern int g_lastPauseStatus;

// A spin box value of two decimals (millimetres) in hundredths, as the
// boards take it: to the nearest hundredth.
int HundredthsOf(double value);

class MainDialog : public QDialog {
    Q_OBJECT

public:
    // The window's own code for a failed exchange with the boards.
    static constexpr int kStatusCommFailed = 65537;
    // No status shown yet.
    static constexpr int kStatusNone = 65535;

    explicit MainDialog(QWidget* parent = nullptr);
    ~MainDialog() override;

    // Every push button directly in the command bar but connectButton.
    void SetBottomButtonsEnabled(bool enabled);
    void ShowCommandButtons(bool show);
    // Index of the first checked flatbed button (key order), or -1.
    int GetCheckedFlatbed() const;

    // ---- connect (MainDialogConnect.cpp) ------------------------------------
    // A print job is being fed or waited for: the print task runs, a RIP
    // connection is served, or any print process is between its start and
    // its end. The window installs it as the job gate's test (EkJobGate),
    // which every refusal of an action under a running job asks.
    bool PrintInProgress() const;
    void onConnectSucceeded();
    void RefreshBoardToolTip(QLabel* label);
    void RefreshMachineTypeTexts();

    // ---- heartbeat (MainDialogHeartBeat.cpp) -------------------------------
    // The job's ready-bit step, on the pool thread.
    void QueryFlatbedReadyBits(bool multiTask);

    // ---- commands (MainDialogCommands.cpp) ---------------------------------
    // The one-button check: refreshes the ready text and, on a ready
    // flatbed, starts printing there when one-button printing asks for it.
    void GetBoardReadyStatus();
    // Reads the positions and shows the Z print height in the Z panel.
    void RefreshZPosition();
    // The Z panel as a console that never connected shows it.
    void ResetZPanel();
    static void onOneButtonPrintChanged(void* receiver, EkParam* sender, EkVariant oldValue);

    // ---- menu (MainDialogMenu.cpp) -----------------------------------------
    void InitMenu();
    void ImportConfig();
    void ExportConfig();
    void LoadParamsFromDatabase();
    void SaveParamsToDatabase();
    // Sends the parameter blocks of one box (flatbed) to the printer; false
    // at the first command that fails.
    bool SaveParamsToPrinter(int box);
    // The operator's text for settings an import passed over.
    static QString PassedOverText(const std::vector<std::string>& uids);

    // ---- status display (MainDialogStatus.cpp) -----------------------------
    void ShowPrinterStatus(int code);
    void RefreshPauseButton();
    // The pause button's look, paused or not; both are one width, so the
    // buttons beside it keep their places.
    void ShowPauseLook(bool paused);
    void RefreshReadyText();
    void RefreshPositionLabels();
    // The current date and time in the stored language's form; empty for
    // languages other than Simplified Chinese and English.
    static QString CurrentTimeText();

    int PrintStatus() const { return m_printStatus.load(); }
    // Whether a status code says the boards hold a job: printing, paused or
    // resumed.
    static bool BoardsPrinting(int status) { return status == 2 || status == 3 || status == 4 || status == 5; }
    bool IsConnected() const { return m_connected; }
    // 联机 is searching for the boards (the window goes on meanwhile).
    bool IsConnecting() const { return m_connecting; }
    PrintControlDlg* PrintControlPage() const { return m_printControlDlg; }
    QMenu* HelpMenu() const { return m_helpMenu; }

signals:
    // Declared for the pages; never emitted.
    void printStateSignal(int);
    void printerStatusChange();

public slots:
    void RefreshUIStatus(int status);
    void refreshXDpiShow();
    void printStateChanged();
    void onTimerTickOut();
    void onTimerTickOut_HeartBeat();
    void onPrintTaskNumChanged(int n);
    void onFlatbedToggled(bool checked);

protected:
    bool eventFilter(QObject* obj, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    // Window buttons and page buttons.
    void on_minButton_clicked();
    void on_maxButton_clicked();
    void on_closeButton_clicked();
    void on_printControlButton_clicked();
    void on_maintenanceButton_clicked();
    void on_guideButton_clicked();

    void on_connectButton_clicked();

    void on_printStartButton_clicked();
    void on_printPauseButton_clicked();
    void on_printContinueButton_clicked();
    void on_printStopButton_clicked();
    void on_leftButton_pressed();
    void on_leftButton_released();
    void on_rightButton_pressed();
    void on_rightButton_released();
    void on_upButton_pressed();
    void on_upButton_released();
    void on_downButton_pressed();
    void on_downButton_released();
    void on_homeButton_clicked();
    void on_upButton_Z_pressed();
    void on_upButton_Z_released();
    void on_downButton_Z_pressed();
    void on_downButton_Z_released();
    void on_platResetButton_clicked();
    void on_originButton_clicked();
    void on_upDownButton_pressed();
    void on_doubleSpinBox_upDown_valueChanged(double value);
    void on_upDownButton_ok_clicked();
    void on_headCheckButton_clicked();
    void on_cleanButton_clicked();
    void on_openFileButton_clicked();
    void on_paraconfigBtn_clicked();
    void on_printModConfigBtn_clicked();

private:
    friend void HeartBeatFinished();
    // The heartbeat's finished handler: the status, the one-button check and
    // the positions, on the GUI thread.
    void onHeartBeatFinished();
    // Stops the heartbeat (until the next connect); with `waitForJob`,
    // waits for a job still running, else lets it end unseen.
    void StopHeartBeat(bool waitForJob = true);
    // The connection is gone (a connect that did not find the machine):
    // the window as before the first connect, no board link kept.
    void ShowNotConnected();
    bool InTitleBar(const QMouseEvent* event) const;

    Ui::MainDialog* ui;
    QTimer* m_heartBeatTimer = nullptr;
    bool m_startPrintFlg = false;
    // The stop waits a moment for its cancel (on_printStopButton_clicked).
    bool m_stopWaiting = false;
    // The stop's cancel still on its way after that moment, and the poll
    // that tells the operator when board 0 did not confirm it.
    void OnStopCancelPoll();
    std::shared_ptr<const EkPrintPro::JobCommandState> m_stopCancel;
    QTimer* m_stopPoll = nullptr;
    // The pause or resume on its way to board 0, and the poll that shows its
    // answer (SendHoldCommand).
    void SendHoldCommand(EkPrintPro::JobCommand command);
    void OnHoldCommandPoll();
    std::shared_ptr<const EkPrintPro::JobCommandState> m_holdCommand;
    bool m_holdIsPause = false;
    QTimer* m_holdPoll = nullptr;
    // Written on the GUI thread, read by the heartbeat job.
    std::atomic<int> m_printTaskNum{0};
    bool m_dragging = false;
    QPoint m_pressGlobalPos;
    QPoint m_pressWindowPos;
    EkPrintTask* m_printTask = nullptr;
    RipDataThread* m_ripThread = nullptr;
    modConfigDialog m_configDialog;
    PrintControlDlg* m_printControlDlg = nullptr;
    QMenu* m_helpMenu = nullptr;
    QAction* m_actChinese = nullptr;
    QAction* m_actEnglish = nullptr;
    QAction* m_actImport = nullptr;
    QAction* m_actExport = nullptr;
    QAction* m_actLoadDb = nullptr;
    QAction* m_actSaveDb = nullptr;
    QAction* m_actDetails = nullptr;
    QAction* m_actAbout = nullptr;
    // Written by the heartbeat job and the GUI thread, read on the GUI thread.
    std::atomic<int> m_printStatus{kStatusNone};
    // The status ShowPrinterStatus showed last (GUI thread): the boards'
    // print state that the job gate's boards test answers with.
    int m_shownStatus = kStatusNone;
    bool m_connected = false;
    bool m_connecting = false;
    std::shared_ptr<EkParamBox> m_paramBox;
};
