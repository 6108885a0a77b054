// The command classes the way the panels reach a board: wirecodec → the
// command proxy → the main program's command sender on the "plugin" link →
// the network library → the raw-socket link → a simulated board in a private
// network namespace, and back. Needs root; skips with the reason otherwise.

#include "PrintLab.h"

#include "EkPluginCommands.h"

#include "panelhost/CommandProxy.h"
#include "panelhost/IPlugin.h"
#include "panelhost/PanelHostLoader.h"

#include "wirecodec/CmdCore.h"
#include "wirecodec/SupportSearch.h"
#include "wirecodec/Temperature.h"
#include "wirecodec/Voltage.h"
#include "wirecodec/WaveOption.h"

#include "stampcore.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace wirecodec;

namespace {

using Bytes = std::vector<std::uint8_t>;

class WireCodecLab : public printlab::PrintLab {
protected:
    void SetUp() override
    {
        PrintLab::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        connectBoards(2);
        if (HasFatalFailure())
            return;
        // As the program registers them at start-up. The simulated board
        // answers within microseconds, so a clean between the send and the
        // read would drop replies here and the read would wait out the
        // link's timeout.
        RegisterPluginCommands();
        char id[2] = {0x11, 0x22};
        char device[6] = {1, 2, 3, 4, 5, 6};
        setTag(0xFFAB);
        setHeaderID(id);
        setHeaderDeviceID(device);
    }

    void TearDown() override
    {
        setSendCmdNoResend({});
        setRecvCmdNoResend({});
        setNetRequest({});
        for (auto& model : m_models)
            EXPECT_TRUE(model->violations().empty()) << model->violations().front();
        PrintLab::TearDown();
    }

    // The last request the board took, and its header ID.
    static std::uint16_t lastHeaderId(testkit::PrinterBoardModel& b)
    {
        const auto requests = b.requests();
        return requests.empty() ? 0 : std::uint16_t(requests.back()[10] | (requests.back()[11] << 8));
    }
};

} // namespace

TEST_F(WireCodecLab, SupportListAndTemperaturesReachTheBoardTheyName)
{
    SupportSearch support;
    ASSERT_TRUE(support.searchSupportCmdList());
    EXPECT_EQ(support.size(), int(board(0).panelDevice().support.size()));
    EXPECT_FALSE(support.whetherSupport(34));
    EXPECT_TRUE(support.whetherSupport(105));
    EXPECT_EQ(lastHeaderId(board(0)), 0x2211);

    // Board 1 has other heads than board 0.
    testkit::SimPanelDevice d = board(1).panelDevice();
    d.temperatures[{0, 0}].current = -15;
    board(1).setPanelDevice(d);

    Temperature t;
    ASSERT_TRUE(t.readTemperature(1));
    short value = 0;
    ASSERT_TRUE(t.indexOf(0, 0, value));
    EXPECT_EQ(value, -15);
    EXPECT_EQ(t.nozzleCount(), 4);
    ASSERT_TRUE(t.readDestTemperature(1));
    EXPECT_TRUE(t.readTemperatureEanble(1));

    t.setDestValue(3, 1, 480);
    ASSERT_TRUE(t.writeTemperature(1));
    EXPECT_EQ(board(1).panelDevice().temperatures.at({3, 1}).target, 480);
    EXPECT_EQ(board(0).panelDevice().temperatures.at({3, 1}).target, 431); // untouched
    EXPECT_EQ(board(0).count(100), 0u);
}

