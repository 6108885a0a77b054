#include "ControlDialog.h"

ControlDialog::ControlDialog(QWidget* parent)
    : QDialog(parent)
    , ui(nullptr)
{
}

ControlDialog::~ControlDialog() = default;

void ControlDialog::on_homeBtn_clicked() {}
void ControlDialog::on_setStatStartPosBtn_clicked() {}
void ControlDialog::on_setPrintStartPosBtn_clicked() {}
void ControlDialog::on_xMoveBtn_clicked() {}
void ControlDialog::on_yMoveBtn_clicked() {}
void ControlDialog::on_saveXposBtn_clicked() {}
void ControlDialog::on_saveYposBtn_clicked() {}
void ControlDialog::on_capUpBtn_pressed() {}
void ControlDialog::on_capUpBtn_released() {}
void ControlDialog::on_capDownBtn_pressed() {}
void ControlDialog::on_capDownBtn_released() {}
void ControlDialog::on_capMoveBtn_clicked() {}
void ControlDialog::on_getPosBtn_clicked() {}
void ControlDialog::on_leftMoveButton_pressed() {}
void ControlDialog::on_leftMoveButton_released() {}
void ControlDialog::on_rightMoveButton_pressed() {}
void ControlDialog::on_rightMoveButton_released() {}
void ControlDialog::on_moveUpButton_pressed() {}
void ControlDialog::on_moveUpButton_released() {}
void ControlDialog::on_moveDomnButton_pressed() {}
void ControlDialog::on_moveDomnButton_released() {}
