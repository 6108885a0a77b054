// The temperature panel (heatpanel) against two simulated boards behind the
// command proxy: reading, the tables, saving, the configuration file, the
// resistance warning, the water-cooling pumps and the parameter document.

#include "PanelTestKit.h"

#include "testsupport/FileSizeLimit.h"
#include "testsupport/MessageCapture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTranslator>

#include <optional>

using namespace paneltest;

namespace {

// Head type 3 has two channels: the first editable with limits, the second
// with neither "edit", "min" nor "max", so its editor takes the defaults.
// "vendor" is a key the panel does not know: it must survive a save.
const char kConfig[] = R"({
    "vendor": "kept as it is",
    "autoRead": false,
    "intervalTime": 700,
    "supportNozzleTypes": [
        {"nozzleType": 1, "nozzleName": "other head", "maganification": 1,
         "channels": [{"name": "only"}]},
        {"nozzleType": 3, "nozzleName": "I3200", "maganification": 10,
         "channels": [
            {"name": "喷头温度", "decimal": 1, "channelIndex": 0, "edit": true, "min": 20, "max": 60},
            {"name": "底板温度", "decimal": 1, "channelIndex": 1}
         ]}
    ]
})";

// The entry with this nozzleType stands second in kConfig and has two channels, the first entry
// has one: a panel that took the entry by position would show one column instead of two.
constexpr int kHeadType = 3;
// Both tables lay the boards one below the other, so a row is board index × 4 + head index: row 5
// is board index 1, head index 1, and its header counts both from 1 (喷头2-2).
constexpr int kRowsPerBoard = 4; // the simulated board drives four heads

// The cell of one head channel: its current value, its target editor and,
// in the head's last channel, the switch.
struct Cell {
    // The pointers stay null for whatever cell() does not find, so a test checks one before it
    // uses it. The widgets belong to the table and die with the panel.
    QLabel* current = nullptr;
    QLabel* targetLabel = nullptr;
    QDoubleSpinBox* target = nullptr;
    QComboBox* switchBox = nullptr;
};

// Loads the panel as a plug-in over a configuration file and two simulated boards. Tests drive it
// by topics (publish), slots (invoke) and buttons (click), and judge it by the widgets, the
// requests the boards received and the message boxes collected in m_boxes.
class HeatPanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The panel reads this file when a head type arrives, not when it is loaded, so a test may
        // still replace the file after SetUp as long as it does so before it publishes "headType".
        m_config.write(kConfig);
        for (int b = 0; b < 2; ++b) {
            testkit::SimPanelDevice d = m_boards.device(b);
            // Pump numbers per head: 1, 2, none, 2 (four pump columns).
            d.waterCool = {{0, 1}, {1, 2}, {2, 0}, {3, 2}};
            // The readings of board 1 lie 200 raw units, 20.0 degrees at a factor of 10, above
            // those of board 0, which tells the boards' rows apart. The targets stay equal on both
            // boards.
            if (b == 1)
                for (auto& [cell, t] : d.temperatures)
                    t.current = std::int16_t(t.current + 200);
            m_boards.setDevice(b, d);
        }
        m_panel = std::make_unique<LoadedPanel>(kHeat);
        // A fatal failure in SetUp keeps googletest from running the test body, so no test works
        // on a panel that did not load.
        ASSERT_TRUE(m_panel->ok()) << m_panel->error();
    }
    void TearDown() override { m_panel.reset(); }

    QWidget* widget() { return m_panel->widget(); }
    // Finds a widget of the form by its object name. A miss fails the test with that name but
    // still returns null, so the names passed here must match the form.
    template <class T>
    T* child(const char* name)
    {
        T* c = m_panel->child<T>(name);
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    // Looked up anew on each call, so the helpers go on working after a test has replaced m_panel.
    QTableWidget* temps() { return child<QTableWidget>("tempTableWidget"); }
    QTableWidget* pumps() { return child<QTableWidget>("waterCoolTableWidget"); }
    // Found by type alone, among the direct children only, so that a timer inside a nested widget
    // is not taken for it. It returns null when there is none.
    QTimer* timer() { return widget()->findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly); }

    // Takes a table cell apart by the order of its labels: index 1 is the current value and index
    // 2 the label of the target. A changed label order in the panel's cell would have to be
    // followed here.
    Cell cell(int row, int channel)
    {
        Cell c;
        QWidget* w = temps()->cellWidget(row, channel);
        // A table built without editors has no cell widget, and the Cell then goes back with null
        // members.
        if (w == nullptr)
            return c;
        const QList<QLabel*> labels = w->findChildren<QLabel*>();
        // With fewer than three labels both label pointers stay null, rather than being read past
        // the end of the list.
        if (labels.size() >= 3) {
            c.current = labels[1];
            c.targetLabel = labels[2];
        }
        c.target = w->findChild<QDoubleSpinBox*>();
        c.switchBox = w->findChild<QComboBox*>();
        return c;
    }
    // The target editor and the switch of a head channel; stand-ins after a
    // failure, so that a missing table fails the case instead of ending the
    // program.
    QDoubleSpinBox* spin(int row, int channel)
    {
        if (QDoubleSpinBox* s = cell(row, channel).target)
            return s;
        ADD_FAILURE() << "no target editor in row " << row << ", channel " << channel;
        // ADD_FAILURE does not end the test, so the caller goes on with this spin box, which no
        // board is tied to.
        return &m_missingSpin;
    }
    QComboBox* switcher(int row)
    {
        // The switch belongs to the head but sits in its last channel's cell, so the column
        // follows the configured channels: column 1 with the two channels of kConfig.
        if (QComboBox* c = cell(row, temps()->columnCount() - 1).switchBox)
            return c;
        ADD_FAILURE() << "no switch in row " << row;
        return &m_missingCombo;
    }
    // A missing cell gives a text no reading can equal, so the comparison fails with a readable
    // message instead of a null access.
    std::string currentText(int row, int channel)
    {
        Cell c = cell(row, channel);
        return c.current == nullptr ? "<no cell>" : c.current->text().toStdString();
    }

    // The order matters: "connected" starts the read, and the panel reads only for a board count
    // and a configured head type it already has.
    void connectBoards(int boards = 2, int headType = kHeadType)
    {
        publish("boardCount", value(boards));
        publish("headType", value(headType));
        publish("connected");
    }
    // The direct connection runs the slot before this returns, so its effects can be checked on
    // the next line. A slot name the panel lacks fails the assertion, which leaves this helper but
    // not the test that called it.
    void invoke(const char* slot) { ASSERT_TRUE(QMetaObject::invokeMethod(widget(), slot, Qt::DirectConnection)); }
    // QPushButton::click does nothing on a disabled button. A test that needs the slot in that
    // state goes through invoke().
    void click(const char* button) { child<QPushButton>(button)->click(); }
    QJsonObject exported() { return m_panel->plugin()->GetParaJsonValue(); }

    BoxWatcher m_boxes;
    ModelBoards m_boards{2};
    // The spelling is part of the contract: the panel looks for its configuration under exactly
    // this name.
    AppFile m_config{"pluginconfig/temparatrue.json"};
    // Declared after the boards and the file, so that it is destroyed before them even where
    // TearDown did not run.
    std::unique_ptr<LoadedPanel> m_panel;
    QDoubleSpinBox m_missingSpin;
    QComboBox m_missingCombo;
};

