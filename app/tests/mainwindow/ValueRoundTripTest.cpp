// Every setting an operator edits on a page that saves, entered in its
// editor (the editor's maximum, a value with the decimals the editor takes,
// each option of a choice list), saved with every save of its page, and
// read back through a restart of the console: its real start-up, 联机 with
// a stand-in board that answers reads with what it was sent, and the pages
// opened as an operator opens them. Each value is compared where it lives:
// on the screen (every editor bound to it), in memory (what the print
// reads), and in the bytes the board got or in the console's own file. Then
// the same through 导出配置 / 导入配置 and 保存至数据库 / 从数据库导入.
//
// The expectations are written by hand from the editors' forms and the
// values' units: X偏移mm 12.7 comes back 12.7 and goes to the board as 127
// tenths of a millimetre; a choice comes back as the option chosen.
#include "ConsoleRuns.h"

#include "EkParamKept.h"
#include "EkParamSerialize/EkParamSerialize.h"
#include "EkParamSingleWidget.h"
#include "AlignDialog.h"
#include "PrintControlDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using mwtest::Child;

enum class Page {
    Print,       // the print page; its 保存
    Config,      // 高级设置 with its UV lamp page; every save of both
    Calibration, // the calibration page; its choices go out as they are made
};

// One value as the operator enters it and as it must come back.
struct Entry {
    QVariant entered;   // a choice's value, a number, a tick, or the typed text
    std::string shown;  // what a spin box or a line edit shows; empty for choices and ticks
    double held;        // the value in memory, as a number (a tick's value 0 or 1)
    long long wire;     // on a board: the field in the write command
    int keptType;       // kept by the console: the member's "Type"
    std::string kept;   //   and its "StringValue"
    int element = 0;    // a table's first cell: its element's width in bytes
};

// A choice: the option's value everywhere.
Entry Opt(int value)
{
    return {value, {}, double(value), value, 2, std::to_string(value)};
}
// A check box ticked or not, and the value that means (the boxes show a
// setting inverted unless its definition says otherwise).
Entry Tick(bool ticked, bool value)
{
    return {ticked, {}, value ? 1.0 : 0.0, value ? 1 : 0, 1, value ? "true" : "false"};
}
// A decimal a board holds, in tenths.
Entry Tenths(double entered, const char* shown, double held, long long tenths)
{
    return {entered, shown, held, tenths, 0, {}};
}
// A whole number a board holds as it is.
Entry Whole(int entered, const char* shown)
{
    return {entered, shown, double(entered), entered, 0, {}};
}
// A decimal the console keeps.
Entry KeptDecimal(double entered, const char* shown, double held, const char* kept)
{
    return {entered, shown, held, 0, 6, kept};
}
// Text typed into a table's first cell, and its element as held (a board
// carries the table whole).
Entry Cell(const char* text, const char* shown, long long element, int width)
{
    return {QString::fromUtf8(text), shown, double(element), element, 0, {}, width};
}
// Typed text the console keeps as a whole number.
Entry Typed(const char* text, double held, const char* kept)
{
    return {QString::fromUtf8(text), text, held, 0, 2, kept};
}

struct Row {
    const char* uid;
    Page page;
    const char* editor; // the widget the operator enters it in
    std::vector<Entry> entries; // one a round; the last holds for later rounds
    // A setting deliberately not kept: what a restart brings back.
    std::optional<double> afterRestart;
};

