// A waveform file downloaded the way the waveform panel sends it: packets of
// command 105 key 1 (512 data bytes, numbered 0, 1, …, the shorter last one
// -1) through wirecodec → the command proxy → the main program's command
// sender on the "plugin" link → the network library → the raw-socket link →
// a simulated board in a private network namespace. The board takes only a
// whole, undamaged waveform container. Needs root; skips with the reason
// otherwise.

#include "PrintLab.h"

#include "EkPluginCommands.h"

#include "panelhost/CommandProxy.h"

#include "wirecodec/CmdCore.h"

#include "PulseShapeFile.h"
#include "WaveReader.h"
#include "WaveWriter.h"
#include "stampcore.h"

#include <QByteArray>
#include <QString>

#include <memory>

using namespace wirecodec;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kPacketData = 512;

// A waveform file of one set whose strips each carry one channel with a few
// node groups: enough for a dozen packets and a short last one.
std::unique_ptr<AFileWave> waveSet(int strips)
{
    auto file = std::make_unique<AFileWave>();
    file->setFileName(QStringLiteral("lab set"));
    file->setRemark(QStringLiteral("downloaded in the lab"));
    file->setDataTime(1765584000);
    auto* set = new ASetWave(100, 100);
    set->setName(QStringLiteral("I3200 std"));
    set->setColorCount(4);
    auto* group = new AGroupWave(100, 100);
    group->setName(QStringLiteral("group"));
    group->setColorList({0, 1, 2, 3});
    auto* type = new ATypeWave(100);
    type->setParams(5, 0, 1, 1200);
    type->setName(QStringLiteral("type"));
    for (int k = 0; k < strips; ++k) {
        auto* strip = new AStripWave(100 + k, 100);
        strip->setParams(5, 1, 300, 4000);
        strip->setName(QStringLiteral("strip %1").arg(k));
        auto* channel = new AChannelWave(100);
        WaveDataMap map;
        for (int dot = 0; dot < 4; ++dot) {
            WaveNodeList nodes;
            for (int n = 0; n < 40; ++n)
                nodes.append({0.25 * (n + k), double((n * 7 + dot * 13 + k) % 256)});
            map.insert(dot, nodes);
        }
        channel->loadParams(map, 0);
        strip->addChannel(channel);
        type->addOneStrip(strip);
    }
    group->addOneTypeWave(type);
    set->addGroupWave(group);
    file->addOneSetWave(set);
    return file;
}

// The container pulseshape writes for that set.
QByteArray packedWaveSet(int strips)
{
    auto writer = waveSet(strips);
    int size = 0;
    char* data = nullptr;
    if (!writer->toSearial(size, &data))
        return QByteArray();
    const QByteArray tree(data, size);
    OutAFile reader(tree.constData(), tree.size());
    if (!reader.unpacket())
        return QByteArray();
    QByteArray container;
    QString crc;
    if (!packetOneWholePulseShape(container, &reader, crc))
        return QByteArray();
    return container;
}

// What the sender saw of one download.
struct Download {
    bool exchanged = true;       // every packet had a reply of at least 2 bytes
    std::vector<int> indexes;    // packet numbers sent
    std::uint16_t lastResult = 0xFFFF; // the board's result word of the last packet
};

// The waveform panel's packet loop: full packets under their numbers, then
// the remainder as packet -1.
Download sendWave(const Bytes& file, int board)
{
    Download d;
    std::size_t at = 0;
    int index = 0;
    while (at < file.size() && d.exchanged) {
        const std::size_t n = std::min<std::size_t>(kPacketData, file.size() - at);
        const int number = n == kPacketData ? index++ : -1;
        char payload[8 + kPacketData] = {};
        storeLe32(reinterpret_cast<std::uint8_t*>(payload), std::uint32_t(n));
        storeLe32(reinterpret_cast<std::uint8_t*>(payload) + 4, std::uint32_t(number));
        std::memcpy(payload + 8, file.data() + at, n);
        wirecodec::CMDHeader h;
        h.cmd = 105;
        wirecodec::KeyFlag k;
        k.key = 1;
        char out[kMaxReplyPayload];
        int outLen = 0;
        unsigned err = 0;
        d.exchanged = proxyRequestNetStreamNoResend(h, k, payload, int(8 + n), out, outLen, err, board) && outLen >= 2;
        if (d.exchanged)
            d.lastResult = std::uint16_t(std::uint8_t(out[0]) | (std::uint8_t(out[1]) << 8));
        d.indexes.push_back(number);
        at += n;
    }
    return d;
}

class WaveDownloadLab : public printlab::PrintLab {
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
};

