// The print task table: rows from the store, the context-menu actions, cell
// edits with their checks, and the operations the page picks tasks with.
#include "PageFixture.h"

#include "EkPrintTask.h"
#include "PrintTaskTableDlg.h"
#include "../param_store/FileSizeLimit.h"
#include "testsupport/DrawnText.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QItemSelectionModel>
#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using pctest::Prn;

struct Notice {
    std::string file;
    int row;
    bool reflash;
    bool operator==(const Notice& o) const
    {
        return std::tie(file, row, reflash) == std::tie(o.file, o.row, o.reflash);
    }
};

class PrintTaskTableTest : public pctest::PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        Prn prn;
        prn.Fill();
        for (const char* name : {"A.prn", "B.prn", "C.prn", "D.prn"})
            prn.Write(name);
    }

    // A table over the store of this folder, its notices recorded.
    std::unique_ptr<PrintTaskTableDlg> MakeTable()
    {
        auto table = std::make_unique<PrintTaskTableDlg>();
        QObject::connect(table.get(), &PrintTaskTableDlg::notify_TaskChanged,
                         [this](PrintTaskItem* task, int row, bool reflash) {
                             notices.push_back({task->FileName, row, reflash});
                         });
        table->InitTables();
        return table;
    }

    void AddFiles(PrintTaskTableDlg& table, const std::vector<std::string>& names)
    {
        for (const auto& name : names)
            table.AddTaskFile(QString::fromStdString(path(name)));
    }

    static std::vector<std::string> Names(PrintTaskTableDlg& table)
    {
        std::vector<std::string> names;
        for (const auto& task : table.GetStore().GetTasks())
            names.push_back(task.FileName);
        std::vector<std::string> shown;
        QTableWidget* view = table.GetTaskView();
        for (int r = 0; r < view->rowCount(); ++r)
            shown.push_back(view->item(r, PrintTaskTableDlg::ColFileName)->text().toStdString());
        EXPECT_EQ(names, shown) << "the table shows the store";
        return names;
    }

    static void SelectRows(PrintTaskTableDlg& table, const std::vector<int>& rows)
    {
        QTableWidget* view = table.GetTaskView();
        view->clearSelection();
        for (int r : rows)
            view->selectionModel()->select(view->model()->index(r, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    static std::string Cell(PrintTaskTableDlg& table, int row, int column)
    {
        const QTableWidgetItem* item = table.GetTaskView()->item(row, column);
        return item != nullptr ? item->text().toStdString() : std::string("<none>");
    }

    // Opens a context menu through `open` (its modal loop) and, once the menu
    // shows, runs `inside` there and closes it. False when the menu did not
    // show within the deadline.
    static bool WithMenuOpen(QMenu* menu, const std::function<void()>& open, const std::function<void()>& inside)
    {
        bool ran = false;
        QElapsedTimer clock;
        clock.start();
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!menu->isVisible()) {
                if (clock.elapsed() > 10000)
                    watch.stop();
                return;
            }
            watch.stop();
            inside();
            ran = true;
            menu->hide();
        });
        watch.start(5);
        open();
        watch.stop();
        return ran;
    }
    static QAction* MenuAction(QMenu* menu, const char* text)
    {
        for (QAction* action : menu->actions())
            if (action->text() == QString::fromUtf8(text))
                return action;
        ADD_FAILURE() << "no menu entry " << text;
        return nullptr;
    }
    static int SelectedRowCount(PrintTaskTableDlg& table)
    {
        return table.GetTaskView()->selectionModel()->selectedRows().size();
    }

    std::vector<Notice> notices;
};

TEST_F(PrintTaskTableTest, TheFirstFillMakesRowZeroCurrentAndReportsIt)
{
    {
        auto table = MakeTable();
        AddFiles(*table, {"A.prn", "B.prn"});
    }
    notices.clear();
    auto table = MakeTable();
    EXPECT_EQ(Names(*table), (std::vector<std::string>{"A.prn", "B.prn"}));
    EXPECT_EQ(table->GetTaskView()->currentRow(), 0);
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back(), (Notice{"A.prn", 0, true}));
    // The store read the headers again: the hidden columns hold them.
    EXPECT_EQ(Cell(*table, 0, PrintTaskTableDlg::ColXDpi), "720");
    EXPECT_EQ(Cell(*table, 0, PrintTaskTableDlg::ColWidth), "1.41 mm");
    EXPECT_EQ(Cell(*table, 0, PrintTaskTableDlg::ColState), "就绪");
    EXPECT_EQ(Cell(*table, 0, PrintTaskTableDlg::ColCountX), "1");
    EXPECT_EQ(Cell(*table, 0, PrintTaskTableDlg::ColPaddingX), "0");
}

// A path longer than its column, with blanks a line could break at, shows on
// the row's one line: its start and its file name, the middle left out, and
// whole in the tooltip.
TEST_F(PrintTaskTableTest, ALongPathShowsOnOneLineElidedInTheMiddle)
{
    const std::string folder = "customer orders of the spring season/final plots for the flatbed";
    std::filesystem::create_directories(folder);
    Prn prn;
    prn.Fill();
    prn.Write(folder + "/plot of order 1234.prn");
    const QString full = QString::fromStdString(path(folder + "/plot of order 1234.prn"));
    auto table = MakeTable();
    // As wide as the page on a 1366-pixel screen.
    table->resize(1340, 423);
    table->show();
    AddFiles(*table, {folder + "/plot of order 1234.prn"});
    QApplication::processEvents();

    QTableWidget* view = table->GetTaskView();
    ASSERT_EQ(view->rowCount(), 1);
    EXPECT_EQ(view->item(0, PrintTaskTableDlg::ColFilePath)->toolTip().toStdString(), full.toStdString());
    const QRect cell = view->visualRect(view->model()->index(0, PrintTaskTableDlg::ColFilePath));
    ASSERT_GT(QFontMetrics(view->font()).horizontalAdvance(full), cell.width()) << "the path fits: nothing to elide";
    // The whole column's height: a second line would lie below the row.
    const auto lines = testsupport::DrawnLinesIn(*view->viewport(),
                                                 QRect(cell.left(), 0, cell.width(), view->viewport()->height()));
    ASSERT_EQ(lines.size(), 1u);
    const QString shown = lines.front().text;
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(full.left(4))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("1234.prn"))) << shown.toStdString();
    EXPECT_GT(lines.front().baseline, cell.top());
    EXPECT_LE(lines.front().baseline, cell.bottom());
}