// By page and in the order the operator meets them. Choices are ordered so
// that the page's own rules hold in every round: 打印配置 7 and 13 force
// 喷头选择 to all heads (its later rounds are 0), 一键打印 forces
// 打印前台板复位 off (round 0 of both), and the calibration page's paper
// choice needs 打印速度 0 or 1 (it is chosen after the print page).
const std::vector<Row>& Rows()
{
    static const std::vector<Row> rows = {
        {"print.dir", Page::Print, "printDirComboBox", {Opt(0), Opt(2), Opt(1)}, {}},
        {"print.speed", Page::Print, "printSpeedComboBox", {Opt(2), Opt(1), Opt(0)}, {}},
        {"print.head.sel", Page::Print, "headSelComboBox", {Opt(8), Opt(4), Opt(2), Opt(1), Opt(0)}, {}},
        {"print.soft.level", Page::Print, "softComboBox", {Opt(3), Opt(2), Opt(1), Opt(0)}, {}},
        {"print.soft.type", Page::Print, "softTypeComboBox", {Opt(3), Opt(2), Opt(1), Opt(0)}, {}},
        {"print.highpass", Page::Print, "highPasscomboBox", {Opt(1), Opt(0)}, {}},
        {"print.edge.xOffset", Page::Print, "xOffsetDoubleSpinBox",
         {Tenths(12.7, "12.7", 12.7, 127), Tenths(2000, "2000.0", 2000, 20000), Tenths(0.1, "0.1", 0.1, 1)}, {}},
        {"print.edge.yOffset", Page::Print, "yOffsetDoubleSpinBox",
         {Tenths(5, "5.0", 5, 50), Tenths(1999.9, "1999.9", 1999.9, 19999), Tenths(0, "0.0", 0, 0)}, {}},
        // 0 to 300 %: above 100 the soften template overlaps the passes.
        {"soft.custom.percent", Page::Print, "softPercentLineEdit",
         {Typed("300", 300, "300"), Typed("150", 150, "150"), Typed("0", 0, "0")}, {}},

        // The ink of head 1's first channel (ink codes: W 8, Lc 4, S1 24).
        {"adv.ink.orders", Page::Config, "headColorInkGroupOrderTableView",
         {Cell("W", "W", 8, 1), Cell("Lc", "Lc", 4, 1), Cell("S1", "S1", 24, 1)}, {}},
        // Head 1's X offset in hundredths of a millimetre (the table is
        // locked until the edit-unlock key; an operator who unlocked it).
        {"align.head.xOffset", Page::Config, "headXOffsetTableView",
         {Cell("12.34", "12.34", 1234, 4), Cell("0.01", "0.01", 1, 4), Cell("2000.00", "2000", 200000, 4)}, {}},
        {"print.config", Page::Config, "printConfigcomboBox",
         {Opt(15), Opt(1), Opt(5), Opt(11), Opt(12), Opt(0), Opt(7), Opt(13)}, {}},
        {"print.strip.lspace", Page::Config, "stripLSpacingMMDoubleSpinBox",
         {Tenths(999.9, "999.9", 999.9, 9999), Tenths(1000, "1000.0", 1000, 10000), Tenths(0.5, "0.5", 0.5, 5)}, {}},
        {"print.strip.lwidth", Page::Config, "stripLWidthMMDoubleSpinBox",
         {Tenths(1000, "1000.0", 1000, 10000), Tenths(2.5, "2.5", 2.5, 25), Tenths(0, "0.0", 0, 0)}, {}},
        {"print.strip.rspace", Page::Config, "stripRSpacingMMDoubleSpinBox",
         {Tenths(0.1, "0.1", 0.1, 1), Tenths(1000, "1000.0", 1000, 10000)}, {}},
        {"print.strip.rwidth", Page::Config, "stripRWidthMMdoubleSpinBox",
         {Tenths(33.3, "33.3", 33.3, 333), Tenths(1000, "1000.0", 1000, 10000)}, {}},
        {"print.inkPercent.white", Page::Config, "cbColorWhitePercent",
         {Opt(10), Opt(20), Opt(30), Opt(40), Opt(50), Opt(60), Opt(70), Opt(80), Opt(90), Opt(100)}, {}},
        {"print.start.reset", Page::Config, "printStartResetCombox", {Opt(0), Opt(1)}, {}},
        {"white.color.order", Page::Config, "whiteColorCombox", {Opt(2), Opt(1), Opt(0)}, {}},
        {"print.inkPercent.gloss.oil", Page::Config, "glossOilCombox",
         {Opt(90), Opt(80), Opt(70), Opt(60), Opt(50), Opt(40), Opt(30), Opt(20), Opt(10), Opt(100)}, {}},
        {"gloss.oil.pass.count", Page::Config, "glossOilValueCombox",
         {KeptDecimal(10, "10", 10, "10.000000"), KeptDecimal(1, "1", 1, "1.000000"),
          KeptDecimal(7, "7", 7, "7.000000")},
         {}},
        {"print.inkPercent.gloss2.oil", Page::Config, "glossOilCombox_2",
         {Opt(50), Opt(100), Opt(10), Opt(20), Opt(30), Opt(40), Opt(60), Opt(70), Opt(80), Opt(90)}, {}},
        {"gloss2.oil.pass.count", Page::Config, "glossOilValueCombox_2",
         {KeptDecimal(2, "2", 2, "2.000000"), KeptDecimal(10, "10", 10, "10.000000")}, {}},
        {"print.white.ink.count", Page::Config, "whiteInkDegreeCombox",
         {Tenths(10, "10", 10, 100), Tenths(3, "3", 3, 30), Tenths(1, "1", 1, 10)}, {}},
        {"print.jump.empty", Page::Config, "jumpEmptyCombox", {Opt(1), Opt(0)}, {}},
        {"print.jump.empty.x", Page::Config, "jumpEmptyXCombox", {Opt(1), Opt(0)}, {}},
        {"head.overlap.soft", Page::Config, "headOverlapSoftCombox", {Opt(1), Opt(0)}, {}},
        {"head.overlap.mode", Page::Config, "headOverlapModeCombox", {Opt(1), Opt(0)}, {}},
        {"color.strip.percent", Page::Config, "colorStripPercentSpinBox",
         {Tenths(99.9, "99.9", 99.9, 999), Tenths(100, "100.0", 100, 1000), Tenths(0.5, "0.5", 0.5, 5)}, {}},
        {"print.resolution", Page::Config, "resolutionCombox", {Opt(1), Opt(2), Opt(3), Opt(0)}, {}},
        {"adv.cylinder", Page::Config, "roundBottleModeCombox", {Opt(1), Opt(0)}, {}},
        {"round.bottle.split", Page::Config, "roundBottleSplitCombox", {Opt(3), Opt(2), Opt(1), Opt(0)}, {}},
        // Also shown (one decimal) on the UV lamp page, hidden there.
        {"format.uv.minYStep", Page::Config, "emptyPrintDistSpinBox",
         {KeptDecimal(12.34, "12.3", 12.3, "12.300000"), KeptDecimal(1000, "1000.0", 1000, "1000.000000"),
          KeptDecimal(0.1, "0.1", 0.1, "0.100000")},
         {}},
        {"select.head.h1", Page::Config, "selectHeadCheckBox_1", {Tick(true, false), Tick(false, true)}, {}},
        {"select.head.h2", Page::Config, "selectHeadCheckBox_2", {Tick(false, true), Tick(true, false)}, {}},
        {"select.head.h3", Page::Config, "selectHeadCheckBox_3", {Tick(true, false), Tick(false, true)}, {}},
        {"select.head.h4", Page::Config, "selectHeadCheckBox_4", {Tick(true, false), Tick(false, true)}, {}},
        {"nozzle.type.h1", Page::Config, "nozzleTypeCombox_0", {Opt(3), Opt(2), Opt(1), Opt(0)}, {}},
        {"nozzle.type.h2", Page::Config, "nozzleTypeCombox_1", {Opt(2), Opt(3), Opt(0), Opt(1)}, {}},
        {"nozzle.type.h3", Page::Config, "nozzleTypeCombox_2", {Opt(1), Opt(0), Opt(3), Opt(2)}, {}},
        {"nozzle.type.h4", Page::Config, "nozzleTypeCombox_3", {Opt(3), Opt(1), Opt(2), Opt(0)}, {}},
        {"flatbed.mode", Page::Config, "cbFlatbedMode", {Opt(2), Opt(0)}, {}},
        // A connect turns it on for one-button machines; kept it would start a
        // print without a press after a restart on another machine.
        {"one.button.print", Page::Config, "cbOneButtonPrint", {Opt(1), Opt(0)}, 0},
        {"uvlamp.left.start", Page::Config, "spinLeftStart",
         {Whole(65535, "65535"), Whole(1, "1"), Whole(100, "100")}, {}},
        {"uvlamp.left.end", Page::Config, "spinLeftEnd", {Whole(1234, "1234"), Whole(65535, "65535")}, {}},
        {"uvlamp.right.start", Page::Config, "spinRightStart", {Whole(65535, "65535"), Whole(7, "7")}, {}},
        {"uvlamp.right.end", Page::Config, "spinRightEnd", {Whole(40000, "40000"), Whole(0, "0")}, {}},
        {"uvlamp.offset", Page::Config, "spinUvOffset", {Whole(65535, "65535"), Whole(250, "250")}, {}},
        {"format.uv.enable", Page::Config, "cbUvFuncEnable", {Opt(0), Opt(1)}, {}},
        {"uvlamp.enable.RRL", Page::Config, "uvLampEnableCheckbox_RRL", {Tick(false, true), Tick(true, false)}, {}},
        {"uvlamp.enable.RLR", Page::Config, "uvLampEnableCheckbox_RLR", {Tick(true, false), Tick(false, true)}, {}},
        {"uvlamp.enable.LRL", Page::Config, "uvLampEnableCheckbox_LRL", {Tick(false, true), Tick(true, false)}, {}},
        {"uvlamp.enable.LLR", Page::Config, "uvLampEnableCheckbox_LLR", {Tick(false, true), Tick(false, true)}, {}},
        {"uvlamp.enable.GRL", Page::Config, "uvLampEnableCheckbox_GRL", {Tick(true, false), Tick(false, true)}, {}},
        {"uvlamp.enable.GLR", Page::Config, "uvLampEnableCheckbox_GLR", {Tick(false, true), Tick(true, false)}, {}},

        // Only picks the paper whose stored corrections become the active
        // ones; those go to the board as it is chosen.
        {"print.paper.type", Page::Calibration, "cbxPaperType", {Opt(0), Opt(3)}, 0},
    };
    return rows;
}

