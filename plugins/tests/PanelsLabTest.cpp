// The panels as the console runs them: loaded by the plug-in host, their
// commands carried by wirecodec → the command proxy → the command sender's
// "plugin" link → the network library → the raw-socket link → two
// simulated boards in a private network namespace, and back. Needs root;
// skips with the reason otherwise.

#include "PrintLab.h"

#include "EkPluginCommands.h"

#include "PanelTestKit.h"

#include "panelhost/PanelHostLoader.h"

#include "WaveFiles.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

namespace {

using paneltest::publish;
using paneltest::value;

const char kHeatConfig[] = R"({
    "autoRead": false,
    "intervalTime": 1000,
    "supportNozzleTypes": [
        {"nozzleType": 3, "nozzleName": "I3200", "maganification": 10,
         "channels": [
            {"name": "喷头温度", "decimal": 1, "channelIndex": 0, "edit": true, "min": 20, "max": 60},
            {"name": "底板温度", "decimal": 1, "channelIndex": 1, "edit": true, "min": 20, "max": 60}
         ]}
    ]
})";

const char kVolConfig[] = R"({
    "supportNozzleTypes": [
        {"nozzleTypeid": 3, "nozzleName": "I3200", "magnification": 10, "limmitchannel": -1,
         "columnName": ["VH", "VL"],
         "type": [{"id": 0, "decimal": 1}, {"id": 1, "decimal": 1}, {"id": 2, "decimal": 1, "min": 0, "max": 400}]}
    ]
})";

class PanelsLab : public printlab::PrintLab {
protected:
    void SetUp() override
    {
        PrintLab::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        connectBoards(2);
        if (HasFatalFailure())
            return;
        RegisterPluginCommands();
    }
    void TearDown() override
    {
        // The panels go before the links they talk through.
        for (IPlugin* plugin : m_loader.plugins())
            delete plugin;
        paneltest::flushDeletes();
        setSendCmdNoResend({});
        setRecvCmdNoResend({});
        setNetRequest({});
        for (auto& model : m_models)
            EXPECT_TRUE(model->violations().empty()) << model->violations().front();
        PrintLab::TearDown();
    }

    // Loads one panel through the host, as the configuration dialog does.
    QWidget* load(const char* file)
    {
        QWidget* announced = nullptr;
        const auto c = QObject::connect(&m_loader, &PanelHostLoader::widgetAdded, [&](QWidget* w) { announced = w; });
        EXPECT_TRUE(m_loader.loadPlugin(paneltest::pluginPath(file)));
        QObject::disconnect(c);
        return announced;
    }
    // The topics of a successful connect, in the main window's order.
    void connected(int boards, int headType)
    {
        publish("boardCount", value(boards));
        publish("headType", value(headType));
        publish("connected");
    }
    // The header ID of the last request a board took.
    std::uint16_t lastHeaderId(int b)
    {
        const auto requests = board(b).requests();
        return requests.empty() ? 0 : std::uint16_t(requests.back()[10] | (requests.back()[11] << 8));
    }

    paneltest::BoxWatcher m_boxes;
    PanelHostLoader m_loader;
};

TEST_F(PanelsLab, TheTemperaturePanelReadsSavesExportsAndImports)
{
    paneltest::AppFile config("pluginconfig/temparatrue.json");
    config.write(kHeatConfig);
    QWidget* panel = load(paneltest::kHeat);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->property("name").toString(), "GeneralTemperature");
    testkit::SimPanelDevice d = board(1).panelDevice();
    d.temperatures[{2, 0}].current = 377;
    board(1).setPanelDevice(d);

    connected(2, 3);
    auto* temps = panel->findChild<QTableWidget*>("tempTableWidget");
    ASSERT_NE(temps, nullptr);
    ASSERT_EQ(temps->rowCount(), 8);
    ASSERT_NE(temps->cellWidget(6, 0), nullptr);
    auto* current = temps->cellWidget(6, 0)->findChildren<QLabel*>().at(1);
    EXPECT_EQ(current->text(), "37.7");
    EXPECT_EQ(lastHeaderId(1), 0x4B45) << "the panels' header ID, 'E' 'K'";

    temps->cellWidget(6, 0)->findChild<QDoubleSpinBox*>()->setValue(48.2);
    panel->findChild<QPushButton*>("saveButton")->click();
    EXPECT_EQ(m_boxes.texts(), std::vector<std::string>{"保存温度成功"});
    EXPECT_EQ(board(1).panelDevice().temperatures.at({2, 0}).target, 482);
    EXPECT_EQ(board(0).panelDevice().temperatures.at({2, 0}).target, 420);

    // A board's refusal travels as the result word of its reply, through
    // the command sender's link and the proxy, and is told as a failure
    // naming the board as its rows do (喷头2-x).
    testkit::SimPanelDevice refusing = board(1).panelDevice();
    refusing.refusedWriteKeys = {2};
    board(1).setPanelDevice(refusing);
    m_boxes.clear();
    temps->cellWidget(6, 0)->findChild<QDoubleSpinBox*>()->setValue(50.1);
    panel->findChild<QPushButton*>("saveButton")->click();
    EXPECT_EQ(m_boxes.texts(), std::vector<std::string>{"保存温度失败，板卡编号：2"});
    EXPECT_EQ(board(1).panelDevice().temperatures.at({2, 0}).target, 482);
    refusing.refusedWriteKeys.clear();
    board(1).setPanelDevice(refusing);
    m_boxes.clear();

    // The host's export and import: boards changed since come back. The
    // document holds what the boards held at the last read.
    panel->findChild<QPushButton*>("readButton")->click();
    const QString exported = m_loader.ExportPluginsJson();
    testkit::SimPanelDevice changed = board(0).panelDevice();
    for (auto& [cell, t] : changed.temperatures)
        t.target = 300;
    board(0).setPanelDevice(changed);
    EXPECT_TRUE(m_loader.ImportPluginsJson(exported));
    EXPECT_EQ(board(0).panelDevice().temperatures.at({2, 0}).target, 420);
    EXPECT_EQ(board(0).panelDevice().temperatures.at({3, 1}).target, 431);
    EXPECT_EQ(board(1).panelDevice().temperatures.at({2, 0}).target, 482);
    EXPECT_TRUE(m_boxes.boxes().empty()) << "an import that worked shows nothing";
}

