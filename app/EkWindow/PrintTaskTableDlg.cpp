/*
 * Shows the print task store as two tables, the task list and the log, and turns menu actions,
 * cell edits and job progress into calls on that store. List changes go to the store first and the
 * rows are then rebuilt from it, so row r of the task table stands for task r of the store; the
 * log runs the other way, with the store's last entry on top. Boxes and menus run an event loop in
 * which the rows may be rebuilt, so tasks are carried across them by Uuid and looked up again.
 * InitTables has to run before the tables are used, as it sets the columns, delegates and menus
 * and loads the store.
 */
#include "PrintTaskTableDlg.h"
#include "ui_PrintTaskTableDlg.h"

#include "AddTaskDlg.h"
#include "EkItemDelegate.h"
#include "EkParaSetter.h"
#include "EkParamAccess.h"
#include "EkPrintTask.h"
#include "ResultBox.h"
#include "platform/MessageBox.h"

#include <QCursor>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QSignalBlocker>
#include <QStringList>
#include <QTableWidget>
#include <QtDebug>

#include <algorithm>
#include <set>

namespace {

// Six significant digits, so the text can be less exact than the value: 12.3456789 becomes
// "12.3457" and 2.5 stays "2.5". Reading a cell back therefore does not always give the stored
// number.
QString Number(double value)
{
    return QString::number(value, 'g', 6);
}

// Every box of the table under its kind's title: "提示" over what the
// operator is told, "警告" over what failed.
void Inform(const QString& text)
{
    plat::showMessageBox(TipTitle().toStdString(), text.toStdString(), plat::MessageIcon::Information);
}

void Warn(const QString& text)
{
    plat::showMessageBox(WarningTitle().toStdString(), text.toStdString(), plat::MessageIcon::Warning);
}

// Marks the table's rows being written by the table itself, also when a
// refill is entered again from a handler it triggered.
class FillGuard {
public:
    // Keeps the value the flag had and puts that back, not plain false. With two nested guards the
    // inner one restores true, so the rest of the outer fill is still covered, and the outer one
    // then restores false.
    explicit FillGuard(bool& flag) : m_flag(flag), m_previous(flag) { m_flag = true; }
    ~FillGuard() { m_flag = m_previous; }
    // A copy would write the old value back a second time, at the end of its own scope, and could
    // end the marking in the middle of a fill.
    FillGuard(const FillGuard&) = delete;
    FillGuard& operator=(const FillGuard&) = delete;

private:
    bool& m_flag;
    bool m_previous;
};

} // namespace

PrintTaskTableDlg::PrintTaskTableDlg(QWidget* parent)
    : QWidget(parent), ui(new Ui::PrintTaskTableDlg), m_readOnly(new ReadOnlyDelegate(this))
{
    // Also connects the slots named on_<object>_<signal> to the widgets of those names, so
    // renaming a widget or such a slot cuts the connection without a compile error. The header's
    // handlers outside the slots section are not reached this way and are connected by hand.
    ui->setupUi(this);
    ui->wdgToolbar->hide();
    ui->wdgLogToolbar->hide();
    ui->toolButton->hide();
    ui->ckbPrintListMode->hide();
    ui->lbFlatbedReadyStatus->hide();
    ui->pushButton_PlatformSave->hide();

    // The stored positions go into the boxes before valueChanged is connected below. In the other
    // order, loading them would count as an operator's change and leave the save button pending
    // from the start.
    EkParaSetter* setter = EkParaSetter::GetInstance();
    ui->spinBox_leftX->setValue(setter->GetLeftPlatformXMM());
    ui->spinBox_leftY->setValue(setter->GetLeftPlatformYMM());
    ui->spinBox_rightX->setValue(setter->GetRightPlatformXMM());
    ui->spinBox_rightY->setValue(setter->GetRightPlatformYMM());
    ui->spinBox_PlatformSpacing->setValue(setter->GetPlatformSpacingMM());
    for (QSpinBox* box : {ui->spinBox_leftX, ui->spinBox_leftY, ui->spinBox_rightX, ui->spinBox_rightY,
                          ui->spinBox_PlatformSpacing})
        connect(box, QOverload<int>::of(&QSpinBox::valueChanged), this, &PrintTaskTableDlg::on_PlatformSetValueChange);
}

PrintTaskTableDlg::~PrintTaskTableDlg()
{
    // Frees only the struct of pointers; the widgets are children of this one and go with the
    // QWidget destructor.
    delete ui;
}

QString PrintTaskTableDlg::SizeMmText(double mm)
{
    return QString::number(mm, 'f', 2) + " mm";
}

QTableWidget* PrintTaskTableDlg::GetTaskView() const
{
    return ui->tblPrintTask;
}

QTableWidget* PrintTaskTableDlg::GetLogView() const
{
    return ui->tblPrintTaskLog;
}

// Serves both tables. A state outside the known ones still gets a text, so a cell is not left
// blank.
QString PrintTaskTableDlg::StateText(int state)
{
    switch (state) {
    case E_TaskState_Ready: return tr("就绪");
    case E_TaskState_Printing: return tr("打印中");
    case E_TaskState_Paused: return tr("暂停中");
    case E_TaskState_Finished: return tr("完成");
    case E_TaskState_Failed: return tr("失败");
    case E_TaskState_Stopped: return tr("已中止");
    case E_TaskState_None: return tr("无");
    default: return tr("不明");
    }
}

