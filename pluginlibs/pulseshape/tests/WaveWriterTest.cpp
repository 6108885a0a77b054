/*
 * Pins down the byte format of the waveform writer, from the growing buffer and the item head up
 * to whole files. Most tests build a small node or tree, call toSearial and compare the result
 * with bytes written out by hand; others check that values which do not fit make the call return
 * false. Where a test looks inside a set, group or strip, it drops the first four bytes, the
 * node's short head, before searching for items. The last groups of tests cover repeated writing,
 * clones, refused additions and the checksum text.
 */
#include "WaveTestTrees.h"

#include "InputDataStream.h"
#include "KeyItem.h"
#include "WaveFormat.h"

#include "stampcore.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <limits>

using namespace wavetest;

namespace {

// The chunk is one byte longer than the first step of 1024, so the buffer has to grow exactly
// once, to 2048. The bytes behind the written part must read as zero.
TEST(InputDataStream, GrowsInStepsAndKeepsUnwrittenBytesZero)
{
    InputDataStream buffer;
    EXPECT_EQ(buffer.capacity(), 1024);
    const QByteArray chunk(1025, '\x5A');
    buffer.append(chunk.constData(), chunk.size());
    EXPECT_EQ(buffer.capacity(), 2048);
    EXPECT_EQ(buffer.size(), 1025);
    EXPECT_EQ(buffer.pos(), 1025);
    EXPECT_EQ(QByteArray(buffer.data(), 1025), chunk);
    for (int i = 1025; i < 2048; ++i)
        ASSERT_EQ(buffer.data()[i], 0) << i;

    // Clearing keeps the grown capacity but resets the size, and the first byte, which held 0x5A,
    // reads as zero again.
    buffer.clear();
    EXPECT_EQ(buffer.capacity(), 2048);
    EXPECT_EQ(buffer.size(), 0);
    EXPECT_EQ(buffer.data()[0], 0);
}

// The stored length includes the head, so 65531 + 4 = 65535 is the most a two-byte length can say.
// One more byte needs the long head with a four-byte length: 65532 + 6 = 65538.
TEST(KeyItem, HeadSwitchesToLongAbove65531PayloadBytes)
{
    KeyItem shortItem(9, true);
    const QByteArray payload(65531, 'p');
    shortItem.pushRaw(payload.constData(), payload.size());
    const QByteArray s(shortItem.toSearial(), 0);
    EXPECT_TRUE(shortItem.isKeySize2Byte());
    ASSERT_EQ(shortItem.size(), 65535);
    const auto* head = reinterpret_cast<const unsigned char*>(shortItem.serialData());
    // The second head byte carries flags: 0x40 for the embed key given in the constructor, and
    // 0x80 further down for the long head.
    EXPECT_EQ(head[0], 9);
    EXPECT_EQ(head[1], 0x40);
    EXPECT_EQ(head[2] | (head[3] << 8), 65535);

    KeyItem longItem(9, false);
    longItem.pushRaw(payload.constData(), payload.size());
    longItem.pushRaw("q", 1);
    // The head size is decided while serialising, so this has to run before isKeySize2Byte, size
    // and serialData are looked at.
    longItem.toSearial();
    EXPECT_FALSE(longItem.isKeySize2Byte());
    ASSERT_EQ(longItem.size(), 65538);
    head = reinterpret_cast<const unsigned char*>(longItem.serialData());
    EXPECT_EQ(head[0], 9);
    EXPECT_EQ(head[1], 0x80);
    EXPECT_EQ(head[2] | (head[3] << 8) | (head[4] << 16) | (head[5] << 24), 65538);
    EXPECT_EQ(head[6], 'p');
}

// The 70000 bytes force the long head first. After clear, two bytes must get a short head again,
// with length 2 + 4 = 6 and no 0x80 left over in the second byte.
TEST(KeyItem, ShrunkItemDropsTheLongHeadBit)
{
    KeyItem item(3, false);
    const QByteArray big(70000, 'b');
    item.pushRaw(big.constData(), big.size());
    item.toSearial();
    item.clear();
    item.pushRaw("ab", 2);
    item.toSearial();
    const QByteArray serial(item.serialData(), item.size());
    EXPECT_EQ(serial, bytes({3, 0, 6, 0, 'a', 'b'}));
}

// The low byte of 0x164 is the key value, 0x64, while the 1 above it stays in the second head byte
// beside the embed flag: 0x40 | 0x01 = 0x41. With no payload the length is just the head, 4.
TEST(KeyItem, KeyKeepsTheHighBitsOfTheNumberGiven)
{
    KeyItem item(356, true);   // 0x164
    EXPECT_EQ(item.keyValue(), 0x64);
    EXPECT_TRUE(item.isEmbedKey());
    item.toSearial();
    EXPECT_EQ(QByteArray(item.serialData(), 4), bytes({0x64, 0x41, 4, 0}));
}

// A file has no head of its own, so its bytes start straight with item 0. The last two bytes of
// that item are the name id 2 and the default mark 1 set here.
TEST(WaveWriter, EmptyFileIsItsThreeDescribeItems)
{
    AFileWave file;
    file.setNameId(2);
    file.setDefault(1);
    const QByteArray tree = treeBytes(file);
    const QByteArray expected = rawItem(0, bytes({'W', 'F', 'L', 'E', 3, 0, 100, 2, 1})) +
                                rawItem(1, bytes({0, 0, 0, 0, 0, 0, 0, 0, 0})) + rawItem(2, bytes({0}));
    // Comparing hex text instead of raw bytes makes a failure readable.
    EXPECT_EQ(tree.toHex(' '), expected.toHex(' '));

    bool ok = false;
    auto root = readTree(tree, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(root->setCount(), 0);
    EXPECT_EQ(root->dataTime(), 0);
}

// The checksum field is still written when there are no groups. It takes the last four bytes of
// item 0, low byte first, and holds what the CRC function returns for a length of zero.
TEST(WaveWriter, SetWithoutGroupsStoresTheChecksumOfNoBytes)
{
    ASetWave set(100, 100);
    int size = 0;
    char* data = nullptr;
    ASSERT_TRUE(set.toSearial(size, &data));
    const QByteArray serial(data, size);
    EXPECT_EQ(static_cast<unsigned char>(serial[1]), 0x40);
    const QByteArray head = item(serial.mid(4), 0);
    const std::uint32_t none = StdLib_CalCrc32("", 0);
    EXPECT_EQ(head, bytes({'W', 'S', 'E', 'T', 3, 0, 100, 0, 4, int(none & 0xFF), int((none >> 8) & 0xFF),
                           int((none >> 16) & 0xFF), int(none >> 24)}));
    EXPECT_EQ(item(serial.mid(4), 5), bytes({4, 0, 0}));
}

// The test finds the group items by position, recomputes their CRC and compares it both with the
// one stored in item 0 and with getCrc.
TEST(WaveWriter, SetCrcCoversExactlyItsGroupItems)
{
    auto file = fullWriterTree();
    ASetWave* set = file->sets().first();
    int size = 0;
    char* data = nullptr;
    ASSERT_TRUE(set->toSearial(size, &data));
    const QByteArray payload = QByteArray(data, size).mid(4);
    // The group items follow items 0, 1 and 5.
    unsigned int reserved = 0;
    unsigned int length = 0;
    const char* unit = Key_Search(payload.constData(), 5, payload.size(), reserved, length);
    ASSERT_NE(unit, nullptr);
    // The search returns a pointer to the payload of item 5, so its offset plus its length is the
    // first byte of the first group. Everything from there to the end of the set belongs to the
    // groups.
    const int groupsAt = static_cast<int>(unit - payload.constData()) + static_cast<int>(length);
    const QByteArray groups = payload.mid(groupsAt);
    const QByteArray head = item(payload, 0);
    std::uint32_t stored = 0;
    // The checksum sits behind nine other bytes of item 0 and is put together low byte first.
    for (int i = 0; i < 4; ++i)
        stored |= std::uint32_t(static_cast<unsigned char>(head[9 + i])) << (8 * i);
    EXPECT_EQ(stored, StdLib_CalCrc32(groups.constData(), groups.size()));
    EXPECT_EQ(stored, set->getCrc());
}

// The set CRC's info line dumps every group byte in hex, three text bytes a
// byte; with info lines off that dump must not be built at all. The
// sanitizer's allocation hook shows the largest block getCrc asks for.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                         void (*)(const volatile void*));
// Atomic because the hook is called for allocations on whichever thread makes them, not just the
// one running the test.
std::atomic<bool> g_watchAllocations{false};
std::atomic<std::size_t> g_largestAllocation{0};

// Keeps the largest size seen while watching is on. It must not allocate itself, since that would
// call the hook again, so it works on atomics alone.
void onAllocation(const volatile void*, std::size_t size)
{
    if (!g_watchAllocations.load(std::memory_order_relaxed))
        return;
    std::size_t seen = g_largestAllocation.load(std::memory_order_relaxed);
    // A failed exchange loads the current maximum into seen, so the loop ends once the stored
    // value is at least size, whoever stored it.
    while (size > seen && !g_largestAllocation.compare_exchange_weak(seen, size)) {
    }
}

// The installer takes a pair of hooks; releases do not matter for this measurement.
void onRelease(const volatile void*) {}

TEST(WaveWriter, SetCrcBuildsItsDumpOnlyWhenInfoLinesAreWritten)
{
    // Being static, this installs the hooks once even if the test is repeated within one process.
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks(onAllocation, onRelease) != 0;
    ASSERT_TRUE(hooked);

    ASetWave set(100, 100);
    auto* group = new AGroupWave(100, 100);
    auto* type = new ATypeWave(100);
    WaveNodeList full;
    for (int i = 0; i < 255; ++i)
        full.append(WaveNode(1, 1));
    WaveDataMap map;
    // Each key takes 2 + 255 * 3 = 767 bytes, so a channel block is 6 + 80 * 767 = 61366 bytes,
    // still below the 65535 limit. Three strips bring the group above 180000 bytes, large enough
    // for the dump to stand out among other allocations.
    for (int key = 0; key < 80; ++key)
        map.insert(key, full);
    for (int k = 0; k < 3; ++k) {
        auto* strip = new AStripWave(100 + k, 100);
        auto* channel = new AChannelWave(100);
        channel->loadParams(map, 0);
        strip->addChannel(channel);
        type->addOneStrip(strip);
    }
    group->addOneTypeWave(type);
    set.addGroupWave(group);
    int groupBytes = 0;
    char* data = nullptr;
    ASSERT_TRUE(group->toSearial(groupBytes, &data));
    ASSERT_GT(groupBytes, 180000);

    // Static so that the message handler can count in it: a lambda that captures cannot be turned
    // into a plain function pointer. A static keeps its value between runs, hence the reset below.
    static std::atomic<int> dumps{0};
    dumps = 0;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
        if (m.contains(QLatin1String("All Color Data Crc")))
            ++dumps;
    });
    // Watching is on just around getCrc, so allocations made while building the tree or changing
    // the filter rules do not count.
    const auto largestDuringCrc = [&set](std::uint32_t& crc) {
        g_largestAllocation = 0;
        g_watchAllocations = true;
        crc = set.getCrc();
        g_watchAllocations = false;
        return g_largestAllocation.load();
    };
    std::uint32_t quietCrc = 0;
    std::uint32_t loudCrc = 0;
    QLoggingCategory::setFilterRules(QStringLiteral("default.info=false"));
    const std::size_t quiet = largestDuringCrc(quietCrc);
    const int quietDumps = dumps;
    QLoggingCategory::setFilterRules(QStringLiteral("default.info=true"));
    const std::size_t loud = largestDuringCrc(loudCrc);
    // The rules and the handler are process-wide, so both are put back before the results are
    // checked.
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(previous);

