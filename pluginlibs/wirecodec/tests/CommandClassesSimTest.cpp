// Every command class against the simulator's board model, fed the frames
// in-process: what a class writes, the board keeps, and what the board
// holds, the class reads back.

#include "WireCodecTestUtil.h"

#include "wirecodec/NozzleVol.h"
#include "wirecodec/OnepassParams.h"
#include "wirecodec/PrintBaseParams.h"
#include "wirecodec/SerialNumber.h"
#include "wirecodec/SetupParams.h"
#include "wirecodec/SupportSearch.h"
#include "wirecodec/Temperature.h"
#include "wirecodec/Voltage.h"
#include "wirecodec/WaveOption.h"

using namespace wctest;
using namespace wirecodec;

namespace {

// Fixture that joins the fake board to the simulator's model, so that a command class talks to a
// board that remembers what was written. After each test the model must have recorded no
// violations.
class SimClassesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setTestHeaderValues();
        board.model = &sim;
    }
    void TearDown() override
    {
        // GoogleTest evaluates the streamed message only when the check fails, so front() is not
        // called on an empty list.
        EXPECT_TRUE(sim.violations().empty()) << sim.violations().front();
    }

    // Declared before the board, which holds a pointer to it: members are destroyed in reverse
    // order, so the model outlives its user.
    testkit::PrinterBoardModel sim;
    FakeBoard board;
};

} // namespace

TEST_F(SimClassesTest, SupportListAndParameterBlocksRoundTrip)
{
    SupportSearch s;
    ASSERT_TRUE(s.searchSupportCmdList());
    EXPECT_EQ(s.size(), int(sim.panelDevice().support.size()));
    EXPECT_FALSE(s.whetherSupport(34));
    EXPECT_TRUE(s.whetherSupport(100));

    AdvSetupParams adv(0);
    ASSERT_TRUE(adv.readAll());
    EXPECT_EQ(adv.volValue(), 2400);
    adv.setVolValue(2500);
    adv.setPrintWay(9);
    ASSERT_TRUE(adv.saveAll());
    // A second object does the reading back. The values it shows must have come from the board and
    // cannot be left over from the object that saved them.
    AdvSetupParams again(0);
    ASSERT_TRUE(again.readAll());
    EXPECT_EQ(again.volValue(), 2500);
    EXPECT_EQ(again.printWay(), 9);

    AlignParams align(0);
    ASSERT_TRUE(align.readAll());
    std::vector<int> offsets;
    align.getHeadHorizontalOffset(offsets);
    EXPECT_EQ(offsets, (std::vector<int>{10, -10, 30, 40}));
    // Two offsets replace the four read above. Reading back exactly two shows that the shorter
    // list leaves no old entries at its end.
    align.setHeadHorizontalOffset({5, 6});
    align.setChopPoint(77);
    ASSERT_TRUE(align.saveAll());
    AlignParams read(0);
    ASSERT_TRUE(read.readAll());
    read.getHeadHorizontalOffset(offsets);
    EXPECT_EQ(offsets, (std::vector<int>{5, 6}));
    EXPECT_EQ(read.chopPoint(), 77);

    PrintBaseParams base(0);
    ASSERT_TRUE(base.readAll());
    EXPECT_EQ(base.speed(), 2);
    base.setSpeed(Speed(5));
    base.setUniformMode(3);
    ASSERT_TRUE(base.saveAll());
    PrintBaseParams baseAgain(0);
    ASSERT_TRUE(baseAgain.readAll());
    EXPECT_EQ(baseAgain.speed(), 5);
    EXPECT_EQ(baseAgain.uniformMode(), 3);
}

