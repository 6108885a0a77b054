#pragma once
// The print control page of the main window. So far it holds what the RIP
// receiver asks of it: whether a stream's resolution suits the configured
// print resolution.
#include <QWidget>

class PrintControlDlg : public QWidget {
    Q_OBJECT
public:
    explicit PrintControlDlg(QWidget* parent = nullptr);

public slots:
    // True when xDpi is a positive multiple of the X resolution of the
    // current "print.resolution" and yDpi one of the print modes' Y
    // resolution. Otherwise the operator is told, and the answer is false.
    //
    // The RIP receiver's worker waits for this answer (a blocking queued
    // connection), so the warning box is posted: the slot returns at once
    // and never runs a nested event loop while a worker waits for it.
    bool CheckPrnDpi(int xDpi, int yDpi);
};