// Bound editors the table does not enter values in, each with its reason.
const std::set<std::string> kNotEntered = {
    // Its page is taken out of the calibration page when it is built.
    "head.cover.dots",
};

const Entry& EntryOf(const Row& row, size_t round)
{
    return row.entries[std::min(round, row.entries.size() - 1)];
}

// The save buttons of 高级设置 and its UV lamp page, pressed in this order
// (the dialog's own 保存 last, as it closes a round of edits).
const char* const kConfigSaves[] = {"headColorInkGroupOrderBtn", "headXOffsetBtn",   "headTypeSaveButton",
                                    "btnSaveLeftStart",          "btnSaveLeftEnd",   "btnSaveRightStart",
                                    "btnSaveRightEnd",           "btnSaveUvOffset",  "uvLampEnableSaveButton",
                                    "pushButton",                "saveBtn"};

// The field of `uid` in the latest request of `command` the board got: the
// column's place in the shipped layout of that command, read little-endian
// and unpacked as the layout packs it.
std::optional<unsigned long long> FieldSent(const configtest::FakeBoard& board, const char* command,
                                            const std::string& uid)
{
    const auto request = board.requests.find(command);
    if (request == board.requests.end())
        return std::nullopt;
    const std::shared_ptr<EkParamSerialize> tables = g_paramMgr.GetSerializer();
    for (const auto& [boardId, commands] : tables->Commands()) {
        const auto found = commands.find(command);
        if (found == commands.end())
            continue;
        const auto columns = tables->Columns().find(found->second.cmd_id);
        if (columns == tables->Columns().end())
            return std::nullopt;
        size_t offset = 0;
        for (const EkParamBufferInfo& column : columns->second) {
            const size_t start = column.Shift != 0 ? offset - 1 : offset;
            if (column.Type == EkParamSerialize::ColumnParam && column.ParamUid == uid) {
                if (start + column.Length > request->second.size())
                    return std::nullopt;
                unsigned long long field = 0;
                for (size_t i = 0; i < std::min<size_t>(column.Length, 8); ++i)
                    field |= static_cast<unsigned long long>(request->second[start + i]) << (8 * i);
                field >>= column.Shift;
                if (column.Bits != 0 && column.Bits < 64)
                    field &= (1ull << column.Bits) - 1;
                return field;
            }
            offset = start + column.Length;
        }
    }
    return std::nullopt;
}