TEST_F(SimClassesTest, TheBaseBlockMatchesTheConsolesShippedParameterTables)
{
    // With the parameter model's tables the board reads the block by them:
    // the class's bytes must be the layout the console ships.
    std::string why;
    // An assertion rather than an expectation: without the tables, the checks below would not test
    // the shipped layout.
    ASSERT_TRUE(sim.loadParamTables(SERIALIZE_TABLES_JSON, &why)) << why;
    PrintBaseParams base(0);
    base.setSpeed(Speed(3));
    base.setIncrement(640);
    ColorStrip strip;
    strip.words[5] = 0xABCD;
    base.setColorStrip(strip);
    ASSERT_TRUE(base.saveAll());
    // Looks the value up in the model by name, so this check does not depend on the class reading
    // its own bytes back.
    EXPECT_EQ(sim.parameter("print.speed"), Bytes{3});
    PrintBaseParams read(0);
    ASSERT_TRUE(read.readAll());
    EXPECT_EQ(read.speed(), 3);
    EXPECT_EQ(read.Increment(), 640);
    EXPECT_EQ(read.colorStrip().words[5], 0xABCD);

    AdvSetupParams adv(0);
    adv.setCylinderMode(4);
    ASSERT_TRUE(adv.saveAll());
    AdvSetupParams advRead(0);
    ASSERT_TRUE(advRead.readAll());
    EXPECT_EQ(advRead.cylinderMode(), 4);
}

TEST_F(SimClassesTest, TemperaturesAreReadAndTheTargetsWritten)
{
    Temperature t;
    ASSERT_TRUE(t.readTemperature(0));
    EXPECT_EQ(t.nozzleCount(), 4);
    EXPECT_EQ(t.channelCount(), 2);
    // One item for each of the 2 channels on each of the 4 nozzles.
    EXPECT_EQ(t.items().size(), 8u);
    short v = 0;
    ASSERT_TRUE(t.indexOf(2, 1, v));
    EXPECT_EQ(v, 321);
    EXPECT_TRUE(t.readTemperatureEanble(0));
    ASSERT_TRUE(t.readDestTemperature(0));
    ASSERT_TRUE(t.readTemperSwitchValue(0));
    ASSERT_TRUE(t.readWaterCoolCount(0));
    EXPECT_EQ(t.waterCoolCount(), 2);
    ASSERT_TRUE(t.readWaterCoolValue(0));

    t.setDestValue(2, 1, 455);
    t.setDestValue(9, 0, 100); // no such cell on this board: skipped
    t.setSwitchValue(3, 1);
    t.setWaterCoolValue(1, 150);
    ASSERT_TRUE(t.writeTemperature(0));
    ASSERT_TRUE(t.writeTemperatureSwitchValue(0));
    ASSERT_TRUE(t.writeWaterCoolValue(0));

    // Holds nothing from the writes above, so what it reads shows what the board kept.
    Temperature fresh;
    ASSERT_TRUE(fresh.readDestTemperature(0));
    ASSERT_TRUE(fresh.indexOfDest(2, 1, v));
    EXPECT_EQ(v, 455);
    // Nozzle 9 was set above, but the board did not gain a cell for it.
    EXPECT_FALSE(fresh.indexOfDest(9, 0, v));
    unsigned u = 0;
    ASSERT_TRUE(fresh.readTemperSwitchValue(0));
    ASSERT_TRUE(fresh.indexOfSwitchVal(3, u));
    EXPECT_EQ(u, 1u);
    ASSERT_TRUE(fresh.readWaterCoolValue(0));
    ASSERT_TRUE(fresh.indexOfWaterCoolValue(1, u));
    EXPECT_EQ(u, 150u);

    // `d` is a copy, so edits to it take effect only through setPanelDevice(). It is taken after
    // the writes above and therefore carries the new targets.
    testkit::SimPanelDevice d = sim.panelDevice();
    d.heatEnable = 0;
    sim.setPanelDevice(d);
    // The same call gave true above; with heatEnable at 0 it gives false.
    EXPECT_FALSE(fresh.readTemperatureEanble(0));

    // A board that refuses a write keeps what it had, and the write fails.
    d.refusedWriteKeys = {2, 4, 7};
    // Handing `d` back does not undo the accepted writes: the 455, 1 and 150 expected at the end
    // are already in it.
    sim.setPanelDevice(d);
    t.setDestValue(2, 1, 470);
    t.setSwitchValue(3, 0);
    t.setWaterCoolValue(1, 120);
    EXPECT_FALSE(t.writeTemperature(0));
    EXPECT_FALSE(t.writeTemperatureSwitchValue(0));
    EXPECT_FALSE(t.writeWaterCoolValue(0));
    // Taken after the three refused writes. The new values 470, 0 and 120 are held only by `t`.
    const testkit::SimPanelDevice kept = sim.panelDevice();
    EXPECT_EQ(kept.temperatures.at({2, 1}).target, 455);
    EXPECT_EQ(kept.switchValues.at(3), 1);
    EXPECT_EQ(kept.waterCool.at(1).second, 150);
}

