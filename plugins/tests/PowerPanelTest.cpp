// The voltage panel (powerpanel) against two simulated boards behind the
// command proxy: the table a read builds, target edits and the limit check,
// saving, the configuration file and the parameter document.

#include "PanelTestKit.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

using namespace paneltest;

namespace {

// Head type 3: two channels, raw units of a tenth of a volt, every value
// kind, no limit channel. Head type 1 exists so that 3 is not the first
// entry.
QJsonObject headEntry(int headType, double magnification, int limitChannel, const QStringList& columns,
                      const QJsonArray& kinds)
{
    // The keys "nozzleTypeid" and "limmitchannel" are spelled as the panel's configuration has
    // them, so they must stay as they are. The magnification is raw units per volt: with 10, raw
    // 2011 is shown as 201.1 V.
    return QJsonObject{{"nozzleTypeid", headType},
                       {"nozzleName", "I3200"},
                       {"magnification", magnification},
                       {"limmitchannel", limitChannel},
                       {"columnName", QJsonArray::fromStringList(columns)},
                       {"type", kinds}};
}

// The id picks what a cell shows: 0 the recommended value, 1 the current value, 2 the target. The
// range matters for the target, whose spin box takes its maximum from max.
QJsonObject kind(int id, int decimals, int min = 0, int max = 0)
{
    return QJsonObject{{"id", id}, {"decimal", decimals}, {"name", "kind"}, {"min", min}, {"max", max}};
}

// The order of the kinds is the order inside a cell, so labels() returns five texts for this
// array: caption and value, caption and value, and the target's caption. Index 3 is therefore the
// current value.
const QJsonArray kEveryKind = {kind(0, 1), kind(1, 1), kind(2, 1, 0, 400)};

QByteArray configFile(const QJsonObject& entry)
{
    // The entry for head type 1 has one column, no kinds and limit channel 0. A panel that took
    // the first entry instead of matching the head type would show the wrong columns.
    const QJsonObject other = headEntry(1, 1, 0, {"only"}, QJsonArray());
    return QJsonDocument(QJsonObject{{"supportNozzleTypes", QJsonArray{other, entry}}}).toJson();
}

constexpr int kPowerHeadType = 3;

// Each case gets a freshly loaded panel, two simulated boards and a recorder of message boxes. The
// usual path is to publish topics or press buttons, then to compare the requests the boards took,
// the boxes shown and the cells of the table.
class PowerPanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_config.write(configFile(headEntry(kPowerHeadType, 10, -1, {"VH", "VL"}, kEveryKind)));
        m_panel = std::make_unique<LoadedPanel>(kPower);
        ASSERT_TRUE(m_panel->ok()) << m_panel->error();
    }
    // The panel goes first, while the boards it sends to still exist.
    void TearDown() override { m_panel.reset(); }

    // Starts over with another configuration. The old panel is reset explicitly because assigning
    // from make_unique alone would construct the new one while the old one still lived. Recorded
    // boxes and requests are dropped, but the boards' values stay, so a case can prepare them
    // before or after this call.
    void reload(const QByteArray& config)
    {
        m_config.write(config);
        m_panel.reset();
        m_panel = std::make_unique<LoadedPanel>(kPower);
        m_boxes.clear();
        m_boards.clearRequests();
    }
    template <class T>
    T* child(const char* name)
    {
        // EXPECT is used because ASSERT cannot stand in a function that returns a value. A missing
        // child is reported by name and the null goes back to the caller.
        T* c = m_panel->child<T>(name);
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    QTableWidget* table() { return child<QTableWidget>("volWidget"); }
    QComboBox* boards() { return child<QComboBox>("boardBox"); }
    QStringList labels(int row, int column)
    {
        // A cell without a widget, or a table without rows, gives an empty list.
        QStringList out;
        if (QWidget* w = table()->cellWidget(row, column))
            for (QLabel* l : w->findChildren<QLabel*>())
                out << l->text();
        return out;
    }
    // The target editor of a cell; a stand-in after a failure, so that a
    // missing table fails the case instead of ending the program.
    QDoubleSpinBox* target(int row, int column)
    {
        QWidget* w = table()->cellWidget(row, column);
        QDoubleSpinBox* spin = w == nullptr ? nullptr : w->findChild<QDoubleSpinBox*>();
        if (spin == nullptr) {
            ADD_FAILURE() << "no target editor in row " << row << ", column " << column;
            return &m_missingSpin;
        }
        return spin;
    }
    // Keeps the order the panel needs: the head type brings the columns from the configuration,
    // and "connected" then starts the read that fills them. With "connected" first, the read would
    // meet no columns.
    void connectBoards(int boardCount = 2, int headType = kPowerHeadType)
    {
        publish("boardCount", value(boardCount));
        publish("headType", value(headType));
        publish("connected");
    }
    // QAbstractButton::click does nothing on a disabled button, so a case needs a configured head
    // type before it presses Read or Save.
    void click(const char* button) { child<QPushButton>(button)->click(); }
    // Targets of one nozzle of board 0, raw.
    void setTargets(int nozzle, const std::vector<std::uint16_t>& targets)
    {
        // The device is a copy, so the change reaches the board only through setDevice. Channels
        // beyond the given targets keep their values.
        testkit::SimPanelDevice d = m_boards.device(0);
        for (std::size_t c = 0; c < targets.size(); ++c)
            d.voltages[{std::uint16_t(nozzle), std::uint16_t(c)}].target = targets[c];
        m_boards.setDevice(0, d);
    }
    std::uint16_t boardTarget(int board, int nozzle, int channel)
    {
        // at() throws for a pair the board does not hold, where operator[] on a copy would quietly
        // give zero.
        return m_boards.device(board).voltages.at({std::uint16_t(nozzle), std::uint16_t(channel)}).target;
    }

    BoxWatcher m_boxes;
    ModelBoards m_boards{2};
    AppFile m_config{"pluginconfig/vol.json"};
    std::unique_ptr<LoadedPanel> m_panel;
    QDoubleSpinBox m_missingSpin;
};