QJsonObject KeptFile()
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(mwtest::ReadFile(ekkept::kFile))).object();
}

class ValueRoundTrip : public mwtest::ConsoleRuns {
protected:
    // 联机 on a machine of type 2 (one flatbed), where the UV lamp page and
    // its switches are offered; the connect without boards tells type 3.
    static void ConnectTwo(MainDialog& window)
    {
        Connect(window);
        SetTempParamValue("tmp.machine.type", 2);
        SetTempParamValue("flatbed.count", 1);
    }

    static bool Is(const Row& row, Page page) { return row.page == page; }

    // The row's value in memory as a number: a table's first element.
    static double HeldOf(const Row& row, const Entry& entry)
    {
        const QVariant value = GetParamValue(row.uid);
        if (entry.element == 0)
            return value.toDouble();
        const QByteArray bytes = value.toByteArray();
        if (bytes.size() < entry.element)
            return -1;
        if (entry.element == 1)
            return uint8_t(bytes[0]);
        int32_t element = 0;
        for (int i = 3; i >= 0; --i)
            element = int32_t((uint32_t(element) << 8) | uint8_t(bytes[i]));
        return element;
    }

    // A table's first cell as its view shows it.
    static std::string CellShown(const char* view)
    {
        for (QWidget* widget : QApplication::allWidgets())
            if (auto* table = qobject_cast<QTableView*>(widget); table != nullptr && table->objectName() == view)
                return table->model()->data(table->model()->index(0, 0)).toString().toStdString();
        return "(no view " + std::string(view) + ")";
    }