// The columns and their labels have to be set before this call: the width loop stops at the column
// count and measures the header texts. `editable` false switches off editing for the whole table,
// while single columns are locked by delegates in InitTables.
void PrintTaskTableDlg::SetupTableView(QTableWidget* table, bool editable)
{
    QFont font = table->horizontalHeader()->font();
    font.setWeight(75);
    table->horizontalHeader()->setFont(font);
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->setDefaultSectionSize(20);
    // A 20-pixel row holds one line: a long path wrapped into two was cut on
    // both. It shows on one line, its start and its file name kept, and whole
    // in its tooltip.
    table->setWordWrap(false);
    table->setTextElideMode(Qt::ElideMiddle);
    table->verticalHeader()->hide();
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Never narrower than the header's text: in English "Horizontal
    // spacing mm" does not fit 120 pixels and the centred text would be cut
    // at both ends.
    const int widths[] = {200, 200, 120, 100};
    // Each width is the larger of the preset and what the header needs: a title needing 150 pixels
    // in the third column gets 150 instead of 120. Columns past the fourth keep Qt's default
    // width.
    for (int c = 0; c < 4 && c < table->columnCount(); ++c)
        table->setColumnWidth(c, std::max(widths[c], table->horizontalHeader()->sectionSizeHint(c)));
    // A view does not take ownership of its delegate, so the table is made its parent to have it
    // deleted.
    table->setItemDelegate(new NoFocusDelegate(table));
    table->horizontalHeader()->setHighlightSections(false);
    if (!editable)
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // With this policy a right click only emits customContextMenuRequested, and the handlers for
    // the two tables open the menus from there.
    table->setContextMenuPolicy(Qt::CustomContextMenu);
}

void PrintTaskTableDlg::InitTables()
{
    QTableWidget* tasks = ui->tblPrintTask;
    tasks->setColumnCount(ColumnCount);
    // The titles follow the order of the Column enum, one for each value before ColumnCount. A
    // column added to the enum needs its title at the same place here and a SetCell in
    // RefreshTaskTable.
    tasks->setHorizontalHeaderLabels({tr("文件名"), tr("提交时间"), tr("水平间距") + " mm", tr("垂直间距") + " mm",
                                      tr("水平份数"), tr("垂直份数"), tr("完成份数"), tr("状态"), tr("颜色数"),
                                      tr("文件路径"), tr("宽度"), tr("长度"), "XDPI", "YDPI"});
    SetupTableView(tasks, true);
    // A column's own delegate takes precedence over the table's. The visible columns left out here
    // are the two spacings and the two copy counts, the same range that SetTaskParamsEditable
    // switches and the cell handler accepts.
    for (int c : {ColFileName, ColAddTime, ColFinish, ColState, ColColors, ColFilePath})
        tasks->setItemDelegateForColumn(c, m_readOnly);
    // Hidden columns are still filled at each refresh, so their cells can be read like the others.
    for (int c : {ColColors, ColWidth, ColHeight, ColXDpi, ColYDpi})
        tasks->setColumnHidden(c, true);
    const QIcon openIcon(":/icons/resource/icons/openFileBtn.png");
    const QIcon deleteIcon(":/icons/resource/icons/deleteBtn.png");
    m_taskMenu = new QMenu(tasks);
    connect(m_taskMenu->addAction(openIcon, tr("添加任务")), &QAction::triggered, this,
            &PrintTaskTableDlg::on_tbtnAddTask_clicked);
    connect(m_taskMenu->addAction(openIcon, tr("置顶任务")), &QAction::triggered, this,
            &PrintTaskTableDlg::on_tbtnTopTask_clicked);
    m_taskMenu->addSeparator();
    connect(m_taskMenu->addAction(deleteIcon, tr("删除任务")), &QAction::triggered, this,
            &PrintTaskTableDlg::on_tbtnDeleteTask_clicked);
    m_taskMenu->addSeparator();
    connect(m_taskMenu->addAction(deleteIcon, tr("清空任务")), &QAction::triggered, this,
            &PrintTaskTableDlg::on_tbtnCleanTasks_clicked);
    connect(m_taskMenu->addAction(QIcon(":/images/resource/icons/area_print.png"), tr("区域打印")),
            &QAction::triggered, this, &PrintTaskTableDlg::slotAreaprinting);

    QTableWidget* logs = ui->tblPrintTaskLog;
    logs->setColumnCount(4);
    logs->setHorizontalHeaderLabels({tr("打印时间"), tr("文件名"), tr("状态"), tr("文件路径")});
    SetupTableView(logs, false);
    m_logMenu = new QMenu(logs);
    connect(m_logMenu->addAction(openIcon, tr("添加打印")), &QAction::triggered, this,
            &PrintTaskTableDlg::on_tbtnAddToTaskFromLog_clicked);
    m_logMenu->addSeparator();
    connect(m_logMenu->addAction(openIcon, tr("清除日志")), &QAction::triggered, this,
            &PrintTaskTableDlg::on_tbtnClearLog_clicked);

    tasks->setAlternatingRowColors(true);
    EkPrintMgr::TaskFileDamage damage;
    // The load comes before the first refresh, which would otherwise show an empty store, and
    // after the columns exist, since the refresh writes into them. Damage is told last, when the
    // tables already show what could be read.
    m_store.LoadStore(&damage);
    RefreshTaskTable();
    RefreshLogTable();
    if (!damage.damaged)
        return;
    // Start-up goes on while the operator reads: the box is posted.
    const QString file = QString::fromStdString(damage.file);
    // An empty keptAs means the damaged file could not be renamed and still lies in place; the
    // operator is then told that changes will not be saved, instead of where the old file went.
    const QString text = damage.keptAs.empty()
                             ? tr("任务文件%1已损坏，无法读取，也无法改名保留：任务列表的修改将不会保存").arg(file)
                             : tr("任务文件%1已损坏，无法读取，已改名保留为%2，任务列表从空开始")
                                   .arg(file, QString::fromStdString(damage.keptAs));
    plat::postMessageBox(WarningTitle().toStdString(), text.toStdString(), plat::MessageIcon::Warning);
}