TEST_F(SimClassesTest, VoltagesPassTheirChecksumsAndARefusedNozzleComesBack)
{
    Voltage v;
    ASSERT_TRUE(v.read(0));
    EXPECT_EQ(v.items().size(), 8u);
    ASSERT_TRUE(v.setTargetValue(1, 0, 2222));
    ASSERT_TRUE(v.write(0));
    // Only the target was set through the class; the model makes an accepted target the current
    // value as well.
    EXPECT_EQ(sim.panelDevice().voltages.at({1, 0}).current, 2222);

    ASSERT_TRUE(v.setTargetValue(3, 1, 5000)); // above the board's limit
    // This value is acceptable while the one for nozzle 3 is not. The write as a whole fails, yet
    // the board keeps 1999 and leaves the refused cell at 2031, so a failed write can still change
    // some cells.
    ASSERT_TRUE(v.setTargetValue(0, 0, 1999));
    EXPECT_FALSE(v.write(0));
    std::vector<std::uint16_t> failed;
    v.getWriteErrorNozzle(failed);
    EXPECT_EQ(failed, (std::vector<std::uint16_t>{3}));
    EXPECT_EQ(sim.panelDevice().voltages.at({3, 1}).target, 2031);
    EXPECT_EQ(sim.panelDevice().voltages.at({0, 0}).target, 1999);

    // The board's recommendations change: its checksums follow them.
    testkit::SimPanelDevice d = sim.panelDevice();
    // With the next line, nozzle 2 sums to 66000, which is 464 in 16 bits and gives the checksum
    // 65071. A sum kept in more bits would not match the board's.
    d.voltages[{2, 0}].recommend = 60000;
    d.voltages[{2, 1}].recommend = 6000; // wraps at 16 bits
    sim.setPanelDevice(d);
    Voltage again;
    // True means more than a complete reply: each nozzle's recommended values also matched its
    // checksum.
    EXPECT_TRUE(again.read(0));
}

TEST_F(SimClassesTest, WaveGroupsTypeDescriptionAndADownload)
{
    WaveOption w;
    std::vector<WaveGroup> groups;
    ASSERT_TRUE(w.fetAllWaveGroup(groups, 0));
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[1].id, 'B');
    EXPECT_EQ(groups[1].value, 0x00C0FFEEu);
    char type = 0;
    ASSERT_TRUE(w.read(type, 0));
    EXPECT_EQ(type, 'A');
    // save() takes its argument by reference, so the character has to be in a variable.
    type = 'B';
    ASSERT_TRUE(w.save(type, 0));
    type = 'Z'; // no such group: the board refuses it and keeps its type
    EXPECT_FALSE(w.save(type, 0));
    ASSERT_TRUE(w.read(type, 0));
    EXPECT_EQ(type, 'B');

    unsigned id = 0;
    char stamp[8] = {};
    char text[255] = {};
    int length = 0;
    ASSERT_TRUE(w.fetDescibeInfo(id, stamp, length, text, 0));
    EXPECT_EQ(id, 0x5A5A0001u);
    // The text comes without a terminator, so the string is built from the returned length.
    EXPECT_EQ(std::string(text, std::size_t(length)), "I3200 std");

    // A waveform goes as packets 0, 1, -1 of command 105 key 1.
    const Bytes wave = fill(1280, 11);
    const Bytes file = waveContainer(wave);
    // The container adds 20 bytes to the 1280 of waveform data. In packets of 512 that makes 512,
    // 512 and 276.
    ASSERT_EQ(file.size(), 1300u);
    int index = 0;
    for (std::size_t at = 0; at < file.size(); at += 512, ++index) {
        const int n = int(std::min<std::size_t>(512, file.size() - at));
        // A packet is its length, its index and its data. The test for a full 512 bytes is what
        // marks the last packet with -1, so it relies on a file size that is not a multiple of
        // 512.
        Bytes payload = cat({le(std::uint32_t(n), 4), le(std::uint32_t(n == 512 ? index : -1), 4),
                             Bytes(file.begin() + std::ptrdiff_t(at), file.begin() + std::ptrdiff_t(at) + n)});
        CMDHeader h;
        h.cmd = 105;
        KeyFlag k;
        k.key = 1;
        char out[kMaxReplyPayload];
        int outLen = 0;
        unsigned err = 0;
        ASSERT_TRUE(proxyRequestNetStreamNoResend(h, k, reinterpret_cast<char*>(payload.data()), int(payload.size()),
                                                  out, outLen, err, 0));
        // The reply to a packet is just the 2-byte result word; its low byte is checked next.
        ASSERT_EQ(outLen, 2);
        EXPECT_EQ(out[0], 0);
    }
    EXPECT_EQ(sim.panelDevice().waveFile, file);
    // The model holds the file as sent and, separately, the waveform without the 20 bytes that the
    // container added.
    EXPECT_EQ(sim.panelDevice().waveData, wave);
    EXPECT_EQ(sim.panelDevice().waveDownloads, 1u);
}