TEST_F(PrintTaskTableTest, FilesAreAddedByTheirSuffixWhateverItsCase)
{
    Prn prn;
    prn.Fill();
    prn.Write("UPPER.PRN");
    prn.Write("plot.Prt");
    prn.Write("notes.txt");
    auto table = MakeTable();
    AddFiles(*table, {"UPPER.PRN", "plot.Prt", "notes.txt"});
    EXPECT_EQ(Names(*table), (std::vector<std::string>{"UPPER.PRN", "plot.Prt"}));
    EXPECT_TRUE(boxes.boxes().empty());

    // A PRN path the store cannot read is refused and told.
    table->AddTaskFile(QString::fromStdString(path("gone.prn")));
    EXPECT_EQ(boxes.boxes(), std::vector<std::string>{"警告: 添加文件失败\n" + path("gone.prn")});
    EXPECT_EQ(Names(*table).size(), 2u);
    // Every add was saved.
    EXPECT_NE(testsupport::ReadFile("db/print_task/PrintTasks.json").find("plot.Prt"), std::string::npos);
}

TEST_F(PrintTaskTableTest, TheAddMenuTakesTheFilesOfTheFileDialog)
{
    auto table = MakeTable();
    AddFiles(*table, {"A.prn"});
    pctest::AnswerFileDialog({QString::fromStdString(path("B.prn")), QString::fromStdString(path("C.prn"))});
    table->on_tbtnAddTask_clicked();
    EXPECT_EQ(Names(*table), (std::vector<std::string>{"A.prn", "B.prn", "C.prn"}));
    EXPECT_EQ(table->GetTaskView()->currentRow(), 2);
    EXPECT_NE(testsupport::ReadFile("db/print_task/PrintTasks.json").find("C.prn"), std::string::npos);

    pctest::AnswerFileDialog({});
    table->on_tbtnAddTask_clicked();
    EXPECT_EQ(Names(*table).size(), 3u);
}

TEST_F(PrintTaskTableTest, TwoStationMachinesAddThroughTheCombiningDialog)
{
    pctest::DefineParam("flatbed.mode", QVariant(2));
    SetTempParamValue("tmp.machine.type", QVariant(3));
    auto table = MakeTable();
    // The dialog accepted with no files chosen: the combination is refused
    // and nothing is added.
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("AddTaskDlg"))
                static_cast<QDialog*>(w)->accept();
    });
    table->on_tbtnAddTask_clicked();
    EXPECT_EQ(boxes.boxes(), std::vector<std::string>{"提示: 缺少左工位和右工位文件"});
    EXPECT_TRUE(Names(*table).empty());
}

TEST_F(PrintTaskTableTest, CellEditsAreCheckedAndStored)
{
    auto table = MakeTable();
    AddFiles(*table, {"A.prn"});
    QTableWidget* view = table->GetTaskView();
    const PrintTaskItem& task = table->GetStore().GetTasks()[0];
    using C = PrintTaskTableDlg;
    const struct {
        int column;
        const char* typed;
        std::vector<std::string> boxes;
        const char* cellAfter;
        double stored;
    } cases[] = {
        {C::ColCount, "3", {}, "3", 3},
        {C::ColCount, "65536", {"提示: 无效的打印份数"}, "3", 3},
        {C::ColCount, "0", {"提示: 无效的打印份数"}, "1", 1},
        {C::ColCount, "abc", {"提示: 无效的打印份数"}, "1", 1},
        {C::ColCount, "1", {}, "1", 1},
        {C::ColCountX, "4", {}, "4", 4},
        {C::ColCountX, "2147483647", {"提示: 无效的份数"}, "4", 4},
        {C::ColCountX, "-2", {"提示: 无效的份数"}, "1", 1},
        {C::ColPaddingX, "2.5", {}, "2.5", 2.5},
        {C::ColPaddingX, "1e300", {"提示: 无效的间距"}, "2.5", 2.5},
        {C::ColPaddingX, "inf", {"提示: 无效的间距"}, "2.5", 2.5},
        {C::ColPaddingX, "nan", {"提示: 无效的间距"}, "2.5", 2.5},
        {C::ColPaddingX, "10000.5", {"提示: 无效的间距"}, "2.5", 2.5},
        {C::ColPaddingX, "-1", {"提示: 无效的间距"}, "0", 0},
        {C::ColPaddingY, "7.25", {}, "7.25", 7.25},
        {C::ColPaddingY, "seven", {}, "seven", 0},
        {C::ColPaddingY, "0", {}, "0", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.column) + " <- " + c.typed);
        boxes.clear();
        view->item(0, c.column)->setText(c.typed);
        EXPECT_EQ(boxes.boxes(), c.boxes);
        EXPECT_EQ(view->item(0, c.column)->text().toStdString(), c.cellAfter);
        const double stored = c.column == C::ColCount    ? task.Count
                              : c.column == C::ColCountX ? task.CopyCountX
                              : c.column == C::ColPaddingX ? task.CopyPaddingXmm
                                                           : task.CopyPaddingYmm;
        EXPECT_EQ(stored, c.stored);
    }
    // The last stored values are in the task file.
    table->GetStore().SetCount(0, 6);
    auto again = MakeTable();
    EXPECT_EQ(again->GetStore().GetTasks()[0].Count, 6);
    EXPECT_EQ(again->GetStore().GetTasks()[0].CopyCountX, 1);
}