    EXPECT_EQ(quietDumps, 0);
    EXPECT_EQ(dumps, 1);
    EXPECT_EQ(quietCrc, loudCrc);
    // Hex text with separators takes 3 * n - 1 characters for n bytes. The quiet limit of 2 * n
    // leaves room for a copy of the group bytes but not for the dump.
    const auto bytes = static_cast<std::size_t>(groupBytes);
    EXPECT_LT(quiet, 2 * bytes) << "no block the size of the hex dump with info lines off";
    EXPECT_GE(loud, 3 * bytes - 1) << "the dump is made when the line is written";
}
#endif

// Colours 0 and 7 set the lowest and highest bit of the first mask byte, 8 and 15 those of the
// second, giving 0x81 twice. 16 and -1 set no bit but stay in the list of item 6, where -1 is
// stored as 0xFF. Of the type 0x1203 the low byte 0x03 is kept.
TEST(WaveWriter, GroupMasksComeFromColoursZeroToFifteen)
{
    AGroupWave group(100, 100);
    group.setColorList({0, 7, 8, 15, 16, -1});
    group.setType(0x1203);
    int size = 0;
    char* data = nullptr;
    ASSERT_TRUE(group.toSearial(size, &data));
    const QByteArray payload = QByteArray(data, size).mid(4);
    EXPECT_EQ(item(payload, 0), bytes({'W', 'G', 'R', 'P', 3, 0, 100, 0x81, 0x81, 0, 0, 0, 0}));
    EXPECT_EQ(item(payload, 6), bytes({0x81, 0x81, 0x03, 6, 0, 7, 8, 15, 16, 0xFF, 0}));
}

