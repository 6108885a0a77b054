#pragma once
// The maintenance page: automatic cleaning, capping, wiping, manual ink
// pressing and manual spitting on board 0, each one maintenance command; the
// commands for particular heads ask for the heads first. The second tab holds
// the motion control tab.
#include <QDialog>


class ControlDialog;
class Ui_MaintenanceDlg;

class MaintenanceDlg : public QDialog {
    Q_OBJECT

public:
    explicit MaintenanceDlg(QWidget* parent = nullptr);
    ~MaintenanceDlg() override;

protected:
    // The head count offered by the chooser is taken here, each time the
    // page is shown.
    void showEvent(QShowEvent* event) override;

private slots:
    void on_ManualPressPumpStartBtn_clicked();
    void on_ManualPressPumpPauseBtn_clicked();
    void on_ManualPressPumpContinueBtn_clicked();
    void on_ManualPressPumpEndBtn_clicked();
    void on_ManualSpitStartBtn_clicked();
    void on_ManualSpitPauseBtn_clicked();
    void on_ManualSpitContinueBtn_clicked();
    void on_ManualSpitEndBtn_clicked();
    void on_AutoCleanStartBtn_clicked();
    void on_CapStartBtn_clicked();
    void on_WipeStartBtn_clicked();
    void on_FlashStartBtn_clicked();

private:
    // Runs the head chooser; false when the operator cancelled it, or when
    // a job runs before it opens or once it has closed (then refused).
    bool ChooseHeads(int& mask);

    Ui_MaintenanceDlg* ui;
    ControlDialog* m_controlDlg;
    int m_headCount;
};

// The maintenance and motion commands clean, wipe, press ink, spit, cap and
// move the carriage and the flatbeds a job prints with: while a job runs (the
// job check of EkJobGate), or while the heartbeat last showed a board
// printing (a job of the boards that the console no longer feeds), none goes
// out. Ends, pauses and continues of a manual run, and jog stops, never ask:
// they always go out. True, with the operator told why in a box over
// `parent`, while one runs. Ask again once a chooser or question has closed: its loop runs the
// heartbeat, which starts jobs on one-button machines.
bool RefuseMaintenanceWhileJobActive(QWidget* parent);
