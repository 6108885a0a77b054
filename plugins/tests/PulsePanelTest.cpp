// The waveform option panel (pulsepanel) against three simulated boards
// behind the command proxy: wave groups, description and wave type, saving
// the type in normal and advanced mode, and downloading waveform files.

#include "PanelTestKit.h"

#include "WaveFiles.h"

#include "testsupport/MessageCapture.h"

#include <QComboBox>
#include <QDateTime>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTextCodec>

#include <algorithm>

using namespace paneltest;

namespace {

QString localDate(std::int64_t seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toString("yyyyMMdd");
}

// (packet number, data length) of every waveform packet to a board.
std::vector<std::pair<int, int>> packets(const ModelBoards& boards, int board)
{
    std::vector<std::pair<int, int>> out;
    for (const Request& r : boards.requests())
        if (r.board == board && r.cmd == 105 && r.key == 1 && r.payload.size() >= 8) {
            const auto le32 = [&](std::size_t at) {
                return std::int32_t(r.payload[at] | (r.payload[at + 1] << 8) | (r.payload[at + 2] << 16)
                                    | (std::uint32_t(r.payload[at + 3]) << 24));
            };
            out.emplace_back(le32(4), le32(0));
            EXPECT_EQ(r.payload.size(), 8 + std::size_t(le32(0))) << "only the packet's bytes go out";
        }
    return out;
}

class PulsePanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_drives.path().empty());
        ASSERT_FALSE(m_files.path().empty());
        // "C:/waveconfig.ini" lands in this test's own drive folder.
        m_drivesEnv.set(m_drives.path().c_str());
        for (int b = 0; b < 3; ++b) {
            testkit::SimPanelDevice d = m_boards.device(b);
            d.waveGroups = {{'A', 0x1F2E}, {'B', 7}};
            d.waveType = 'B';
            m_boards.setDevice(b, d);
        }
        m_panel = std::make_unique<LoadedPanel>(kPulse);
        ASSERT_TRUE(m_panel->ok()) << m_panel->error();
    }
    void TearDown() override { m_panel.reset(); }

    template <class T>
    T* child(const char* name)
    {
        T* c = m_panel->child<T>(name);
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    QComboBox* waves() { return child<QComboBox>("waveComboBox"); }
    QComboBox* boards() { return child<QComboBox>("boardIndexboBox"); }
    void click(const char* button) { child<QPushButton>(button)->click(); }
    QStringList items(QComboBox* box)
    {
        QStringList out;
        for (int i = 0; i < box->count(); ++i)
            out << box->itemText(i);
        return out;
    }
    // A waveform file on disk: the Base64 text of `container`.
    QString waveFile(const QByteArray& container, const char* name = "set.wav")
    {
        const QString path = QString::fromStdString(m_files / name);
        EXPECT_TRUE(writeFile(path, container));
        return path;
    }
    QString lastPath()
    {
        QSettings ini(QString::fromStdString(m_drives / "c/waveconfig.ini"), QSettings::IniFormat);
        return ini.value("Last_Path").toString();
    }
    // Downloads through the panel's dialog, choosing `path`.
    void download(const QString& path)
    {
        FileDialogAnswer answer(path);
        click("downloadButton");
        m_dialogTitles = answer.titles();
        m_dialogFolders = answer.folders();
    }

    testsupport::TempFolder m_drives{"pulsepanel-drives"};
    testsupport::TempFolder m_files{"pulsepanel-files"};
    testsupport::EnvGuard m_drivesEnv{"VANTREL_DRIVES"};
    BoxWatcher m_boxes;
    ModelBoards m_boards{3};
    std::unique_ptr<LoadedPanel> m_panel;
    std::vector<QString> m_dialogTitles;
    std::vector<QString> m_dialogFolders;
};

