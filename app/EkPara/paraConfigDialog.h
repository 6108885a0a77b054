#pragma once
// The print-parameter dialog: direction, colour strips, the speed value of
// the current speed step and the print mode of "json/para.json". Each group
// saves itself through its own button; nothing is sent to the boards.
#include <QDialog>

class Ui_paraConfigDialog;

class paraConfigDialog : public QDialog {
    Q_OBJECT

public:
    explicit paraConfigDialog(QWidget* parent = nullptr);
    ~paraConfigDialog() override;

private slots:
    void on_saveDirBtn_clicked();
    void on_saveStripBtn_clicked();
    void on_SavePrintParaBtn_clicked();
    void on_SavePrintOtherParaBtn_clicked();

private:
    // The group's message when its save reached the file, the failure
    // otherwise.
    void Confirm(bool saved, const QString& text);

    Ui_paraConfigDialog* ui;
};