TEST_F(PrintTaskTableTest, APrintingTaskKeepsItsCopiesAndSpacings)
{
    auto table = MakeTable();
    AddFiles(*table, {"A.prn"});
    table->GetTaskView()->selectRow(0);
    ASSERT_NE(table->TakeSelectedTaskForPrint(nullptr), nullptr);
    const PrintTaskItem& task = table->GetStore().GetTasks()[0];
    EXPECT_EQ(task.TaskState, 1);
    EXPECT_EQ(Cell(*table, 0, PrintTaskTableDlg::ColState), "打印中");

    QTableWidget* view = table->GetTaskView();
    view->item(0, PrintTaskTableDlg::ColCount)->setText("5");
    EXPECT_EQ(boxes.boxes(), std::vector<std::string>{"提示: 打印中，禁止修改"});
    EXPECT_EQ(task.Count, 1);
    boxes.clear();
    table->GetStore().SetCopyPaddingXmm(0, 2);
    view->item(0, PrintTaskTableDlg::ColPaddingX)->setText("-1");
    // The reset to 0 is checked again and refused as well.
    EXPECT_EQ(boxes.boxes(), (std::vector<std::string>{"提示: 无效的间距", "提示: 打印中，禁止修改"}));
    EXPECT_EQ(task.CopyPaddingXmm, 2);
}

// A refused value is reset while its box is open long enough for the page's
// 1500 ms poll to rebuild the table: a real box, and a timer that runs the
// poll inside the box's event loop before it answers the box.
TEST_F(PrintTaskTableTest, ARefusedValueIsResetInTheCellThatIsThereAfterTheBox)
{
    auto table = MakeTable();
    AddFiles(*table, {"A.prn", "B.prn"});
    EkPrintMgr& store = table->GetStore();
    QTableWidget* view = table->GetTaskView();
    using C = PrintTaskTableDlg;
    const struct {
        int column;
        const char* typed;
        const char* text;
        const char* cellAfter;
    } cases[] = {
        {C::ColCount, "0", "无效的打印份数", "1"},
        {C::ColCountX, "-2", "无效的份数", "1"},
        {C::ColPaddingX, "-1", "无效的间距", "0"},
        {C::ColPaddingY, "-3", "无效的间距", "0"},
    };
    plat::setMessageBoxSink({});
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.column) + " <- " + c.typed);
        store.SetCount(1, 3);
        store.SetCopyCountX(1, 2);
        store.SetCopyPaddingXmm(1, 4);
        store.SetCopyPaddingYmm(1, 5);
        table->RefreshTaskTable();
        const std::string uuid = store.GetTasks()[1].Uuid;
        std::vector<std::string> seen;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible())
                return;
            seen.push_back(box->text().toStdString());
            // The poll: progress of a task, every row written anew.
            table->UpdateTaskProgress(uuid, 0, 0);
            box->done(QMessageBox::Ok);
        });
        poll.start(5);
        view->item(1, c.column)->setText(c.typed);
        poll.stop();
        EXPECT_EQ(seen, std::vector<std::string>{c.text});
        EXPECT_EQ(Cell(*table, 1, c.column), c.cellAfter);
        const PrintTaskItem& task = store.GetTasks()[1];
        const double stored = c.column == C::ColCount    ? task.Count
                              : c.column == C::ColCountX ? task.CopyCountX
                              : c.column == C::ColPaddingX ? task.CopyPaddingXmm
                                                           : task.CopyPaddingYmm;
        EXPECT_EQ(QString::number(stored).toStdString(), c.cellAfter) << "the reset value is stored";
    }
}

// The same through the cell's editor, as the operator types: Enter commits
// the edit, the refusal's box opens while the view is still committing, and
// the poll rebuilds the rows (and lets the editor go) before the box is
// answered.
TEST_F(PrintTaskTableTest, ARefusalTypedIntoTheEditorSurvivesAPollDuringItsBox)
{
    auto table = MakeTable();
    AddFiles(*table, {"A.prn"});
    EkPrintMgr& store = table->GetStore();
    store.SetCount(0, 3);
    table->RefreshTaskTable();
    QTableWidget* view = table->GetTaskView();
    view->show();
    const std::string uuid = store.GetTasks()[0].Uuid;
    plat::setMessageBoxSink({});
    std::vector<std::string> seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible())
            return;
        seen.push_back(box->text().toStdString());
        table->UpdateTaskProgress(uuid, 0, 0);
        box->done(QMessageBox::Ok);
    });
    poll.start(5);

    const QModelIndex index = view->model()->index(0, PrintTaskTableDlg::ColCount);
    view->setCurrentIndex(index);
    view->edit(index);
    auto* editor = qobject_cast<QLineEdit*>(view->indexWidget(index));
    ASSERT_NE(editor, nullptr);
    editor->setText("0");
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !seen.empty() && QApplication::activeModalWidget() == nullptr; }, 10000));
    QTest::qWait(50);
    poll.stop();
    EXPECT_EQ(seen, std::vector<std::string>{"无效的打印份数"});
    EXPECT_EQ(Cell(*table, 0, PrintTaskTableDlg::ColCount), "1");
    EXPECT_EQ(store.GetTasks()[0].Count, 1);
}

