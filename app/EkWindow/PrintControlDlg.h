#pragma once
// The print control page of the main window: the per-job print settings
// bound to their parameters, the file information and preview of the
// selected task, the print progress, and the task table below them.
//
// The main window makes one page, hands it the print task and the RIP
// receiver, and calls in on connect, on print start and stop, on
// configuration changes and on status changes. The page starts a task on
// the print task and follows it by polling every 1500 ms; the task table is
// the only owner of the task list.
#include "EkParam.h"

#include <QDialog>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QVariant>

#include <deque>
#include <map>
#include <set>
#include <memory>
#include <string>

namespace Ui {
class PrintControlDlg;
}

class EkParamBox;
class EkPrintTask;
class EkPrnToRgb;
class PrintTaskTableDlg;
class QTimer;
class RipDataThread;
struct PrintTaskItem;

class PrintControlDlg : public QDialog {
    Q_OBJECT
public:
    // The folder of the preview pictures the page keeps during one run.
    static constexpr const char* kPreviewFolder = "./prntobmpfile";

    explicit PrintControlDlg(QWidget* parent = nullptr);
    ~PrintControlDlg() override;

    // Not owned; the task table gets the same pointer.
    void SetPrintTask(EkPrintTask* task);
    void SetRipThread(RipDataThread* thread);
    EkPrintTask* GetPrintTask() const { return m_printTask; }
    PrintTaskTableDlg* GetTaskTable() const { return m_taskTable; }

    // Reads the print, advanced and alignment parameters of every flatbed
    // from the boards (after a connect); only then is the settings area
    // enabled.
    void ReadPrinterParams();
    // The settings the page shows that the boards hold go back to what they
    // were before the boards were first read: after a connect that ended
    // not connected the page shows what a console that never connected
    // shows. Those the console keeps stay as they are.
    void ForgetPrinterParams();
    void SetFlatbedReadyText(const QString& text);
    void SetStatusHint(const QString& text);
    // Forgets the edits since the last read (after a configuration import or
    // a database load replaced the values).
    void ClearPendingEdits();
    // 0 enables the settings area, 1 to 3 disable it.
    void ApplyUIStatus(int status);
    // The main window's open-file button: the task table's add action.
    void OpenAddTask();

    // Print start on a flatbed (bit `flatbed` of the ready bits).
    void StartPrint(int flatbed);
    // Whether a task of that X resolution can print at the configured one
    // (1 to 4 times it); xDpi <= 0 means the task last shown.
    bool CheckTaskDpi(int xDpi);

    // The preview pipeline.
    void InitPreviewThread();
    void RequestPreview(const QString& path);
    // Turns a picture as the worker made it and keeps it under the preview
    // name of its path; gives the turned picture. Runs on the preview
    // thread: the page's own state is not touched.
    static QImage KeepPreview(const QImage& picture, const QString& path);
    // Shows a turned, kept picture when its file is the one on show.
    void ShowPreview(QImage image, QString path);
    void ShowPixmap(const QImage& image);
    static void resizePixmap(QPixmap& pixmap, QSize size);
    // "./prntobmpfile/<base name>_<md5 of the path>.png".
    static QString PreviewPngPath(const QString& prnPath);
    // Whether the kept picture was made from the PRN file as it is now.
    static bool PreviewIsCurrent(const QString& png, const QString& prnPath);
    const QString& GetPreviewPngPath() const { return m_previewPngPath; }

    int GetShownRow() const { return m_shownRow; }
    int GetPrintingRow() const { return m_printingRow; }

signals:
    void refreshSignal(int);
    void printStateSignal(int);
    void signalBarProcess(int);
    void xDpiChanged();
    void printStateChanged();
    void PrintTaskNumChanged(int n);

public slots:
    void refreshSlot(int);
    void ProgressSlot(int value);
    void curSettingValueChange();
    void on_TaskChanged(PrintTaskItem* task, int row, bool reflash);
    void on_EkParamsValueChanged(EkParam* Sender, EkVariant oldParamVal);
    // True when xDpi is a positive multiple of the X resolution of the
    // current "print.resolution" and yDpi one of the print modes' Y
    // resolution. Otherwise the operator is told, and the answer is false.
    //
    // The RIP receiver's worker waits for this answer (a blocking queued
    // connection), so the warning box is posted: the slot returns at once
    // and never runs a nested event loop while a worker waits for it.
    bool CheckPrnDpi(int xDpi, int yDpi);
    void on_saveBtn_clicked();
    void on_undoBtn_clicked();
    void areaPrintStart();
    void tabelTaskItemClicked(int row);
    void StartPrintBtn();
    void PausePrintBtn();
    void ContinuePrintBtn();
    void StopPrintBtn();
    void OnTimeOutSlot();
    void ChangeNewdiagram();
    void ChangeOlddiagram();
    void Savediagram(QString FileName);
    void RefreshConfig();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void RefreshSettingsState();
    void RefreshHeadSelection();
    void WriteFlatbedStatus();
    static void OnParamsChanged(void* receiver, EkParam* sender, EkVariant oldValue);

    Ui::PrintControlDlg* ui = nullptr;
    EkPrintTask* m_printTask = nullptr;
    RipDataThread* m_ripThread = nullptr;
    QString m_readyText;
    QString m_statusHint;
    int m_shownRow = -1;
    QTimer* m_progressTimer = nullptr;
    int m_printingRow = -1;
    // A one-button start was refused by the task file and told in a box; the
    // next refusals go to the status line alone until a task is taken.
    bool m_taskFileRefusalTold = false;
    // The progress bar shows the job that runs, or ran last: a RIP stream
    // from when the poll sees one served until a task starts.
    bool m_barFollowsRip = false;
    unsigned m_ripStreamsSeen = 0;
    PrintTaskTableDlg* m_taskTable = nullptr;
    std::shared_ptr<EkParamBox> m_paramBox;
    std::map<std::string, QVariant> m_pendingEdits;
    // The shown settings' values before the first read from the boards.
    std::map<std::string, QVariant> m_unreadValues;
    EkPrnToRgb* m_previewRelay = nullptr;
    QString m_previewPngPath;
    // The paths asked of the preview worker, oldest first: it answers each
    // request once (a picture or an error), in order, so an error belongs to
    // the oldest request still open.
    std::deque<QString> m_previewAsked;
    // The preview errors told already, by file and its state on disk: an
    // unchanged file fails the same way at every click.
    std::set<std::string> m_previewErrorsTold;
    void OnPreviewError(const QString& message);
    // The selected task's file or the area file: the files whose preview
    // the label shows.
    bool IsShownPreviewPath(const QString& path) const;
};
