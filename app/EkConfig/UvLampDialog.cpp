#include "UvLampDialog.h"
#include "ui_UvLampDialog.h"

#include "EkJobGate.h"
#include "EkMotionJog.h"
#include "EkParamBox.h"
#include "EkParamKept.h"
#include "EkParamSender.h"
#include "ResultBox.h"

#include <QMessageBox>
#include <QShowEvent>
#include <QSizePolicy>
#include <QTimer>

namespace {

const char* const kLampResult = "UvLamp.Result.OK";
// UV灯功能, saved by the 保存 of its own row.
const char* const kUvSwitch = "format.uv.enable";
// Speed of Home and distance of every carriage move of this page.
const int kJogValue = 10;
const int kTipMs = 3000;

} // namespace

UvLampDialog::UvLampDialog(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_UvLampDialog)
    , m_tipsTimer(nullptr)
{
    ui->setupUi(this);

    // A uid the definitions lack leaves its editor unbound with its form
    // value; the others are bound all the same.
    m_box = CreateParamBox();
    m_box->BindSpinBox("uvlamp.left.start", ui->spinLeftStart);
    m_box->BindSpinBox("uvlamp.left.end", ui->spinLeftEnd);
    m_box->BindSpinBox("uvlamp.right.start", ui->spinRightStart);
    m_box->BindSpinBox("uvlamp.right.end", ui->spinRightEnd);
    m_box->BindSpinBox("uvlamp.offset", ui->spinUvOffset);
    m_box->BindComboBox(kUvSwitch, ui->cbUvFuncEnable);
    m_box->BindDoubleSpinBox("format.uv.minYStep", ui->dbUvMinYStep);
    m_box->BindCheckBox("uvlamp.enable.RRL", ui->uvLampEnableCheckbox_RRL);
    m_box->BindCheckBox("uvlamp.enable.RLR", ui->uvLampEnableCheckbox_RLR);
    m_box->BindCheckBox("uvlamp.enable.LRL", ui->uvLampEnableCheckbox_LRL);
    m_box->BindCheckBox("uvlamp.enable.LLR", ui->uvLampEnableCheckbox_LLR);
    m_box->BindCheckBox("uvlamp.enable.GRL", ui->uvLampEnableCheckbox_GRL);
    m_box->BindCheckBox("uvlamp.enable.GLR", ui->uvLampEnableCheckbox_GLR);

    // The tip keeps its room while hidden, so the buttons do not move when
    // it comes and goes.
    QSizePolicy tipPolicy = ui->clickTipsLabel->sizePolicy();
    tipPolicy.setRetainSizeWhenHidden(true);
    ui->clickTipsLabel->setSizePolicy(tipPolicy);
    ui->clickTipsLabel->hide();

    m_tipsTimer = new QTimer(this);
    connect(m_tipsTimer, &QTimer::timeout, this, &UvLampDialog::setBtnTipsHideSlot);

    // The Y distance is set on the configuration dialog's basic page; this
    // editor stays bound and follows the parameter while hidden.
    ui->label_7->hide();
    ui->dbUvMinYStep->hide();
}

UvLampDialog::~UvLampDialog()
{
    delete ui;
}

bool UvLampDialog::Send(const char* sendUid, const char* recvUid)
{
    // Lamp commands always address the printer's own box, whatever box the
    // editors show.
    return EkParamSender::SendCommand(sendUid, recvUid, 0);
}

void UvLampDialog::ReportFailure(bool ok)
{
    // Wide enough for its title, as the console's other boxes are.
    if (!ok)
        ShowTitledBox(this, QMessageBox::Critical, tr("提示"), tr("操作失败"));
}

void UvLampDialog::ReportStored(bool ok)
{
    if (ok)
        showSavedTip();
    else
        ReportFailure(false);
}

void UvLampDialog::Inform(bool succeeded, const QString& text)
{
    ShowResultBox(this, succeeded, text);
}

bool UvLampDialog::Edits(const std::string& uid) const
{
    return m_box && m_box->IsWatched(uid);
}

void UvLampDialog::showSavedTip()
{
    ui->clickTipsLabel->show();
    m_tipsTimer->start(kTipMs);
}

void UvLampDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    ReportFailure(Send("UvLamp.ReadConfig.Send", "UvLamp.ReadConfig.Recv"));
}

void UvLampDialog::on_btnSaveLeftStart_clicked()
{
    if (EkJobGate::RefuseWhileJobActive("UV lamp save"))
        return;
    ReportFailure(Send("UvLamp.Write.Left.Start", kLampResult));
}

void UvLampDialog::on_btnSaveLeftEnd_clicked()
{
    if (EkJobGate::RefuseWhileJobActive("UV lamp save"))
        return;
    ReportFailure(Send("UvLamp.Write.Left.End", kLampResult));
}