TEST_F(PowerPanel, TheTopicsAsPublishedReadTheSelectedBoardIntoTheTable)
{
    // The buttons stay disabled until a head type with a configuration entry arrives; the board
    // count alone does not enable them.
    EXPECT_FALSE(child<QPushButton>("readButton")->isEnabled());
    publish("boardCount", value(2));
    ASSERT_EQ(boards()->count(), 2);
    EXPECT_EQ(boards()->itemText(1), "2");
    EXPECT_EQ(boards()->minimumWidth(), 100);
    publish("headType", value(kPowerHeadType));
    EXPECT_TRUE(child<QPushButton>("readButton")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("saveButton")->isEnabled());
    ASSERT_EQ(table()->columnCount(), 2);
    EXPECT_EQ(table()->horizontalHeaderItem(1)->text(), "VL");
    // Board count and head type only prepare the panel. The first request goes out on "connected".
    EXPECT_TRUE(m_boards.requests().empty());

    publish("connected");
    // One read is two requests of command 100: key 16 for the voltages, then key 21 for their
    // check values. Key 17, seen in later cases, is the write.
    EXPECT_EQ(m_boards.keysOf(0, 100), (std::vector<int>{16, 21}));
    EXPECT_TRUE(m_boards.keysOf(1, 100).empty());
    ASSERT_EQ(table()->rowCount(), 4);
    EXPECT_EQ(table()->verticalHeaderItem(0)->text(), QString::fromUtf8("喷头1"));
    EXPECT_EQ(table()->verticalHeaderItem(3)->text(), QString::fromUtf8("喷头4"));
    // Nozzle 1, channel 1: recommended 2111, current and target 2011.
    EXPECT_EQ(labels(1, 1), (QStringList{"推荐值:", "211.1V", "当前值:", "201.1V", "目标值:"}));
    QDoubleSpinBox* spin = target(1, 1);
    EXPECT_DOUBLE_EQ(spin->value(), 201.1);
    EXPECT_EQ(spin->suffix(), "V");
    EXPECT_EQ(spin->decimals(), 1);
    EXPECT_DOUBLE_EQ(spin->maximum(), 400.0);
    EXPECT_EQ(spin->property("nozzleIndex").toInt(), 1);
    EXPECT_EQ(spin->property("channlIndex").toInt(), 1);

    // Another board shows only after the next read.
    testkit::SimPanelDevice d = m_boards.device(1);
    // Raw 1500 is 150.0 V at ten units per volt, which tells this board's cell from the 201.1 V
    // shown so far.
    d.voltages[{1, 1}].current = 1500;
    m_boards.setDevice(1, d);
    boards()->setCurrentIndex(1);
    EXPECT_EQ(labels(1, 1)[3], "201.1V");
    click("readButton");
    EXPECT_EQ(m_boards.keysOf(1, 100), (std::vector<int>{16, 21}));
    EXPECT_EQ(labels(1, 1)[3], "150.0V");
    EXPECT_TRUE(m_boxes.boxes().empty());
}