TEST_F(SimClassesTest, NozzleMapVoltageTypeAndSerialNumbers)
{
    NozzleVol n;
    ASSERT_TRUE(n.readAll(0, 0));
    EXPECT_EQ(n.channelCount(), 25);
    unsigned value = 0;
    // Channel 24 is the last of the 25, as channels count from 0.
    ASSERT_TRUE(n.indexOf(24, value));
    EXPECT_EQ(value, 124u);
    n.setValue(3, 999);
    ASSERT_TRUE(n.writeAll(0, 0));
    NozzleVol back;
    ASSERT_TRUE(back.readAll(0, 0));
    ASSERT_TRUE(back.indexOf(3, value));
    EXPECT_EQ(value, 999u);

    VoltageSelect s;
    s.setVoltageType(2);
    ASSERT_TRUE(s.readwrite());
    EXPECT_EQ(s.getVoltageType(), 2);
    s.setVoltageType(7); // not one of the board's types
    // readwrite() succeeds even for a type the board does not have. The object then holds the type
    // the board kept, so callers must look at the value and not just at the return.
    ASSERT_TRUE(s.readwrite());
    EXPECT_EQ(s.getVoltageType(), 2);

    SerialNumber serial;
    ASSERT_TRUE(serial.read(0));
    EXPECT_EQ(serial.nozzleCount(), 4);
    // Room for the 13 words that make up one serial number.
    unsigned short words[13] = {};
    ASSERT_TRUE(serial.indexOf(1, words));
    EXPECT_EQ(words[0], 0x013D);
}

TEST_F(SimClassesTest, SinglePassSetUpsAndThePrintCounter)
{
    OnepassParams o;
    ASSERT_TRUE(o.setEncodeeDpiMode(600, 2, 1));
    std::uint16_t a = 0, b = 0, c = 0;
    ASSERT_TRUE(o.readEncodeeDpiMode(a, b, c));
    EXPECT_EQ(a, 600);
    EXPECT_EQ(c, 1);
    ASSERT_TRUE(o.setDevicePhysics(7, 8));
    ASSERT_TRUE(o.readDevicePhysics(a, b));
    EXPECT_EQ(b, 8);
    ASSERT_TRUE(o.setTriggerDistance(123456));
    unsigned distance = 0;
    ASSERT_TRUE(o.getTriggerDistance(distance));
    EXPECT_EQ(distance, 123456u);
    ASSERT_TRUE(o.startMotor(40));
    std::uint16_t speed = 0;
    std::uint64_t displacement = 0;
    ASSERT_TRUE(o.readCurrentSpeedAndDisplace(speed, displacement));
    EXPECT_EQ(speed, 40);
    ASSERT_TRUE(o.stopMoter());
    ASSERT_TRUE(o.setOnePassNumber(1, 2, 3, 4));
    // The last of the four arguments is the one found at index 2 of the model's array.
    EXPECT_EQ(sim.panelDevice().onePassNumbers[2], 4u);

    testkit::SimPanelDevice d = sim.panelDevice();
    d.counterFirmware = true;
    d.currentCount = {5, 6};
    sim.setPanelDevice(d);
    PrintCounter p;
    ASSERT_TRUE(p.setParams(PrintMode(1), 3, 250));
    // The refused call must leave the earlier settings alone; the count of 3 read back below
    // confirms it.
    EXPECT_FALSE(p.setParams(PrintMode(1), 0, 250)); // the board refuses a count of 0
    PrintMode mode = PrintMode(0);
    unsigned count = 0;
    // readParams() takes the distance before the count, while setParams() takes the count first.
    // `distance` still holds 123456 from above, so the 250 must come from this read.
    ASSERT_TRUE(p.readParams(mode, distance, count));
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(distance, 250u);
    unsigned first = 0, second = 0;
    // The outputs come in reverse: the first argument receives the second counter, 6, and the
    // second argument receives the first, 5.
    ASSERT_TRUE(p.readCurrentCount(second, first));
    EXPECT_EQ(first, 5u);
    EXPECT_EQ(second, 6u);
}

