#pragma once
// The add-task dialog of a two-station machine ("tmp.machine.type" 3 with
// "flatbed.mode" 2): the operator picks one PRN/PRT file for the left station,
// one for the right station and a number of copies, and combinePrn writes one
// PRN file in "combinepath//" whose raster lines hold both stations' lines at
// their places on the machine. The task table adds that file as a task.
#include "EkPrintJobProperty.h"
#include "PrintTaskItem.h"

#include <QDialog>
#include <QString>

#include <cstdio>

namespace Ui {
class AddTaskDlg;
}

class AddTaskDlg : public QDialog {
    Q_OBJECT
public:
    // The folder of the combined files, relative to the working folder.
    static constexpr const char* kCombineFolder = "combinepath//";

    explicit AddTaskDlg(PrintTaskItem* task, QWidget* parent = nullptr);
    ~AddTaskDlg() override;

    // Writes the combined file; false with a message in `error` that the
    // caller shows (a file whose header cannot be read is named with the
    // reason).
    bool combinePrn(QString& error);

    // Opens a PRN file and reads its header, normalised to the 48-byte
    // layout; a JSON block after the header goes to extBuf (at most
    // kPrnJsonBufferSize - 1 bytes) and its length to extLen. The open file
    // positioned at the first raster line, or null with the reason, in the
    // operator's language, in `reason` when given. Shows nothing itself.
    static FILE* InitFromFile(const char* path, EkMTPrintJobProperty* header, int& extLen, char* extBuf,
                              QString* reason = nullptr);

    QString GetCombinedPath() const;
    int GetCount() const;

private slots:
    void on_leftAddFileButton_clicked();
    void on_rightAddFileButton_clicked();
    void on_OKBtn_clicked();
    void on_CancelBtn_clicked();

private:
    Ui::AddTaskDlg* ui;
    QString m_combinedPath;
    PrintTaskItem* m_task;
};