// A spacing typed with more digits than the cell shows: the refills of the
// running job's polls show it rounded and neither store nor refuse it.
TEST_F(PrintTaskTableTest, ASpacingOfManyDigitsIsNeitherRoundedNorRefusedByRefills)
{
    auto table = MakeTable();
    AddFiles(*table, {"A.prn"});
    EkPrintMgr& store = table->GetStore();
    QTableWidget* view = table->GetTaskView();
    view->item(0, PrintTaskTableDlg::ColPaddingX)->setText("1.2345678");
    view->item(0, PrintTaskTableDlg::ColPaddingY)->setText("12.3456789");
    EXPECT_EQ(store.GetTasks()[0].CopyPaddingXmm, 1.2345678);
    table->RefreshTaskTable();
    EXPECT_EQ(Cell(*table, 0, PrintTaskTableDlg::ColPaddingX), "1.23457");
    EXPECT_EQ(store.GetTasks()[0].CopyPaddingXmm, 1.2345678) << "a refill is no edit";

    view->selectRow(0);
    ASSERT_NE(table->TakeSelectedTaskForPrint(nullptr), nullptr);
    const std::string uuid = store.GetTasks()[0].Uuid;
    for (int poll = 0; poll < 3; ++poll)
        table->UpdateTaskProgress(uuid, 0, 1);
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_EQ(store.GetTasks()[0].CopyPaddingXmm, 1.2345678);
    EXPECT_EQ(store.GetTasks()[0].CopyPaddingYmm, 12.3456789);
    EXPECT_EQ(Cell(*table, 0, PrintTaskTableDlg::ColPaddingY), "12.3457");
    // An edit by the operator is still checked.
    view->item(0, PrintTaskTableDlg::ColPaddingX)->setText("2");
    EXPECT_EQ(boxes.boxes(), std::vector<std::string>{"提示: 打印中，禁止修改"});
}

TEST_F(PrintTaskTableTest, MovingSelectedTasksToTheTopReversesTheirOrder)
{
    auto table = MakeTable();
    AddFiles(*table, {"A.prn", "B.prn", "C.prn", "D.prn"});
    SelectRows(*table, {1, 3});
    table->on_tbtnTopTask_clicked();
    EXPECT_EQ(Names(*table), (std::vector<std::string>{"D.prn", "B.prn", "A.prn", "C.prn"}));
    auto reloaded = MakeTable();
    EXPECT_EQ(Names(*reloaded), (std::vector<std::string>{"D.prn", "B.prn", "A.prn", "C.prn"}));
}

// While a job prints, the page's poll reports its progress every 1500 ms and
// the rows are rebuilt each time: two tasks the operator selected stay
// selected, the current one stays current, and the menu opened after the
// poll works on both.
TEST_F(PrintTaskTableTest, TheSelectionOfSeveralTasksOutlastsThePoll)
{
    auto table = MakeTable();
    AddFiles(*table, {"A.prn", "B.prn", "C.prn", "D.prn"});
    QTableWidget* view = table->GetTaskView();
    SelectRows(*table, {1, 3});
    view->selectionModel()->setCurrentIndex(view->model()->index(3, 0), QItemSelectionModel::NoUpdate);
    const std::string printing = table->GetStore().GetTasks()[0].Uuid;
    for (int poll = 0; poll < 2; ++poll) {
        SCOPED_TRACE(poll);
        table->UpdateTaskProgress(printing, 0, E_TaskState_Printing);
        ASSERT_EQ(Cell(*table, 0, PrintTaskTableDlg::ColState), "打印中") << "the rows were rebuilt";
        std::vector<int> rows;
        for (const QModelIndex& index : view->selectionModel()->selectedRows())
            rows.push_back(index.row());
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, (std::vector<int>{1, 3}));
        EXPECT_EQ(view->currentRow(), 3);
    }
    const bool shown = WithMenuOpen(
        table->GetTaskMenu(), [&] { table->on_tblPrintTask_customContextMenuRequested(QPoint()); },
        [&] {
            if (QAction* action = MenuAction(table->GetTaskMenu(), "置顶任务"))
                action->trigger();
        });
    ASSERT_TRUE(shown);
    EXPECT_EQ(Names(*table), (std::vector<std::string>{"D.prn", "B.prn", "A.prn", "C.prn"}));
}

// The page's poll rebuilds the rows every 1500 ms, also while a context
// menu is open, and leaves one row selected. Here it also takes a row away
// (the finished task A, with removal after finishing on), so the rows move
// up. The menu's actions work on the tasks chosen when it opened: B and D.
TEST_F(PrintTaskTableTest, MenuActionsWorkOnTheTasksChosenWhenTheMenuOpened)
{
    const struct {
        const char* action;
        std::vector<std::string> names;
    } cases[] = {
        {"置顶任务", {"D.prn", "B.prn", "C.prn", "E.prn"}},
        {"删除任务", {"C.prn", "E.prn"}},
    };
    Prn prn;
    prn.Fill();
    prn.Write("E.prn");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        // The log's connection goes with its folder, as at a fresh start.
        QSqlDatabase::removeDatabase(QString::fromLatin1(EkPrintMgrImp::kLogConnection));
        std::filesystem::remove_all("db");
        g_printTasksPath.clear();
        auto table = MakeTable();
        AddFiles(*table, {"A.prn", "B.prn", "C.prn", "D.prn", "E.prn"});
        EkPrintMgr& store = table->GetStore();
        store.SetCount(0, 1);
        store.SetAutoRemoveAfterFinish(true);
        const std::string finishing = store.GetTasks()[0].Uuid;
        QTableWidget* view = table->GetTaskView();
        SelectRows(*table, {1, 3});
        view->selectionModel()->setCurrentIndex(view->model()->index(3, 0), QItemSelectionModel::NoUpdate);
        QMenu* menu = table->GetTaskMenu();
        const bool shown = WithMenuOpen(
            menu, [&] { table->on_tblPrintTask_customContextMenuRequested(QPoint()); },
            [&] {
                table->UpdateTaskProgress(finishing, 1, E_TaskState_Finished);
                EXPECT_EQ(SelectedRowCount(*table), 1) << "the poll's rebuild keeps one row selected";
                if (QAction* action = MenuAction(menu, c.action))
                    action->trigger();
            });
        ASSERT_TRUE(shown);
        EXPECT_EQ(Names(*table), c.names);
        EXPECT_EQ(Names(*MakeTable()), c.names) << "as saved";
        EXPECT_TRUE(boxes.boxes().empty());
    }
}