    // What every editor bound to the row's setting shows, against the entry.
    static void ExpectShown(const Row& row, const Entry& entry, std::optional<double> value = {})
    {
        EkParam* param = g_paramMgr.FindParam(row.uid);
        ASSERT_NE(param, nullptr) << row.uid;
        const double held = value.value_or(entry.held);
        for (size_t i = 0; i < param->WidgetCount(); ++i) {
            EkParamWidget* editor = param->WidgetAt(i);
            if (auto* combo = dynamic_cast<EkParamWidgetComboBox*>(editor)) {
                if (QComboBox* box = combo->BoundWidget())
                    EXPECT_EQ(box->currentData().toDouble(), held)
                        << row.uid << " shows " << box->currentText().toStdString();
            } else if (auto* check = dynamic_cast<EkParamWidgetCheckBox*>(editor)) {
                if (QCheckBox* box = check->BoundWidget())
                    EXPECT_EQ(box->isChecked(), (held != 0) != param->ReverseStatus) << row.uid;
            } else if (auto* spin = dynamic_cast<EkParamWidgetDoubleSpinBox*>(editor)) {
                if (QDoubleSpinBox* box = spin->BoundWidget(); box != nullptr && !value)
                    EXPECT_EQ(box->cleanText().toStdString(), entry.shown)
                        << row.uid << " in " << box->objectName().toStdString();
            } else if (auto* whole = dynamic_cast<EkParamWidgetSpinBox*>(editor)) {
                if (QSpinBox* box = whole->BoundWidget(); box != nullptr && !value)
                    EXPECT_EQ(box->cleanText().toStdString(), entry.shown) << row.uid;
            } else if (auto* line = dynamic_cast<EkParamWidgetLineEdit*>(editor)) {
                if (QLineEdit* box = line->BoundWidget(); box != nullptr && !value)
                    EXPECT_EQ(box->text().toStdString(), entry.shown) << row.uid;
            }
        }
    }

    // Screen and memory of the rows of `page`: those a board holds against
    // round `boardRound`, the others against `keptRound`; after a restart a
    // setting that is not kept is its definition's again.
    static void ExpectPage(Page page, size_t keptRound, size_t boardRound, bool restarted)
    {
        for (const Row& row : Rows()) {
            if (!Is(row, page))
                continue;
            SCOPED_TRACE(row.uid);
            const Entry& entry = EntryOf(row, OnBoard(row) ? boardRound : keptRound);
            if (restarted && row.afterRestart) {
                EXPECT_EQ(GetParamValue(row.uid).toDouble(), *row.afterRestart);
                ExpectShown(row, entry, *row.afterRestart);
                continue;
            }
            EXPECT_EQ(HeldOf(row, entry), entry.held)
                << "held as " << GetParamValue(row.uid).toString().toStdString();
            if (entry.element != 0)
                EXPECT_EQ(CellShown(row.editor), entry.shown);
            else
                ExpectShown(row, entry);
        }
    }
    static void ExpectPage(Page page, size_t round, bool restarted) { ExpectPage(page, round, round, restarted); }

