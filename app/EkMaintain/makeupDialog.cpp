#include "makeupDialog.h"
#include "ui_makeupDialog.h"

makeupDialog::makeupDialog(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui_makeupDialog)
{
    ui->setupUi(this);
}

makeupDialog::~makeupDialog()
{
    delete ui;
}

// The missing-nozzle settings in use are those of the calibration page's
// broken-nozzle editor; this form's actions stay empty.
void makeupDialog::on_addBtn_clicked() {}
void makeupDialog::on_deleteBtn_clicked() {}
void makeupDialog::on_colorCBX_currentIndexChanged(int) {}
void makeupDialog::on_nozzleCheckBtn_clicked() {}