// An area print crops the file the page shows, which follows the current
// row: the poll put another task there while the menu was open, so the
// task right-clicked is made current again before the crop starts.
TEST_F(PrintTaskTableTest, AreaPrintFromTheMenuCropsTheTaskChosenWhenItOpened)
{
    auto table = MakeTable();
    AddFiles(*table, {"A.prn", "B.prn", "C.prn"});
    EkPrintMgr& store = table->GetStore();
    store.SetCount(0, 1);
    store.SetAutoRemoveAfterFinish(true);
    const std::string finishing = store.GetTasks()[0].Uuid;
    table->GetTaskView()->selectRow(1);
    std::vector<std::string> cropped;
    QObject::connect(table.get(), &PrintTaskTableDlg::area_print_signal, [&] {
        cropped.push_back(notices.empty() ? std::string() : notices.back().file);
        EXPECT_EQ(table->GetSelectedFilePath().toStdString(), path(notices.back().file));
    });
    QMenu* menu = table->GetTaskMenu();
    ASSERT_TRUE(WithMenuOpen(
        menu, [&] { table->on_tblPrintTask_customContextMenuRequested(QPoint()); },
        [&] {
            table->UpdateTaskProgress(finishing, 1, E_TaskState_Finished);
            ASSERT_FALSE(notices.empty());
            EXPECT_EQ(notices.back().file, "C.prn") << "the poll shows the task that took the row";
            if (QAction* action = MenuAction(menu, "区域打印"))
                action->trigger();
        }));
    EXPECT_EQ(cropped, std::vector<std::string>{"B.prn"});
    EXPECT_TRUE(boxes.boxes().empty());
}

// The log is rebuilt by the same poll when a copy finishes, newest on top:
// "添加打印" queues the file of the entry chosen when the menu opened.
TEST_F(PrintTaskTableTest, AddFromTheLogMenuTakesTheEntryChosenWhenItOpened)
{
    auto table = MakeTable();
    AddFiles(*table, {"A.prn", "B.prn"});
    const std::string a = table->GetStore().GetTasks()[0].Uuid;
    const std::string b = table->GetStore().GetTasks()[1].Uuid;
    table->UpdateTaskProgress(a, 1, E_TaskState_Finished);
    QTableWidget* log = table->GetLogView();
    log->setCurrentCell(0, 0);
    QMenu* menu = table->GetLogMenu();
    ASSERT_TRUE(WithMenuOpen(
        menu, [&] { table->on_tblPrintTaskLog_customContextMenuRequested(QPoint()); },
        [&] {
            table->UpdateTaskProgress(b, 1, E_TaskState_Finished);
            ASSERT_EQ(log->rowCount(), 2);
            EXPECT_EQ(log->item(0, 1)->text().toStdString(), "B.prn");
            if (QAction* action = MenuAction(menu, "添加打印"))
                action->trigger();
        }));
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_EQ(Names(*table), (std::vector<std::string>{"A.prn", "B.prn", "A.prn"}));
}

TEST_F(PrintTaskTableTest, DeletingRowsMakesTheRowThatTookTheirPlaceCurrent)
{
    auto table = MakeTable();
    AddFiles(*table, {"A.prn", "B.prn", "C.prn", "D.prn"});
    SelectRows(*table, {1, 2});
    notices.clear();
    table->on_tbtnDeleteTask_clicked();
    EXPECT_EQ(Names(*table), (std::vector<std::string>{"A.prn", "D.prn"}));
    EXPECT_EQ(table->GetTaskView()->currentRow(), 1);
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back(), (Notice{"D.prn", 1, true}));

    // The last row: the new last row becomes current, with no refresh notice.
    SelectRows(*table, {1});
    notices.clear();
    table->on_tbtnDeleteTask_clicked();
    EXPECT_EQ(Names(*table), std::vector<std::string>{"A.prn"});
    EXPECT_EQ(table->GetTaskView()->currentRow(), 0);
    for (const auto& n : notices)
        EXPECT_FALSE(n.reflash) << n.file;
    EXPECT_EQ(Names(*MakeTable()), std::vector<std::string>{"A.prn"});
}

TEST_F(PrintTaskTableTest, WhileThePrintTaskRunsTasksAreNeitherDeletedNorCleared)
{
    EkPrintTask printTask;
    auto table = MakeTable();
    table->SetPrintTask(&printTask);
    AddFiles(*table, {"A.prn", "B.prn", "C.prn"});
    printTask.running = 1;
    SelectRows(*table, {0});
    table->on_tbtnDeleteTask_clicked();
    table->on_tbtnCleanTasks_clicked();
    EXPECT_EQ(boxes.boxes(), (std::vector<std::string>{"提示: 打印中,不能删掉文件", "提示: 打印中,不能删掉文件"}));
    EXPECT_EQ(Names(*table).size(), 3u);
    SelectRows(*table, {2});
    table->on_tbtnTopTask_clicked();
    EXPECT_EQ(Names(*table), (std::vector<std::string>{"C.prn", "A.prn", "B.prn"}));

    printTask.running = 0;
    boxes.clear();
    table->on_tbtnCleanTasks_clicked();
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_TRUE(Names(*table).empty());
}

TEST_F(PrintTaskTableTest, AreaPrintNeedsASelectedTask)
{
    auto table = MakeTable();
    int asked = 0;
    QObject::connect(table.get(), &PrintTaskTableDlg::area_print_signal, [&] { ++asked; });
    table->slotAreaprinting();
    EXPECT_EQ(boxes.boxes(), std::vector<std::string>{"提示: 请先点击列表中的任务"});
    EXPECT_EQ(asked, 0);
    AddFiles(*table, {"A.prn"});
    SelectRows(*table, {0});
    table->slotAreaprinting();
    EXPECT_EQ(asked, 1);
}

