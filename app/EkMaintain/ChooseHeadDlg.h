#pragma once
// The head chooser: up to four heads as check boxes, all checked at first.
// OK writes the head mask (bit i for head i + 1) through the caller's pointer
// and closes only when at least one head is chosen.
#include <QDialog>

class Ui_ChooseHeadDlg;

class ChooseHeadDlg : public QDialog {
    Q_OBJECT

public:
    ChooseHeadDlg(int* result, unsigned int headCount, QWidget* parent = nullptr);
    ~ChooseHeadDlg() override;

private slots:
    void on_selectAllBtn_clicked();
    void on_OKBtn_clicked();
    void on_CancelBtn_clicked();

private:
    Ui_ChooseHeadDlg* ui;
    int* m_result;
    unsigned int m_headCount; // heads offered, at most four
};