// The keys of one board's complete read, in the order they are sent. The writes use other keys: 2
// for the targets, 4 for the switches and 7 for the pumps. A changed order in the panel shows up
// in each test that compares with this list.
const std::vector<int> kFullRead = {1, 6, 3, 5, 9, 8};

// The tables come in two steps: the head type applies the file and sets the columns, and the read
// after "connected" supplies the rows and their values.
TEST_F(HeatPanel, ConnectReadsEveryBoardAndBuildsBothTables)
{
    publish("boardCount", value(2));
    publish("headType", value(kHeadType));
    EXPECT_TRUE(child<QPushButton>("readButton")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("saveButton")->isEnabled());
    EXPECT_FALSE(child<QCheckBox>("autoBox")->isChecked()) << "the file's autoRead";
    EXPECT_EQ(child<QSpinBox>("intervalTimeBox")->value(), 700);
    ASSERT_EQ(temps()->columnCount(), 2);
    EXPECT_EQ(temps()->horizontalHeaderItem(1)->text(), QString::fromUtf8("底板温度"));
    EXPECT_TRUE(m_boards.requests().empty()) << "the head type alone reads nothing";

    publish("connected");
    EXPECT_EQ(m_boards.keysOf(0, 100), kFullRead);
    EXPECT_EQ(m_boards.keysOf(1, 100), kFullRead);
    EXPECT_EQ(m_boards.keys(100).front().first, 0) << "board 0 is read first";

    ASSERT_EQ(temps()->rowCount(), 2 * kRowsPerBoard);
    EXPECT_EQ(temps()->verticalHeaderItem(0)->text(), QString::fromUtf8("喷头1-1"));
    // Row 5 is 5 / 4 = 1 and 5 % 4 = 1, both counted from 0, which the header shows from 1 as 2-2.
    EXPECT_EQ(temps()->verticalHeaderItem(5)->text(), QString::fromUtf8("喷头2-2"));
    // Board 1's head 2 reads 510 on channel 0 and holds target 411 on channel 1.
    EXPECT_EQ(currentText(5, 0), "51.0");
    // The board's raw reading divided by the configured factor: 311 / 10, shown with the one
    // decimal that the channel asks for.
    EXPECT_EQ(currentText(1, 1), "31.1");
    Cell c = cell(5, 1);
    ASSERT_NE(c.target, nullptr);
    EXPECT_DOUBLE_EQ(c.target->value(), 41.1);
    // This channel names no limits in kConfig, so 0 and 50 are the panel's defaults. Channel 0,
    // checked below, has 20 and 60 from the file.
    EXPECT_DOUBLE_EQ(c.target->minimum(), 0.0);
    EXPECT_DOUBLE_EQ(c.target->maximum(), 50.0);
    EXPECT_EQ(c.target->suffix(), QString::fromUtf8("°C"));
    // The three properties count from 0, unlike the row header, and tie the editor to its place on
    // the board.
    EXPECT_EQ(c.target->property("boardIndex").toInt(), 1);
    EXPECT_EQ(c.target->property("nozzleIndex").toInt(), 1);
    EXPECT_EQ(c.target->property("channelIndex").toInt(), 1);
    EXPECT_DOUBLE_EQ(spin(5, 0)->minimum(), 20.0);
    EXPECT_DOUBLE_EQ(spin(5, 0)->maximum(), 60.0);
    // isHidden and not isVisible: the panel itself has not been shown yet, and a child of an
    // unshown window is never visible.
    EXPECT_FALSE(c.target->isHidden()) << "the targets were read";
    EXPECT_TRUE(c.target->isEnabled()) << "the boards' temperature control is on";
    ASSERT_NE(c.switchBox, nullptr) << "the switch sits in the last channel's cell";
    EXPECT_EQ(cell(5, 0).switchBox, nullptr);
    EXPECT_EQ(c.switchBox->count(), 2);
    EXPECT_EQ(c.switchBox->currentIndex(), 0) << "a connect does not load the switches";

    // Pump check marks as the boards hold them: heads 1, 2, none, 2.
    ASSERT_EQ(pumps()->columnCount(), 4);
    EXPECT_EQ(pumps()->horizontalHeaderItem(3)->text(), QString::fromUtf8("水泵4"));
    EXPECT_EQ(pumps()->verticalHeaderItem(6)->text(), QString::fromUtf8("喷头2-3"));
    // The column of each head's pump, which is the pump number less one: pumps 1, 2, none, 2 give
    // 0, 1, -1, 1. No column equals -1, so the third head's row must have no mark at all.
    const int checkedColumn[kRowsPerBoard] = {0, 1, -1, 1};
    for (int row = 0; row < 2 * kRowsPerBoard; ++row)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(pumps()->item(row, k)->checkState() == Qt::Checked, checkedColumn[row % kRowsPerBoard] == k)
                << "row " << row << " pump " << k + 1;
    EXPECT_FALSE(pumps()->isEnabled()) << "pump choices stay locked";
    EXPECT_TRUE(m_boxes.boxes().empty());
}

TEST_F(HeatPanel, ReadLoadsTargetsAndSwitchesWhileAutoReadTicksKeepEdits)
{
    connectBoards();
    QDoubleSpinBox* target = spin(0, 0);
    // Within the channel's 20 to 60. A value outside would be clamped by the spin box, and the
    // checks below would compare with another number.
    target->setValue(55.0);

    // The device is copied, changed and put back whole, so whatever the board has taken so far
    // stays as it was.
    testkit::SimPanelDevice d = m_boards.device(0);
    d.temperatures[{0, 0}].current = 333;
    m_boards.setDevice(0, d);
    // The slot is called by hand because the file has auto-read off, and the test need not wait
    // for an interval to pass.
    invoke("onTimeout");
    EXPECT_EQ(currentText(0, 0), "33.3") << "a tick refreshes the current values";
    EXPECT_DOUBLE_EQ(target->value(), 55.0) << "a tick keeps an edit";
    EXPECT_EQ(switcher(1)->currentIndex(), 0);

    click("readButton");
    // The board holds 400 for this cell, which is 40.0 at a factor of 10.
    EXPECT_DOUBLE_EQ(target->value(), 40.0) << "Read replaces the edit with the board's target";
    EXPECT_EQ(switcher(1)->currentIndex(), 1) << "head 2 has its control switched on";
    EXPECT_EQ(switcher(2)->currentIndex(), 0);

    // Showing the panel reloads targets too.
    target->setValue(21.0);
    widget()->show();
    EXPECT_DOUBLE_EQ(target->value(), 40.0);
    widget()->hide();
}