TEST_F(PrintTaskTableTest, UnfinishedTasksAndRemainingCopiesCountFromTheStartRow)
{
    auto table = MakeTable();
    AddFiles(*table, {"A.prn", "B.prn", "C.prn"});
    EkPrintMgr& store = table->GetStore();
    store.SetCount(0, 2);
    store.SetCount(1, 3);
    store.SetCount(2, 1);
    const auto uuid = [&](int i) { return store.GetTasks()[static_cast<size_t>(i)].Uuid; };
    table->UpdateTaskProgress(uuid(0), 2, 3);
    table->UpdateTaskProgress(uuid(2), 1, 3);
    int row = -1;
    const PrintTaskItem* next = table->FindNextUnfinishedTask(0, &row);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->FileName, "B.prn");
    EXPECT_EQ(row, 1);
    EXPECT_EQ(table->CountRemainingCopies(0), 3);
    EXPECT_EQ(table->FindNextUnfinishedTask(2, &row), nullptr);
    EXPECT_EQ(table->CountRemainingCopies(2), 0);

    // Taking a finished task is refused; an unfinished one becomes current.
    EXPECT_EQ(table->TakeTaskForPrint(store.GetTask(0)), nullptr);
    PrintTaskItem* taken = table->TakeTaskForPrint(store.GetTask(1));
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->TaskState, 1);
    EXPECT_EQ(table->GetTaskView()->currentRow(), 1);
}

TEST_F(PrintTaskTableTest, ProgressReachesTheTablesAndTheLog)
{
    auto table = MakeTable();
    AddFiles(*table, {"A.prn", "B.prn"});
    table->GetStore().SetCount(1, 3);
    const std::string uuid = table->GetStore().GetTasks()[1].Uuid;
    table->UpdateTaskProgress(uuid, 0, 1);
    EXPECT_EQ(Cell(*table, 1, PrintTaskTableDlg::ColState), "打印中");
    table->UpdateTaskProgress(uuid, 2, 3);
    EXPECT_EQ(Cell(*table, 1, PrintTaskTableDlg::ColFinish), "2");
    EXPECT_EQ(Cell(*table, 1, PrintTaskTableDlg::ColState), "完成");
    QTableWidget* log = table->GetLogView();
    ASSERT_EQ(log->rowCount(), 2);
    EXPECT_EQ(log->item(0, 1)->text().toStdString(), "B.prn");
    EXPECT_EQ(log->item(0, 2)->text().toStdString(), "完成");
    EXPECT_EQ(log->item(0, 3)->text().toStdString(), path("B.prn"));
    // An unknown task changes nothing.
    table->UpdateTaskProgress("0123", 5, 3);
    EXPECT_EQ(log->rowCount(), 2);

    // A logged file queued again.
    log->setCurrentCell(0, 0);
    table->on_tbtnAddToTaskFromLog_clicked();
    EXPECT_EQ(Names(*table), (std::vector<std::string>{"A.prn", "B.prn", "B.prn"}));
    table->on_tbtnClearLog_clicked();
    EXPECT_EQ(log->rowCount(), 0);
    table->on_tbtnAddToTaskFromLog_clicked();
    EXPECT_EQ(boxes.boxes(), std::vector<std::string>{"提示: 查无此记录"});
}

TEST_F(PrintTaskTableTest, EditingOfCopiesAndSpacingsCanBeClosed)
{
    auto table = MakeTable();
    QTableWidget* view = table->GetTaskView();
    for (int c = PrintTaskTableDlg::ColPaddingX; c <= PrintTaskTableDlg::ColCount; ++c)
        EXPECT_EQ(view->itemDelegateForColumn(c), nullptr);
    table->SetTaskParamsEditable(false);
    QAbstractItemDelegate* readOnly = view->itemDelegateForColumn(PrintTaskTableDlg::ColFileName);
    ASSERT_NE(readOnly, nullptr);
    for (int c = PrintTaskTableDlg::ColPaddingX; c <= PrintTaskTableDlg::ColCount; ++c)
        EXPECT_EQ(view->itemDelegateForColumn(c), readOnly);
    table->SetTaskParamsEditable(true);
    EXPECT_EQ(view->itemDelegateForColumn(PrintTaskTableDlg::ColCount), nullptr);
}

// Saved, the save button goes; a settings file that cannot be written is
// told under the failures' title, and the button stays with the entries for
// another try.
TEST_F(PrintTaskTableTest, FlatbedPositionsAreSavedIntoThePrintSettings)
{
    const struct {
        const char* what;
        bool writable;
    } cases[] = {{"the file written", true}, {"the file cannot be written", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all("json/para.json");
        WriteSettings(R"({"PrintPara": {"defaultYdpi": 600, "printSpeedValue": [10, 44, 45],
                          "leftPlatformXMM": 11, "leftPlatformYMM": 12, "rightPlatformXMM": 13,
                          "rightPlatformYMM": 14, "platformSpacingMM": 300}})",
                      R"([{"xDpi": 720}, {"xDpi": 360}, {"xDpi": 0}])");
        auto table = MakeTable();
        auto* save = table->findChild<QPushButton*>("pushButton_PlatformSave");
        auto* leftX = table->findChild<QSpinBox*>("spinBox_leftX");
        auto* spacing = table->findChild<QSpinBox*>("spinBox_PlatformSpacing");
        ASSERT_TRUE(save && leftX && spacing);
        EXPECT_EQ(leftX->value(), 11);
        EXPECT_EQ(spacing->value(), 300);
        EXPECT_TRUE(save->isHidden());
        leftX->setValue(21);
        EXPECT_FALSE(save->isHidden());
        if (!c.writable) {
            // A folder in the file's place makes every write fail, even for
            // root.
            std::filesystem::remove("json/para.json");
            std::filesystem::create_directory("json/para.json");
        }
        std::vector<std::string> seen;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible())
                return;
            seen.push_back(box->windowTitle().toStdString() + ": " + box->text().toStdString());
            box->done(QMessageBox::Ok);
        });
        poll.start(5);
        save->click();
        poll.stop();
        EXPECT_TRUE(boxes.boxes().empty());
        if (c.writable) {
            EXPECT_TRUE(seen.empty());
            EXPECT_TRUE(save->isHidden());
            ASSERT_TRUE(EkParaSetter::GetInstance()->Load());
            EXPECT_EQ(EkParaSetter::GetInstance()->GetLeftPlatformXMM(), 21);
            EXPECT_EQ(EkParaSetter::GetInstance()->GetPlatformSpacingMM(), 300);
        } else {
            EXPECT_EQ(seen, std::vector<std::string>{"警告: 保存参数失败"});
            EXPECT_FALSE(save->isHidden()) << "the positions are not saved";
            EXPECT_EQ(leftX->value(), 21);
            // The settings a two-station merge reads are the stored ones,
            // not the refused entry.
            EXPECT_EQ(EkParaSetter::GetInstance()->GetLeftPlatformXMM(), 11);
            EXPECT_TRUE(std::filesystem::is_directory("json/para.json"));
            // The file can be written again: the same button saves.
            std::filesystem::remove("json/para.json");
            save->click();
            EXPECT_TRUE(save->isHidden());
            ASSERT_TRUE(EkParaSetter::GetInstance()->Load());
            EXPECT_EQ(EkParaSetter::GetInstance()->GetLeftPlatformXMM(), 21);
        }
    }
}

} // namespace

