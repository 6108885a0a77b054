#pragma once
// Right or left head; the dialog only says whether the operator confirmed.
#include <QDialog>

class Ui_SelectHeadDlg;

class SelectHeadDlg : public QDialog {
    Q_OBJECT

public:
    explicit SelectHeadDlg(QWidget* parent = nullptr);
    ~SelectHeadDlg() override;

private slots:
    void on_OKBtn_clicked();
    void on_CancelBtn_clicked();

private:
    Ui_SelectHeadDlg* ui;
};
