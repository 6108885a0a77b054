#include "paraConfigDialog.h"
#include "ui_paraConfigDialog.h"

#include "EkJobGate.h"
#include "EkParaSetter.h"
#include "EkParamAccess.h"
#include "ResultBox.h"


#include <vector>

namespace {

// The speed step parameter indexes the document's speed value list; a step
// outside the list has no value to show or to store.
bool SpeedIndexValid(int index, const std::vector<int>& values)
{
    return index >= 0 && static_cast<size_t>(index) < values.size();
}

} // namespace

paraConfigDialog::paraConfigDialog(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_paraConfigDialog)
{
    ui->setupUi(this);

    EkParaSetter* setter = EkParaSetter::GetInstance();
    ui->bidiPrintCheckBox->setChecked(setter->GetBidiPrint() != 0);
    ui->stripRSpacingMMDoubleSpinBox->setValue(setter->GetStripRSpacingMM());
    ui->stripLSpacingMMDoubleSpinBox->setValue(setter->GetStripLSpacingMM());
    ui->stripLWidthMMDoubleSpinBox->setValue(setter->GetStripLWidthMM());
    ui->stripRWidthMMdoubleSpinBox->setValue(setter->GetStripRWidthMM());

    const std::vector<int> speeds = setter->GetPrintSpeedValues();
    const int speedIndex = GetParamInt("print.speed");
    if (SpeedIndexValid(speedIndex, speeds))
        ui->printSpeedValueSpinBox->setValue(speeds[speedIndex]);
    else
        qWarning("### paraConfigDialog speed step %d has no speed value (%d values)", speedIndex,
            static_cast<int>(speeds.size()));

    ui->jumpEmptyCheckBox->setChecked(setter->GetJumpEmpty());

    ui->printMethcomboBox->clear();
    for (const std::string& name : setter->GetPrintModeNames())
        ui->printMethcomboBox->addItem(QString::fromStdString(name));
    ui->printMethcomboBox->setCurrentIndex(setter->GetCurPrintModeIndex());

    ui->spinBox_smallStep->setValue(setter->GetSmallStepLength());
    ui->checkBox_smallStep->setChecked(setter->GetSmallStepPrint() == 1);

    // Only the speed value is offered to the operator for now; the other
    // controls stay built and wired so they can be brought back.
    ui->groupBox_7->hide();
    ui->groupBox_2->hide();
    ui->groupBox->hide();
    ui->label_8->hide();
    ui->label_9->hide();
    ui->xOffsetSpinBox->hide();
    ui->yOffsetSpinBox->hide();
    ui->jumpEmptyCheckBox->hide();
    ui->spinBox_smallStep->hide();
    ui->checkBox_smallStep->hide();
    ui->label_7->hide();
}

paraConfigDialog::~paraConfigDialog()
{
    delete ui;
}

void paraConfigDialog::Confirm(bool saved, const QString& text)
{
    // A file that could not be written is no change made: the operator
    // hears so under the failures' title, and the entries stay in the
    // controls to be saved again.
    if (!saved) {
        ShowResultBox(this, false, tr("保存参数失败"));
        return;
    }
    ShowResultBox(this, true, text);
}

void paraConfigDialog::on_saveDirBtn_clicked()
{
    if (EkJobGate::RefuseWhileJobActive("print parameter save"))
        return;
    EkParaSetter* setter = EkParaSetter::GetInstance();
    setter->SetPrintDir(ui->printDirComboBox->currentIndex());
    setter->SetBidiPrint(ui->bidiPrintCheckBox->isChecked() ? 1 : 0);
    const bool saved = setter->Save();
    Confirm(saved, tr("修改方向成功"));
}

void paraConfigDialog::on_saveStripBtn_clicked()
{
    if (EkJobGate::RefuseWhileJobActive("print parameter save"))
        return;
    EkParaSetter* setter = EkParaSetter::GetInstance();
    setter->SetStripRSpacingMM(ui->stripRSpacingMMDoubleSpinBox->value());
    setter->SetStripLSpacingMM(ui->stripLSpacingMMDoubleSpinBox->value());
    setter->SetStripLWidthMM(ui->stripLWidthMMDoubleSpinBox->value());
    setter->SetStripRWidthMM(ui->stripRWidthMMdoubleSpinBox->value());
    const bool saved = setter->Save();
    Confirm(saved, tr("修改彩条成功"));
}

void paraConfigDialog::on_SavePrintParaBtn_clicked()
{
    if (EkJobGate::RefuseWhileJobActive("print parameter save"))
        return;
    EkParaSetter* setter = EkParaSetter::GetInstance();
    std::vector<int> speeds = setter->GetPrintSpeedValues();
    const int speedIndex = GetParamInt("print.speed");
    if (SpeedIndexValid(speedIndex, speeds)) {
        speeds[speedIndex] = ui->printSpeedValueSpinBox->value();
        setter->SetPrintSpeedValues(speeds);
    } else {
        qWarning("### on_SavePrintParaBtn_clicked speed step %d has no speed value (%d values), speeds left as they are",
            speedIndex, static_cast<int>(speeds.size()));
    }
    setter->SetJumpEmpty(ui->jumpEmptyCheckBox->isChecked() ? 1 : 0);
    const bool saved = setter->Save();
    Confirm(saved, tr("修改打印参数成功"));
}

void paraConfigDialog::on_SavePrintOtherParaBtn_clicked()
{
    if (EkJobGate::RefuseWhileJobActive("print parameter save"))
        return;
    EkParaSetter* setter = EkParaSetter::GetInstance();
    setter->SetSmallStepLength(ui->spinBox_smallStep->value());
    setter->SetSmallStepPrint(ui->checkBox_smallStep->isChecked() ? 1 : 0);
    setter->SetCurPrintModeIndex(ui->printMethcomboBox->currentIndex());
    const bool saved = setter->Save();
    Confirm(saved, tr("修改打法成功"));
}