// The operator's changes of the queue, with the task file written and with a
// folder in its place (no write replaces it, even root's): a refused change
// is told under the failures' title and undone, so the table shows the store
// and the store what the file holds; a change that was saved says nothing
// and is what the next start finds.
TEST_F(PrintTaskTableTest, AQueueChangeTheTaskFileRefusesIsToldAndUndone)
{
    using Names4 = std::vector<std::string>;
    const Names4 all{"A.prn", "B.prn", "C.prn", "D.prn"};
    const auto checkbox = [](PrintTaskTableDlg& t) {
        return t.findChild<QCheckBox*>("ckboxDelPrintTaskAfterFinish");
    };
    const struct {
        const char* what;
        std::function<void(PrintTaskTableDlg&)> act;
        Names4 saved;            // the queue once saved
        const char* failureText; // the box when refused
    } actions[] = {
        {"删除任务", [](PrintTaskTableDlg& t) { SelectRows(t, {1, 2}); t.on_tbtnDeleteTask_clicked(); },
         {"A.prn", "D.prn"}, "警告: 保存失败"},
        {"清空任务", [](PrintTaskTableDlg& t) { t.on_tbtnCleanTasks_clicked(); }, {}, "警告: 保存失败"},
        {"置顶任务", [](PrintTaskTableDlg& t) { SelectRows(t, {2}); t.on_tbtnTopTask_clicked(); },
         {"C.prn", "A.prn", "B.prn", "D.prn"}, "警告: 保存失败"},
        {"打印完成后，自动删除", [&](PrintTaskTableDlg& t) { checkbox(t)->setChecked(true); }, all,
         "警告: 保存失败"},
        {"垂直份数", [](PrintTaskTableDlg& t) { t.GetTaskView()->item(1, PrintTaskTableDlg::ColCount)->setText("5"); },
         all, "警告: 修改失败"},
    };
    for (const bool refused : {false, true}) {
        for (const auto& a : actions) {
            SCOPED_TRACE(std::string(a.what) + (refused ? ", the task file refused" : ", the task file written"));
            QSqlDatabase::removeDatabase(QString::fromLatin1(EkPrintMgrImp::kLogConnection));
            std::filesystem::remove_all("db");
            auto table = MakeTable();
            AddFiles(*table, all);
            if (refused) {
                std::filesystem::remove("db/print_task/PrintTasks.json");
                std::filesystem::create_directory("db/print_task/PrintTasks.json");
            }
            boxes.clear();
            a.act(*table);
            const PrintTaskItem& second = table->GetStore().GetTasks()[1];
            if (refused) {
                EXPECT_EQ(boxes.boxes(), std::vector<std::string>{a.failureText});
                EXPECT_EQ(Names(*table), all);
                EXPECT_FALSE(table->GetStore().GetAutoRemoveAfterFinish());
                EXPECT_FALSE(checkbox(*table)->isChecked());
                EXPECT_EQ(second.Count, 1);
                EXPECT_EQ(Cell(*table, 1, PrintTaskTableDlg::ColCount), "1") << "the cell shows what prints";
                continue;
            }
            EXPECT_TRUE(boxes.boxes().empty());
            EXPECT_EQ(Names(*table), a.saved);
            auto again = MakeTable();
            EXPECT_EQ(Names(*again), a.saved) << "the next start finds it";
            EXPECT_EQ(again->GetStore().GetAutoRemoveAfterFinish(), checkbox(*table)->isChecked());
            if (std::string(a.what) == "垂直份数") {
                EXPECT_EQ(Cell(*table, 1, PrintTaskTableDlg::ColCount), "5");
                EXPECT_EQ(again->GetStore().GetTasks()[1].Count, 5);
            }
        }
    }
}

