/*
 * Wraps a combo box in a dialog whose result is accept or reject; the caller adds items before
 * exec and reads the index afterwards.
 */
#include "SingleCheckDialog.h"
#include "ui_SingleCheckDialog.h"

SingleCheckDialog::SingleCheckDialog(const QString& title, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_SingleCheckDialog)
{
    ui->setupUi(this);
    setWindowTitle(title);
}

SingleCheckDialog::~SingleCheckDialog()
{
    delete ui;
}

void SingleCheckDialog::AddItems(const QStringList& items)
{
    ui->comboBox->addItems(items);
}

// The index also moves when the dialog is cancelled, so check exec's result first.
int SingleCheckDialog::CurrentIndex() const
{
    return ui->comboBox->currentIndex();
}

void SingleCheckDialog::on_CancelBtn_clicked()
{
    reject();
}

void SingleCheckDialog::on_OkBtn_clicked()
{
    accept();
}
