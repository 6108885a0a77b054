#include "ControlDialog.h"
#include "ui_ControlDialog.h"

#include "EkCmdSender.h"
#include "EkMotionJog.h"
#include "MaintenanceDlg.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include "ResultBox.h"

#include <utility>
#include <vector>

namespace {

// The capping station takes its speed as 16 bits; a larger spin box value
// goes out as its low 16 bits.
unsigned short CapSpeed(const QSpinBox* box)
{
    return static_cast<unsigned short>(box->value() & 0xFFFF);
}

// The tab jogs and moves on one flatbed; the Y commands' speed byte names it.
constexpr unsigned char kYSpeedByte = 0;

// A refused press opened a box while its button was down: the button's
// release went to the box, so the button is let up here.
bool RefusePress(QWidget* page, QAbstractButton* button)
{
    if (!RefuseMaintenanceWhileJobActive(page))
        return false;
    button->setDown(false);
    return true;
}

// Lets a held button up without a signal: Qt's own press of it ends too,
// so a move of the still held mouse does not press it again and the real
// release finds it up and emits nothing.
void LetUp(QAbstractButton* button)
{
    if (!button->isDown())
        return;
    button->setDown(false);
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(-1, -1), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(button, &up);
}

// One a page: hears the jog end a hold for a job, and lets that page's held
// jog buttons up on the GUI thread.
class JogButtonWatcher : public QObject {
public:
    // Found by this name: the class carries no meta-object of its own.
    static constexpr const char* kName = "jogButtonWatcher";

    explicit JogButtonWatcher(QWidget* owner)
        : QObject(owner)
    {
        setObjectName(kName);
        m_listener = EkMotionJog::AddHeldEndedListener([this] {
            // On the thread that claimed the machine; queued to the page's
            // thread unless that is this one.
            QMetaObject::invokeMethod(this, [this] { LetUpAll(); }, Qt::AutoConnection);
        });
    }
    ~JogButtonWatcher() override { EkMotionJog::RemoveHeldEndedListener(m_listener); }

    void Watch(QAbstractButton* button)
    {
        for (const QPointer<QAbstractButton>& known : m_buttons)
            if (known == button)
                return;
        m_buttons.emplace_back(button);
    }

private:
    // A button still down held a jog that the job just ended: every press
    // the job check refused was let up when it was refused.
    void LetUpAll()
    {
        for (const QPointer<QAbstractButton>& button : m_buttons)
            if (button)
                LetUp(button);
    }

    int m_listener = 0;
    std::vector<QPointer<QAbstractButton>> m_buttons;
};

} // namespace

void AfterJogPress(QWidget* owner, QAbstractButton* button, bool taken)
{
    if (!taken) {
        qWarning("jog press refused: a job holds the machine");
        LetUp(button);
        return;
    }
    auto* watcher = static_cast<JogButtonWatcher*>(
        owner->findChild<QObject*>(JogButtonWatcher::kName, Qt::FindDirectChildrenOnly));
    if (watcher == nullptr)
        watcher = new JogButtonWatcher(owner);
    watcher->Watch(button);
}

ControlDialog::ControlDialog(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_ControlDialog)
{
    ui->setupUi(this);
    // Only jogging, homing and the print start from the carriage are offered;
    // the other groups stay wired for machines that bring them back.
    ui->groupBox_toPosition->setEnabled(false);
    ui->groupBox_getPosition->setEnabled(false);
    ui->groupBox_startPosition->setEnabled(false);
    ui->groupBox_ink->setEnabled(false);
    ui->setStatStartPosBtn->hide();
}

ControlDialog::~ControlDialog()
{
    delete ui;
}

void ControlDialog::on_homeBtn_clicked()
{
    if (RefuseMaintenanceWhileJobActive(this))
        return;
    // No board, a refusal or no answer: the carriage is not home.
    if (!EkMotionJog::Home(ui->xSpeedSpinBox->value()))
        ShowResultBox(this, false, tr("回仓失败"));
}

void ControlDialog::on_setStatStartPosBtn_clicked() {}

void ControlDialog::on_setPrintStartPosBtn_clicked()
{
    if (RefuseMaintenanceWhileJobActive(this))
        return;
    // The board's refusal, or no board at all, is told; a stored start is
    // not, as before.
    if (!EkCmdSender::GetInstance()->SetCurrentPrintStartXPos())
        ShowResultBox(this, false, tr("设为打印起点失败"));
}

void ControlDialog::on_xMoveBtn_clicked()
{
    if (RefuseMaintenanceWhileJobActive(this))
        return;
    // A move that reached no board, or that the board refused, is told; one
    // taken is not, as the other commands of the tab.
    if (!EkCmdSender::GetInstance()->CarMoveToPos(static_cast<unsigned int>(ui->xMovePosSpinBox->value()),
                                                  static_cast<unsigned int>(ui->xMoveSpeedSpinBox->value())))
        ShowResultBox(this, false, tr("X方向移动失败"));
}

void ControlDialog::on_yMoveBtn_clicked()
{
    if (RefuseMaintenanceWhileJobActive(this))
        return;
    if (!EkCmdSender::GetInstance()->YMotorMovePos(static_cast<unsigned int>(ui->yMovePosSpinBox->value()),
                                                   static_cast<unsigned int>(ui->yMoveSpeedSpinBox->value()),
                                                   kYSpeedByte))
        ShowResultBox(this, false, tr("Y方向移动失败"));
}

