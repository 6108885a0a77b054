/*
 * Offers the right head at index 0, preselected, and the left at 1, then closes with accept or
 * reject; the chosen index stays inside.
 */
#include "SelectHeadDlg.h"
#include "ui_SelectHeadDlg.h"

SelectHeadDlg::SelectHeadDlg(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_SelectHeadDlg)
{
    ui->setupUi(this);
    ui->selectHeadComboBox->addItem(tr("右头"));
    ui->selectHeadComboBox->addItem(tr("左头"));
    ui->selectHeadComboBox->setCurrentIndex(0);
}

SelectHeadDlg::~SelectHeadDlg()
{
    delete ui;
}

void SelectHeadDlg::on_OKBtn_clicked()
{
    accept();
}

void SelectHeadDlg::on_CancelBtn_clicked()
{
    reject();
}