void PrintTaskTableDlg::SetFlatbedStatusText(const QString& text)
{
    ui->lbFlatbedReadyStatus->setText(text);
}

void PrintTaskTableDlg::SetFlatbedStatusVisible(bool visible)
{
    ui->lbFlatbedReadyStatus->setVisible(visible);
}

void PrintTaskTableDlg::SetPlatformSetVisible(bool visible)
{
    // Remembered so that a value changed while the row is hidden does not bring up the save button
    // alone; on_PlatformSetValueChange reads it.
    m_platformSetVisible = visible;
    for (int i = 0; i < ui->PlatformSet->count(); ++i)
        if (QWidget* w = ui->PlatformSet->itemAt(i)->widget())
            w->setVisible(visible && (w != ui->pushButton_PlatformSave || m_platformSavePending));
}

void PrintTaskTableDlg::SetCell(int row, int column, const QString& text)
{
    // The table owns the new item and deletes the one it replaces, so a cell pointer fetched
    // earlier is dead after this. It also raises cellChanged, which matters for the columns the
    // operator can edit.
    ui->tblPrintTask->setItem(row, column, new QTableWidgetItem(text));
}

void PrintTaskTableDlg::RefreshTaskTable()
{
    QTableWidget* table = ui->tblPrintTask;
    // Current row and row count are read before the rows are dropped, because emptying the table
    // loses both along with the selection.
    const int rememberedRow = table->currentRow();
    const int oldCount = table->rowCount();
    // The tasks selected before the rebuild, by what the rows showed.
    std::set<std::string> selectedTasks;
    for (const QModelIndex& index : table->selectionModel()->selectedIndexes()) {
        // The rows are matched against m_shownTasks and not the store: the caller has often
        // changed the store already, so row 2 on screen may no longer be task 2 there.
        if (index.row() < static_cast<int>(m_shownTasks.size()))
            selectedTasks.insert(m_shownTasks[static_cast<std::size_t>(index.row())]);
    }
    const std::string currentTask = rememberedRow >= 0 && rememberedRow < static_cast<int>(m_shownTasks.size())
                                        ? m_shownTasks[static_cast<std::size_t>(rememberedRow)]
                                        : std::string();

    {
        // Writing the rows is no edit: the cell check would read back a
        // spacing of more digits than the cell shows as a change, store it
        // rounded, or refuse it with a box on every poll while the task
        // prints.
        const FillGuard filling(m_filling);
        table->setRowCount(0);
        m_shownTasks.clear();
        const int count = static_cast<int>(m_store.GetTasks().size());
        for (int row = 0; row < count; ++row) {
            table->insertRow(row);
            const PrintTaskItem t = m_store.GetTasks()[static_cast<size_t>(row)];
            m_shownTasks.push_back(t.Uuid);
            SetCell(row, ColFileName, QString::fromStdString(t.FileName));
            SetCell(row, ColAddTime, QString::fromStdString(t.AddTime));
            SetCell(row, ColPaddingX, Number(t.CopyPaddingXmm));
            SetCell(row, ColPaddingY, Number(t.CopyPaddingYmm));
            // A stored horizontal count below 2 is shown as one copy, so 0 appears as "1".
            SetCell(row, ColCountX, QString::number(t.CopyCountX < 2 ? 1 : t.CopyCountX));
            SetCell(row, ColCount, QString::number(t.Count));
            SetCell(row, ColFinish, QString::number(t.FinishCount));
            SetCell(row, ColState, StateText(t.TaskState));
            SetCell(row, ColColors, QString::number(t.Colors));
            SetCell(row, ColFilePath, QString::fromStdString(t.FilePath));
            table->item(row, ColFilePath)->setToolTip(QString::fromStdString(t.FilePath));
            SetCell(row, ColWidth, SizeMmText(t.WidthMm));
            SetCell(row, ColHeight, SizeMmText(t.HeightMm));
            SetCell(row, ColXDpi, QString::number(t.XDPI));
            SetCell(row, ColYDpi, QString::number(t.YDPI));
        }
    }

    const int newCount = table->rowCount();
    if (newCount > 0) {
        // The refill holds on to the row number, not the task, and brings it into range: row 4 of
        // a list now three long becomes row 2, and no current row (-1) becomes row 0.
        const int row = std::max(0, std::min(rememberedRow, newCount - 1));
        // The poll rebuilds the rows every 1.5 s while a job prints: when the
        // current row still holds its task, the operator's other selected
        // tasks stay selected too, wherever their rows are now.
        if (selectedTasks.size() > 1 && selectedTasks.count(currentTask) != 0
            && m_shownTasks[static_cast<std::size_t>(row)] == currentTask)
            SelectTasks(row, selectedTasks);
        else
            table->selectRow(row);
    }
    // When the list shrank or was filled from empty, the same row number can stand for another
    // task: after row 2 is deleted, row 2 holds the former row 3. Listeners are told with reflash
    // set, apart from the plain notice a selection change sends. A row that no longer has a task
    // sends nothing.
    if (newCount < oldCount || (oldCount == 0 && rememberedRow < 1)) {
        const int row = std::max(0, rememberedRow);
        if (PrintTaskItem* task = m_store.GetTask(row))
            emit notify_TaskChanged(task, row, true);
    }
    // setChecked runs the stateChanged handler, which hands the value back to the store, so the
    // box is touched only when it differs.
    const bool autoRemove = m_store.GetAutoRemoveAfterFinish();
    if (ui->ckboxDelPrintTaskAfterFinish->isChecked() != autoRemove)
        ui->ckboxDelPrintTaskAfterFinish->setChecked(autoRemove);
}