TEST_F(HeatPanel, SaveWritesTargetsSwitchesAndPumpsOfEveryBoard)
{
    connectBoards();
    // Read comes first because a connect leaves the switch boxes at index 0, while Save sends the
    // switches of all heads. Head 2 keeps its control on only because its box shows that by now.
    click("readButton");
    // Board 1, head 3: a new target on channel 0 and its control on.
    spin(6, 0)->setValue(45.3);
    // Row 6 is board index 1, head index 2: 1 × 4 + 2.
    switcher(6)->setCurrentIndex(1);
    // Board 0: head 1 loses its pump, head 3 gets pump 4, head 2 moves
    // from pump 2 to pump 1 (checking one unchecks the other).
    pumps()->item(0, 0)->setCheckState(Qt::Unchecked);
    pumps()->item(2, 3)->setCheckState(Qt::Checked);
    pumps()->item(1, 0)->setCheckState(Qt::Checked);
    // The exclusion acts at once, on the check mark itself, and not only when the row is saved.
    EXPECT_EQ(pumps()->item(1, 1)->checkState(), Qt::Unchecked);
    // Drops the reads of the connect and of the Read button, so that the list compared below holds
    // only what Save sent.
    m_boards.clearRequests();

    click("saveButton");
    // Pairs of board index and key. A board gets its targets, switches and pumps before the next
    // board gets anything.
    const std::vector<std::pair<int, int>> writes = {{0, 2}, {0, 4}, {0, 7}, {1, 2}, {1, 4}, {1, 7}};
    EXPECT_EQ(m_boards.keys(100), writes);
    EXPECT_EQ(m_boxes.texts(), std::vector<std::string>{"保存温度成功"});
    EXPECT_EQ(m_boxes.boxes()[0].title, "提示");

    const testkit::SimPanelDevice b1 = m_boards.device(1);
    // 45.3 is sent as (45.3 + 0.05) × 10 = 453.5, cut to 453.
    EXPECT_EQ(b1.temperatures.at({2, 0}).target, 453);
    // Unedited targets go back as they came: 42.1 shown is 421, not 420.
    EXPECT_EQ(b1.temperatures.at({2, 1}).target, 421);
    EXPECT_EQ(b1.switchValues.at(2), 1);
    EXPECT_EQ(b1.switchValues.at(1), 1);
    const testkit::SimPanelDevice b0 = m_boards.device(0);
    // Pairs of head index and pump number, where pump 0 stands for no pump. The last pair is the
    // head the test did not touch.
    const std::vector<std::pair<std::uint16_t, std::uint16_t>> pumpsHeld = {{0, 0}, {1, 1}, {2, 4}, {3, 2}};
    EXPECT_EQ(b0.waterCool, pumpsHeld);

    // Save also wrote the auto-read settings back, keeping the rest.
    const QJsonObject file = QJsonDocument::fromJson(m_config.read()).object();
    EXPECT_EQ(file.value("autoRead"), QJsonValue(false));
    EXPECT_EQ(file.value("intervalTime"), QJsonValue(700));
    EXPECT_EQ(file.value("vendor").toString(), QString::fromUtf8("kept as it is"));
    EXPECT_EQ(file.value("supportNozzleTypes").toArray().size(), 2);
}