// The keys are inserted as 3, 1 and must come out in ascending order. Each key writes its node
// count, then the key, then three bytes a node: x in hundredths, low byte first, and y as one
// byte.
TEST(WaveWriter, ChannelBlockLayoutAndNodeRounding)
{
    AChannelWave channel(100);
    WaveDataMap map;
    map.insert(3, nodes({{0.29, 2.9}}));
    map.insert(1, nodes({{1.234, 255.0}, {655.35, 0.0}}));
    channel.loadParams(map, 5);
    int size = 0;
    char* data = nullptr;
    ASSERT_TRUE(channel.toSearial(size, &data));
    const QByteArray serial(data, size);
    // x is rounded because 0.29 * 100 lies just below 29 in floating point and would be cut to 28;
    // y simply loses its fraction. The block is 6 + 8 + 5 = 19 bytes long, and that length
    // precedes it in the item.
    const QByteArray block = bytes({5, 0, 2, 2, 1, 2,
                                    2, 1, 123, 0, 255, 0xFF, 0xFF, 0,   // key 1: 1.234 -> 123, 655.35 -> 65535
                                    1, 3, 29, 0, 2});                   // key 3: 0.29 -> 29, y 2.9 -> 2
    EXPECT_EQ(serial.toHex(' '), (rawItem(100, bytes({block.size(), 0}) + block)).toHex(' '));
}