// `current` should be the row of one of the given tasks. The selection handler looks at whether
// the current item is selected, and with a current row outside the set it would disable the delete
// button and announce no task.
void PrintTaskTableDlg::SelectTasks(int current, const std::set<std::string>& uuids)
{
    QTableWidget* table = ui->tblPrintTask;
    QAbstractItemModel* model = table->model();
    const int lastColumn = model->columnCount() - 1;
    QItemSelection selection;
    for (int row = 0; row < static_cast<int>(m_shownTasks.size()); ++row) {
        if (uuids.count(m_shownTasks[static_cast<std::size_t>(row)]) != 0)
            selection.select(model->index(row, 0), model->index(row, lastColumn));
    }
    // As a click on the row does: current first, then one selection change.
    QItemSelectionModel* selected = table->selectionModel();
    // NoUpdate moves the current row without touching the selection, so the handler does not run
    // on a half-made state; the select below then replaces the old selection in one step.
    selected->setCurrentIndex(model->index(current, 0), QItemSelectionModel::NoUpdate);
    selected->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void PrintTaskTableDlg::RefreshLogTable()
{
    QTableWidget* table = ui->tblPrintTaskLog;
    table->setRowCount(0);
    for (const PrintTaskLogItem& entry : m_store.GetLogs()) {
        // Each entry goes in at row 0 and pushes the earlier ones down: A, B, C in the store read
        // C, B, A on screen. LogIndexOfRow depends on this order.
        table->insertRow(0);
        table->setItem(0, 0, new QTableWidgetItem(QString::fromStdString(entry.Timestamp)));
        table->setItem(0, 1, new QTableWidgetItem(QString::fromStdString(entry.FileName)));
        table->setItem(0, 2, new QTableWidgetItem(StateText(entry.State)));
        auto* path = new QTableWidgetItem(QString::fromStdString(entry.FilePath));
        path->setToolTip(path->text());
        table->setItem(0, 3, path);
    }
}

// Goes by the suffix alone, in either case, so "a.PRN" passes. It neither saves nor refreshes:
// callers do both once after their last file, so choosing ten files writes the task file once.
PrintTaskTableDlg::AddResult PrintTaskTableDlg::AddFileTask(const QString& path, int count)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix().toLower();
    if (suffix != QLatin1String("prn") && suffix != QLatin1String("prt"))
        return AddResult::Skipped;
    PrintTaskItem task;
    task.AddTime = QDateTime::currentDateTime().toString("yyyy.MM.dd HH:mm:ss").toStdString();
    task.FilePath = path.toStdString();
    task.FileName = info.fileName().toStdString();
    task.Count = count;
    if (m_store.AddTask(task) < 0) {
        Warn(tr("添加文件失败") + QLatin1Char('\n') + path);
        return AddResult::Refused;
    }
    return AddResult::Added;
}

// A failed save is only told; the added tasks stay in the list for this run. Moving and deleting
// differ, as the store undoes those when the file refuses them.
void PrintTaskTableDlg::SaveOrTell()
{
    if (!m_store.SaveTasks())
        Warn(tr("保存失败"));
}

