#pragma once
// The motion control tab of the maintenance page: press-and-hold jogging of
// the carriage and the Y axis through the process-wide jog worker, homing,
// and storing the carriage position as print start. The capping station,
// move-to-position, typed start position and position read-back groups are
// built and wired but switched off.
//
// Every command that moves something or stores a start position asks the
// maintenance job check first (RefuseMaintenanceWhileJobActive): the tab stays
// live while a print runs. The position read always goes out, and so does a
// release whose press went out (the jog remembers): a stop is never held
// back. A refused press's release sends nothing, and neither does the
// release of a press whose hold a job ended (the button is let up then).
#include <QDialog>

class QAbstractButton;
class Ui_ControlDialog;

// What a jog button does with the jog's answer to its press: a press the
// jog refused (a job took the machine between the page's check and the
// press) lets the button up at once; a press that took hold is let up
// when a job ends the hold (EkMotionJog::EndHeldForJob), so that neither
// the release of the mouse nor a move of it while still held sends or
// presses anything more. For the jog buttons of every page.
void AfterJogPress(QWidget* owner, QAbstractButton* button, bool taken);

class ControlDialog : public QDialog {
    Q_OBJECT

public:
    explicit ControlDialog(QWidget* parent = nullptr);
    ~ControlDialog() override;

private slots:
    void on_homeBtn_clicked();
    void on_setStatStartPosBtn_clicked();
    void on_setPrintStartPosBtn_clicked();
    void on_xMoveBtn_clicked();
    void on_yMoveBtn_clicked();
    void on_saveXposBtn_clicked();
    void on_saveYposBtn_clicked();
    void on_capUpBtn_pressed();
    void on_capUpBtn_released();
    void on_capDownBtn_pressed();
    void on_capDownBtn_released();
    void on_capMoveBtn_clicked();
    void on_getPosBtn_clicked();
    void on_leftMoveButton_pressed();
    void on_leftMoveButton_released();
    void on_rightMoveButton_pressed();
    void on_rightMoveButton_released();
    void on_moveUpButton_pressed();
    void on_moveUpButton_released();
    void on_moveDomnButton_pressed();
    void on_moveDomnButton_released();

private:
    Ui_ControlDialog* ui;
    // The capping station's press went out; its release stops it only then.
    bool m_capUpPressed = false;
    bool m_capDownPressed = false;
};
