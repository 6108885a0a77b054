/*
 * Follows a wave tree through conversion, the CRC-carrying container and the Base64 text file, and
 * back again. A writer tree is serialised and read into the reader classes, because packing and
 * CRC calculation take a reader tree. Other tests damage one stage at a time and check which
 * outputs the failure leaves untouched. The last ones pin the exact bytes the converter writes and
 * read seed files that did not come from the writer.
 */
#include "WaveTestTrees.h"

#include "PulseShapeFile.h"
#include "WaveFormat.h"

#include "stampcore.h"

#include "testsupport/MessageCapture.h"
#include "testsupport/WorkFolder.h"

#include <QDateTime>
#include <QFile>

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

using namespace wavetest;

namespace {

// Wraps arbitrary bytes in a valid container with the suffix and CRC type that treeOf and the
// unpacking expect. Tests use it to put a broken or empty tree inside a sound container, so that
// the failure comes from the tree and not from the CRC check.
QByteArray containerOf(const QByteArray& tree)
{
    FileEncoder encoder;
    encoder.setSuffix("WAVE", 4);
    encoder.setFileContextCRCType(PVN_CRC32);
    const auto c = encoder.encode(tree.constData(), static_cast<std::size_t>(tree.size()));
    return QByteArray(c.data(), static_cast<int>(c.size()));
}

// Undoes the container step only, so a test can look at the serialised tree byte by byte. A failed
// decode is recorded as a test failure but does not stop the caller.
QByteArray treeOf(const QByteArray& container)
{
    FileDecode decoder(container.constData(), static_cast<std::size_t>(container.size()));
    std::vector<char> tree;
    EXPECT_TRUE(decoder.decode(tree, "WAVE", 4)) << decoder.getLastError();
    return QByteArray(tree.data(), static_cast<int>(tree.size()));
}

// Turns a writer tree into a reader tree by serialising and parsing it. A parse failure is only
// recorded here, and the caller goes on with whatever tree came back.
std::unique_ptr<OutAFile> readerOf(AFileWave& writer)
{
    bool ok = false;
    auto file = readTree(treeBytes(writer), &ok);
    EXPECT_TRUE(ok);
    return file;
}

TEST(WaveFiles, WriteThenReadGivesBackTheBytes)
{
    testsupport::TempFolder folder;
    const QString path = QString::fromStdString(folder / "wave.wav");
    QByteArray data;
    // Since 7 and 256 share no factor, the first 256 steps already produce all byte values, zero
    // and those above 127 included. The 1000 bytes are 333 groups of three plus one, so the Base64
    // text also ends in padding.
    for (int i = 0; i < 1000; ++i)
        data.append(static_cast<char>(i * 7));
    ASSERT_TRUE(writeFile(path, data));
    QFile raw(path);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray text = raw.readAll();
    EXPECT_EQ(text, data.toBase64());
    EXPECT_FALSE(text.contains('\n'));

    // Writing replaces the whole content.
    ASSERT_TRUE(writeFile(path, QByteArray("ab")));
    // The old content shows that a read replaces the buffer instead of appending to it.
    QByteArray back("untouched");
    ASSERT_TRUE(readFile(path, back));
    EXPECT_EQ(back, QByteArray("ab"));
}

TEST(WaveFiles, MissingOrUnwritableFilesFail)
{
    testsupport::TempFolder folder;
    QByteArray out("keep");
    EXPECT_FALSE(readFile(QString::fromStdString(folder / "none.wav"), out));
    // A failed read must leave the caller's buffer as it was.
    EXPECT_EQ(out, QByteArray("keep"));
    EXPECT_FALSE(writeFile(QString::fromStdString(folder / "no/such/folder.wav"), QByteArray("x")));
    // On systems that have this device it can be opened but refuses the data for lack of space, so
    // the failure shows up in writing or flushing and not in opening. Elsewhere the check is
    // skipped.
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_FALSE(writeFile(QStringLiteral("/dev/full"), QByteArray(100000, 'x')));
    }

    // Text that is not Base64 still reads; the container check refuses it later.
    const std::string junk = folder / "junk.wav";
    testsupport::WriteFile(junk, "*** not base64 ***");
    ASSERT_TRUE(readFile(QString::fromStdString(junk), out));
    // The CRC text may change only once the container has been accepted, so the old value has to
    // survive this refusal.
    QString crc = QStringLiteral("old");
    EXPECT_EQ(unpacketOneWholePulseShape(out, crc), nullptr);
    EXPECT_EQ(crc, QStringLiteral("old"));
}