// Copies that finish while the task file or the print log refuses: each
// store is written whatever became of the other, the tables show what the
// job did, and what could not be stored is told in a box that the poll
// does not wait for.
TEST_F(PrintTaskTableTest, FinishedCopiesAStoreRefusesAreToldAndTheOtherStoreTakesThem)
{
    const std::string db = path("db/print_task/print_log.db");
    const auto exec = [&db](const char* statement) {
        bool ok = false;
        {
            QSqlDatabase conn = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("test_writer"));
            conn.setDatabaseName(QString::fromStdString(db));
            ok = conn.open() && QSqlQuery(conn).exec(QString::fromLatin1(statement));
            conn.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("test_writer"));
        return ok;
    };
    const struct {
        const char* what;
        bool taskFileRefused;
        bool logRefused;
        bool autoRemove;
        std::vector<std::string> boxes;
        std::vector<std::string> names;
    } cases[] = {
        {"both stored", false, false, false, {}, {"A.prn", "B.prn"}},
        {"the task file refused", true, false, false, {"警告: 完成份数保存失败"}, {"A.prn", "B.prn"}},
        {"the task file refused, removed when done", true, false, true, {"警告: 完成份数保存失败"}, {"A.prn"}},
        {"the log refused", false, true, false, {"警告: 打印日志保存失败"}, {"A.prn", "B.prn"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all("db");
        {
            auto table = MakeTable();
            AddFiles(*table, {"A.prn", "B.prn"});
            EkPrintMgr& store = table->GetStore();
            store.SetCount(1, 3);
            ASSERT_TRUE(store.SetAutoRemoveAfterFinish(c.autoRemove));
            const std::string uuid = store.GetTasks()[1].Uuid;
            // A first copy makes the log's table; the job goes on printing.
            table->UpdateTaskProgress(uuid, 1, 3);
            table->UpdateTaskProgress(uuid, 0, 1);
            if (c.taskFileRefused) {
                std::filesystem::remove("db/print_task/PrintTasks.json");
                std::filesystem::create_directory("db/print_task/PrintTasks.json");
            }
            if (c.logRefused) {
                ASSERT_TRUE(exec("CREATE TRIGGER refuse BEFORE INSERT ON print_log "
                                 "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
            }
            boxes.clear();
            table->UpdateTaskProgress(uuid, 2, 3);

            EXPECT_EQ(boxes.boxes(), c.boxes);
            EXPECT_EQ(Names(*table), c.names);
            if (c.names.size() > 1) {
                EXPECT_EQ(Cell(*table, 1, PrintTaskTableDlg::ColFinish), "3");
                EXPECT_EQ(Cell(*table, 1, PrintTaskTableDlg::ColState), "完成");
            }
            EXPECT_EQ(table->GetLogView()->rowCount(), 3);
            int stored = 0;
            for (const PrintTaskLogItem& entry : store.GetLogs())
                stored += entry.Id != 0 ? 1 : 0;
            EXPECT_EQ(stored, c.logRefused ? 1 : 3);
        }
        QSqlDatabase::removeDatabase(QString::fromLatin1(EkPrintMgrImp::kLogConnection));
    }
}

// A task file found damaged at start-up is told at once, naming it and the
// name it is kept under beside it; the table starts empty, and the next
// change writes a new file while the kept one stays as it was. A whole file
// fills the table without a word.
TEST_F(PrintTaskTableTest, ADamagedTaskFileIsToldAtTheStartAndKeptBesideIt)
{
    const std::string taskFile = path("db/print_task/PrintTasks.json");
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "its last bytes lost" : "the file whole");
        QSqlDatabase::removeDatabase(QString::fromLatin1(EkPrintMgrImp::kLogConnection));
        std::filesystem::remove_all("db");
        {
            auto table = MakeTable();
            AddFiles(*table, {"A.prn", "B.prn", "C.prn"});
        }
        const std::string whole = testsupport::ReadFile(taskFile);
        ASSERT_GT(whole.size(), 20u);
        if (damaged)
            testsupport::WriteFile(taskFile, whole.substr(0, whole.size() - 20));
        const std::string before = testsupport::ReadFile(taskFile);

        boxes.clear();
        auto table = MakeTable();
        std::vector<std::string> kept;
        for (const auto& entry : std::filesystem::directory_iterator(path("db/print_task")))
            if (entry.path().filename().string().rfind("PrintTasks.json.damaged-", 0) == 0)
                kept.push_back(entry.path().string());
        if (!damaged) {
            EXPECT_TRUE(boxes.boxes().empty());
            EXPECT_EQ(Names(*table), (std::vector<std::string>{"A.prn", "B.prn", "C.prn"}));
            EXPECT_TRUE(kept.empty());
            continue;
        }
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(boxes.boxes(), std::vector<std::string>{"警告: 任务文件" + taskFile + "已损坏，无法读取，已改名保留为"
                                                          + kept[0] + "，任务列表从空开始"});
        EXPECT_EQ(testsupport::ReadFile(kept[0]), before);
        EXPECT_TRUE(Names(*table).empty());

        AddFiles(*table, {"D.prn"});
        auto again = MakeTable();
        EXPECT_EQ(Names(*again), std::vector<std::string>{"D.prn"});
        EXPECT_EQ(testsupport::ReadFile(kept[0]), before) << "the kept file stays as it was";
    }
}

// 清除日志 on a database that refuses (a full disk) is told under the
// failures' title, and the log tab keeps the rows the database still holds;
// with room again the same action clears it without a word.
TEST_F(PrintTaskTableTest, AClearOfTheLogTheDatabaseRefusesIsToldAndTheRowsStay)
{
    auto table = MakeTable();
    AddFiles(*table, {"A.prn"});
    table->GetStore().SetCount(0, 3);
    const std::string uuid = table->GetStore().GetTasks()[0].Uuid;
    table->UpdateTaskProgress(uuid, 0, 1);
    table->UpdateTaskProgress(uuid, 2, 3);
    QTableWidget* log = table->GetLogView();
    ASSERT_EQ(log->rowCount(), 2);
    boxes.clear();
    {
        FileSizeLimit full(8);
        table->on_tbtnClearLog_clicked();
    }
    EXPECT_EQ(boxes.boxes(), std::vector<std::string>{"警告: 清除日志失败"});
    EXPECT_EQ(log->rowCount(), 2);
    EXPECT_EQ(log->item(0, 1)->text().toStdString(), "A.prn");

    boxes.clear();
    table->on_tbtnClearLog_clicked();
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_EQ(log->rowCount(), 0);
    auto again = MakeTable();
    EXPECT_EQ(again->GetLogView()->rowCount(), 0) << "the next start finds the log cleared";
}