    static bool OnBoard(const Row& row)
    {
        const ekkept::Keeping* home = ekkept::HomeOf(row.uid);
        return home != nullptr && home->home == ekkept::Home::Board;
    }

    // The operator's entry of round `round` in the row's editor.
    static void Enter(QWidget& page, const Row& row, size_t round)
    {
        SCOPED_TRACE(row.uid);
        const Entry& entry = EntryOf(row, round);
        QWidget* editor = Child<QWidget>(page, row.editor);
        ASSERT_NE(editor, nullptr);
        if (auto* table = qobject_cast<QTableView*>(editor)) {
            ASSERT_TRUE(table->model()->setData(table->model()->index(0, 0), entry.entered, Qt::EditRole));
        } else if (auto* box = qobject_cast<QComboBox*>(editor)) {
            const int index = box->findData(entry.entered.toInt());
            ASSERT_GE(index, 0) << "no option " << entry.entered.toInt();
            box->setCurrentIndex(index);
        } else if (auto* box = qobject_cast<QCheckBox*>(editor)) {
            box->setChecked(entry.entered.toBool());
        } else if (auto* box = qobject_cast<QDoubleSpinBox*>(editor)) {
            box->setValue(entry.entered.toDouble());
        } else if (auto* box = qobject_cast<QSpinBox*>(editor)) {
            box->setValue(entry.entered.toInt());
        } else if (auto* box = qobject_cast<QLineEdit*>(editor)) {
            box->setText(entry.entered.toString());
        } else {
            ADD_FAILURE() << "an editor the table does not enter in";
        }
    }

    // What the board got in `commands` (the write commands that went out)
    // against round `boardRound`, and what the console's file holds against
    // `keptRound`.
    void ExpectStored(size_t boardRound, size_t keptRound, const std::set<std::string>& commands)
    {
        const QJsonObject file = KeptFile();
        for (const Row& row : Rows()) {
            SCOPED_TRACE(row.uid);
            const ekkept::Keeping* home = ekkept::HomeOf(row.uid);
            ASSERT_NE(home, nullptr);
            if (home->home == ekkept::Home::Board) {
                if (commands.count(home->written) == 0)
                    continue;
                const std::optional<unsigned long long> field = FieldSent(*board, home->written, row.uid);
                ASSERT_TRUE(field.has_value()) << home->written << " did not carry it";
                const Entry& entry = EntryOf(row, boardRound);
                const unsigned long long sent =
                    entry.element == 0 ? *field : *field & ((1ull << (8 * entry.element)) - 1);
                EXPECT_EQ(static_cast<long long>(sent), entry.wire) << "in " << home->written;
            } else if (home->home == ekkept::Home::Kept) {
                const Entry& entry = EntryOf(row, keptRound);
                const QJsonObject member = file.value(QString::fromUtf8(row.uid)).toObject();
                EXPECT_EQ(member.value("Type").toInt(), entry.keptType);
                EXPECT_EQ(member.value("StringValue").toString().toStdString(), entry.kept);
            }
        }
    }
    void ExpectStored(size_t round) { ExpectStored(round, round, AllWrites()); }

    // 高级设置 opened as an operator opens it, with the head-type and UV lamp
    // pages shown (each reads its values from the board); `act` works in it.
    void InConfig(MainDialog& window, const std::function<void(QDialog&)>& act)
    {
        WithDialog(window, "on_printModConfigBtn_clicked", [&](QDialog& dialog) {
            auto* tabs = Child<QTabWidget>(dialog, "advanceTableWidget");
            ASSERT_NE(tabs, nullptr);
            tabs->setCurrentIndex(2);
            tabs->setCurrentWidget(Child<QWidget>(dialog, "tabUvLamp"));
            act(dialog);
            tabs->setCurrentIndex(0);
        });
    }