TEST(WaveFiles, PacketWriteReadUnpacketRoundTrip)
{
    auto writer = fullWriterTree();
    auto reader = readerOf(*writer);
    QByteArray container;
    QString packCrc;
    ASSERT_TRUE(packetOneWholePulseShape(container, reader.get(), packCrc));
    // The container ends in its CRC, low byte first: final bytes 78 56 34 12 give 0x12345678. The
    // text form is upper-case hex without leading zeros, so 0x0000ABCD would read "ABCD".
    std::uint32_t stored = 0;
    for (int i = 0; i < 4; ++i)
        stored |= std::uint32_t(static_cast<unsigned char>(container[container.size() - 4 + i])) << (8 * i);
    EXPECT_EQ(packCrc, QString::number(stored, 16).toUpper());

    testsupport::TempFolder folder;
    const QString path = QString::fromStdString(folder / "round.wav");
    ASSERT_TRUE(writeFile(path, container));
    QByteArray loaded;
    ASSERT_TRUE(readFile(path, loaded));
    EXPECT_EQ(loaded, container);

    QString readCrc;
    std::unique_ptr<OutAFile> back(unpacketOneWholePulseShape(loaded, readCrc));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(readCrc, packCrc);
    EXPECT_EQ(back->name(), reader->name());
    EXPECT_EQ(back->reMark(), reader->reMark());
    ASSERT_EQ(back->setCount(), 2);
    // The second set and second strip are compared, so a reader that kept returning the first
    // child would be noticed if their data differ.
    const OutAChannel* channel = back->allSet()[1]->allGroup()[0]->allType()[0]->allStrip()[1]->allChannel()[0];
    const OutAChannel* original = reader->allSet()[1]->allGroup()[0]->allType()[0]->allStrip()[1]->allChannel()[0];
    EXPECT_EQ(channel->dataMap(), original->dataMap());
    // Packing converts the tree and writes group type 0, the same form calCrc computes over. That
    // is why stored and recomputed CRC agree here, while they differ for a tree read straight from
    // a writer with another group type.
    EXPECT_EQ(back->allSet()[0]->crc(), back->allSet()[0]->calCrc());
}

TEST(WaveFiles, DamagedContainersAndTreesGiveNoTree)
{
    auto writer = fullWriterTree();
    const QByteArray tree = treeBytes(*writer);
    QByteArray container = containerOf(tree);

    testsupport::MessageCapture log;
    QByteArray damaged = container;
    // One flipped bit in the middle of the container is enough for the CRC check to refuse it,
    // before the CRC text is touched.
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x10);
    QString crc = QStringLiteral("old");
    EXPECT_EQ(unpacketOneWholePulseShape(damaged, crc), nullptr);
    EXPECT_EQ(crc, QStringLiteral("old"));
    EXPECT_TRUE(log.Has(QtDebugMsg, "\"container CRC mismatch: the container is damaged\""));

    // A sound container around a tree that does not read: no tree, but the
    // container's CRC is already reported.
    const QByteArray badTree = containerOf(tree.left(tree.size() - 1));
    EXPECT_EQ(unpacketOneWholePulseShape(badTree, crc), nullptr);
    std::uint32_t stored = 0;
    for (int i = 0; i < 4; ++i)
        stored |= std::uint32_t(static_cast<unsigned char>(badTree[badTree.size() - 4 + i])) << (8 * i);
    EXPECT_EQ(crc, wavefmt::crcText(stored));

    // Clearing first ties the next message to the empty tree and not to an earlier call.
    log.Clear();
    EXPECT_EQ(unpacketOneWholePulseShape(containerOf(QByteArray()), crc), nullptr);
    EXPECT_TRUE(log.Has(QtDebugMsg, "search key00 error"));
}

