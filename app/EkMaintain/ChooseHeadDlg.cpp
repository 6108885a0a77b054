/*
 * Offers a check box for each available head and turns the choice into a bit mask. The constructor
 * reveals the offered boxes, one slot flips them together, and OK stores the mask through the
 * caller's pointer. That int must outlive the dialog.
 */
#include "ChooseHeadDlg.h"
#include "ui_ChooseHeadDlg.h"

#include <QCheckBox>
#include <QMessageBox>
#include "ResultBox.h"

#include <algorithm>
#include <array>

namespace {

// The form offers four heads; a machine with more still chooses among these.
constexpr unsigned int kMaxHeads = 4;

std::array<QCheckBox*, kMaxHeads> HeadBoxes(Ui_ChooseHeadDlg* ui)
{
    return {ui->head1CheckBox, ui->head2CheckBox, ui->head3CheckBox, ui->head4CheckBox};
}

} // namespace

ChooseHeadDlg::ChooseHeadDlg(int* result, unsigned int headCount, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui_ChooseHeadDlg)
    , m_result(result)
    , m_headCount(std::min(headCount, kMaxHeads))
{
    ui->setupUi(this);
    // A window of its own on the screen: its title tells what it asks.
    setWindowTitle(tr("选择喷头"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    const auto boxes = HeadBoxes(ui);
    for (QCheckBox* box : boxes)
        box->hide();
    for (unsigned int i = 0; i < m_headCount; ++i) {
        boxes[i]->show();
        boxes[i]->setChecked(true);
    }
}

ChooseHeadDlg::~ChooseHeadDlg()
{
    delete ui;
}

void ChooseHeadDlg::on_selectAllBtn_clicked()
{
    const auto boxes = HeadBoxes(ui);
    // A mixed set becomes fully checked; only a full one is cleared.
    const bool allChecked = std::all_of(boxes.begin(), boxes.end(), [](QCheckBox* b) { return b->isChecked(); });
    for (QCheckBox* box : boxes)
        box->setChecked(!allChecked);
}

void ChooseHeadDlg::on_OKBtn_clicked()
{
    const auto boxes = HeadBoxes(ui);
    int mask = 0;
    // Stopping at m_headCount keeps hidden boxes out of the mask. Heads 1 and 3 give 1 | 4 = 5.
    for (unsigned int i = 0; i < m_headCount; ++i) {
        if (boxes[i]->isChecked())
            mask |= 1 << i;
    }
    *m_result = mask;
    // An empty choice has already stored 0, though the dialog stays open.
    if (mask != 0) {
        accept();
        return;
    }
    ShowTitledBox(this, QMessageBox::Warning, TipTitle(), tr("最少选择一个喷头"));
}

void ChooseHeadDlg::on_CancelBtn_clicked()
{
    // Writes nothing to *m_result, so the dialog's result code marks the cancel.
    reject();
}
