#pragma once
// A form for keeping missing nozzles per ink colour: colour choice, nozzle
// list, nozzle entry and add, delete and nozzle-check buttons. Its actions
// are empty; nothing is stored, read or sent.
#include <QWidget>

class Ui_makeupDialog;

class makeupDialog : public QWidget {
    Q_OBJECT

public:
    explicit makeupDialog(QWidget* parent = nullptr);
    ~makeupDialog() override;

private slots:
    void on_addBtn_clicked();
    void on_deleteBtn_clicked();
    void on_colorCBX_currentIndexChanged(int index);
    void on_nozzleCheckBtn_clicked();

private:
    Ui_makeupDialog* ui;
};