TEST_F(PanelsLab, TheVoltagePanelReadsAndWritesTheSelectedBoard)
{
    paneltest::AppFile config("pluginconfig/vol.json");
    config.write(kVolConfig);
    QWidget* panel = load(paneltest::kPower);
    ASSERT_NE(panel, nullptr);
    connected(2, 3);
    auto* table = panel->findChild<QTableWidget*>("volWidget");
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rowCount(), 4);
    ASSERT_NE(table->cellWidget(3, 1), nullptr);
    EXPECT_EQ(board(0).count(100), 2u) << "voltages and their check values";
    EXPECT_EQ(board(1).count(100), 0u);

    panel->findChild<QComboBox*>("boardBox")->setCurrentIndex(1);
    panel->findChild<QPushButton*>("readButton")->click();
    table->cellWidget(3, 1)->findChild<QDoubleSpinBox*>()->setValue(312.4);
    panel->findChild<QPushButton*>("saveButton")->click();
    EXPECT_EQ(m_boxes.texts(), std::vector<std::string>{"保存电压成功"});
    EXPECT_EQ(board(1).panelDevice().voltages.at({3, 1}).target, 3124);
    EXPECT_EQ(board(0).panelDevice().voltages.at({3, 1}).target, 2031);

    // A board that does not answer.
    m_boxes.clear();
    setReadTimeout(1, "plugin", 300);
    testkit::SimCommandFaults silent;
    silent.silentCount = 1;
    board(1).setFaults(100, silent);
    panel->findChild<QPushButton*>("readButton")->click();
    EXPECT_EQ(m_boxes.texts(), std::vector<std::string>{"读取电压失败"});
}

TEST_F(PanelsLab, TheWaveformPanelReadsSavesAndDownloadsToEveryBoard)
{
    QWidget* panel = load(paneltest::kPulse);
    ASSERT_NE(panel, nullptr);
    publish("boardCount", value(2));
    panel->findChild<QPushButton*>("readButton")->click();
    auto* waves = panel->findChild<QComboBox*>("waveComboBox");
    ASSERT_EQ(waves->count(), 2);
    EXPECT_EQ(waves->itemText(1), "B C0FFEE");
    EXPECT_EQ(waves->currentIndex(), 0) << "the boards use A";

    waves->setCurrentIndex(1);
    panel->findChild<QPushButton*>("saveWaveButton")->click();
    EXPECT_EQ(m_boxes.texts(), std::vector<std::string>{"保存波形类型成功"});
    EXPECT_EQ(board(0).panelDevice().waveType, 'B');
    EXPECT_EQ(board(1).panelDevice().waveType, 'B');

    // The second board lacks group A: it refuses it in its result word.
    testkit::SimPanelDevice onlyB = board(1).panelDevice();
    onlyB.waveGroups = {{'B', 0x00C0FFEE}};
    board(1).setPanelDevice(onlyB);
    m_boxes.clear();
    waves->setCurrentIndex(0);
    panel->findChild<QPushButton*>("saveWaveButton")->click();
    EXPECT_EQ(m_boxes.texts(), std::vector<std::string>{"保存波形类型失败，板卡编号：2"});
    EXPECT_EQ(board(0).panelDevice().waveType, 'A');
    EXPECT_EQ(board(1).panelDevice().waveType, 'B');

    // A waveform file, downloaded in advanced mode.
    const QByteArray container = paneltest::containerOfSize(1300);
    ASSERT_EQ(container.size(), 1300);
    testsupport::TempFolder files("panelslab-files");
    const QString path = QString::fromStdString(files / "lab.wav");
    ASSERT_TRUE(writeFile(path, container));
    m_boxes.clear();
    panel->findChild<QPushButton*>("advancedButton")->click();
    {
        paneltest::FileDialogAnswer answer(path);
        panel->findChild<QPushButton*>("downloadButton")->click();
    }
    EXPECT_EQ(m_boxes.texts(), std::vector<std::string>{"导入波形成功"});
    for (int b = 0; b < 2; ++b) {
        const testkit::SimPanelDevice got = board(b).panelDevice();
        EXPECT_EQ(got.waveDownloads, 1u) << b;
        EXPECT_EQ(got.waveFile, std::vector<std::uint8_t>(container.begin(), container.end())) << b;
    }
}

} // namespace