void UvLampDialog::on_btnSaveRightStart_clicked()
{
    if (EkJobGate::RefuseWhileJobActive("UV lamp save"))
        return;
    ReportFailure(Send("UvLamp.Write.Right.Start", kLampResult));
}

void UvLampDialog::on_btnSaveRightEnd_clicked()
{
    if (EkJobGate::RefuseWhileJobActive("UV lamp save"))
        return;
    ReportFailure(Send("UvLamp.Write.Right.End", kLampResult));
}

void UvLampDialog::on_btnSaveUvOffset_clicked()
{
    if (EkJobGate::RefuseWhileJobActive("UV lamp save"))
        return;
    ReportFailure(Send("UvLamp.Write.Offset", kLampResult));
}

void UvLampDialog::on_btnLeftSaveStart_clicked()
{
    if (EkJobGate::RefuseWhileJobActive("UV lamp save"))
        return;
    ReportStored(Send("UvLamp.Write.Curr.Left.Start", kLampResult));
}

void UvLampDialog::on_btnLeftSaveEnd_clicked()
{
    if (EkJobGate::RefuseWhileJobActive("UV lamp save"))
        return;
    ReportStored(Send("UvLamp.Write.Curr.Left.End", kLampResult));
}

void UvLampDialog::on_btnLeftBlink_clicked()
{
    ReportFailure(Send("UvLamp.Blink.Left", kLampResult));
}

void UvLampDialog::on_btnRightSaveStart_clicked()
{
    if (EkJobGate::RefuseWhileJobActive("UV lamp save"))
        return;
    ReportStored(Send("UvLamp.Write.Curr.Right.Start", kLampResult));
}

void UvLampDialog::on_btnRightSaveEnd_clicked()
{
    if (EkJobGate::RefuseWhileJobActive("UV lamp save"))
        return;
    ReportStored(Send("UvLamp.Write.Curr.Right.End", kLampResult));
}

void UvLampDialog::on_btnRightBlink_clicked()
{
    ReportFailure(Send("UvLamp.Blink.Right", kLampResult));
}

void UvLampDialog::on_btnCarMoveHome_clicked()
{
    // No board, a refusal or no answer: the carriage is not home, and the
    // operator who waits for it must hear so, as for the lamp commands.
    ReportFailure(EkMotionJog::Home(kJogValue));
}

void UvLampDialog::on_btnCarMoveLeft_pressed()
{
    EkMotionJog::PressCarLeft(kJogValue);
}

void UvLampDialog::on_btnCarMoveLeft_released()
{
    EkMotionJog::ReleaseCarLeft();
}

void UvLampDialog::on_btnCarMoveRight_pressed()
{
    EkMotionJog::PressCarRight(kJogValue);
}

void UvLampDialog::on_btnCarMoveRight_released()
{
    EkMotionJog::ReleaseCarRight();
}

void UvLampDialog::on_btnResetParams_clicked()
{
    if (EkJobGate::RefuseWhileJobActive("UV lamp save"))
        return;
    ReportFailure(Send("UvLamp.Erase.AllParams", kLampResult));
}

void UvLampDialog::on_btnReadAllParams_clicked()
{
    ReportFailure(Send("UvLamp.ReadConfig.Send", "UvLamp.ReadConfig.Recv"));
}

void UvLampDialog::setBtnTipsHideSlot()
{
    ui->clickTipsLabel->hide();
    m_tipsTimer->stop();
}

void UvLampDialog::on_pushButton_clicked()
{
    if (EkJobGate::RefuseWhileJobActive("UV lamp save"))
        return;
    if (!Send("PrintParams.Write.Send", "PrintParams.Write.Recv")) {
        Inform(false, tr("保存参数失败"));
        return;
    }
    if (!Send("AlignParams.Write.Send", "AlignParams.Write.Recv")) {
        Inform(false, tr("保存参数失败%1").arg(1));
        return;
    }
    // UV灯功能 goes in no board's block: the console keeps it. A file that
    // refuses it puts it back as the file holds it, and says so.
    QString notKept;
    if (!ekkept::Keep([](const std::string& uid) { return uid == kUvSwitch; }, &notKept)) {
        Inform(false, notKept);
        return;
    }
    Inform(true, tr("保存成功"));
}

void UvLampDialog::on_uvLampEnableSaveButton_clicked()
{
    if (EkJobGate::RefuseWhileJobActive("UV lamp save"))
        return;
    const bool ok = Send("UvLamp.Set.Pos", "UvLamp.Set.Pos.Recv");
    Inform(ok, ok ? tr("保存成功") : tr("保存参数失败"));
}

void UvLampDialog::on_uvLampEnableReadButton_clicked()
{
    if (!Send("UvLamp.Get.Pos", "UvLamp.Get.Pos.Recv"))
        Inform(false, tr("读取参数失败"));
}