TEST_F(PowerPanel, AnEditedTargetIsWrittenToTheSelectedBoardOnSave)
{
    connectBoards();
    boards()->setCurrentIndex(1);
    click("readButton");
    target(2, 1)->setValue(250.5);
    // The simulated boards start at 2000 + 10 * nozzle + channel, so nozzle 2, channel 1 holds
    // 2021.
    EXPECT_EQ(boardTarget(1, 2, 1), 2021) << "an edit stays in the panel until Save";
    // Drops the requests of the two reads, so that the check after Save sees the write alone.
    m_boards.clearRequests();

    click("saveButton");
    EXPECT_EQ(m_boards.keysOf(1, 100), std::vector<int>{17});
    // 250.5 V times 10 is raw 2505. The neighbouring channel and the same cell of the other board
    // keep their starting values.
    EXPECT_EQ(boardTarget(1, 2, 1), 2505);
    EXPECT_EQ(boardTarget(1, 2, 0), 2020);
    EXPECT_EQ(boardTarget(0, 2, 1), 2021);
    // A success is a tip, a failure a warning.
    ASSERT_EQ(m_boxes.boxes().size(), 1u);
    EXPECT_EQ(m_boxes.boxes()[0].title, "提示");
    EXPECT_EQ(m_boxes.boxes()[0].icon, QMessageBox::Information);
    EXPECT_EQ(m_boxes.boxes()[0].text, "保存电压成功");
    EXPECT_EQ(m_boxes.boxes()[0].parent, m_panel->widget());

    m_boxes.clear();
    // Only the write goes unanswered, so the warning comes from the missing reply and not from a
    // failed read.
    m_boards.silence(1, 100, 17);
    click("saveButton");
    ASSERT_EQ(m_boxes.boxes().size(), 1u);
    EXPECT_EQ(m_boxes.boxes()[0].title, "警告");
    EXPECT_EQ(m_boxes.boxes()[0].icon, QMessageBox::Warning);
    EXPECT_EQ(m_boxes.boxes()[0].text, "保存电压失败");
}

// With a limit channel set, the other targets of a row must be strictly below that channel's
// target. In {30, 25, 31} with limit channel 0, column 2 is refused because 31 is above 30; in
// {30, 30, 20} column 1 is refused because equal is not below. Limit -1, or 3 with only three
// columns, switches the check off. The refusal names row and column counted from 0.
TEST_F(PowerPanel, EveryTargetStaysBelowItsRowsLimitChannel)
{
    struct Case {
        int limitChannel;
        std::vector<std::uint16_t> row0;
        const char* refusal; // nullptr: written
    } cases[] = {
        {0, {30, 25, 26}, nullptr},
        {0, {30, 25, 31}, "参数不合理，请重新输入.行:0列:2"},
        {0, {30, 30, 20}, "参数不合理，请重新输入.行:0列:1"},
        {1, {30, 25, 26}, "参数不合理，请重新输入.行:0列:0"},
        {-1, {30, 30, 20}, nullptr},
        {3, {30, 30, 20}, nullptr},
    };
    testkit::SimPanelDevice d = m_boards.device(0);
    // The board must report as many channels as the configuration has columns, or the read is
    // refused before a save can be tried. The third channel starts as a copy of the second.
    d.channels = 3;
    for (std::uint16_t n = 0; n < d.nozzles; ++n)
        d.voltages[{n, 2}] = d.voltages[{n, 1}];
    m_boards.setDevice(0, d);
    // These rows pass with limit channel 0, so row 0 alone decides there. With limit channel 1
    // they would fail too, since 30 is above 20, yet the one message names row 0, the first
    // offender.
    for (int n = 1; n < 4; ++n)
        setTargets(n, {30, 20, 20});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.limitChannel);
        SCOPED_TRACE(::testing::PrintToString(k.row0));
        // A magnification of 1 makes raw values and volts the same number. The row is set after
        // the reload and before the connect, because the panel checks the targets it has read.
        reload(configFile(headEntry(kPowerHeadType, 1, k.limitChannel, {"a", "b", "c"}, kEveryKind)));
        setTargets(0, k.row0);
        connectBoards(1);
        click("saveButton");
        // A written save leaves the connect's two reads followed by key 17; a refused one leaves
        // only the reads.
        const bool written = m_boards.keysOf(0, 100) == std::vector<int>{16, 21, 17};
        if (k.refusal == nullptr) {
            EXPECT_TRUE(written);
            EXPECT_EQ(m_boxes.texts(), std::vector<std::string>{"保存电压成功"});
        } else {
            EXPECT_FALSE(written);
            EXPECT_EQ(m_boxes.texts(), std::vector<std::string>{k.refusal});
        }
    }
}

