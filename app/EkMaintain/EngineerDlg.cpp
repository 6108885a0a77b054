/*
 * Sets up the engineer's form and gives its controls slots that do nothing. setupUi builds the
 * widgets and, by Qt's naming convention, connects each slot called on_<object>_<signal> to the
 * control of that name, so a click or an edit does arrive here but ends in an empty body. The one
 * method with an effect is emitRefresh, which raises refreshSignal.
 */
#include "EngineerDlg.h"
#include "ui_EngineerDlg.h"

EngineerDlg::EngineerDlg(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_EngineerDlg)
{
    ui->setupUi(this);
}

EngineerDlg::~EngineerDlg()
{
    delete ui;
}

// The value sent is always 0, so a receiver learns that a refresh is wanted but not which one.
void EngineerDlg::emitRefresh()
{
    emit refreshSignal(0);
}

// The form keeps its controls' actions as empty bodies: the settings they
// name are edited and sent from the configuration dialog and the UV lamp page.
void EngineerDlg::refreshSlot(int) {}
// Each slot declared in the header needs a body even when it does nothing, because the meta-object
// code refers to it and the link would fail. Renaming a control in the form breaks its connection
// without a compile error.
void EngineerDlg::on_voltageTypeCBX_currentIndexChanged(int) {}
void EngineerDlg::on_voltageAdjSpinBox_valueChanged(int) {}
void EngineerDlg::on_inkOrderEdit_textChanged(const QString&) {}
void EngineerDlg::on_saveAdvanceButton_clicked() {}
void EngineerDlg::on_flatWidthSpinBox_valueChanged(int) {}
void EngineerDlg::on_saveFlatSetupButton_clicked() {}
void EngineerDlg::on_fastPaperDisSpinBox_valueChanged(int) {}
void EngineerDlg::on_fastPaperSpeedSpinBox_valueChanged(int) {}
void EngineerDlg::on_ReadLamp_pushButton_clicked() {}
void EngineerDlg::on_R2L_on_pushButton_clicked() {}
void EngineerDlg::on_R2L_off_pushButton_clicked() {}
void EngineerDlg::on_L2R_on_pushButton_clicked() {}
void EngineerDlg::on_L2R_off_pushButton_clicked() {}
void EngineerDlg::on_LampDis_pushButton_clicked() {}
void EngineerDlg::on_wInkOrderlineEdit_textChanged(const QString&) {}
void EngineerDlg::on_vInkOrderlineEdit_textChanged(const QString&) {}
void EngineerDlg::on_perWCBX_currentIndexChanged(int) {}
void EngineerDlg::on_mulPassWCBX_currentIndexChanged(int) {}
void EngineerDlg::on_perVCBX_currentIndexChanged(int) {}
void EngineerDlg::on_LLampR2LCBX_stateChanged(int) {}
void EngineerDlg::on_LLampL2RCBX_stateChanged(int) {}
void EngineerDlg::on_RLampR2LCBX_stateChanged(int) {}
void EngineerDlg::on_RLampL2RCBX_stateChanged(int) {}
void EngineerDlg::on_VLampR2LCBX_stateChanged(int) {}
void EngineerDlg::on_VLampL2RCBX_stateChanged(int) {}
void EngineerDlg::on_PrintMorespinBox_valueChanged(int) {}
void EngineerDlg::on_saveUVButton_clicked() {}
void EngineerDlg::on_mulPassVCBX_currentIndexChanged(int) {}
void EngineerDlg::on_YHomeCBX_currentIndexChanged(int) {}
void EngineerDlg::on_stripBlankCBX_currentIndexChanged(int) {}