TEST_F(PulsePanel, ReadListsTheGroupsShowsTheDescriptionAndSelectsTheType)
{
    EXPECT_TRUE(child<QGroupBox>("advanceBox")->isHidden());
    EXPECT_EQ(child<QLabel>("waveLabel")->text(), QString::fromUtf8("波形类型:"));
    publish("boardCount", value(2));
    EXPECT_EQ(items(boards()), (QStringList{"1", "2"}));
    EXPECT_TRUE(m_boards.requests().empty()) << "nothing is read before 读取";

    click("readButton");
    EXPECT_EQ(m_boards.keys(105), (std::vector<std::pair<int, int>>{{0, 7}, {0, 5}, {0, 4}}));
    EXPECT_EQ(items(waves()), (QStringList{"A 1F2E", "B 7"}));
    EXPECT_EQ(waves()->currentIndex(), 1);
    EXPECT_EQ(child<QLabel>("describeLabel")->text(), localDate(1765584000) + "-I3200 std-5A5A0001");
    EXPECT_TRUE(m_boxes.boxes().empty());

    // A description in GBK, as older tools wrote it, and a date before 1970.
    testkit::SimPanelDevice d = m_boards.device(0);
    const QByteArray gbk = QTextCodec::codecForName("GBK")->fromUnicode(QString::fromUtf8("标准波形"));
    d.waveText.assign(gbk.constData(), std::size_t(gbk.size()));
    d.waveStamp = -86400 * 2;
    d.waveId = 0x0000ABCD;
    m_boards.setDevice(0, d);
    click("readButton");
    EXPECT_EQ(child<QLabel>("describeLabel")->text(), localDate(-86400 * 2) + QString::fromUtf8("-标准波形-ABCD"));
}

TEST_F(PulsePanel, AdvancedModeReadsAndSavesTheSelectedBoard)
{
    publish("boardCount", value(3));
    testkit::SimPanelDevice d = m_boards.device(2);
    d.waveGroups = {{'C', 1}, {'D', 2}};
    d.waveType = 'D';
    m_boards.setDevice(2, d);

    click("advancedButton");
    EXPECT_FALSE(child<QGroupBox>("advanceBox")->isHidden());
    boards()->setCurrentIndex(2);
    click("readButton");
    EXPECT_EQ(m_boards.keys(105), (std::vector<std::pair<int, int>>{{0, 7}, {2, 5}, {2, 4}}))
        << "the description always comes from board 0";
    EXPECT_EQ(items(waves()), (QStringList{"C 1", "D 2"}));
    EXPECT_EQ(waves()->currentIndex(), 1);

    m_boards.clearRequests();
    waves()->setCurrentIndex(0);
    click("saveWaveButton");
    EXPECT_EQ(m_boards.keys(105), (std::vector<std::pair<int, int>>{{2, 3}}));
    EXPECT_EQ(m_boards.device(2).waveType, 'C');
    EXPECT_EQ(m_boxes.texts(), std::vector<std::string>{"保存波形类型成功"});

    // Back to normal mode: the selector hides and keeps its selection.
    click("advancedButton");
    EXPECT_TRUE(child<QGroupBox>("advanceBox")->isHidden());
    EXPECT_EQ(boards()->currentIndex(), 2);
}

