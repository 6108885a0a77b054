/*
 * Builds one check box per number and, on OK, turns the checked ones into a list of positions that
 * the caller reads.
 */
#include "groupCheckDialog.h"
#include "ui_groupCheckDialog.h"

#include <QCheckBox>

groupCheckDialog::groupCheckDialog(const QString& title, unsigned int count, const QString& label, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_groupCheckDialog)
{
    ui->setupUi(this);
    setWindowTitle(title);
    for (unsigned int i = 0; i < count; ++i) {
        // Labels count from 1 but positions from 0: the box labelled 3 is reported as 2.
        auto* box = new QCheckBox(label.arg(i + 1), this);
        ui->verticalLayout->addWidget(box);
        m_boxes.append(box);
    }
}

groupCheckDialog::~groupCheckDialog()
{
    delete ui;
}

QList<int>& groupCheckDialog::GetCheckedIndexes()
{
    return m_checked;
}

void groupCheckDialog::on_okBtn_clicked()
{
    for (int i = 0; i < m_boxes.size(); ++i) {
        if (m_boxes[i]->isChecked())
            m_checked.append(i);
    }
    // Deleting a box also takes it out of its layout and parent, so the dialog's destructor won't
    // delete it again.
    qDeleteAll(m_boxes);
    m_boxes.clear();
    accept();
}

void groupCheckDialog::on_CancelBtn_clicked()
{
    reject();
}