TEST(WaveFiles, TreesThatCannotBeSerialisedFail)
{
    auto writer = fullWriterTree();
    auto reader = readerOf(*writer);
    // A single channel with an empty map, deep in the tree, must fail the packing and the CRC
    // calculation as a whole, with both outputs unchanged.
    reader->allSet()[0]->allGroup()[0]->allType()[0]->allStrip()[0]->allChannel()[0]->setDataMap(WaveDataMap());
    QByteArray out("keep");
    QString crc = QStringLiteral("old");
    EXPECT_FALSE(packetOneWholePulseShape(out, reader.get(), crc));
    EXPECT_FALSE(calculatePulseShapeCrc32(reader.get(), crc));
    EXPECT_EQ(out, QByteArray("keep"));
    EXPECT_EQ(crc, QStringLiteral("old"));

    // A node value edited out of range fails the conversion rather than being cut.
    auto edited = readerOf(*writer);
    // The first node value is stored in hundredths in 16 bits, so 655.35 (65535) is the largest
    // that fits. 700.0 would need 70000, and cutting that to 16 bits would store 4464, or 44.64.
    edited->allSet()[1]->allGroup()[0]->allType()[0]->allStrip()[0]->allChannel()[0]->setDotListValue(
        1, nodes({{700.0, 1.0}}));
    EXPECT_FALSE(packetOneWholePulseShape(out, edited.get(), crc));
    EXPECT_EQ(out, QByteArray("keep"));

    EXPECT_FALSE(packetOneWholePulseShape(out, nullptr, crc));
    EXPECT_FALSE(calculatePulseShapeCrc32(nullptr, crc));
    EXPECT_EQ(getSetCrc(nullptr), 0u);
}

TEST(WaveFiles, TreeCrcTextIsTheIeeeCrcOfTheConvertedTree)
{
    auto writer = fullWriterTree();
    auto reader = readerOf(*writer);
    // The converted tree carries the time of conversion; try again should a
    // second begin between the two conversions.
    bool matched = false;
    // One match within five attempts is enough. A real difference in the CRC would fail each
    // attempt, while a change of second between the two conversions spoils only the attempt it
    // falls in.
    for (int attempt = 0; attempt < 5 && !matched; ++attempt) {
        QString crc;
        ASSERT_TRUE(calculatePulseShapeCrc32(reader.get(), crc));
        WaveManage manage;
        AFileWave* converted = manage.parseFile(reader.get());
        const QByteArray bytes = treeBytes(*converted);
        matched = crc == QString::number(wavefmt::ieeeCrc32(bytes.constData(), bytes.size()), 16).toUpper();
    }
    EXPECT_TRUE(matched);
}

TEST(WaveConverter, WrittenFilesCarryTheWritersIdsAndDefaults)
{
    // A tree as another writer might have made it: other first ids, a
    // channel number, a group type, another wave unit, strips whose vType
    // differs from their type's.
    AFileWave foreign(150);
    // The numbers chain the levels together: 150 is given to file and set, 180 to set and group,
    // 200 to group and type, 30 to strip and channel. None of these first ids is the 100 the
    // converter writes, so the checks below can tell a renumbered tree from a copied one.
    auto* set = new ASetWave(150, 180);
    set->setWaveUnit(9, 9, 9);
    auto* group = new AGroupWave(180, 200);
    group->setType(7);
    group->setColorList({1, 2});
    auto* type = new ATypeWave(200);
    type->setVType(4);
    auto* strip = new AStripWave(100, 30);
    strip->setVType(9);
    auto* channel = new AChannelWave(30);
    // Key 3 is listed before key 0 on purpose; the converted channel must hold key 0 first. The
    // number 12 must come out as 0.
    channel->loadParams(WaveDataMap{{3, nodes({{1.0, 1.0}})}, {0, nodes({{2.0, 2.0}, {3.0, 3.0}})}}, 12);
    strip->addChannel(channel);
    type->addOneStrip(strip);
    group->addOneTypeWave(type);
    set->addGroupWave(group);
    foreign.addOneSetWave(set);
    foreign.setDataTime(1000);
    auto reader = readerOf(foreign);
    ASSERT_EQ(reader->allSet()[0]->allGroup()[0]->allType()[0]->allStrip()[0]->allChannel()[0]->Vn(), 12);
    // The relation is switched off in the reader tree, yet the converted strip must still carry no
    // item 3.
    reader->allSet()[0]->allGroup()[0]->allType()[0]->allStrip()[0]->setPriodRelateEndNode(false);

    QByteArray container;
    QString crc;
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    ASSERT_TRUE(packetOneWholePulseShape(container, reader.get(), crc));
    const QByteArray tree = treeOf(container);

    EXPECT_EQ(item(tree, 0), bytes({'W', 'F', 'L', 'E', 4, 1, 100, 0, 0}));
    // Item 1 is a length byte, the name, then an eight-byte time, low byte first. The name is
    // empty, so the size is 1 + 0 + 8 = 9 and the loop gathers the time from byte 8 down to byte
    // 1. It must be the time of conversion, not the 1000 set above.
    const QByteArray fileName = item(tree, 1);
    ASSERT_EQ(fileName.size(), 9);
    qint64 time = 0;
    for (int i = 7; i >= 0; --i)
        time = (time << 8) | static_cast<unsigned char>(fileName[1 + i]);
    EXPECT_GE(time, before);
    EXPECT_LE(time, QDateTime::currentSecsSinceEpoch());

    // The low byte 0x64 is the id 100 and the 0x40 above it marks an item with children. The
    // channel further down has no children, so its key is plain 100.
    EXPECT_EQ(keyOf(tree, 100), 0x4064);
    const QByteArray setPayload = item(tree, 100);
    EXPECT_EQ(item(setPayload, 0).mid(4, 3), bytes({4, 1, 100}));
    // The unit 9, 9, 9 of the source tree is replaced by the converter's own.
    EXPECT_EQ(item(setPayload, 5), bytes({4, 0, 0}));
    const QByteArray groupPayload = item(setPayload, 100);
    EXPECT_EQ(item(groupPayload, 0).mid(4, 3), bytes({4, 1, 100}));
    // The first two bytes are a bit mask of the colours: 1 and 2 set bits 1 and 2, which gives
    // 0x06, and the second byte would hold colours from 8 up. Then come the type, the colour count
    // 2 and the colours.
    EXPECT_EQ(item(groupPayload, 6), bytes({0x06, 0x00, 0, 2, 1, 2, 0}));   // group type 0
    const QByteArray typePayload = item(groupPayload, 100);
    EXPECT_EQ(item(typePayload, 0).mid(4, 4), bytes({4, 1, 100, 4}));
    const QByteArray stripPayload = item(typePayload, 100);
    EXPECT_EQ(item(stripPayload, 0).mid(4, 4), bytes({4, 1, 100, 4}));   // the type's vType
    EXPECT_TRUE(item(stripPayload, 3).isNull());
    EXPECT_EQ(keyOf(stripPayload, 100), 100);
    // The two bytes skipped below are the block length. After the channel number come an extension
    // of two bytes (2, 1) and the group count 2. Group "2, 0" has two nodes under key 0: 200 is
    // 2.00, and 44, 1 is 300, or 3.00. Group "1, 3" has one node under key 3: 100 is 1.00.
    const QByteArray channelPayload = item(stripPayload, 100);
    EXPECT_EQ(channelPayload.mid(2),
              bytes({0, 0, 2, 2, 1, 2, 2, 0, 200, 0, 2, 44, 1, 3, 1, 3, 100, 0, 1}));   // Vn 0, keys 0 then 3
}

} // namespace