TEST(WaveWriter, ValuesThatDoNotFitTheirFieldsFailInsteadOfBeingCut)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        int key;
        WaveNodeList list;
    } cases[] = {
        {"x above 655.35", 0, nodes({{655.36, 0}})},
        {"x negative", 0, nodes({{-0.01, 0}})},
        {"x not a number", 0, nodes({{nan, 0}})},
        {"y above 255", 0, nodes({{1, 256}})},
        {"y negative", 0, nodes({{1, -1}})},
        {"y infinite", 0, nodes({{1, std::numeric_limits<double>::infinity()}})},
        {"dot key above a byte", 256, nodes({{1, 1}})},
        {"dot key negative", -1, nodes({{1, 1}})},
        {"more than 255 nodes", 0, WaveNodeList()},
        {"empty node list", 0, WaveNodeList()},
    };
    // Entry 8 is the case with more than 255 nodes, filled here because 256 nodes are too many to
    // write out. The index has to follow if cases are added or moved ahead of it.
    for (int i = 0; i < 256; ++i)
        cases[8].list.append(WaveNode(1, 1));
    for (const auto& c : cases) {
        AChannelWave channel(100);
        WaveDataMap map;
        map.insert(c.key, c.list);
        channel.setDataMap(map);
        int size = 0;
        char* data = nullptr;
        EXPECT_FALSE(channel.toSearial(size, &data)) << c.what;
    }

    // These values lie just inside the limits. x is checked after rounding, so -0.001 becomes 0
    // while -0.01 above becomes -1 and fails; y loses its fraction first, so 255.99 becomes 255
    // and -0.5 becomes 0.
    AChannelWave edge(100);
    WaveDataMap map;
    map.insert(255, nodes({{655.35, 255.0}, {0.0, 255.99}, {-0.001, -0.5}}));
    edge.setDataMap(map);
    int size = 0;
    char* data = nullptr;
    EXPECT_TRUE(edge.toSearial(size, &data));
}