Bytes bytesOf(const QByteArray& a)
{
    return Bytes(a.begin(), a.end());
}

} // namespace

TEST_F(WaveDownloadLab, APackedWaveSetArrivesByteForByte)
{
    const QByteArray container = packedWaveSet(12);
    ASSERT_FALSE(container.isEmpty());
    ASSERT_GT(container.size(), 8 * kPacketData);
    ASSERT_NE(container.size() % kPacketData, 0);
    const Bytes file = bytesOf(container);

    const Download d = sendWave(file, 1);
    ASSERT_TRUE(d.exchanged);
    EXPECT_EQ(d.lastResult, 0);
    ASSERT_EQ(d.indexes.size(), file.size() / kPacketData + 1);
    EXPECT_EQ(d.indexes.front(), 0);
    EXPECT_EQ(d.indexes.back(), -1);

    const testkit::SimPanelDevice got = board(1).panelDevice();
    EXPECT_EQ(got.waveDownloads, 1u);
    EXPECT_EQ(got.waveFile, file);
    // The board took the waveform out of the container: the tree pulseshape
    // serialised, which reads back as the set that was packed.
    std::vector<char> tree;
    FileDecode decoder(file.data(), file.size());
    ASSERT_TRUE(decoder.decode(tree, "WAVE", 4));
    EXPECT_EQ(got.waveData, Bytes(tree.begin(), tree.end()));
    OutAFile back(reinterpret_cast<const char*>(got.waveData.data()), int(got.waveData.size()));
    ASSERT_TRUE(back.unpacket());
    EXPECT_EQ(back.name(), QStringLiteral("lab set"));
    ASSERT_EQ(back.setCount(), 1);
    EXPECT_EQ(back.allSet()[0]->name(), QStringLiteral("I3200 std"));

    // The other board heard nothing of it.
    EXPECT_EQ(board(0).panelDevice().waveDownloads, 0u);
    EXPECT_TRUE(board(0).panelDevice().waveFile.empty());
}

TEST_F(WaveDownloadLab, ADamagedContainerIsRefusedAndTheBoardKeepsItsWaveform)
{
    const Bytes good = bytesOf(packedWaveSet(6));
    ASSERT_FALSE(good.empty());
    ASSERT_EQ(sendWave(good, 0).lastResult, 0);
    const Bytes goodData = board(0).panelDevice().waveData;
    ASSERT_FALSE(goodData.empty());

    auto flipped = [&](std::size_t at, std::uint8_t bit) {
        Bytes b = good;
        b[at] ^= bit;
        return b;
    };
    Bytes foreign;
    {
        FileEncoder encoder;
        encoder.setSuffix("WAVX", 4);
        encoder.setFileContextCRCType(PVN_CRC32);
        const std::vector<char> tree(goodData.begin(), goodData.end());
        const std::vector<char> c = encoder.encode(tree.data(), tree.size());
        foreign.assign(c.begin(), c.end());
    }
    struct Case {
        const char* what;
        Bytes file;
    };
    const std::vector<Case> cases = {
        {"one bit flipped in a middle packet", flipped(good.size() / 2, 0x04)},
        {"one bit flipped in the first packet's header", flipped(9, 0x01)},
        {"one bit flipped in the stored CRC", flipped(good.size() - 1, 0x80)},
        {"the last byte missing", Bytes(good.begin(), good.end() - 1)},
        {"another suffix", foreign},
        {"no container at all", Bytes(1300, 0x5A)},
    };
    unsigned refusals = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.file.size() % kPacketData, 0u); // the board's transfer ends with packet -1
        const Download d = sendWave(c.file, 0);
        // Every packet is answered; the last one carries the refusal.
        ASSERT_TRUE(d.exchanged);
        EXPECT_EQ(d.indexes.back(), -1);
        EXPECT_EQ(d.lastResult, 1);
        const testkit::SimPanelDevice got = board(0).panelDevice();
        EXPECT_EQ(got.waveRefusals, ++refusals);
        EXPECT_FALSE(got.waveRefusal.empty());
        EXPECT_EQ(got.waveDownloads, 1u);
        EXPECT_EQ(got.waveFile, good);
        EXPECT_EQ(got.waveData, goodData);
    }

    // A refused transfer leaves nothing behind: the next good one is taken.
    const Bytes other = bytesOf(packedWaveSet(3));
    ASSERT_NE(other.size() % kPacketData, 0u);
    EXPECT_EQ(sendWave(other, 0).lastResult, 0);
    EXPECT_EQ(board(0).panelDevice().waveFile, other);
    EXPECT_EQ(board(0).panelDevice().waveDownloads, 2u);
}