TEST_F(PulsePanel, ASavedWaveTypeIsToldPerBoardAndOnlyWhenEveryBoardTookIt)
{
    // Boards are named as the selector lists them, from 1. A board refuses
    // a type that names none of its groups (result word 1) and keeps its own.
    // Every board is tried whichever refused before it, and the box names
    // each board that was not written.
    enum Fault { None, Silent, LacksGroup };
    const std::string noBoard = "没有板卡，波形类型未发送";
    const std::vector<std::pair<int, int>> all = {{0, 3}, {1, 3}, {2, 3}};
    struct Case {
        const char* what;
        int boards;
        bool advanced;
        std::vector<int> faultyBoards;
        Fault fault;
        std::vector<std::pair<int, int>> sent;
        std::string box;
        std::vector<char> types; // held afterwards by boards 0, 1, 2
    } cases[] = {
        {"every board takes it", 3, false, {}, None, all, "保存波形类型成功", {'A', 'A', 'A'}},
        {"board 2 does not answer", 3, false, {1}, Silent, all, "保存波形类型失败，板卡编号：2", {'A', 'B', 'A'}},
        {"board 2 lacks the group", 3, false, {1}, LacksGroup, all, "保存波形类型失败，板卡编号：2", {'A', 'B', 'A'}},
        {"boards 2 and 3 lack the group", 3, false, {1, 2}, LacksGroup, all, "保存波形类型失败，板卡编号：2, 3",
         {'A', 'B', 'B'}},
        {"the selected board 3 lacks the group", 3, true, {2}, LacksGroup, {{2, 3}}, "保存波形类型失败，板卡编号：3",
         {'B', 'B', 'B'}},
        {"the selected board 3 takes it", 3, true, {}, None, {{2, 3}}, "保存波形类型成功", {'B', 'B', 'A'}},
        {"no board listed", 0, false, {}, None, {}, noBoard, {'B', 'B', 'B'}},
        {"no board listed, advanced", 0, true, {}, None, {}, noBoard, {'B', 'B', 'B'}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        m_panel.reset();
        m_panel = std::make_unique<LoadedPanel>(kPulse);
        m_boards.clearFaults();
        const auto faulty = [&k](int b) {
            return std::find(k.faultyBoards.begin(), k.faultyBoards.end(), b) != k.faultyBoards.end();
        };
        for (int b = 0; b < 3; ++b) {
            testkit::SimPanelDevice d = m_boards.device(b);
            d.waveGroups = {{'A', 0x1F2E}, {'B', 7}};
            if (faulty(b) && k.fault == LacksGroup)
                d.waveGroups = {{'B', 7}};
            d.waveType = 'B';
            m_boards.setDevice(b, d);
            if (faulty(b) && k.fault == Silent)
                m_boards.silence(b, 105, 3);
        }
        publish("boardCount", value(k.boards));
        click("readButton"); // in normal mode from board 0, listed or not
        ASSERT_EQ(waves()->itemText(0), "A 1F2E");
        waves()->setCurrentIndex(0);
        if (k.advanced) {
            click("advancedButton");
            boards()->setCurrentIndex(2);
        }
        m_boards.clearRequests();
        m_boxes.clear();

        click("saveWaveButton");
        EXPECT_EQ(m_boards.keys(105), k.sent);
        ASSERT_EQ(m_boxes.boxes().size(), 1u);
        EXPECT_EQ(m_boxes.boxes()[0].text, k.box);
        const bool success = k.box == "保存波形类型成功";
        EXPECT_EQ(m_boxes.boxes()[0].title, success ? "提示" : "警告");
        EXPECT_EQ(m_boxes.boxes()[0].icon, success ? QMessageBox::Information : QMessageBox::Warning);
        EXPECT_EQ(m_boxes.boxes()[0].parent, nullptr);
        for (int b = 0; b < 3; ++b)
            EXPECT_EQ(m_boards.device(b).waveType, k.types[std::size_t(b)]) << "board index " << b;
    }

    // An empty group list: Save does nothing at all.
    m_boxes.clear();
    m_panel.reset();
    m_panel = std::make_unique<LoadedPanel>(kPulse);
    publish("boardCount", value(3));
    m_boards.clearRequests();
    click("saveWaveButton");
    EXPECT_TRUE(m_boards.requests().empty());
    EXPECT_TRUE(m_boxes.boxes().empty());
}

TEST_F(PulsePanel, FailedReadsAreReportedAndStopTheRead)
{
    publish("boardCount", value(2));
    click("readButton");

    // The group list fails: the selector keeps its items, no type is read.
    m_boards.clearRequests();
    m_boards.silence(0, 105, 5);
    click("readButton");
    EXPECT_EQ(m_boards.keys(105), (std::vector<std::pair<int, int>>{{0, 7}, {0, 5}}));
    EXPECT_EQ(items(waves()), (QStringList{"A 1F2E", "B 7"}));
    ASSERT_EQ(m_boxes.boxes().size(), 1u);
    EXPECT_EQ(m_boxes.boxes()[0].text, "获取波形组列表失败");
    EXPECT_EQ(m_boxes.boxes()[0].parent, nullptr);

    // The type read fails: its box has the panel as parent.
    m_boards.clearFaults();
    m_boxes.clear();
    m_boards.silence(0, 105, 4);
    click("readButton");
    ASSERT_EQ(m_boxes.boxes().size(), 1u);
    EXPECT_EQ(m_boxes.boxes()[0].text, "读取波形类型失败");
    EXPECT_EQ(m_boxes.boxes()[0].parent, m_panel->widget());

    // A failed description shows nothing and the read goes on.
    m_boards.clearFaults();
    m_boxes.clear();
    m_boards.silence(0, 105, 7);
    click("readButton");
    EXPECT_TRUE(child<QLabel>("describeLabel")->text().isEmpty());
    EXPECT_TRUE(m_boxes.boxes().empty());
    EXPECT_EQ(waves()->currentIndex(), 1);

    // Advanced mode without a board listed: board -1 fails.
    m_boards.clearFaults();
    m_boards.clearRequests();
    publish("boardCount", value(0));
    click("advancedButton");
    click("readButton");
    EXPECT_EQ(m_boxes.texts(), std::vector<std::string>{"获取波形组列表失败"});
    EXPECT_EQ(m_boards.keys(105), (std::vector<std::pair<int, int>>{{0, 7}, {-1, 5}}));
    m_boxes.clear();
    m_boards.clearRequests();
    click("saveWaveButton");
    EXPECT_EQ(m_boxes.texts(), std::vector<std::string>{"没有板卡，波形类型未发送"});
    EXPECT_TRUE(m_boards.requests().empty());
}

TEST_F(PulsePanel, AnIdOutsideAsciiShowsAsAReplacementAndMatchesNoType)
{
    testkit::SimPanelDevice d = m_boards.device(0);
    d.waveGroups = {{'A', 2}, {0x80, 1}};
    d.waveType = 0x80;
    m_boards.setDevice(0, d);
    publish("boardCount", value(1));
    click("readButton");
    EXPECT_EQ(items(waves()), (QStringList{"A 2", QString(QChar(0xFFFD)) + " 1"}));
    EXPECT_EQ(waves()->currentIndex(), 0);
}

TEST_F(PulsePanel, ADownloadSendsTheContainerInPacketsAndReadsTheTypeAgain)
{
    struct Case {
        int size;
        std::vector<std::pair<int, int>> packets;
    } cases[] = {
        {1300, {{0, 512}, {1, 512}, {-1, 276}}},
        {400, {{-1, 400}}},
        // Whole packets only: the last one still tells the board that the
        // file is complete.
        {1024, {{0, 512}, {-1, 512}}},
    };
    publish("boardCount", value(3));
    boards()->setCurrentIndex(1);
    unsigned downloads = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.size);
        const QByteArray container = containerOfSize(k.size);
        ASSERT_EQ(container.size(), k.size) << "no waveform set packs to that size";
        m_boards.clearRequests();
        m_boxes.clear();
        download(waveFile(container));
        EXPECT_EQ(packets(m_boards, 1), k.packets);
        const testkit::SimPanelDevice got = m_boards.device(1);
        EXPECT_EQ(got.waveDownloads, ++downloads);
        EXPECT_EQ(got.waveFile, Bytes(container.begin(), container.end()));
        ASSERT_EQ(m_boxes.boxes().size(), 1u);
        // A success is titled as a tip, not as a warning.
        EXPECT_EQ(m_boxes.boxes()[0].title, "提示");
        EXPECT_EQ(m_boxes.boxes()[0].icon, QMessageBox::Information);
        EXPECT_EQ(m_boxes.boxes()[0].text, "导入波形到指定板卡2成功");
        EXPECT_EQ(m_boxes.boxes()[0].parent, m_panel->widget());
        // Then the wave type is read again, in normal mode from board 0.
        const auto keys = m_boards.keys(105);
        ASSERT_GE(keys.size(), 3u);
        const std::vector<std::pair<int, int>> last(keys.end() - 3, keys.end());
        EXPECT_EQ(last, (std::vector<std::pair<int, int>>{{0, 7}, {0, 5}, {0, 4}}));
    }
    EXPECT_EQ(m_boards.device(0).waveDownloads, 0u);
    EXPECT_EQ(m_boards.device(2).waveDownloads, 0u);
}