    // One round in a run, connected: the values of the round before as the
    // restart brought them back (none for the first), then this round's
    // entered and saved on every page.
    void Round(MainDialog& window, size_t round)
    {
        PrintControlDlg& print = *window.PrintControlPage();
        if (round > 0)
            ExpectPage(Page::Print, round - 1, true);
        for (const Row& row : Rows())
            if (Is(row, Page::Print))
                Enter(print, row, round);
        Child<QPushButton>(print, "saveBtn")->click();

        InConfig(window, [&](QDialog& dialog) {
            if (round > 0)
                ExpectPage(Page::Config, round - 1, true);
            for (const Row& row : Rows())
                if (Is(row, Page::Config))
                    Enter(dialog, row, round);
            for (const char* save : kConfigSaves) {
                auto* button = Child<QPushButton>(dialog, save);
                ASSERT_NE(button, nullptr);
                // A table's save is offered while its table holds an edit.
                const bool table =
                    std::string(save) == "headColorInkGroupOrderBtn" || std::string(save) == "headXOffsetBtn";
                EXPECT_TRUE(table || button->isEnabled()) << save;
                button->click();
            }
        });

        EXPECT_TRUE(QMetaObject::invokeMethod(&window, "on_guideButton_clicked"));
        auto* calibration = window.findChild<AlignDialog*>();
        ASSERT_NE(calibration, nullptr);
        if (round > 0)
            ExpectPage(Page::Calibration, round - 1, true);
        for (const Row& row : Rows())
            if (Is(row, Page::Calibration))
                Enter(*calibration, row, round);
    }

    // Every save was taken (a failure says 失败, Failed or 失敗 in the three
    // languages). The ink order's save also sends the ink groups' colours as
    // a command of its own, which no stand-in here takes: told, as it is to
    // an operator whose boards refuse it.
    void ExpectNoFailureTold()
    {
        for (const mwtest::ShownBox& box : boxes->shown) {
            if (box.text == "保存颜色失败" || box.text == "Failed to save the colors"
                || box.text == "儲存顏色失敗")
                continue;
            for (const char* failed : {"失败", "ailed", "失敗"})
                EXPECT_EQ(box.text.find(failed), std::string::npos) << box.title << ": " << box.text;
        }
    }

    static std::set<std::string> AllWrites()
    {
        std::set<std::string> writes;
        for (const ekkept::Keeping& home : ekkept::Homes())
            if (home.home == ekkept::Home::Board)
                writes.insert(home.written);
        return writes;
    }
};

} // namespace

// The table covers every editor of the pages (the walk of the kept homes):
// a setting bound later without a row fails here.
TEST_F(ValueRoundTrip, EveryBoundEditorHasARow)
{
    Make();
    std::set<std::string> rows(kNotEntered);
    for (const Row& row : Rows())
        rows.insert(row.uid);
    EXPECT_EQ(rows, mwtest::BoundParams());

    // An editor that takes decimals is bound to a setting defined as a
    // decimal: a whole number's definition would send it rounded.
    for (const std::string& uid : mwtest::BoundParams()) {
        EkParam* param = g_paramMgr.FindParam(uid);
        for (size_t i = 0; i < param->WidgetCount(); ++i)
            if (auto* spin = dynamic_cast<EkParamWidgetDoubleSpinBox*>(param->WidgetAt(i)))
                if (spin->BoundWidget() != nullptr && spin->BoundWidget()->decimals() > 0)
                    EXPECT_EQ(param->m_definedType, QMetaType::Double)
                        << uid << " in " << spin->BoundWidget()->objectName().toStdString();
    }
}