// The edits are made once and stay in the panel, so each case sends the same values and only the
// fault differs. The board is put back to its first state before every case.
TEST_F(HeatPanel, SaveTellsEachFailedWriteAndASuccessOnlyWhenEveryWriteWasTaken)
{
    connectBoards();
    click("readButton");
    const testkit::SimPanelDevice board0 = m_boards.device(0);
    // The expected values for refused writes, 400 and 0 below, rest on the board starting with
    // these, so the test stops here if it does not.
    ASSERT_EQ(board0.temperatures.at({0, 0}).target, 400);
    ASSERT_EQ(board0.switchValues.at(0), 0);
    // Board 0, head 1: a new target, its control on, its pump moved to 3.
    spin(0, 0)->setValue(45.0);
    switcher(0)->setCurrentIndex(1);
    pumps()->item(0, 2)->setCheckState(Qt::Checked);

    // A write fails when the board does not answer, and when it answers
    // with a result word other than 0: it then keeps what it had. The first
    // board is named as its rows name it (喷头1-x), and the board after it
    // is written whatever the first did.
    enum Fault { None, Silent, Refused };
    // The key names the write that fails. For the case without a fault it has no effect, since the
    // fault is tested before the key wherever both count.
    struct Case {
        const char* what;
        int key;
        Fault fault;
        std::vector<std::string> boxes;
    } cases[] = {
        {"every write taken", 2, None, {"保存温度成功"}},
        {"targets unanswered", 2, Silent, {"保存温度失败，板卡编号：1"}},
        {"targets refused", 2, Refused, {"保存温度失败，板卡编号：1"}},
        {"switches unanswered", 4, Silent, {"保存温度失败，板卡编号：1"}},
        {"switches refused", 4, Refused, {"保存温度失败，板卡编号：1"}},
        {"pumps unanswered", 7, Silent, {"保存水冷失败，板卡编号：1"}},
        {"pumps refused", 7, Refused, {"保存水冷失败，板卡编号：1"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A silenced key stays silent until it is cleared, so without this the fault of one case
        // would reach into the next.
        m_boards.clearFaults();
        m_boards.clearRequests();
        m_boxes.clear();
        // A fresh copy undoes the values the last case wrote and empties its list of refused keys.
        testkit::SimPanelDevice d = board0;
        if (k.fault == Refused)
            d.refusedWriteKeys = {std::uint16_t(k.key)};
        m_boards.setDevice(0, d);
        if (k.fault == Silent)
            m_boards.silence(0, 100, k.key);

        click("saveButton");
        EXPECT_EQ(m_boxes.texts(), k.boxes);
        // front() on an empty list is undefined, so a missing box has to end the test here.
        ASSERT_FALSE(m_boxes.boxes().empty());
        if (k.fault == None) {
            EXPECT_EQ(m_boxes.boxes().front().title, "提示");
        } else {
            // A failure is a warning, titled as one.
            EXPECT_EQ(m_boxes.boxes().front().title, "警告");
            EXPECT_EQ(m_boxes.boxes().front().icon, QMessageBox::Warning);
        }
        EXPECT_EQ(m_boards.keysOf(1, 100), (std::vector<int>{2, 4, 7})) << "the next board is written whole";
        // What board 0 holds now: each write it took, and nothing of one it
        // did not.
        const testkit::SimPanelDevice got = m_boards.device(0);
        // Refused targets end the work on that board, so nothing after them arrives. A switch
        // failure does not stop the pumps. With key 4, for example, targets and pumps are taken
        // (450 and pump 3) while the switch stays 0; with key 2 the board keeps 400, 0 and pump 1.
        const bool targets = k.fault == None || k.key != 2;
        const bool switches = targets && (k.fault == None || k.key != 4);
        const bool pumpsTaken = targets && (k.fault == None || k.key != 7);
        EXPECT_EQ(got.temperatures.at({0, 0}).target, targets ? 450 : 400);
        EXPECT_EQ(got.switchValues.at(0), switches ? 1 : 0);
        // The mark was set in column 2, which is pump 3. Without the write the head keeps pump 1.
        EXPECT_EQ(got.waterCool.front(), std::make_pair(std::uint16_t(0), std::uint16_t(pumpsTaken ? 3 : 1)));
    }
}

// Across boards, each board that refuses is named as the rows name it
// (board index 1 is 喷头2-x, so board 2), every board is tried whichever
// refused before it, and one box of each kind names all the boards that
// were not written.
TEST_F(HeatPanel, ASaveAcrossBoardsTriesEveryBoardAndNamesThoseNotWrittenAsTheRowsDo)
{
    connectBoards();
    click("readButton");
    spin(0, 0)->setValue(45.0);
    // Row 4 is the first head of board index 1. Its new target differs from board 0's, so a value
    // sent to the wrong board would be noticed.
    spin(kRowsPerBoard, 0)->setValue(46.0);
    // Taken before anything is saved: the edits are only in the panel so far, and every case
    // starts with boards that hold the old targets of 400.
    const testkit::SimPanelDevice before[2] = {m_boards.device(0), m_boards.device(1)};
    struct Case {
        const char* what;
        std::set<std::uint16_t> refused[2]; // keys each board refuses
        std::vector<std::string> boxes;
    } cases[] = {
        {"the second board refuses its targets", {{}, {2}}, {"保存温度失败，板卡编号：2"}},
        {"both boards refuse their targets", {{2}, {2}}, {"保存温度失败，板卡编号：1, 2"}},
        {"the first refuses its pumps, the second its switches",
         {{7}, {4}},
         {"保存温度失败，板卡编号：2", "保存水冷失败，板卡编号：1"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        for (int b = 0; b < 2; ++b) {
            testkit::SimPanelDevice d = before[b];
            d.refusedWriteKeys = k.refused[b];
            m_boards.setDevice(b, d);
        }
        m_boards.clearRequests();
        m_boxes.clear();
        click("saveButton");
        // The list is compared in order: the box for targets and switches comes before the one for
        // the pumps, even where the pump failure is on the earlier board.
        EXPECT_EQ(m_boxes.texts(), k.boxes);
        for (const Box& box : m_boxes.boxes())
            EXPECT_EQ(box.title, "警告");
        for (int b = 0; b < 2; ++b) {
            SCOPED_TRACE("board index " + std::to_string(b));
            // A board that refused its targets is sent nothing more.
            const bool targetsRefused = k.refused[b].count(2) != 0;
            EXPECT_EQ(m_boards.keysOf(b, 100), targetsRefused ? std::vector<int>{2} : (std::vector<int>{2, 4, 7}));
            // A board that took the write holds 450 for index 0 and 460 for index 1, the 45.0 and
            // 46.0 edited above.
            EXPECT_EQ(m_boards.device(b).temperatures.at({0, 0}).target, targetsRefused ? 400 : 450 + 10 * b);
        }
    }
}

// Save must replace the configuration file entirely or leave it alone. The three failing cases
// differ in what stands at the path, and in each of them the boards are still written and the box
// names the path.
TEST_F(HeatPanel, ASaveThatCannotReplaceTheFileKeepsItWholeAndSaysSo)
{
    connectBoards();
    const QByteArray before = m_config.read();
    const std::string failure = "保存温度配置文件失败：" + m_config.path().toStdString();
    enum Target { Writable, FullDisk, Folder, Gone };
    struct Case {
        const char* what;
        Target target;
        std::vector<std::string> boxes;
    } cases[] = {
        {"the file replaced", Writable, {"保存温度成功"}},
        // Room for a fifth of the file: the old code emptied the file and
        // left it cut there.
        {"a disk that is full", FullDisk, {failure}},
        {"a folder where the file was", Folder, {failure}},
        {"the file gone since it was read", Gone, {failure}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Every case starts from the original content, also after one that replaced or removed the
        // file.
        m_config.write(before);
        m_boards.clearRequests();
        m_boxes.clear();
        // Both settings differ from those in the file (off and 700), so a write that took place
        // can be told from one that did not.
        child<QCheckBox>("autoBox")->setChecked(true);
        child<QSpinBox>("intervalTimeBox")->setValue(1500);
        if (k.target == Folder) {
            // A directory cannot be made while a file of that name exists, so the file goes first.
            m_config.remove();
            ASSERT_TRUE(QDir().mkpath(m_config.path()));
        } else if (k.target == Gone) {
            m_config.remove();
        }
        {
            // The inner block bounds the life of the limit to the save alone; the checks and the
            // next case work on files after it has ended.
            std::optional<testsupport::FileSizeLimit> disk;
            if (k.target == FullDisk) {
                disk.emplace(before.size() / 5);
                // GTEST_SKIP leaves the whole test, so the cases that follow in the list are not
                // run either.
                if (!disk->set())
                    GTEST_SKIP() << "no file size limit can be set in this process";
            }
            click("saveButton");
        }
        EXPECT_EQ(m_boxes.texts(), k.boxes);
        ASSERT_FALSE(m_boxes.boxes().empty());
        EXPECT_EQ(m_boxes.boxes().front().title, k.target == Writable ? "提示" : "警告");
        // The boards are written whatever became of the file.
        EXPECT_EQ(m_boards.keys(100).size(), 6u);
        if (k.target == Folder) {
            EXPECT_TRUE(QFileInfo(m_config.path()).isDir());
            // The folder must go before the next case, which writes a plain file at the same path.
            ASSERT_TRUE(QDir(m_config.path()).removeRecursively());
            continue;
        }
        if (k.target == Gone) {
            EXPECT_FALSE(m_config.exists()) << "no file is made where there was none";
            continue;
        }
        const QJsonObject file = QJsonDocument::fromJson(m_config.read()).object();
        if (k.target == FullDisk) {
            EXPECT_EQ(m_config.read(), before) << "the old file stays whole";
        } else {
            EXPECT_EQ(file.value("autoRead"), QJsonValue(true));
            EXPECT_EQ(file.value("intervalTime"), QJsonValue(1500));
            EXPECT_EQ(file.value("supportNozzleTypes").toArray().size(), 2);
        }
        // Any file with the name in it counts, hidden ones too, so a temporary file left beside
        // the target by the replacement would make the list longer than one.
        const QStringList left = QDir(QFileInfo(m_config.path()).absolutePath())
                                     .entryList(QStringList{"*temparatrue*"}, QDir::Files | QDir::Hidden);
        EXPECT_EQ(left, QStringList{"temparatrue.json"}) << "no temporary file is left";
    }
}

TEST_F(HeatPanel, AFailedReadKeepsTheDisplaysAndSwitchesAutoReadOff)
{
    // The file of the fixture has auto-read off. Here it must be on, so that there is something
    // for the failed read to switch off.
    QJsonObject config = QJsonDocument::fromJson(kConfig).object();
    config["autoRead"] = true;
    m_config.write(QJsonDocument(config).toJson());
    connectBoards();
    ASSERT_TRUE(child<QCheckBox>("autoBox")->isChecked());
    ASSERT_NE(timer(), nullptr);
    EXPECT_TRUE(timer()->isActive()) << "a connect starts auto-read";
    EXPECT_EQ(timer()->interval(), 700);

    // Board 0 answers its read in full with a new value. If the panel showed boards one at a time,
    // 12.3 would appear although board 1 failed after it.
    testkit::SimPanelDevice d = m_boards.device(0);
    d.temperatures[{0, 0}].current = 123;
    m_boards.setDevice(0, d);
    // Key 1 is the first request of a read, so board 1 fails at once and is asked nothing further.
    m_boards.silence(1, 100, 1);
    m_boards.clearRequests();
    click("readButton");
    EXPECT_EQ(m_boards.keysOf(0, 100), kFullRead);
    EXPECT_EQ(m_boards.keysOf(1, 100), std::vector<int>{1});
    EXPECT_EQ(currentText(0, 0), "30.0") << "nothing is shown of a read that failed";
    EXPECT_FALSE(child<QCheckBox>("autoBox")->isChecked());
    EXPECT_FALSE(timer()->isActive());
    // No box reports the failed read; the cleared auto-read box is what the operator sees of it.
    EXPECT_TRUE(m_boxes.boxes().empty());
}

TEST_F(HeatPanel, AFaultyHeaterLocksItsHeadsRowAndWarnsWhenShown)
{
    // Whichever channel of the head reads the fault, the whole row locks.
    for (int channel : {0, 1}) {
        SCOPED_TRACE(channel);
        // The old panel is destroyed before the next is built. The assignment alone would
        // construct the new one first, and for a moment two panels would exist side by side.
        m_panel.reset();
    m_panel = std::make_unique<LoadedPanel>(kHeat);
        m_boxes.clear();
        testkit::SimPanelDevice d = testkit::SimPanelDevice();
        // 32767, the largest 16-bit signed value, is the reading that stands for a faulty heater.
        // The device starts from its defaults here, so nothing is left of the round before.
        d.temperatures[{1, std::uint16_t(channel)}].current = 32767;
        d.temperatures[{3, 1}].current = 32767;
        m_boards.setDevice(0, d);

        connectBoards();
        ASSERT_EQ(temps()->rowCount(), 2 * kRowsPerBoard);
        ASSERT_NE(temps()->cellWidget(7, 1), nullptr);
        ASSERT_EQ(m_boxes.boxes().size(), 1u);
        EXPECT_EQ(m_boxes.boxes()[0].title, "警告");
        // One box names all faulty heads, counted from 1: head indexes 1 and 3 become 2 and 4.
        EXPECT_EQ(m_boxes.boxes()[0].text, "喷头2,4电阻异常");
        EXPECT_EQ(m_boxes.boxes()[0].icon, QMessageBox::Warning);
        for (int k = 0; k < 2; ++k) {
            EXPECT_FALSE(temps()->cellWidget(1, k)->isEnabled()) << "head 2, channel " << k;
            EXPECT_FALSE(temps()->cellWidget(3, k)->isEnabled()) << "head 4, channel " << k;
            EXPECT_TRUE(temps()->cellWidget(0, k)->isEnabled());
            // Row 4 is the first head of board 1, which has no fault: a lock reaches neither other
            // heads nor the next board.
            EXPECT_TRUE(temps()->cellWidget(4, k)->isEnabled());
        }

        // Showing the panel warns again; a repaired heater unlocks the row.
        m_boxes.clear();
        widget()->show();
        EXPECT_EQ(m_boxes.texts(), std::vector<std::string>{"喷头2,4电阻异常"});
        widget()->hide();
        // Only head 2 is repaired. The other head's fault stays, so the row must unlock by its own
        // readings and not because every fault has gone.
        d.temperatures[{1, std::uint16_t(channel)}].current = 300;
        m_boards.setDevice(0, d);
        click("readButton");
        EXPECT_TRUE(temps()->cellWidget(1, 0)->isEnabled());
        EXPECT_TRUE(temps()->cellWidget(1, 1)->isEnabled());
    }
}

TEST_F(HeatPanel, NoResistanceWarningWhileTheBoardsControlIsOff)
{
    for (int b = 0; b < 2; ++b) {
        testkit::SimPanelDevice d = m_boards.device(b);
        // The same reading that locks a row and warns in the test before; with control off on both
        // boards it must raise no box.
        d.temperatures[{1, 1}].current = 32767;
        d.heatEnable = 0;
        m_boards.setDevice(b, d);
    }
    connectBoards();
    EXPECT_TRUE(m_boxes.boxes().empty());
    // A cell of a head without a fault, so its editors can be off only because of the boards'
    // flag.
    Cell c = cell(0, 0);
    ASSERT_NE(c.target, nullptr);
    EXPECT_FALSE(c.target->isEnabled()) << "editors follow the boards' enable flag";
    EXPECT_FALSE(c.targetLabel->isEnabled());
    EXPECT_FALSE(switcher(0)->isEnabled());
}

TEST_F(HeatPanel, ABoardWithOtherChannelsThanConfiguredGetsOneMessageAndNoEditors)
{
    QJsonObject config = QJsonDocument::fromJson(kConfig).object();
    // Qt's JSON types are values: types, head and channels are copies, so after the new channel is
    // added each level has to be stored back into the one above it.
    QJsonArray types = config["supportNozzleTypes"].toArray();
    QJsonObject head = types[1].toObject();
    QJsonArray channels = head["channels"].toArray();
    // Three configured channels now face the two that the boards report.
    channels.append(QJsonObject{{"name", "third"}});
    head["channels"] = channels;
    types[1] = head;
    config["supportNozzleTypes"] = types;
    m_config.write(QJsonDocument(config).toJson());

    connectBoards();
    EXPECT_EQ(m_boxes.texts(), std::vector<std::string>{"温度通道数和配置不一置"});
    EXPECT_EQ(m_boxes.boxes()[0].title, "警告");
    // The rows are laid out all the same, but their cells stay empty, and with no editors there is
    // nothing to export either.
    EXPECT_EQ(temps()->rowCount(), 2 * kRowsPerBoard);
    EXPECT_EQ(temps()->cellWidget(0, 0), nullptr);
    EXPECT_TRUE(exported().value("para").toArray().isEmpty());

    m_boards.clearRequests();
    click("readButton");
    // The list of boxes was not cleared, so a size of 1 means that this read added none.
    EXPECT_EQ(m_boxes.boxes().size(), 1u) << "the tables are built once";
    EXPECT_EQ(m_boards.keysOf(1, 100), kFullRead) << "reading goes on";
}

TEST_F(HeatPanel, WithoutAFileTheButtonsStayOffAndTheFirstTickReportsTheChannels)
{
    // The capture must exist before the head type is published, since the attempt to load the file
    // logs its warning then.
    testsupport::MessageCapture log;
    m_config.remove();
    ASSERT_FALSE(m_config.exists());

    publish("boardCount", value(2));
    publish("headType", value(kHeadType));
    EXPECT_FALSE(child<QPushButton>("readButton")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("saveButton")->isEnabled());
    EXPECT_TRUE(child<QCheckBox>("autoBox")->isChecked()) << "the form's default";
    EXPECT_EQ(child<QSpinBox>("intervalTimeBox")->value(), 1000);
    bool logged = false;
    // The text must start the message (position 0), not merely occur somewhere in it.
    for (const auto& m : log.Messages())
        logged = logged || (m.first == QtWarningMsg && m.second.find("temparatrue plugin load config error") == 0);
    EXPECT_TRUE(logged);

    publish("connected");
    EXPECT_TRUE(m_boards.requests().empty()) << "no configuration, no connect-time read";
    widget()->show();
    ASSERT_NE(timer(), nullptr);
    // Showing the panel starts auto-read by itself, because the form's box is checked and no file
    // has changed that.
    EXPECT_TRUE(timer()->isActive());
    EXPECT_EQ(timer()->interval(), 1000);
    invoke("onTimeout");
    invoke("onTimeout");
    // Two ticks but one message: the first read finds boards with channels where none are
    // configured, and the tables are not built again on the second.
    EXPECT_EQ(m_boxes.texts(), std::vector<std::string>{"温度通道数和配置不一置"});
    widget()->hide();
    EXPECT_FALSE(timer()->isActive());

    // Save writes no file where there was none.
    invoke("onSaveButtonClicked");
    // The slot was called directly because the Save button is disabled here, and a click on it
    // would do nothing.
    EXPECT_FALSE(m_config.exists());
}

TEST_F(HeatPanel, ConfigurationFilesThatDoNotServeTheHeadType)
{
    const std::string unreadable = "读取温度配置文件失败：" + m_config.path().toStdString();
    // Three sources of the displayed settings are told apart: an object without keys gives off and
    // 500, the interval box's minimum; a file that parses gives its own values even if the head
    // type has no entry (off, 700); and a file that cannot be parsed leaves the form's defaults
    // (on, 1000).
    struct Case {
        const char* what;
        QByteArray file;
        int headType;
        std::vector<std::string> boxes;
        bool autoRead;
        int interval;
    } cases[] = {
        {"a root that is no object reads as an object without keys", "[1, 2]", 3, {"未配置对应喷头类型的温度3"}, false,
         500},
        {"a head type without an entry", kConfig, 7, {"未配置对应喷头类型的温度7"}, false, 700},
        // A file cut short: the panel stays without its table, and says why.
        {"a file that does not parse", "{\"autoRead\": false,", 3, {unreadable}, true, 1000},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        m_config.write(k.file);
        // Each case needs a new panel, because a head type once applied is not replaced by a later
        // message.
        m_panel.reset();
    m_panel = std::make_unique<LoadedPanel>(kHeat);
        m_boxes.clear();
        testsupport::MessageCapture log;
        publish("boardCount", value(2));
        publish("headType", value(k.headType));
        EXPECT_EQ(m_boxes.texts(), k.boxes);
        ASSERT_FALSE(m_boxes.boxes().empty());
        EXPECT_EQ(m_boxes.boxes().front().title, "警告");
        EXPECT_FALSE(child<QPushButton>("readButton")->isEnabled());
        EXPECT_EQ(child<QCheckBox>("autoBox")->isChecked(), k.autoRead);
        EXPECT_EQ(child<QSpinBox>("intervalTimeBox")->value(), k.interval);
        if (k.boxes.front() == unreadable) {
            bool logged = false;
            for (const auto& m : log.Messages())
                logged = logged || (m.first == QtWarningMsg && m.second.find("errorString: ") != std::string::npos);
            EXPECT_TRUE(logged);
        }
    }

    // A folder where the file should be cannot be read either.
    m_config.remove();
    ASSERT_TRUE(QDir().mkpath(m_config.path()));
    m_panel.reset();
    m_panel = std::make_unique<LoadedPanel>(kHeat);
    m_boxes.clear();
    // No board count is published: the file is read, and its failure reported, on the head type
    // alone.
    publish("headType", value(kHeadType));
    EXPECT_EQ(m_boxes.texts(), std::vector<std::string>{unreadable});
    EXPECT_FALSE(child<QPushButton>("readButton")->isEnabled());
    // Removed so that the plain file written next can take its place.
    ASSERT_TRUE(QDir(m_config.path()).removeRecursively());

    // A later head type message with an entry applies it; after that none
    // changes anything.
    m_config.write(kConfig);
    m_panel.reset();
    m_panel = std::make_unique<LoadedPanel>(kHeat);
    m_boxes.clear();
    // The unknown type costs one box but leaves the panel open for the next message.
    publish("headType", value(7));
    publish("headType", value(kHeadType));
    EXPECT_TRUE(child<QPushButton>("readButton")->isEnabled());
    EXPECT_EQ(temps()->columnCount(), 2);
    // Type 1 has an entry with one channel, so applying it would change the column count to 1.
    publish("headType", value(1));
    EXPECT_EQ(temps()->columnCount(), 2);
    EXPECT_EQ(m_boxes.texts(), std::vector<std::string>{"未配置对应喷头类型的温度7"});
}

TEST_F(HeatPanel, SaveAddsTheAutoReadKeysInQtsIndentedForm)
{
    m_config.write(R"({"supportNozzleTypes": [{"nozzleType": 3, "maganification": 10, "channels": []}]})");
    // The panel was loaded in SetUp, before the file was replaced. It sees the new content because
    // it opens the file only for this message.
    publish("headType", value(kHeadType));
    EXPECT_EQ(child<QSpinBox>("intervalTimeBox")->value(), 500) << "a missing interval shows the box's minimum";
    child<QCheckBox>("autoBox")->setChecked(true);
    click("saveButton");
    EXPECT_TRUE(m_boards.requests().empty()) << "no board count yet: nothing is sent";
    // Without a board the box says that no temperature was saved, yet the file is still written,
    // as the comparison below shows.
    EXPECT_EQ(m_boxes.texts(), std::vector<std::string>{"没有板卡，温度未保存"});
    const QJsonObject expected{{"autoRead", true},
                               {"intervalTime", 500},
                               {"supportNozzleTypes", QJsonArray{QJsonObject{
                                                          {"nozzleType", 3}, {"maganification", 10}, {"channels", QJsonArray()}}}}};
    // Compared as text and not as objects, so the indentation counts too. The order in which the
    // keys are listed above does not matter, because QJsonObject keeps them sorted.
    EXPECT_EQ(m_config.read().toStdString(), QJsonDocument(expected).toJson(QJsonDocument::Indented).toStdString());
    EXPECT_TRUE(timer()->isActive()) << "Save applies the auto-read box";
}

TEST_F(HeatPanel, TheParameterDocumentCarriesTheBoardsTargetsAndSwitches)
{
    // Both arrays are present even before anything is read, so a reader of the document finds the
    // same keys in every state.
    EXPECT_EQ(exported(), (QJsonObject{{"para", QJsonArray()}, {"tempe_switch", QJsonArray()}}));

    connectBoards();
    const QJsonObject doc = exported();
    const QJsonArray targets = doc.value("para").toArray();
    const QJsonArray switches = doc.value("tempe_switch").toArray();
    // Two boards × four heads × two channels give 16 targets, and two boards × four heads give 8
    // switches.
    ASSERT_EQ(targets.size(), 16);
    ASSERT_EQ(switches.size(), 8);
    // Entries run by board, then head, then channel: 1 × 8 + 2 × 2 + 1 = 13. Indexes count from 0,
    // and the value is the board's raw 421, not the 42.1 that is shown.
    EXPECT_EQ(targets[13].toObject(), (QJsonObject{{"board", 1}, {"nozzle", 2}, {"channel", 1}, {"value", 421}}));
    // One switch for each head: 1 × 4 + 1 = 5.
    EXPECT_EQ(switches[5].toObject(), (QJsonObject{{"board", 1}, {"nozzle", 1}, {"value", 1}}));

    // The document written back over changed boards restores them, and the
    // panel shows what they hold then.
    const testkit::SimPanelDevice before0 = m_boards.device(0);
    const testkit::SimPanelDevice before1 = m_boards.device(1);
    for (int b = 0; b < 2; ++b) {
        testkit::SimPanelDevice d = m_boards.device(b);
        for (auto& [cell, t] : d.temperatures)
            t.target = 250;
        for (auto& [nozzle, v] : d.switchValues)
            v = 0;
        m_boards.setDevice(b, d);
    }
    // An edit that is not saved, so that the check at the end can tell a reloaded editor from one
    // left alone.
    spin(0, 0)->setValue(25.0);
    m_boards.clearRequests();
    QJsonObject imported = doc;
    m_panel->plugin()->SetParaJsonValue(imported);
    // All writes for all boards come before the first read back. Key 7 is absent: the document
    // carries no pumps, and an import does not touch them.
    const std::vector<std::pair<int, int>> writesThenRead = {{0, 2}, {0, 4}, {1, 2}, {1, 4}, {0, 1}, {0, 6}, {0, 3},
                                                             {0, 5}, {0, 9}, {0, 8}, {1, 1}, {1, 6}, {1, 3}, {1, 5},
                                                             {1, 9}, {1, 8}};
    EXPECT_EQ(m_boards.keys(100), writesThenRead);
    for (const auto& [cell, t] : m_boards.device(0).temperatures)
        EXPECT_EQ(t.target, before0.temperatures.at(cell).target);
    EXPECT_EQ(m_boards.device(1).switchValues, before1.switchValues);
    EXPECT_DOUBLE_EQ(spin(0, 0)->value(), 40.0) << "reloaded as the Read button does";
    EXPECT_TRUE(m_boxes.boxes().empty());
}

TEST_F(HeatPanel, AnImportSkipsOtherBoardsAndTriesEveryBoardPastAFailedWrite)
{
    connectBoards();
    m_boards.clearRequests();
    // Board 3 does not exist with a count of two, and its entry is passed over without a message.
    // The entry after it is still applied.
    QJsonObject doc{{"para", QJsonArray{QJsonObject{{"board", 3}, {"nozzle", 0}, {"channel", 0}, {"value", 480}},
                                        QJsonObject{{"board", 1}, {"nozzle", 0}, {"channel", 0}, {"value", 470}}}}};
    m_panel->plugin()->SetParaJsonValue(doc);
    EXPECT_EQ(m_boards.device(1).temperatures.at({0, 0}).target, 470);
    // The document has no entry for board 0. It is written because an import sends every board its
    // targets, changed or not.
    EXPECT_EQ(m_boards.keysOf(0, 100).front(), 2) << "board 0 is written too";

    // The first board does not take its targets: named as its rows name it
    // (喷头1-x), sent nothing more, and the second board is written still;
    // then both are read back.
    testkit::SimPanelDevice second = m_boards.device(1);
    // Put back to the old target, so that 470 at the end proves that a new write arrived and not
    // that the first one remained.
    second.temperatures.at({0, 0}).target = 400;
    m_boards.setDevice(1, second);
    m_boards.clearRequests();
    m_boards.silence(0, 100, 2);
    m_panel->plugin()->SetParaJsonValue(doc);
    EXPECT_EQ(m_boxes.texts(), std::vector<std::string>{"导入温度参数失败，板卡编号：1"});
    // The switches (key 4) are sent although the document has no switch array. The rest is the
    // ordinary full read.
    EXPECT_EQ(m_boards.keysOf(1, 100), (std::vector<int>{2, 4, 1, 6, 3, 5, 9, 8}));
    EXPECT_EQ(m_boards.device(1).temperatures.at({0, 0}).target, 470);

    // Switches refused by both boards: one box names them both.
    m_boards.clearFaults();
    m_boards.clearRequests();
    m_boxes.clear();
    // Only the switch write fails now, so the targets of both boards are taken and both boards go
    // into the same box.
    m_boards.silence(0, 100, 4);
    m_boards.silence(1, 100, 4);
    m_panel->plugin()->SetParaJsonValue(doc);
    EXPECT_EQ(m_boxes.texts(), std::vector<std::string>{"导入温度开关量失败，板卡编号：1, 2"});
    EXPECT_EQ(m_boards.keysOf(1, 100).front(), 2) << "a switch failure goes on";

    // Without array elements nothing is written.
    m_boards.clearRequests();
    // An empty "para" and a key the panel does not use: neither gives it an entry, so no request
    // goes out, not even a read.
    QJsonObject empty{{"para", QJsonArray()}, {"other", 1}};
    m_panel->plugin()->SetParaJsonValue(empty);
    EXPECT_TRUE(m_boards.requests().empty());
}

TEST_F(HeatPanel, AnImportBeforeTheTablesExistStagesNothingButWritesEveryBoard)
{
    // Without a head type there are no editors to hold the document's values, and the boards must
    // keep 411 and 1.
    publish("boardCount", value(2));
    QJsonObject doc{{"para", QJsonArray{QJsonObject{{"board", 0}, {"nozzle", 1}, {"channel", 1}, {"value", 480}}}},
                    {"tempe_switch", QJsonArray{QJsonObject{{"board", 0}, {"nozzle", 1}, {"value", 0}}}}};
    m_panel->plugin()->SetParaJsonValue(doc);
    const std::vector<std::pair<int, int>> writes = {{0, 2}, {0, 4}, {1, 2}, {1, 4}};
    EXPECT_EQ(m_boards.keys(100), writes);
    EXPECT_EQ(m_boards.device(0).temperatures.at({1, 1}).target, 411);
    EXPECT_EQ(m_boards.device(0).switchValues.at(1), 1);
    // The target write carries no entry: board, nozzle and channel counts
    // (none read yet) and an entry count of 0.
    EXPECT_EQ(m_boards.requests()[0].payload, (Bytes{0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(HeatPanel, WithoutUsablePumpColumnsEveryHeadIsSavedWithoutAPump)
{
    for (int b = 0; b < 2; ++b) {
        testkit::SimPanelDevice d = m_boards.device(b);
        // The number of pump columns comes from what the boards report, so an empty list on both
        // leaves a table with rows but no columns.
        d.waterCool.clear(); // the board counts no pump
        m_boards.setDevice(b, d);
    }
    connectBoards();
    EXPECT_EQ(pumps()->rowCount(), 2 * kRowsPerBoard);
    EXPECT_EQ(pumps()->columnCount(), 0);
    m_boards.clearRequests();
    click("saveButton");
    for (const Request& r : m_boards.requests()) {
        if (r.key != 7)
            continue;
        // Board index, nozzle count, then (head, pump 0) for each head.
        const Bytes expected = {std::uint8_t(r.board), 0, 4, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
        // The payload is a row of 16-bit words, low byte first: 20 bytes, being two words of
        // header and two for each of the four heads. The heads are listed with pump 0 rather than
        // left out.
        EXPECT_EQ(r.payload, expected) << "board " << r.board;
    }
    EXPECT_EQ(m_boards.keysOf(1, 100), (std::vector<int>{2, 4, 7}));
}

TEST_F(HeatPanel, ControlUUnlocksThePumpsUntilThePanelHides)
{
    connectBoards();
    widget()->show();
    auto press = [&](Qt::KeyboardModifiers modifiers) {
        // The event goes straight to the panel, so the test does not depend on which widget has
        // the keyboard focus.
        QKeyEvent event(QEvent::KeyPress, Qt::Key_U, modifiers);
        QApplication::sendEvent(widget(), &event);
    };
    // The modifiers must be exactly Control: with Shift added, or with none, the table stays
    // locked.
    press(Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(pumps()->isEnabled());
    press(Qt::NoModifier);
    EXPECT_FALSE(pumps()->isEnabled());
    press(Qt::ControlModifier);
    EXPECT_TRUE(pumps()->isEnabled());
    widget()->hide();
    EXPECT_FALSE(pumps()->isEnabled());
}

TEST_F(HeatPanel, ABoardThatLeavesTheCountIsNoLongerReadOrWritten)
{
    connectBoards(2);
    // The count drops after the tables were built for two boards. The rows of board 1 remain, but
    // Read and Save go by the count and not by the rows.
    publish("boardCount", value(1));
    m_boards.clearRequests();
    click("readButton");
    click("saveButton");
    EXPECT_TRUE(m_boards.keysOf(1, 100).empty());
    // The six keys of the read, then the three writes of the save.
    EXPECT_EQ(m_boards.keysOf(0, 100), (std::vector<int>{1, 6, 3, 5, 9, 8, 2, 4, 7}));
    EXPECT_EQ(temps()->rowCount(), 2 * kRowsPerBoard) << "the tables stay as built";
}

TEST_F(HeatPanel, TheAutoReadIntervalReadsAsEnglishInEnglish)
{
#ifndef PANEL_ENGLISH_QM
    GTEST_SKIP() << "built without the program's translations";
#else
    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral(PANEL_ENGLISH_QM)));
    ASSERT_TRUE(QCoreApplication::installTranslator(&english));
    // The translator is installed before the panel is built anew, so that the form's texts are
    // looked up with the translation in place.
    m_panel.reset();
    m_panel = std::make_unique<LoadedPanel>(kHeat);
    const QString shown = child<QLabel>("label_2")->text() + " " + child<QSpinBox>("intervalTimeBox")->text() + " "
                          + child<QLabel>("lbIntervalTimeHint")->text();
    QCoreApplication::removeTranslator(&english);
    // No head type is published, so 1000 is the form's own value and the fixture's file has no
    // part in it.
    EXPECT_EQ(shown.toStdString(), "Interval: 1000 ms (500-2000 ms)");
#endif
}

// The head type alone sets the columns and enables the button, yet neither Read nor showing the
// panel has a board to ask.
TEST_F(HeatPanel, BeforeABoardCountNothingIsReadOrBuilt)
{
    publish("headType", value(kHeadType));
    click("readButton");
    widget()->show();
    widget()->hide();
    EXPECT_TRUE(m_boards.requests().empty());
    EXPECT_EQ(temps()->rowCount(), 0);
}

} // namespace

namespace {

TEST_F(HeatPanel, SavedTargetsAreTheShownDegreesPlusAFraction)
{
    // Shown = board value ÷ factor; sent = (shown + 0.05) × factor, cut
    // toward zero: with the factor of 10 the configurations use, a value
    // goes back as it came; below zero and with other factors it moves.
    struct Case {
        // The arithmetic of the rows: (42.1 + 0.05) × 10 = 421.5 gives 421; (-5.5 + 0.05) × 10 =
        // -54.5 gives -54, since the cut goes toward zero; (0.29 + 0.05) × 100 gives 34; (20 +
        // 0.05) × 0.5 = 10.025 gives 10. In the last, the bound 2147483647 has all of its low 16
        // bits set, which is -1 as a signed 16-bit value.
        double factor;
        int decimals;
        std::int16_t board;
        const char* shown;
        std::int16_t saved;
    } cases[] = {
        {10, 1, 421, "42.1", 421},
        {10, 1, -55, "-5.5", -54},
        {100, 2, 29, "0.29", 34},
        {0.5, 0, 10, "20", 10},
        // A factor whose product (5e10) no int holds: the int's bound, whose
        // low 16 bits the board gets.
        {1e12, 1, 421, "0.0", -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.board);
        // The limits must enclose every shown value, -5.5 among them, because a spin box clamps
        // what lies outside and the clamped value would be saved.
        const QJsonObject channel{{"name", "t"}, {"decimal", k.decimals}, {"edit", true}, {"min", -10}, {"max", 60}};
        const QJsonObject config{{"supportNozzleTypes",
                                  QJsonArray{QJsonObject{{"nozzleType", 4},
                                                         {"maganification", k.factor},
                                                         {"channels", QJsonArray{channel}}}}}};
        m_config.write(QJsonDocument(config).toJson());
        testkit::SimPanelDevice d;
        // One channel, as in the configuration built above. Another count would bring the mismatch
        // message and a table without editors.
        d.channels = 1;
        d.temperatures.clear();
        for (std::uint16_t n = 0; n < d.nozzles; ++n)
            d.temperatures[{n, 0}] = {k.board, k.board};
        m_boards.setDevice(0, d);
        m_panel.reset();
        m_panel = std::make_unique<LoadedPanel>(kHeat);
        m_boxes.clear();

        // One board only: the other still has the fixture's two channels, which this configuration
        // does not describe.
        connectBoards(1, 4);
        EXPECT_EQ(currentText(2, 0), k.shown);
        // No Read is needed before this save: the connect has already loaded the targets into the
        // editors, and nothing was edited.
        click("saveButton");
        EXPECT_EQ(m_boxes.texts(), std::vector<std::string>{"保存温度成功"});
        EXPECT_EQ(m_boards.device(0).temperatures.at({2, 0}).target, k.saved);
        // An edit alone reaches no board, whatever the factor makes of it.
        spin(2, 0)->setValue(5.0);
        // The board still holds what Save wrote; the spin box on its own sends nothing.
        EXPECT_EQ(m_boards.device(0).temperatures.at({2, 0}).target, k.saved);
    }
}

} // namespace