void ControlDialog::on_saveXposBtn_clicked()
{
    if (RefuseMaintenanceWhileJobActive(this))
        return;
    if (!EkCmdSender::GetInstance()->SetNumberPrintStartXPos(
            static_cast<unsigned int>(ui->xPrintSartPosValueSpinBox->value())))
        ShowResultBox(this, false, tr("保存X起点失败"));
}

void ControlDialog::on_saveYposBtn_clicked()
{
    if (RefuseMaintenanceWhileJobActive(this))
        return;
    if (!EkCmdSender::GetInstance()->SetNumberStartYPos(
            static_cast<unsigned int>(ui->yPrintSartPosValueSpinBox->value())))
        ShowResultBox(this, false, tr("保存Y起点失败"));
}

void ControlDialog::on_capUpBtn_pressed()
{
    if (RefusePress(this, ui->capUpBtn))
        return;
    m_capUpPressed = true;
    EkCmdSender::GetInstance()->CapMoveUp(CapSpeed(ui->capSpeedSpinbox));
}

void ControlDialog::on_capUpBtn_released()
{
    if (!std::exchange(m_capUpPressed, false))
        return;
    EkCmdSender::GetInstance()->CapMoveStop();
}

void ControlDialog::on_capDownBtn_pressed()
{
    if (RefusePress(this, ui->capDownBtn))
        return;
    m_capDownPressed = true;
    EkCmdSender::GetInstance()->CapMoveDwon(CapSpeed(ui->capSpeedSpinbox));
}

void ControlDialog::on_capDownBtn_released()
{
    if (!std::exchange(m_capDownPressed, false))
        return;
    EkCmdSender::GetInstance()->CapMoveStop();
}

void ControlDialog::on_capMoveBtn_clicked()
{
    if (RefuseMaintenanceWhileJobActive(this))
        return;
    const bool moved = EkCmdSender::GetInstance()->CapMoveToPos(
        CapSpeed(ui->capSpeedSpinbox), static_cast<unsigned int>(ui->capMoveToPosSpinBox->value()));
    ShowResultBox(this, moved, moved ? tr("移动墨站成功 ") : tr("移动墨站失败 "));
}

void ControlDialog::on_getPosBtn_clicked()
{
    unsigned int printStartX = 0;
    unsigned int unused2 = 0;
    unsigned int unused3 = 0;
    unsigned int carX = 0;
    unsigned int curY = 0;
    unsigned int curZ = 0;
    unsigned int minX = 0;
    unsigned int maxX = 0;
    unsigned int curY2 = 0;
    if (!EkCmdSender::GetInstance()->GetPrinterPos(&printStartX, &unused2, &unused3, &carX, &curY, &curZ, &minX,
                                                   &maxX, &curY2)) {
        ShowResultBox(this, false, tr("获取位置失败"));
        return;
    }
    ShowResultBox(this, true, tr("获取位置成功"));
    // The Y fields have no reading of their own on this board: they show 0.
    ui->xGetPrintStartPosValueSpinBox->setValue(static_cast<int>(printStartX));
    ui->yGetPrintStartPosValueSpinBox->setValue(0);
    ui->xGetCurPosValueSpinBox->setValue(static_cast<int>(carX));
    ui->yGetCurPosValueSpinBox->setValue(0);
    ui->xPrintMinDistanceSpinBox->setValue(static_cast<int>(minX));
    ui->xPrintMaxDistanceSpinBox->setValue(static_cast<int>(maxX));
}

void ControlDialog::on_leftMoveButton_pressed()
{
    if (RefusePress(this, ui->leftMoveButton))
        return;
    AfterJogPress(this, ui->leftMoveButton, EkMotionJog::PressCarLeft(ui->xSpeedSpinBox->value()));
}

void ControlDialog::on_leftMoveButton_released()
{
    EkMotionJog::ReleaseCarLeft();
}

void ControlDialog::on_rightMoveButton_pressed()
{
    if (RefusePress(this, ui->rightMoveButton))
        return;
    AfterJogPress(this, ui->rightMoveButton, EkMotionJog::PressCarRight(ui->xSpeedSpinBox->value()));
}

void ControlDialog::on_rightMoveButton_released()
{
    EkMotionJog::ReleaseCarRight();
}

void ControlDialog::on_moveUpButton_pressed()
{
    if (RefusePress(this, ui->moveUpButton))
        return;
    AfterJogPress(this, ui->moveUpButton, EkMotionJog::PressYUp(ui->ySpeedSpinBox->value(), kYSpeedByte));
}

void ControlDialog::on_moveUpButton_released()
{
    EkMotionJog::ReleaseYUp();
}

void ControlDialog::on_moveDomnButton_pressed()
{
    if (RefusePress(this, ui->moveDomnButton))
        return;
    AfterJogPress(this, ui->moveDomnButton, EkMotionJog::PressYDown(ui->ySpeedSpinBox->value(), kYSpeedByte));
}

void ControlDialog::on_moveDomnButton_released()
{
    EkMotionJog::ReleaseYDown();
}