void PrintTaskTableDlg::on_tbtnAddTask_clicked()
{
    const int machineType = GetTempParamInt("tmp.machine.type");
    const int flatbedMode = GetParamInt("flatbed.mode");
    qDebug() << "on_tbtnAddTask_clicked:" << machineType << flatbedMode;
    // With this pair of settings the dialog combines its input into one file, which is queued as a
    // single task with the dialog's copy count. Otherwise a file picker opens and every chosen PRN
    // or PRT file becomes a task of its own with one copy.
    if (machineType == 3 && flatbedMode == 2) {
        PrintTaskItem record;
        AddTaskDlg dialog(&record, this);
        if (dialog.exec() != QDialog::Accepted)
            return;
        // The copies obey the rule of the table's own cell, before anything
        // is combined: a count the store would read back otherwise after a
        // restart never enters the queue.
        const int count = dialog.GetCount();
        if (!IsTaskCopyCount(count)) {
            Inform(tr("无效的打印份数"));
            return;
        }
        QString error;
        if (!dialog.combinePrn(error)) {
            plat::showMessageBox(TipTitle().toStdString(), error.toStdString(), plat::MessageIcon::Warning);
            return;
        }
        qDebug() << "Dialog accepted";
        if (AddFileTask(dialog.GetCombinedPath(), count) == AddResult::Added) {
            // The new row exists only after the refill, so it is selected afterwards. Added tasks
            // are taken to stand at the end of the list, hence the last row.
            RefreshTaskTable();
            ui->tblPrintTask->selectRow(ui->tblPrintTask->rowCount() - 1);
            SaveOrTell();
        }
        return;
    }

    QFileDialog dialog(this, tr("打开PRN文件"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.setNameFilter("PRT/PRN Files(*.prt *.prn)");
    if (dialog.exec() != QDialog::Accepted)
        return;
    bool added = false;
    // The call stands left of the || so that it runs for every file; with `added` first, the files
    // after the first success would be passed over.
    for (const QString& path : dialog.selectedFiles())
        added = AddFileTask(path, 1) == AddResult::Added || added;
    if (!added)
        return;
    RefreshTaskTable();
    ui->tblPrintTask->selectRow(ui->tblPrintTask->rowCount() - 1);
    SaveOrTell();
}

void PrintTaskTableDlg::AddTaskFile(const QString& path)
{
    if (AddFileTask(path, 1) != AddResult::Added)
        return;
    RefreshTaskTable();
    SaveOrTell();
}

// The selection comes as one item per cell, so the set reduces a row's many cells to one number
// and also sorts the rows. A row the store no longer has is left out, and no selection gives an
// empty list.
std::vector<std::string> PrintTaskTableDlg::SelectedTaskIds() const
{
    std::set<int> rows;
    for (const QTableWidgetItem* item : ui->tblPrintTask->selectedItems())
        rows.insert(item->row());
    std::vector<std::string> ids;
    for (int row : rows) {
        if (row >= 0 && static_cast<std::size_t>(row) < m_store.GetTasks().size())
            ids.push_back(m_store.GetTasks()[static_cast<std::size_t>(row)].Uuid);
    }
    return ids;
}

std::vector<std::string> PrintTaskTableDlg::ChosenTaskIds() const
{
    // An open menu with nothing selected gives an empty list and does not fall back to the present
    // selection, which a refill may have made by itself while the menu was up.
    return m_taskChoice.open ? m_taskChoice.selected : SelectedTaskIds();
}

QList<int> PrintTaskTableDlg::RowsOfTasks(const std::vector<std::string>& uuids)
{
    // The set sorts the rows whatever the order of the Uuids and drops repeats, so callers can
    // take the first entry as the topmost row.
    std::set<int> rows;
    for (const std::string& uuid : uuids) {
        const int row = RowOfTask(uuid);
        if (row >= 0)
            rows.insert(row);
    }
    QList<int> out;
    for (int row : rows)
        out.append(row);
    return out;
}

void PrintTaskTableDlg::on_tbtnTopTask_clicked()
{
    const QList<int> rows = RowsOfTasks(ChosenTaskIds());
    if (rows.isEmpty())
        return;
    // A move the task file refuses is undone: the rows stay where the next
    // start finds them, and the box says why.
    const bool saved = m_store.MoveTasksToTop(std::vector<int>(rows.begin(), rows.end()));
    // Refilled whether or not the move was saved, so the rows match the store in both cases.
    RefreshTaskTable();
    if (!saved)
        Warn(tr("保存失败"));
}

void PrintTaskTableDlg::on_tbtnDeleteTask_clicked()
{
    // A running job blocks every deletion, not just that of its own task. Before SetPrintTask has
    // been called there is no job to ask, and deletion is allowed.
    if (m_printTask != nullptr && m_printTask->running == 1) {
        Inform(tr("打印中,不能删掉文件"));
        return;
    }
    const QList<int> rows = RowsOfTasks(ChosenTaskIds());
    if (rows.isEmpty())
        return;
    // Tasks whose removal the task file refuses stay in the list: they would
    // come back at the next start.
    if (!m_store.EraseTasks(std::vector<int>(rows.begin(), rows.end()))) {
        RefreshTaskTable();
        Warn(tr("保存失败"));
        return;
    }
    // Done on the old rows on purpose: the refill keeps the current row number, so this decides
    // where the operator lands. Deleting rows 3 and 4 of five makes row 3 current, and the refill
    // brings it to row 2, the new last one. A single selected row also keeps the refill from
    // restoring a multiple selection.
    ui->tblPrintTask->selectRow(rows.first());
    RefreshTaskTable();
}

void PrintTaskTableDlg::on_tbtnCleanTasks_clicked()
{
    if (m_printTask != nullptr && m_printTask->running == 1) {
        Inform(tr("打印中,不能删掉文件"));
        return;
    }
    const bool saved = m_store.ClearTasks();
    RefreshTaskTable();
    if (!saved)
        Warn(tr("保存失败"));
}

void PrintTaskTableDlg::slotAreaprinting()
{
    // Run without the menu, the action needs only some selection. From the menu it goes by what
    // was recorded at opening: the task then current if it was selected and still exists, else the
    // topmost chosen task that is left.
    if (!m_taskChoice.open) {
        if (!ui->tblPrintTask->selectedItems().isEmpty())
            emit area_print_signal();
        else
            Inform(tr("请先点击列表中的任务"));
        return;
    }
    // The page crops the file of the task it shows, which follows the
    // current row: the task that was current when the menu opened is made
    // current again should the poll have put another one there.
    const std::vector<std::string>& chosen = m_taskChoice.selected;
    const bool currentChosen = std::find(chosen.begin(), chosen.end(), m_taskChoice.current) != chosen.end();
    int row = currentChosen ? RowOfTask(m_taskChoice.current) : -1;
    if (row < 0) {
        const QList<int> rows = RowsOfTasks(chosen);
        row = rows.isEmpty() ? -1 : rows.first();
    }
    if (row < 0) {
        Inform(tr("请先点击列表中的任务"));
        return;
    }
    // The row is selected again only when needed, and before the signal: selecting announces the
    // task through notify_TaskChanged, so the page already has the right one when
    // area_print_signal arrives.
    if (ui->tblPrintTask->currentRow() != row || ui->tblPrintTask->selectedItems().isEmpty())
        ui->tblPrintTask->selectRow(row);
    emit area_print_signal();
}

int PrintTaskTableDlg::RowOfTask(const std::string& uuid)
{
    // The store is searched with a record holding nothing but the Uuid. The result is also held
    // against the row count, because the store can have tasks the table has not been refilled with
    // yet.
    PrintTaskItem key;
    key.Uuid = uuid;
    const int index = m_store.FindTaskIndex(key);
    return index >= 0 && index < ui->tblPrintTask->rowCount() ? index : -1;
}

void PrintTaskTableDlg::TellThenReset(const QString& text, const std::string& uuid, int column, const QString& reset,
                                      bool failure)
{
    if (failure)
        Warn(text);
    else
        Inform(text);
    // The box ran an event loop: the page's poll may have rebuilt the table
    // (every cell of it new) or moved the task, so both are looked up again.
    const int row = RowOfTask(uuid);
    if (row < 0)
        return;
    // Setting the text raises cellChanged, so the reset value passes through the edit handler as
    // well. A stored count ends there as unchanged, but the "1" put in for an invalid count is an
    // edit of its own: with 5 stored and 0 typed, the handler then treats the cell as a change
    // from 5 to 1.
    if (QTableWidgetItem* cell = ui->tblPrintTask->item(row, column))
        cell->setText(reset);
}

void PrintTaskTableDlg::on_tblPrintTask_cellChanged(int row, int column)
{
    // Lets through columns 2 to 5, the spacings and copy counts. Writes by the table itself to the
    // other columns, such as the finished copies in UpdateTaskProgress, end here even without
    // m_filling.
    if (m_filling || column < ColPaddingX || column > ColCount)
        return;
    const PrintTaskItem* task = m_store.GetTask(row);
    const QTableWidgetItem* cell = ui->tblPrintTask->item(row, column);
    if (task == nullptr || cell == nullptr)
        return;
    // Nothing of the store or the table is held past a box below.
    const std::string uuid = task->Uuid;
    const bool printing = task->TaskState == E_TaskState_Printing || task->TaskState == E_TaskState_Paused;
    const QString text = cell->text();

    if (column == ColCount || column == ColCountX) {
        // toInt gives 0 for text that is no whole number, so "abc", "2.5", an empty cell or a
        // number too large for an int all fall under the check for values below 1.
        const int value = text.toInt();
        const int storedValue = column == ColCount ? task->Count : task->CopyCountX;
        const QString invalid = column == ColCount ? tr("无效的打印份数") : tr("无效的份数");
        if (value < 1) {
            TellThenReset(invalid, uuid, column, QStringLiteral("1"));
            return;
        }
        // More copies than the print task can lay out: the stored count
        // comes back into the cell.
        if (!IsTaskCopyCount(value)) {
            TellThenReset(invalid, uuid, column, QString::number(storedValue));
            return;
        }
        // Compared before the printing check, so that a stored count put back into the cell, or an
        // edit that changes nothing, brings up no box while the task prints.
        if (value == storedValue)
            return;
        // Paused tasks count as printing too. The typed value is not reset here; the next refill
        // writes the stored one back into the cell.
        if (printing) {
            Inform(tr("打印中，禁止修改"));
            return;
        }
        const bool stored = column == ColCount ? m_store.SetCount(row, value) : m_store.SetCopyCountX(row, value);
        if (!stored)
            TellThenReset(tr("修改失败"), uuid, column, QString::number(storedValue), true);
        return;
    }

    const double value = text.toDouble();
    const double storedValue = column == ColPaddingX ? task->CopyPaddingXmm : task->CopyPaddingYmm;
    if (value < 0) {
        TellThenReset(tr("无效的间距"), uuid, column, QStringLiteral("0"));
        return;
    }
    // "1e300", "inf" or "nan" read as numbers too, but no line or raster
    // holds such a gap: the stored gap comes back into the cell.
    if (!IsTaskCopyPadding(value)) {
        TellThenReset(tr("无效的间距"), uuid, column, Number(storedValue));
        return;
    }
    if (value == storedValue)
        return;
    if (printing) {
        Inform(tr("打印中，禁止修改"));
        return;
    }
    const bool stored =
        column == ColPaddingX ? m_store.SetCopyPaddingXmm(row, value) : m_store.SetCopyPaddingYmm(row, value);
    if (!stored)
        TellThenReset(tr("修改失败"), uuid, column, Number(storedValue), true);
}

void PrintTaskTableDlg::on_tblPrintTask_itemSelectionChanged()
{
    QTableWidget* table = ui->tblPrintTask;
    const QTableWidgetItem* current = table->currentItem();
    // The current row can be unselected, for instance after a Ctrl+click on it. Deleting is then
    // disabled and no task is announced, even if other rows are still selected.
    const bool selected = current != nullptr && current->isSelected();
    ui->tbtnDeleteTask->setEnabled(selected);
    if (!selected)
        return;
    const int row = table->currentRow();
    if (PrintTaskItem* task = m_store.GetTask(row))
        emit notify_TaskChanged(task, row, false);
}

void PrintTaskTableDlg::on_tblPrintTask_itemClicked(QTableWidgetItem*)
{
    // Reports a click also on the row that is already selected, where the selection does not
    // change and notify_TaskChanged stays silent.
    emit tblTaskClickedSignal(ui->tblPrintTask->currentRow());
}

void PrintTaskTableDlg::on_tblPrintTask_currentItemChanged(QTableWidgetItem*, QTableWidgetItem*) {}

void PrintTaskTableDlg::on_tblPrintTask_customContextMenuRequested(const QPoint&)
{
    const int currentRow = ui->tblPrintTask->currentRow();
    const PrintTaskItem* current = m_store.GetTask(currentRow);
    // Taken before exec, which blocks until the menu closes; the chosen action runs inside it and
    // reads this record. Clearing it afterwards sends ChosenTaskIds back to the live selection.
    m_taskChoice = {true, SelectedTaskIds(), current != nullptr ? current->Uuid : std::string()};
    m_taskMenu->exec(QCursor::pos());
    m_taskChoice = {};
}

void PrintTaskTableDlg::on_tblPrintTaskLog_customContextMenuRequested(const QPoint&)
{
    const PrintTaskLogItem* entry = m_store.GetLog(LogIndexOfRow(ui->tblPrintTaskLog->currentRow()));
    // A copy, because the log can change while the menu is open and a pointer into it might not
    // last. The separate m_logMenuOpen flag lets the action tell a menu opened on no entry from a
    // call without the menu.
    m_logChoice = entry != nullptr ? std::optional<PrintTaskLogItem>(*entry) : std::nullopt;
    m_logMenuOpen = true;
    m_logMenu->exec(QCursor::pos());
    m_logMenuOpen = false;
    m_logChoice.reset();
}

int PrintTaskTableDlg::LogIndexOfRow(int row) const
{
    if (row < 0)
        return -1;
    // Turns the reversed display back into a store index: of five rows, row 0 is entry 4 and row 4
    // is entry 0. It uses the table's own row count, so entries appended to the store since the
    // last fill do not shift the result.
    return ui->tblPrintTaskLog->rowCount() - 1 - row;
}

void PrintTaskTableDlg::on_tblPrintTaskLog_itemSelectionChanged()
{
    const QTableWidgetItem* current = ui->tblPrintTaskLog->currentItem();
    const bool selected = current != nullptr && current->isSelected()
                          && m_store.GetLog(LogIndexOfRow(ui->tblPrintTaskLog->currentRow())) != nullptr;
    ui->tbtnAddToTaskFromLog->setEnabled(selected);
}

void PrintTaskTableDlg::on_tbtnAddToTaskFromLog_clicked()
{
    // With the menu open only the recorded entry counts, and none recorded means none found; the
    // current row is used only when the action runs by itself.
    const PrintTaskLogItem* entry = m_logMenuOpen
                                        ? (m_logChoice ? &*m_logChoice : nullptr)
                                        : m_store.GetLog(LogIndexOfRow(ui->tblPrintTaskLog->currentRow()));
    if (entry == nullptr) {
        Inform(tr("查无此记录"));
        return;
    }
    const QString path = QString::fromStdString(entry->FilePath);
    if (AddFileTask(path, 1) == AddResult::Refused)
        return;
    RefreshTaskTable();
    SaveOrTell();
}

void PrintTaskTableDlg::on_tbtnClearLog_clicked()
{
    // A log the database would not clear is shown as it still is.
    const bool cleared = m_store.ClearLogs();
    RefreshLogTable();
    if (!cleared)
        Warn(tr("清除日志失败"));
}

void PrintTaskTableDlg::on_ckboxDelPrintTaskAfterFinish_stateChanged(int state)
{
    if (m_store.SetAutoRemoveAfterFinish(state != 0))
        return;
    // The box shows what is stored, which is what the next start does.
    {
        // Without the blocker this setChecked would enter the handler again, try another save and
        // could bring up a second box.
        const QSignalBlocker quiet(ui->ckboxDelPrintTaskAfterFinish);
        ui->ckboxDelPrintTaskAfterFinish->setChecked(m_store.GetAutoRemoveAfterFinish());
    }
    Warn(tr("保存失败"));
}

void PrintTaskTableDlg::on_PlatformSetValueChange()
{
    // Set even while the settings row is hidden, so that SetPlatformSetVisible shows the button
    // together with the row later.
    m_platformSavePending = true;
    ui->pushButton_PlatformSave->setVisible(m_platformSetVisible);
}

void PrintTaskTableDlg::on_pushButton_PlatformSave_clicked()
{
    EkParaSetter* setter = EkParaSetter::GetInstance();
    // All five values go to the setter before the one Save, so they are written together. If that
    // fails, the setter holds the new values while the pending flag stays set.
    setter->SetLeftPlatformXMM(ui->spinBox_leftX->value());
    setter->SetLeftPlatformYMM(ui->spinBox_leftY->value());
    setter->SetRightPlatformXMM(ui->spinBox_rightX->value());
    setter->SetRightPlatformYMM(ui->spinBox_rightY->value());
    setter->SetPlatformSpacingMM(ui->spinBox_PlatformSpacing->value());
    // A file that could not be written leaves the positions unsaved: the
    // button stays for another try.
    if (!setter->Save()) {
        ShowResultBox(this, false, tr("保存参数失败"));
        return;
    }
    m_platformSavePending = false;
    ui->pushButton_PlatformSave->hide();
}

QString PrintTaskTableDlg::GetSelectedFilePath() const
{
    // Reads the path from the cell, so the answer is what the row shows and not what the store may
    // have become since the last refill.
    const int row = ui->tblPrintTask->currentRow();
    const QTableWidgetItem* cell = row >= 0 ? ui->tblPrintTask->item(row, ColFilePath) : nullptr;
    return cell != nullptr ? cell->text() : QString();
}

// The index has to be that of an existing task, as the pointer is used unchecked; both callers
// look the task up first. Zero finished copies are passed, so only the state changes.
bool PrintTaskTableDlg::MarkPrinting(int index)
{
    PrintTaskItem* task = m_store.GetTask(index);
    const int32_t before = task->TaskState;
    EkPrintMgr::FinishStored stored;
    m_store.UpdateTaskFinish(*task, 0, E_TaskState_Printing, &stored);
    if (stored.tasks)
        return true;
    // A state change touches no list entry: the pointer still holds.
    task->TaskState = before;
    return false;
}

PrintTaskItem* PrintTaskTableDlg::TakeSelectedTaskForPrint(int* row, bool* saveFailed)
{
    if (saveFailed != nullptr)
        *saveFailed = false;
    // `row` is filled in before any check, so a caller also gets it when null is returned, as -1
    // if there is no current row.
    const int current = ui->tblPrintTask->currentRow();
    if (row != nullptr)
        *row = current;
    if (current < 0 || m_store.GetTask(current) == nullptr)
        return nullptr;
    if (!MarkPrinting(current)) {
        if (saveFailed != nullptr)
            *saveFailed = true;
        return nullptr;
    }
    RefreshTaskTable();
    // Fetched again because the refill sends selection and task signals whose handlers run in
    // between; the earlier lookup only proved that the task existed then.
    PrintTaskItem* task = m_store.GetTask(current);
    if (task == nullptr)
        return nullptr;
    task->PrintListMode = ui->ckbPrintListMode->isChecked();
    return task;
}

PrintTaskItem* PrintTaskTableDlg::FindNextUnfinishedTask(int startRow, int* row)
{
    const int count = ui->tblPrintTask->rowCount();
    for (int r = std::max(0, startRow); r < count; ++r) {
        PrintTaskItem* task = m_store.GetTask(r);
        // Only the copies decide, not the state: a failed or stopped task with 1 of 3 done is
        // found as well. When nothing is left, `row` keeps the value the caller gave it.
        if (task != nullptr && task->FinishCount < task->Count) {
            if (row != nullptr)
                *row = r;
            return task;
        }
    }
    return nullptr;
}

int PrintTaskTableDlg::CountRemainingCopies(int startRow)
{
    int copies = 0;
    const int count = ui->tblPrintTask->rowCount();
    for (int r = std::max(0, startRow); r < count; ++r) {
        const PrintTaskItem* task = m_store.GetTask(r);
        // Tasks at or over their count add nothing, instead of subtracting from the rest: 1 of 3,
        // 2 of 2 and 0 of 4 done give 2 + 0 + 4 = 6.
        if (task != nullptr && task->FinishCount < task->Count)
            copies += task->Count - task->FinishCount;
    }
    return copies;
}

PrintTaskItem* PrintTaskTableDlg::TakeTaskForPrint(PrintTaskItem* task, bool* saveFailed)
{
    if (saveFailed != nullptr)
        *saveFailed = false;
    if (task == nullptr)
        return nullptr;
    int index = -1;
    // The task is looked up anew to get its present index and copies. One that has been finished
    // meanwhile is turned down before anything is marked, and `saveFailed` stays false for it.
    PrintTaskItem* found = m_store.FindTask(*task, index);
    if (found == nullptr || found->FinishCount >= found->Count)
        return nullptr;
    if (!MarkPrinting(index)) {
        if (saveFailed != nullptr)
            *saveFailed = true;
        return nullptr;
    }
    RefreshTaskTable();
    // Selected after the refill, which would otherwise keep the row that was current before. The
    // task is then fetched once more, since selecting runs the handlers of notify_TaskChanged.
    ui->tblPrintTask->selectRow(index);
    return m_store.GetTask(index);
}

void PrintTaskTableDlg::SetTaskParamsEditable(bool editable)
{
    // A null delegate takes the column's own one away, and the table's general delegate applies
    // again.
    for (int c = ColPaddingX; c <= ColCount; ++c)
        ui->tblPrintTask->setItemDelegateForColumn(c, editable ? nullptr : m_readOnly);
}

void PrintTaskTableDlg::UpdateTaskProgress(const std::string& uuid, int finished, int state)
{
    PrintTaskItem key;
    key.Uuid = uuid;
    // Looked up before the update, so progress for a task that is gone ends here without touching
    // the store or the log.
    const int index = m_store.FindTaskIndex(key);
    if (index < 0)
        return;
    // The tables show the store also when a save failed: what the job did
    // stays in memory for this run.
    EkPrintMgr::FinishStored stored;
    m_store.UpdateTaskFinish(key, finished, state, &stored);
    RefreshTaskTable();
    RefreshLogTable();
    // The index dates from before the update, and the list may be shorter now. The cell is written
    // from whatever task the store has at that index, so row and store agree even if the rows have
    // moved.
    if (index < ui->tblPrintTask->rowCount())
        if (const PrintTaskItem* task = m_store.GetTask(index))
            SetCell(index, ColFinish, QString::number(task->FinishCount));

    // The poll goes on while the operator reads: the box is posted. A state
    // alone is not worth a box (the next start reads every task as ready);
    // copies are, since they count as unprinted at the next start.
    QStringList failures;
    if (!stored.tasks && finished != 0)
        failures << tr("完成份数保存失败");
    if (!stored.log)
        failures << tr("打印日志保存失败");
    if (!failures.isEmpty())
        plat::postMessageBox(WarningTitle().toStdString(), failures.join(QLatin1Char('\n')).toStdString(),
                             plat::MessageIcon::Warning);
}