TEST_F(WireCodecLab, VoltagesAndWaveformsTravelThePluginLink)
{
    Voltage v;
    ASSERT_TRUE(v.read(0));
    ASSERT_TRUE(v.setTargetValue(2, 0, 2500));
    ASSERT_TRUE(v.setTargetValue(1, 1, 4100)); // above the board's limit
    EXPECT_FALSE(v.write(0));
    std::vector<std::uint16_t> failed;
    v.getWriteErrorNozzle(failed);
    EXPECT_EQ(failed, (std::vector<std::uint16_t>{1}));
    EXPECT_EQ(board(0).panelDevice().voltages.at({2, 0}).current, 2500);

    WaveOption wave;
    std::vector<WaveGroup> groups;
    ASSERT_TRUE(wave.fetAllWaveGroup(groups, 0));
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].id, 'A');
    EXPECT_EQ(groups[0].value, 0x1234ABCDu);
    char type = 'B';
    ASSERT_TRUE(wave.save(type, 0));
    type = 0;
    ASSERT_TRUE(wave.read(type, 0));
    EXPECT_EQ(type, 'B');
    unsigned id = 0;
    char stamp[8] = {};
    char text[255] = {};
    int length = 0;
    ASSERT_TRUE(wave.fetDescibeInfo(id, stamp, length, text, 0));
    EXPECT_EQ(std::string(text, std::size_t(length)), "I3200 std");

    // A download: packets 0, 1 and -1 of command 105 key 1, carrying the
    // container the board takes.
    Bytes waveBytes(1280);
    for (std::size_t i = 0; i < waveBytes.size(); ++i)
        waveBytes[i] = std::uint8_t(i * 31 + 7);
    FileEncoder encoder;
    encoder.setSuffix("WAVE", 4);
    encoder.setFileContextCRCType(PVN_CRC32);
    const std::vector<char> container = encoder.encode(waveBytes.data(), waveBytes.size());
    const Bytes file(container.begin(), container.end());
    int index = 0;
    for (std::size_t at = 0; at < file.size(); at += 512, ++index) {
        const int n = int(std::min<std::size_t>(512, file.size() - at));
        Bytes payload(8);
        storeLe32(payload.data(), std::uint32_t(n));
        storeLe32(payload.data() + 4, std::uint32_t(n == 512 ? index : -1));
        payload.insert(payload.end(), file.begin() + std::ptrdiff_t(at), file.begin() + std::ptrdiff_t(at) + n);
        wirecodec::CMDHeader h;
        h.cmd = 105;
        wirecodec::KeyFlag k;
        k.key = 1;
        char out[kMaxReplyPayload];
        int outLen = 0;
        unsigned err = 0;
        ASSERT_TRUE(proxyRequestNetStreamNoResend(h, k, reinterpret_cast<char*>(payload.data()), int(payload.size()),
                                                  out, outLen, err, 0));
        ASSERT_GE(outLen, 2);
    }
    EXPECT_EQ(board(0).panelDevice().waveFile, file);
}

TEST_F(WireCodecLab, WrongAndMissingRepliesFailTheCommand)
{
    setReadTimeout(0, "plugin", 300);
    testkit::SimCommandFaults wrongTag;
    wrongTag.wrongTag = true;
    board(0).setFaults(100, wrongTag);
    Temperature t;
    EXPECT_FALSE(t.readTemperature(0));
    EXPECT_EQ(t.nozzleCount(), 0);

    testkit::SimCommandFaults silent;
    silent.silentCount = 1;
    board(0).setFaults(105, silent);
    WaveOption wave;
    char type = 'x';
    EXPECT_FALSE(wave.read(type, 0));
    EXPECT_EQ(type, 'x');

    // The next request after the silence is answered again.
    board(0).clearFaults();
    EXPECT_TRUE(wave.read(type, 0));
    EXPECT_EQ(type, 'A');

    // A board order without a link: the sender's code comes back through the proxy.
    wirecodec::CMDHeader h;
    h.cmd = 105;
    wirecodec::KeyFlag k;
    k.key = 4;
    char out[kMaxReplyPayload];
    int outLen = 0;
    unsigned err = 0;
    EXPECT_FALSE(proxyRequestNetStreamNoResend(h, k, nullptr, 0, out, outLen, err, 5));
    EXPECT_EQ(err, 99u);
}

TEST_F(WireCodecLab, APanelPluginsCommandReachesABoardAndItsReplyComesBack)
{
    PanelHostLoader loader;
    ASSERT_TRUE(loader.loadPlugin(QString::fromUtf8(HEAT_PROBE_PLUGIN)));
    IPlugin* probe = loader.findPlugin("heatProbe");
    ASSERT_NE(probe, nullptr);

    testkit::SimPanelDevice d = board(0).panelDevice();
    d.temperatures[{1, 0}].current = 372;
    board(0).setPanelDevice(d);

    const QJsonObject doc = probe->GetParaJsonValue();
    EXPECT_TRUE(doc.value("ok").toBool());
    EXPECT_EQ(doc.value("nozzles").toInt(), 4);
    const QJsonArray current = doc.value("current").toArray();
    ASSERT_EQ(current.size(), 8);
    EXPECT_EQ(current[2].toArray(), (QJsonArray{1, 0, 372}));
    // The frame carried the header ID the plug-in set when it was built.
    EXPECT_EQ(lastHeaderId(board(0)), 0xA55A);
    loader.unloadAllPlugin();
}