// With full node lists each key takes 2 + 255 * 3 = 767 bytes. 86 keys make 65968 bytes, too many
// for the two-byte block length, and 85 still fit. The same channel must write again once its map
// is small enough.
TEST(WaveWriter, ChannelBlockLongerThan65535BytesFails)
{
    AChannelWave channel(100);
    WaveDataMap map;
    WaveNodeList full;
    for (int i = 0; i < 255; ++i)
        full.append(WaveNode(1, 1));
    for (int key = 0; key < 86; ++key)   // 6 + 86 * 767 bytes
        map.insert(key, full);
    channel.setDataMap(map);
    int size = 0;
    char* data = nullptr;
    EXPECT_FALSE(channel.toSearial(size, &data));
    map.remove(85);                        // 6 + 85 * 767 = 65201 bytes
    channel.setDataMap(map);
    EXPECT_TRUE(channel.toSearial(size, &data));
}

TEST(WaveWriter, ABadChannelFailsTheWholeFile)
{
    auto file = fullWriterTree();
    auto* strip = file->sets()[1]->groups()[0]->types()[0]->strips()[1];
    // An empty map makes this channel unwritable. It is the last channel of the last set, so the
    // failure has to pass up through strip, type, group and set to reach the file.
    strip->channels()[0]->setDataMap(WaveDataMap());
    int size = 0;
    char* data = nullptr;
    EXPECT_FALSE(file->toSearial(size, &data));
}

TEST(WaveWriter, ChildrenBeyondTheIdRangeFail)
{
    ATypeWave type(100);
    // 156 strips take the ids 100 to 255, the end of what one byte can hold. Strips without
    // channels are enough, as they serialise too.
    for (int i = 0; i < 156; ++i) {
        auto* strip = new AStripWave(100 + i, 100);
        type.addOneStrip(strip);
    }
    int size = 0;
    char* data = nullptr;
    EXPECT_TRUE(type.toSearial(size, &data));
    type.addOneStrip(new AStripWave(256, 100));   // id 0: the describe item's
    EXPECT_FALSE(type.toSearial(size, &data));
}

// The limit counts UTF-8 bytes, not characters: 86 characters of three bytes are 258 bytes, so 85
// of them, 255 bytes, are kept. A character that would cross the limit is dropped whole, which is
// why 254 and 253 bytes remain in the last two cases.
TEST(WaveWriter, TextsAreCutAtACharacterBoundaryAt255Bytes)
{
    struct Case {
        const char* what;
        QString text;
        int storedBytes;
    } cases[] = {
        {"255 ASCII bytes whole", QString(255, 'a'), 255},
        {"256 ASCII bytes", QString(256, 'a'), 255},
        {"300 ASCII bytes", QString(300, 'a'), 255},
        {"86 three-byte characters", QString(86, QChar(0x6CE2)), 255},
        {"a two-byte character across 255", QString(254, 'a') + QString(QChar(0xE9)), 254},
        {"a four-byte character across 255", QString(253, 'a') + QStringLiteral("\U0001F600"), 253},
    };
    for (const auto& c : cases) {
        AStripWave strip(100, 100);
        strip.setName(c.text);
        int size = 0;
        char* data = nullptr;
        ASSERT_TRUE(strip.toSearial(size, &data)) << c.what;
        const QByteArray name = item(QByteArray(data, size).mid(4), 1);
        ASSERT_FALSE(name.isEmpty()) << c.what;
        EXPECT_EQ(static_cast<unsigned char>(name[0]), c.storedBytes) << c.what;
        EXPECT_EQ(name.size(), 1 + c.storedBytes) << c.what;
        // The first byte of the item is the text length. Half a character at the end would decode
        // to the replacement character, so its absence and the prefix check together show a proper
        // cut.
        const QString back = QString::fromUtf8(name.mid(1));
        EXPECT_TRUE(c.text.startsWith(back)) << c.what;
        EXPECT_FALSE(back.contains(QChar::ReplacementCharacter)) << c.what;
    }
}