// The panel tells two mismatches apart: a head type the configuration lacks, reported when the
// topic arrives, and a column count that differs from the board's channels, reported when a read
// comes back.
TEST_F(PowerPanel, AHeadTypeWithoutAnEntryKeepsThePanelAsItWas)
{
    publish("boardCount", value(1));
    publish("headType", value(7));
    ASSERT_EQ(m_boxes.boxes().size(), 1u);
    EXPECT_EQ(m_boxes.boxes()[0].title, "警告");
    EXPECT_EQ(m_boxes.boxes()[0].icon, QMessageBox::Warning);
    EXPECT_EQ(m_boxes.boxes()[0].text, "先在电压配置中支持该喷头电压类型7");
    EXPECT_FALSE(child<QPushButton>("readButton")->isEnabled());

    // The connect-time read meets a board with channels and no columns.
    m_boxes.clear();
    publish("connected");
    EXPECT_EQ(m_boxes.texts(), std::vector<std::string>{"喷头通道数与配置参数不一致"});
    EXPECT_EQ(table()->rowCount(), 0);

    m_boxes.clear();
    publish("headType", value(kPowerHeadType));
    EXPECT_TRUE(child<QPushButton>("readButton")->isEnabled());
    click("readButton");
    EXPECT_EQ(table()->rowCount(), 4);
    EXPECT_TRUE(m_boxes.boxes().empty());

    // A configuration with other columns than the board's channels: every
    // read refuses and the table keeps what it showed.
    reload(configFile(headEntry(kPowerHeadType, 10, -1, {"a", "b", "c"}, kEveryKind)));
    connectBoards(1);
    EXPECT_EQ(m_boxes.texts(), std::vector<std::string>{"喷头通道数与配置参数不一致"});
    EXPECT_EQ(table()->rowCount(), 0);
}

// No configuration installed (a machine without its files): the panel stays
// disabled through every connect and says nothing; installed later, the
// next head type message enables it.
TEST_F(PowerPanel, WithoutItsConfigurationThePanelStaysDisabledAndQuiet)
{
    // The panel is released before its file is removed, and the new one loads with nothing to
    // read. Unlike a file that lacks the head type, a missing file raises no warning.
    m_panel.reset();
    m_config.remove();
    m_panel = std::make_unique<LoadedPanel>(kPower);
    for (int connect = 0; connect < 2; ++connect)
        connectBoards();
    EXPECT_EQ(m_boxes.texts(), std::vector<std::string>{});
    EXPECT_TRUE(m_boards.requests().empty());
    EXPECT_FALSE(child<QPushButton>("readButton")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("saveButton")->isEnabled());
    EXPECT_EQ(table()->rowCount(), 0);

    // The same panel goes on without a reload, so this passes only if the head type message reads
    // the file again.
    m_config.write(configFile(headEntry(kPowerHeadType, 10, -1, {"VH", "VL"}, kEveryKind)));
    connectBoards();
    EXPECT_TRUE(child<QPushButton>("readButton")->isEnabled());
    EXPECT_EQ(table()->rowCount(), 4);
    EXPECT_TRUE(m_boxes.boxes().empty());
}

