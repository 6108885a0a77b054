#pragma once
// One flash-spit run: the operator picks boards, heads and channels and sets
// frequency, counts, mode, interval, cycles, nozzle range and drop size; the
// start sends them to board 0 as one spit command.
#include <QDialog>
#include <QList>

class Ui_spitDialog;

class spitDialog : public QDialog {
    Q_OBJECT

public:
    explicit spitDialog(QWidget* parent = nullptr);
    ~spitDialog() override;

private slots:
    void on_checkHeadBtn_clicked();
    void on_checkChanBtn_clicked();
    void on_checkBoardBtn_clicked();
    void on_startSpitBtn_clicked();

private:
    Ui_spitDialog* ui;
    QList<int> m_boards;  // positions of the last accepted board choice
    int m_headMask;       // bit p for head position p
    int m_channelMask;    // bit 2p for channel position p
};
