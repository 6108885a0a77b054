#pragma once
// The print task table of the print control page: the task list and the
// print log, each in a tab, and the flatbed position settings below them.
// It owns the task store and is the only code that changes it; the operator
// works through the two context menus and the cell edits, the page through
// the operations below (which task to print, how far it got).
#include "EkPrintMgr.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Ui {
class PrintTaskTableDlg;
}

class EkPrintTask;
class QMenu;
class QTableWidget;
class QTableWidgetItem;
class ReadOnlyDelegate;

class PrintTaskTableDlg : public QWidget {
    Q_OBJECT
public:
    enum Column {
        ColFileName = 0,
        ColAddTime,
        ColPaddingX,
        ColPaddingY,
        ColCountX,
        ColCount,
        ColFinish,
        ColState,
        ColColors,
        ColFilePath,
        ColWidth,
        ColHeight,
        ColXDpi,
        ColYDpi,
        ColumnCount
    };

    explicit PrintTaskTableDlg(QWidget* parent = nullptr);
    ~PrintTaskTableDlg() override;

    // A print's width or height as shown: hundredths of a millimetre (finer
    // than a dot at the printer's resolutions), a blank, "mm".
    static QString SizeMmText(double mm);

    // Set-up once the page has connected the signals: both tables, then the
    // store's one load.
    void InitTables();
    void SetPrintTask(EkPrintTask* task) { m_printTask = task; }
    void SetFlatbedStatusText(const QString& text);
    void SetFlatbedStatusVisible(bool visible);
    void SetPlatformSetVisible(bool visible);

    // Column 9 of the current row; empty without one.
    QString GetSelectedFilePath() const;
    // Adds one file as a task (files other than PRN/PRT are skipped) and
    // saves; the current row stays.
    void AddTaskFile(const QString& path);

    // The current row's task, marked printing; null without one. `row` gets
    // the current row when given. A task whose printing state the task file
    // refuses is not taken: null, with `saveFailed` set when given.
    PrintTaskItem* TakeSelectedTaskForPrint(int* row, bool* saveFailed = nullptr);
    // The first task from startRow on with copies left; `row` gets its row.
    PrintTaskItem* FindNextUnfinishedTask(int startRow, int* row);
    // Copies left over the tasks from startRow on.
    int CountRemainingCopies(int startRow);
    // Marks that task (by Uuid) printing and makes its row current; null when
    // it is gone, finished or the store refuses; `saveFailed` (when given)
    // tells a task file that refused the printing state from the rest.
    PrintTaskItem* TakeTaskForPrint(PrintTaskItem* task, bool* saveFailed = nullptr);
    // Whether the copy and spacing columns (2 to 5) can be edited.
    void SetTaskParamsEditable(bool editable);
    // Progress of the task with that Uuid: finished copies are added, the
    // state set, and the tables shown again; copies the task file or the
    // print log could not store are told in a posted box.
    void UpdateTaskProgress(const std::string& uuid, int finished, int state);

    void RefreshTaskTable();
    void RefreshLogTable();

    EkPrintMgr& GetStore() { return m_store; }
    QTableWidget* GetTaskView() const;
    QTableWidget* GetLogView() const;
    QMenu* GetTaskMenu() const { return m_taskMenu; }
    QMenu* GetLogMenu() const { return m_logMenu; }

    static QString StateText(int state);

    // The menu actions without widgets of their own.
    void on_tbtnTopTask_clicked();
    void slotAreaprinting();
    void on_PlatformSetValueChange();

signals:
    void notify_TaskChanged(PrintTaskItem* Task, int row, bool reflash = false);
    void area_print_signal();
    void tblTaskClickedSignal(int row);

public slots:
    void on_tbtnAddTask_clicked();
    void on_tbtnDeleteTask_clicked();
    void on_tbtnCleanTasks_clicked();
    void on_tblPrintTask_cellChanged(int row, int column);
    void on_tblPrintTask_itemSelectionChanged();
    void on_tblPrintTask_itemClicked(QTableWidgetItem* item);
    void on_tblPrintTask_currentItemChanged(QTableWidgetItem* current, QTableWidgetItem* previous);
    void on_tblPrintTask_customContextMenuRequested(const QPoint& pos);
    void on_tblPrintTaskLog_customContextMenuRequested(const QPoint& pos);
    void on_tblPrintTaskLog_itemSelectionChanged();
    void on_tbtnAddToTaskFromLog_clicked();
    void on_tbtnClearLog_clicked();
    void on_ckboxDelPrintTaskAfterFinish_stateChanged(int state);
    void on_pushButton_PlatformSave_clicked();

private:
    void SetupTableView(QTableWidget* table, bool editable);
    // A task record for a PRN/PRT file handed to the store; false when the
    // suffix made no record or the store refused it (then told).
    enum class AddResult { Skipped, Added, Refused };
    AddResult AddFileTask(const QString& path, int count);
    void SaveOrTell();
    // The Uuids of the selected rows' tasks, in row order.
    std::vector<std::string> SelectedTaskIds() const;
    // The tasks a menu action works on: those chosen when the menu opened,
    // or the selection when the action runs without the menu.
    std::vector<std::string> ChosenTaskIds() const;
    // The rows the tasks with those Uuids have now, ascending; tasks that
    // are gone are left out.
    QList<int> RowsOfTasks(const std::vector<std::string>& uuids);
    void SetCell(int row, int column, const QString& text);
    // Makes `current` the current row and selects the rows of those tasks
    // (by the Uuids the rows show), the rest unselected.
    void SelectTasks(int current, const std::set<std::string>& uuids);
    // The row of the task with that Uuid, or -1 when the table has none.
    int RowOfTask(const std::string& uuid);
    // A box about a refused cell value (information, or a warning for a
    // failure), then the reset value into the task's cell as it is after
    // the box.
    void TellThenReset(const QString& text, const std::string& uuid, int column, const QString& reset,
                       bool failure = false);
    // Marks the task at that index printing and saves; a task file that
    // refuses leaves the task's state as it was, and false.
    bool MarkPrinting(int index);
    int LogIndexOfRow(int row) const;

    EkPrintMgr m_store;
    EkPrintTask* m_printTask = nullptr;
    Ui::PrintTaskTableDlg* ui = nullptr;
    QMenu* m_taskMenu = nullptr;
    QMenu* m_logMenu = nullptr;
    ReadOnlyDelegate* m_readOnly = nullptr;
    // The flatbed settings row is shown on two-station machines only; its
    // save button while values wait to be saved.
    bool m_platformSetVisible = true;
    bool m_platformSavePending = false;
    // Set while RefreshTaskTable writes the rows: those writes are no edits.
    bool m_filling = false;
    // The Uuids of the tasks the rows showed at the last fill, in row order:
    // a refill finds by them which tasks the operator had selected.
    std::vector<std::string> m_shownTasks;

    // What the operator chose when a context menu opened. The page's poll
    // rebuilds the rows while the menu is open, and a rebuild that moved the
    // rows leaves one row selected, so the actions go by the tasks'
    // identities taken then, and by a copy of the log entry, never by the
    // selection they find.
    struct TaskMenuChoice {
        bool open = false;
        std::vector<std::string> selected; // Uuids in row order
        std::string current;               // the current row's task
    };
    TaskMenuChoice m_taskChoice;
    bool m_logMenuOpen = false;
    std::optional<PrintTaskLogItem> m_logChoice;
};