TEST_F(PowerPanel, ValuesAreShownInVoltsAndEditsGoBackTruncated)
{
    // Target before current; two decimals for targets.
    reload(configFile(headEntry(kPowerHeadType, 10, -1, {"VH", "VL"}, QJsonArray{kind(2, 2, 0, 400), kind(1, 1)})));
    testkit::SimPanelDevice d = m_boards.device(0);
    d.voltages[{0, 0}] = {255, 255, 255};
    d.voltages[{0, 1}].target = 4100; // above the configured 400 V
    m_boards.setDevice(0, d);
    connectBoards(1);

    // There is no recommended kind here, and the target has a caption but no value label because
    // its number sits in the spin box. That leaves three texts.
    EXPECT_EQ(labels(0, 0), (QStringList{"目标值:", "当前值:", "25.5V"}));
    QWidget* cell = table()->cellWidget(0, 0);
    const QObjectList order = cell->children();
    EXPECT_LT(order.indexOf(target(0, 0)), order.indexOf(cell->findChildren<QLabel*>().at(2)))
        << "the spin box comes before the current value";
    EXPECT_DOUBLE_EQ(target(0, 0)->value(), 25.5);
    EXPECT_DOUBLE_EQ(target(0, 1)->value(), 400.0) << "shown clamped to the range";

    // Looks up the raw target the panel holds through its parameter document, or gives -1 when the
    // pair is not in it. The spin box could not tell, as it shows a clamped and rounded value.
    auto held = [&](int nozzle, int channel) {
        for (const QJsonValue& v : m_panel->plugin()->GetParaJsonValue().value("para").toArray()) {
            const QJsonObject o = v.toObject();
            if (o.value("nozzle").toInt() == nozzle && o.value("channel").toInt() == channel)
                return o.value("value").toInt();
        }
        return -1;
    };
    // Raw 4100 is 410 V, which the spin box clamps to 400. If filling the cell counted as an edit,
    // the held value would drop to 4000 and the next save would change the board unasked.
    EXPECT_EQ(held(0, 1), 4100) << "building the cell changes no target";
    target(0, 0)->setValue(25.56);
    EXPECT_EQ(held(0, 0), 255) << "255.6 cut toward zero";
    target(0, 1)->setValue(399.99);
    // 399.99 V times 10 is 3999.9, cut to 3999; rounding would have given 4000.
    EXPECT_EQ(held(0, 1), 3999);
}

TEST_F(PowerPanel, AFactorWhoseProductNoIntHoldsStopsAtTheIntsBound)
{
    reload(configFile(headEntry(kHeadType, 1e7, -1, {"VH", "VL"}, kEveryKind)));
    connectBoards(1);
    // At 1e7 units per volt the board's raw 2000 shows as 0.0 V, so this is a real change of value
    // and the spin box signals it.
    target(0, 0)->setValue(399.9);
    const QJsonArray items = m_panel->plugin()->GetParaJsonValue().value("para").toArray();
    ASSERT_FALSE(items.isEmpty());
    // 3 999 000 000 raw is past the int range: the int's bound, whose low
    // 16 bits are 65535.
    EXPECT_EQ(items[0].toObject(), (QJsonObject{{"board", 0}, {"nozzle", 0}, {"channel", 0}, {"value", 65535}}));
}

TEST_F(PowerPanel, TheParameterDocumentCarriesTheHeldTargets)
{
    // Before the first read the document still has its "para" key, with an empty array.
    EXPECT_EQ(m_panel->plugin()->GetParaJsonValue(), (QJsonObject{{"para", QJsonArray()}}));
    connectBoards();
    boards()->setCurrentIndex(1);
    click("readButton");
    const QJsonArray items = m_panel->plugin()->GetParaJsonValue().value("para").toArray();
    ASSERT_EQ(items.size(), 8);
    // Four nozzles of two channels give eight items, nozzle by nozzle: index 3 is nozzle 1,
    // channel 1. The "board" written is the index of the selected board.
    EXPECT_EQ(items[3].toObject(), (QJsonObject{{"board", 1}, {"nozzle", 1}, {"channel", 1}, {"value", 2011}}));

    // An import writes the board shown and reads it again; "board" is not
    // looked at, and a pair the board does not have is passed over.
    m_boards.clearRequests();
    QJsonObject doc{{"para", QJsonArray{QJsonObject{{"board", 0}, {"nozzle", 3}, {"channel", 0}, {"value", 2222}},
                                        QJsonObject{{"board", 0}, {"nozzle", 9}, {"channel", 0}, {"value", 1}}}}};
    m_panel->plugin()->SetParaJsonValue(doc);
    // The import writes first and then does a full read, which is how the table gets the new
    // value.
    EXPECT_EQ(m_boards.keysOf(1, 100), (std::vector<int>{17, 16, 21}));
    EXPECT_TRUE(m_boards.keysOf(0, 100).empty());
    EXPECT_EQ(boardTarget(1, 3, 0), 2222);
    EXPECT_DOUBLE_EQ(target(3, 0)->value(), 222.2) << "the table was read again";

    m_boards.clearRequests();
    // An empty "para" and a document without one are both left alone: no write and no read back.
    QJsonObject empty{{"para", QJsonArray()}};
    m_panel->plugin()->SetParaJsonValue(empty);
    QJsonObject none{{"other", 1}};
    m_panel->plugin()->SetParaJsonValue(none);
    EXPECT_TRUE(m_boards.requests().empty());

    m_boards.silence(1, 100, 17);
    // The failed write shows one box with the import's own text, not the one Save uses.
    m_panel->plugin()->SetParaJsonValue(doc);
    EXPECT_EQ(m_boxes.texts(), std::vector<std::string>{"导入电压参数失败"});
    ASSERT_EQ(m_boxes.boxes().size(), 1u);
    EXPECT_EQ(m_boxes.boxes()[0].title, "警告");
    EXPECT_EQ(m_boxes.boxes()[0].icon, QMessageBox::Warning);
}