// The second run must not be affected by what the first left in the nodes' buffers.
TEST(WaveWriter, SerialisingTwiceGivesTheSameBytes)
{
    auto file = fullWriterTree();
    const QByteArray first = treeBytes(*file);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(treeBytes(*file), first);
}

TEST(WaveWriter, ClonesSerialiseLikeTheirOriginals)
{
    auto file = fullWriterTree();
    ASetWave* set = file->sets()[1];
    std::unique_ptr<ASetWave> setCopy(set->clone());
    int a = 0, b = 0;
    char* da = nullptr;
    char* db = nullptr;
    ASSERT_TRUE(set->toSearial(a, &da));
    // The bytes are copied at once because a and da are used again for the type further down.
    const QByteArray original(da, a);
    ASSERT_TRUE(setCopy->toSearial(b, &db));
    EXPECT_EQ(QByteArray(db, b), original);
    // Set 1 was made with id 101, so the clone has to carry over the key and the embed flag as
    // well as the content.
    EXPECT_EQ(setCopy->keyValue(), 101);
    EXPECT_TRUE(setCopy->isEmbedKey());

    ATypeWave* type = set->groups()[0]->types()[0];
    // The clone belongs to the caller, whereas the type it was made from stays with the file.
    std::unique_ptr<ATypeWave> typeCopy(type->clone());
    ASSERT_TRUE(type->toSearial(a, &da));
    const QByteArray typeBytes(da, a);
    ASSERT_TRUE(typeCopy->toSearial(b, &db));
    EXPECT_EQ(QByteArray(db, b), typeBytes);

    std::unique_ptr<AFileWave> fileCopy(file->clone());
    EXPECT_EQ(treeBytes(*fileCopy), treeBytes(*file));
}

// A duplicate or null channel is turned down with false and leaves the list as it was.
TEST(WaveWriter, AddingTheSameNodeTwiceIsRefused)
{
    AStripWave strip(100, 100);
    auto* channel = new AChannelWave(100);
    EXPECT_TRUE(strip.addChannel(channel));
    EXPECT_FALSE(strip.addChannel(channel));
    EXPECT_FALSE(strip.addChannel(nullptr));
    EXPECT_EQ(strip.channels().size(), 1);
}

// Zero still gives one digit, and 0x0BCDEF01 loses its leading zero and becomes seven digits.
// 0xCBF43926 is the well-known check value of CRC-32 for the text 123456789.
TEST(WaveFormatText, CrcTextIsUpperCaseHexWithoutLeadingZeros)
{
    EXPECT_EQ(wavefmt::crcText(0), QStringLiteral("0"));
    EXPECT_EQ(wavefmt::crcText(0xABC), QStringLiteral("ABC"));
    EXPECT_EQ(wavefmt::crcText(0x0BCDEF01), QStringLiteral("BCDEF01"));
    EXPECT_EQ(wavefmt::crcText(0xCBF43926), QStringLiteral("CBF43926"));
    EXPECT_EQ(wavefmt::ieeeCrc32("123456789", 9), 0xCBF43926u);
}

} // namespace