TEST_F(PulsePanel, AFailedPacketEndsTheBoardsTransferAndNamesTheBoard)
{
    const QString file = waveFile(containerOfSize(1300));
    publish("boardCount", value(3));

    // Normal mode, board 1: its first packet is answered without payload.
    boards()->setCurrentIndex(0);
    m_boards.emptyReply(0, 105, 1);
    download(file);
    EXPECT_EQ(packets(m_boards, 0), (std::vector<std::pair<int, int>>{{0, 512}}));
    EXPECT_EQ(m_boxes.texts(), std::vector<std::string>{"导入波形到指定板卡1失败"});
    EXPECT_TRUE(m_boards.keysOf(0, 105) == std::vector<int>{1}) << "no type read after a failure";

    // A board that refuses says so only in its result word, and keeps the
    // waveform it had: the transfer ends at the refused packet.
    struct Refusal {
        const char* what;
        int packet;   // the packet changed on its way
        bool number;  // its number (out of order) rather than a data bit
        std::vector<std::pair<int, int>> sent;
        unsigned refusals; // whole files the board found damaged
    } refusals[] = {
        // The file is whole only with its last packet: refused there.
        {"a data bit flipped", 1, false, {{0, 512}, {1, 512}, {-1, 276}}, 1},
        // A packet out of order (packet 1 arrives numbered 5) is refused
        // at once.
        {"a packet numbered out of order", 1, true, {{0, 512}, {1, 512}}, 0},
    };
    for (const Refusal& k : refusals) {
        SCOPED_TRACE(k.what);
        m_boards.clearFaults();
        m_boards.clearRequests();
        m_boxes.clear();
        m_boards.mangle([k](const Request& r, Bytes& frame) {
            // The packet's number is at payload offset 4.
            if (r.cmd != 105 || r.key != 1 || r.payload.size() <= 300 || r.payload[4] != k.packet)
                return;
            if (k.number)
                frame[24 + 4] = 5;
            else
                frame[24 + 300] ^= 0x10;
        });
        const unsigned refusedBefore = m_boards.device(0).waveRefusals;
        testsupport::MessageCapture log;
        download(file);
        EXPECT_EQ(packets(m_boards, 0), k.sent);
        EXPECT_EQ(m_boards.device(0).waveRefusals - refusedBefore, k.refusals);
        EXPECT_EQ(m_boards.device(0).waveDownloads, 0u);
        EXPECT_EQ(m_boxes.texts(), std::vector<std::string>{"导入波形到指定板卡1失败"});
        EXPECT_TRUE(m_boards.keysOf(0, 105) == std::vector<int>(k.sent.size(), 1)) << "no type read after a refusal";
        const std::string logged = "wave packet " + std::to_string(k.sent.back().first) + " board 0 result word 1";
        EXPECT_TRUE(log.Has(QtWarningMsg, logged)) << logged;
    }

    // Advanced mode sends to every listed board; the second one fails, by
    // silence or by refusing the file, and the third gets nothing.
    click("advancedButton");
    for (bool refuses : {false, true}) {
        SCOPED_TRACE(refuses ? "board 2 refuses" : "board 2 is silent");
        m_boards.clearFaults();
        m_boards.clearRequests();
        m_boxes.clear();
        if (refuses) {
            m_boards.mangle([](const Request& r, Bytes& frame) {
                if (r.board == 1 && r.cmd == 105 && r.key == 1 && r.payload.size() > 300 && r.payload[4] == 0)
                    frame[24 + 300] ^= 0x10;
            });
        } else {
            m_boards.silence(1, 105, 1);
        }
        const unsigned before = m_boards.device(0).waveDownloads;
        download(file);
        EXPECT_EQ(packets(m_boards, 0).size(), 3u);
        EXPECT_EQ(m_boards.device(0).waveDownloads, before + 1);
        EXPECT_EQ(packets(m_boards, 1).size(), refuses ? 3u : 1u);
        EXPECT_EQ(m_boards.device(1).waveDownloads, 0u);
        EXPECT_TRUE(packets(m_boards, 2).empty());
        EXPECT_EQ(m_boxes.texts(), std::vector<std::string>{"发送波形到指定板卡2失败"});
    }

    // Every board takes it.
    m_boards.clearFaults();
    m_boards.clearRequests();
    m_boxes.clear();
    download(file);
    for (int b = 0; b < 3; ++b)
        EXPECT_EQ(packets(m_boards, b).size(), 3u) << b;
    EXPECT_EQ(m_boards.device(2).waveDownloads, 1u);
    EXPECT_EQ(m_boxes.texts(), std::vector<std::string>{"导入波形成功"});
    EXPECT_EQ(m_boards.keys(105).back(), std::make_pair(0, 4)) << "the type is read again";

    // No board listed, in either mode: nothing is sent, and the operator is
    // told so as the wave type's save tells it.
    publish("boardCount", value(0));
    for (const char* mode : {"advanced", "normal"}) {
        SCOPED_TRACE(mode);
        m_boards.clearRequests();
        m_boxes.clear();
        download(file);
        click("advancedButton");
        EXPECT_TRUE(m_boards.requests().empty());
        EXPECT_EQ(m_boxes.boxes().size(), 1u);
        if (m_boxes.boxes().size() != 1u)
            continue;
        EXPECT_EQ(m_boxes.boxes()[0].title, "警告");
        EXPECT_EQ(m_boxes.boxes()[0].icon, QMessageBox::Warning);
        EXPECT_EQ(m_boxes.boxes()[0].text, "没有板卡，波形未导入");
    }
}