// In each language (0 简体, 1 English, 2 繁體): the numbers show the same.
TEST_F(ValueRoundTrip, SavedValuesComeBackTheSameAfterARestart)
{
    size_t rounds = 0;
    for (const Row& row : Rows())
        rounds = std::max(rounds, row.entries.size());
    for (int language = 0; language < 3; ++language) {
        for (size_t round = 0; round <= rounds; ++round) {
            SCOPED_TRACE("language " + std::to_string(language) + ", round " + std::to_string(round));
            if (round == 0) {
                board.emplace();
                std::filesystem::remove(ekkept::kFile);
                std::filesystem::remove("json/align_para.json");
            }
            Start(language, [&](MainDialog& window) {
                ConnectTwo(window);
                if (round < rounds) {
                    Round(window, round);
                    return;
                }
                // The last run only looks.
                ExpectPage(Page::Print, round - 1, true);
                InConfig(window, [&](QDialog&) { ExpectPage(Page::Config, round - 1, true); });
            });
            ExpectNoFailureTold();
            if (round < rounds)
                ExpectStored(round);
        }
    }
}

// 导出配置 of one round's values, the next round's saved over them, then
// 导入配置: the first round's values are back on the screen, in memory, on
// the board and in the console's file, and a restart keeps them. Then the
// same through 保存至数据库 and 从数据库导入, which sends nothing to the
// boards: a restart brings back the board's values and the console's file.
TEST_F(ValueRoundTrip, ExportedAndImportedValuesComeBackTheSame)
{
    const std::string file = (std::filesystem::current_path() / "values.pfc").string();
    Start(0, [&](MainDialog& window) {
        ConnectTwo(window);
        Round(window, 0);
        boxes->fileAnswer = QString::fromStdString(file);
        window.ExportConfig();
        boxes->fileAnswer.clear();
        window.SaveParamsToDatabase();
    });
    ASSERT_TRUE(std::filesystem::exists(file));
    ExpectNoFailureTold();

    Start(0, [&](MainDialog& window) {
        ConnectTwo(window);
        Round(window, 1);
        ExpectStored(1);
        board->requests.clear();
        // The import sends to the boards; the heartbeat stays out of it.
        if (QTimer* beat = mwtest::HeartBeatTimer(window))
            beat->stop();
        SetTempParamValue("debug.flag.no-board", 0);
        boxes->fileAnswer = QString::fromStdString(file);
        window.ImportConfig();
        boxes->fileAnswer.clear();
        SetTempParamValue("debug.flag.no-board", 1);
        EXPECT_TRUE(Shown("导入成功")) << ::testing::PrintToString(boxes->Texts());
        ExpectPage(Page::Print, 0, false);
        ExpectPage(Page::Config, 0, false);
        ExpectStored(0);
    });
    ExpectNoFailureTold();

    // The restart keeps the import; round 1 saved over it, then the
    // database load.
    Start(0, [&](MainDialog& window) {
        ConnectTwo(window);
        Round(window, 1);
        board->requests.clear();
        window.LoadParamsFromDatabase();
        ExpectPage(Page::Print, 0, false);
        ExpectPage(Page::Config, 0, false);
        EXPECT_TRUE(board->requests.empty()) << "the database load sent to the board";
    });
    ExpectNoFailureTold();
    ExpectStored(1, 0, {});

    Start(0, [&](MainDialog& window) {
        ConnectTwo(window);
        ExpectPage(Page::Print, 0, 1, true);
        InConfig(window, [&](QDialog&) { ExpectPage(Page::Config, 0, 1, true); });
    });
    ExpectNoFailureTold();
}

// UV灯功能 chosen on the UV lamp page and saved with that page's own 保存
// (the one beside it), 高级设置 closed without its 保存: the next start has
// it, on the page and in memory. No board holds it: the console's file
// must.
TEST_F(ValueRoundTrip, TheUvLampPagesOwnSaveKeepsItsSwitch)
{
    Start(0, [&](MainDialog& window) {
        ConnectTwo(window);
        InConfig(window, [&](QDialog& dialog) {
            auto* uv = Child<QComboBox>(dialog, "cbUvFuncEnable");
            uv->setCurrentIndex(uv->findData(0));
            Child<QPushButton>(dialog, "pushButton")->click();
        });
    });
    ExpectNoFailureTold();
    Start(0, [&](MainDialog& window) {
        ConnectTwo(window);
        InConfig(window, [&](QDialog& dialog) {
            EXPECT_EQ(GetParamInt("format.uv.enable"), 0);
            EXPECT_EQ(Child<QComboBox>(dialog, "cbUvFuncEnable")->currentData().toInt(), 0);
        });
    });
}