TEST_F(SimClassesTest, TheBoardRefusesBlocksAndPacketsThatAreNotItsOwn)
{
    // Sends a payload as given, past the command classes, which would not build these malformed
    // ones. The exchange itself must succeed, because the board refuses through the result word;
    // that word is returned, or -1 when the reply is too short to hold one.
    auto exchange = [&](std::uint16_t cmd, std::uint16_t key, Bytes payload) {
        CMDHeader h;
        h.cmd = cmd;
        KeyFlag k;
        k.key = key;
        char out[kMaxReplyPayload] = {};
        int outLen = 0;
        unsigned err = 0;
        EXPECT_TRUE(proxyRequestNetStreamNoResend(h, k, payload.empty() ? nullptr : reinterpret_cast<char*>(payload.data()),
                                                  int(payload.size()), out, outLen, err, 0));
        return outLen >= 2 ? int(rd(Bytes(out, out + 2), 0, 2)) : -1;
    };
    // The advanced block with its count wrong, then with an item cut short.
    const Bytes adv = cat({le(6, 2), le(209, 2), le(2, 2), le(1, 2), le(210, 2), le(1, 2), {1}, le(211, 2), le(24, 2),
                           Bytes(24, 0), le(212, 2), le(2, 2), le(0, 2), le(213, 2), le(2, 2), le(0, 2), le(214, 2),
                           le(2, 2), le(0, 2)});
    Bytes wrongCount = adv;
    // Changes the low byte of the count, so the block claims 5 items while it carries 6.
    wrongCount[0] = 5;
    EXPECT_EQ(exchange(2, 3, wrongCount), 1);
    // Dropping one byte cuts the value of the last item, key 214, in half.
    EXPECT_EQ(exchange(2, 3, Bytes(adv.begin(), adv.end() - 1)), 1);
    EXPECT_EQ(sim.panelDevice().blockItems.at(209), le(2400, 2)); // nothing kept
    // The unchanged block is accepted, so the two refusals above were due to the changes and not
    // to the block itself.
    EXPECT_EQ(exchange(2, 3, adv), 0);
    EXPECT_EQ(sim.panelDevice().blockItems.at(209), le(1, 2));

    // Waveform packets out of order drop the transfer.
    auto packet = [](int length, int index) {
        return cat({le(std::uint32_t(length), 4), le(std::uint32_t(index), 4), Bytes(std::size_t(length), 0x33)});
    };
    EXPECT_EQ(exchange(105, 1, packet(512, 0)), 0);
    // Index 2 arrives where 1 was due.
    EXPECT_EQ(exchange(105, 1, packet(512, 2)), 1);
    const Bytes small = waveContainer(Bytes(10, 0x44));
    // Index -1 goes out as 0xFFFFFFFF. A packet marked so can be the only one of a transfer, and
    // it is accepted right after the dropped one.
    EXPECT_EQ(exchange(105, 1, cat({le(small.size(), 4), le(std::uint32_t(-1), 4), small})), 0);
    EXPECT_EQ(sim.panelDevice().waveFile, small); // only the final packet's bytes
}