// A read counts only when both replies arrive with content. When the check values fail, the
// voltages have already come in, and they still must not reach the table.
TEST_F(PowerPanel, AFailedReadKeepsTheTable)
{
    connectBoards();
    ASSERT_EQ(table()->rowCount(), 4);
    struct Case {
        const char* what;
        int key;
        bool empty; // answered without payload instead of silence
    } cases[] = {
        {"no reply to the voltages", 16, false},
        {"no reply to the check values", 21, false},
        {"check values without payload", 21, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Faults and boxes of the previous case are cleared, so each failure comes from its own
        // fault alone.
        m_boards.clearFaults();
        m_boxes.clear();
        if (k.empty)
            m_boards.emptyReply(0, 100, k.key);
        else
            m_boards.silence(0, 100, k.key);
        testkit::SimPanelDevice d = m_boards.device(0);
        // Raw 1000 would show as 100.0 V. The cell staying at 200.0V proves that nothing of the
        // failed read was taken over.
        d.voltages[{0, 0}].current = 1000;
        m_boards.setDevice(0, d);
        click("readButton");
        EXPECT_EQ(m_boxes.texts(), std::vector<std::string>{"读取电压失败"});
        ASSERT_EQ(m_boxes.boxes().size(), 1u);
        EXPECT_EQ(m_boxes.boxes()[0].title, "警告");
        EXPECT_EQ(m_boxes.boxes()[0].icon, QMessageBox::Warning);
        EXPECT_EQ(labels(0, 0)[3], "200.0V");
    }
}

TEST_F(PowerPanel, TheBoardSelectorFollowsTheBoardCount)
{
    // The messages go to the same panel one after another, so the list must shrink as well as
    // grow. An empty message counts as one board, and a number sent as text is accepted. The zero
    // comes last because the checks after the loop need a panel without boards.
    struct Case {
        QTuple message;
        QStringList items;
    } cases[] = {
        {QTuple(), {"1"}},
        {value(3), {"1", "2", "3"}},
        {value(QString("2")), {"1", "2"}},
        {value(0), {}},
    };
    for (const Case& k : cases) {
        publish("boardCount", k.message);
        QStringList items;
        for (int i = 0; i < boards()->count(); ++i)
            items << boards()->itemText(i);
        EXPECT_EQ(items, k.items);
    }
    // No board: a connect reads nothing and says nothing; read and save
    // send nothing and say so, under the failures' title.
    publish("headType", value(kPowerHeadType));
    publish("connected");
    EXPECT_TRUE(m_boxes.boxes().empty());
    click("readButton");
    click("saveButton");
    EXPECT_TRUE(m_boards.requests().empty());
    EXPECT_EQ(m_boxes.texts(), (std::vector<std::string>{"没有板卡，电压未读取", "没有板卡，电压未保存"}));
    for (const Box& box : m_boxes.boxes()) {
        EXPECT_EQ(box.title, "警告");
        EXPECT_EQ(box.icon, QMessageBox::Warning);
    }
}

} // namespace