TEST_F(PulsePanel, OnlyWaveformFilesAreSent)
{
    publish("boardCount", value(1));
    const QString notAContainer = waveFile(QByteArray(700, 'x'), "plain.wav");
    download(notAContainer);
    EXPECT_EQ(m_boxes.texts(), std::vector<std::string>{"文件错误"});
    EXPECT_TRUE(m_boards.requests().empty());

    m_boxes.clear();
    QByteArray damaged = containerOfSize(1300);
    damaged[700] = char(damaged[700] ^ 0x01);
    download(waveFile(damaged, "damaged.wav"));
    EXPECT_EQ(m_boxes.texts(), std::vector<std::string>{"文件错误"});
    EXPECT_TRUE(m_boards.requests().empty());
}

TEST_F(PulsePanel, TheDialogStartsInTheFolderOfTheLastFileChosen)
{
    publish("boardCount", value(1));
    const QString appFolder = QCoreApplication::applicationDirPath();

    // Cancelled: nothing changes, not even the folder.
    {
        FileDialogAnswer cancel;
        click("downloadButton");
        ASSERT_EQ(cancel.titles().size(), 1u);
        EXPECT_EQ(cancel.titles()[0], QString::fromUtf8("选择文件"));
        EXPECT_EQ(cancel.folders()[0], appFolder);
        EXPECT_EQ(cancel.filters()[0], "Wave(*.wav)");
    }
    EXPECT_TRUE(lastPath().isEmpty());
    EXPECT_TRUE(m_boards.requests().empty());
    EXPECT_TRUE(m_boxes.boxes().empty());

    const QString file = waveFile(containerOfSize(400));
    download(file);
    EXPECT_EQ(lastPath(), QString::fromStdString(m_files.path()));
    download(file);
    ASSERT_EQ(m_dialogFolders.size(), 1u);
    EXPECT_EQ(m_dialogFolders[0], QString::fromStdString(m_files.path()));
}

} // namespace