namespace {

// Loads a corpus file from the source tree by name. If it cannot be opened, the failure is
// recorded under that name and the read is still attempted.
QByteArray seed(const char* name)
{
    QFile file(QStringLiteral(VANTREL_SOURCE_DIR "/pluginlibs/pulseshape/tests/fuzz/corpus/wave_reader/") +
               QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// The fuzz seeds were laid out by hand from the format, apart from this
// library's writer: reading them checks the reader against the format itself.
TEST(WaveFiles, HandMadeFilesRead)
{
    bool ok = false;
    auto file = readTree(seed("full_tree"), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(file->name(), QStringLiteral("wave"));
    EXPECT_EQ(file->dataTime(), 1700000000);
    ASSERT_EQ(file->setCount(), 2);
    const OutASet* set = file->allSet()[1];
    EXPECT_EQ(set->crc(), set->calCrc());
    const OutAStrip* strip = set->allGroup()[0]->allType()[0]->allStrip()[0];
    EXPECT_EQ(strip->remark(), QStringLiteral("备注"));
    ASSERT_EQ(strip->channelCount(), 2);
    EXPECT_EQ(strip->allChannel()[0]->dotListValue(2), nodes({{655.35, 1.0}}));
    EXPECT_EQ(strip->allChannel()[1]->dotListValue(3), nodes({{0.01, 1.0}}));

    auto gbk = readTree(seed("gbk_name"), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(gbk->name(), QStringLiteral("波形"));

    // The name is added to the message because all three seeds share one check.
    for (const char* broken : {"truncated_tree", "extension_too_long", "node_count_short"}) {
        readTree(seed(broken), &ok);
        EXPECT_FALSE(ok) << broken;
    }

    QString crc;
    std::unique_ptr<OutAFile> wrapped(unpacketOneWholePulseShape(seed("container_full"), crc));
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(wrapped->setCount(), 2);
    // The text was empty before the call, so this shows that a successful unpack reports the
    // container's CRC.
    EXPECT_FALSE(crc.isEmpty());
}

} // namespace
