/*
 * Moves pulse shapes between files, the reader tree (OutAFile and its children) and the writer
 * tree (AFileWave and its children). Reading goes from base64 text through FileDecode to an
 * unpacked reader tree. Writing goes the other way: WaveManage converts the reader tree level by
 * level, the writer tree serialises itself, and FileEncoder wraps the bytes for writeFile to store
 * as base64. Checksums of a file or a single set come from the same conversion, and two dialogs
 * supply the paths.
 */
#include "PulseShapeFile.h"

#include "WaveFormat.h"

#include "stampcore.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include <memory>
#include <vector>

namespace {

constexpr char kSuffix[] = "WAVE";
constexpr int kSuffixLength = 4;
constexpr int kFirstChild = wavefmt::kFirstChildId;

// Hands each child to `convert` with the id it is written under: the first
// child id and onwards, in the children's order.
template <class Node, class Convert>
void convertChildren(const QList<Node*>& children, Convert convert)
{
    // Ids follow the position, so three children get the first child id plus 0, 1 and 2, and
    // removing one renumbers those after it.
    for (int i = 0; i < children.size(); ++i)
        convert(children[i], kFirstChild + i);
}

// A set's fields and its groups, converted by `manage`: the same for a set
// of a converted file and for one whose checksum is recomputed.
void fillSet(ASetWave& wave, const OutASet* set, WaveManage& manage)
{
    wave.setName(set->name());
    wave.setRemark(set->remark());
    wave.setNameID(set->nameID());
    wave.setColorCount(set->colorNum());
    convertChildren(set->allGroup(),
                    [&](OutAGroup* group, int key) { wave.addGroupWave(manage.parseAGroup(group, key)); });
}

} // namespace

// --- converter -------------------------------------------------------------

WaveManage::WaveManage() = default;

WaveManage::~WaveManage()
{
    // The converter owns the file tree it built last, so a pointer returned by parseFile must not
    // outlive it.
    delete m_file;
}

AFileWave* WaveManage::parseFile(OutAFile* file)
{
    // Each call drops the tree of the call before, even when the new file is null; pointers from
    // an earlier call are then dead.
    delete m_file;
    // Reset before the early return, otherwise the destructor would delete the old tree a second
    // time.
    m_file = nullptr;
    if (file == nullptr)
        return nullptr;
    auto* wave = new AFileWave(kFirstChild);
    // Recorded before the children are added, so the destructor also frees a tree whose conversion
    // was broken off by an exception.
    m_file = wave;
    wave->setFileName(file->name());
    wave->setRemark(file->reMark());
    // A written file carries the time it was written, not the one it was read with.
    wave->setDataTime(QDateTime::currentSecsSinceEpoch());
    wave->setDefault(file->defaultItem());
    wave->setNameId(file->fileNameID());
    convertChildren(file->allSet(), [&](OutASet* set, int key) { wave->addOneSetWave(parseASet(set, key)); });
    return wave;
}

ASetWave* WaveManage::parseASet(OutASet* set, int key)
{
    // The parse methods of all levels answer null with null. Unlike parseFile, those below it do
    // not record their result in the converter; here it goes to the parent through the add call.
    if (set == nullptr)
        return nullptr;
    auto* wave = new ASetWave(key, kFirstChild);
    fillSet(*wave, set, *this);
    return wave;
}

AGroupWave* WaveManage::parseAGroup(OutAGroup* group, int key)
{
    if (group == nullptr)
        return nullptr;
    auto* wave = new AGroupWave(key, kFirstChild);
    wave->setName(group->name());
    wave->setRemark(group->remark());
    wave->setColorList(group->colorList());
    // The inner key is the type's id under this group and hides the group's own key.
    convertChildren(group->allType(), [&](OutAType* type, int key) { wave->addOneTypeWave(parseAType(type, key)); });
    return wave;
}

ATypeWave* WaveManage::parseAType(OutAType* type, int key)
{
    if (type == nullptr)
        return nullptr;
    auto* wave = new ATypeWave(key);
    wave->setName(type->name());
    wave->setRemark(type->remark());
    wave->setParams(type->vType(), type->defaultIndex(), type->vTypeAttr(), type->priodValue());
    convertChildren(type->allStrip(), [&](OutAStrip* strip, int key) {
        AStripWave* converted = parseAStrip(strip, key);
        // A strip always carries its type's vType.
        converted->setVType(type->vType());
        wave->addOneStrip(converted);
    });
    return wave;
}

AStripWave* WaveManage::parseAStrip(OutAStrip* strip, int key)
{
    if (strip == nullptr)
        return nullptr;
    auto* wave = new AStripWave(key, kFirstChild);
    wave->setName(strip->name());
    wave->setReMarks(strip->remark());
    wave->setParams(strip->vType(), strip->temPlateArr(), strip->platformValue(), strip->maxProid());
    wave->setPriodRelateEndNode(strip->priodRelateEndNode());
    convertChildren(strip->allChannel(),
                    [&](OutAChannel* channel, int key) { wave->addChannel(parseAChannel(channel, key)); });
    return wave;
}

AChannelWave* WaveManage::parseAChannel(OutAChannel* channel, int key)
{
    if (channel == nullptr)
        return nullptr;
    auto* wave = new AChannelWave(key);
    wave->setDataMap(channel->dataMap());
    return wave;
}

std::uint32_t getSetCrc(const OutASet* set)
{
    if (set == nullptr)
        return 0;
    // The set gets the first child id whatever its place in a file, so its position does not enter
    // through the key. It sits on the stack because only its checksum is wanted; the converter is
    // needed just for its groups.
    ASetWave wave(kFirstChild, kFirstChild);
    WaveManage manage;
    fillSet(wave, set, manage);
    return wave.getCrc();
}

// --- files -----------------------------------------------------------------

bool readFile(QString path, QByteArray& out)
{
    QFile file(path);
    if (!QFileInfo::exists(path) || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = file.readAll();
    // readAll has no failure result of its own and may return part of the data, so the error state
    // is asked for. The output is untouched unless reading succeeded.
    if (file.error() != QFileDevice::NoError)
        return false;
    // True means only that the file was read: fromBase64 skips characters it does not know, and
    // judging the content is left to the decoder.
    out = QByteArray::fromBase64(text);
    return true;
}

bool writeFile(QString path, const QByteArray& data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray text = data.toBase64();
    // Catches both a short write and the -1 of a failed one.
    if (file.write(text) != text.size())
        return false;
    // A full disk shows only when the buffered text reaches the device.
    return file.flush();
}

// Returns a new tree that the caller must delete, or null if decoding or unpacking fails.
OutAFile* unpacketOneWholePulseShape(const QByteArray& file, QString& crcText)
{
    // Declared outside the block because the tree is needed after the decoder has gone.
    std::vector<char> tree;
    {
        FileDecode decoder(file.constData(), static_cast<std::size_t>(file.size()));
        if (!decoder.decode(tree, kSuffix, kSuffixLength)) {
            qDebug() << QString::fromStdString(decoder.getLastError());
            return nullptr;
        }
        // Set before unpacking, so the text is already filled in when the function returns null
        // for a tree that does not unpack.
        crcText = wavefmt::crcText(decoder.getCrc());
    }
    auto root = std::make_unique<OutAFile>(tree.data(), static_cast<int>(tree.size()));
    if (!root->unpacket())
        return nullptr;
    return root.release();
}

namespace {

// Converts the reader tree and serialises it; the bytes live as long as the
// converter.
bool serialiseTree(WaveManage& manage, OutAFile* file, int& size, char*& data)
{
    AFileWave* wave = manage.parseFile(file);
    // The data pointer is handed out, not copied, so the caller must keep the converter alive
    // while it uses the bytes.
    return wave != nullptr && wave->toSearial(size, &data);
}

} // namespace

bool packetOneWholePulseShape(QByteArray& out, OutAFile* file, QString& crcText)
{
    if (file == nullptr)
        return false;
    // Has to stay in scope until encode has read the bytes, as they belong to its tree.
    WaveManage manage;
    int size = 0;
    char* data = nullptr;
    if (!serialiseTree(manage, file, size, data))
        return false;
    FileEncoder encoder;
    // Suffix and checksum type must be set before encode, and the checksum is fetched after it.
    encoder.setSuffix(kSuffix, kSuffixLength);
    encoder.setFileContextCRCType(PVN_CRC32);
    const std::vector<char> container = encoder.encode(data, static_cast<std::size_t>(size));
    // An empty container means that encoding failed; the output and the checksum text then keep
    // their old values.
    if (container.empty())
        return false;
    out = QByteArray(container.data(), static_cast<int>(container.size()));
    crcText = wavefmt::crcText(encoder.getCrc());
    return true;
}

bool calculatePulseShapeCrc32(OutAFile* file, QString& crcText)
{
    if (file == nullptr)
        return false;
    WaveManage manage;
    int size = 0;
    char* data = nullptr;
    if (!serialiseTree(manage, file, size, data))
        return false;
    // Computed over the serialised tree alone; no container is built and nothing is written.
    crcText = wavefmt::crcText(wavefmt::ieeeCrc32(data, size));
    return true;
}

bool getOpenFileName(QString& path, const QString& dir)
{
    path = QFileDialog::getOpenFileName(nullptr, QStringLiteral("打开"), dir, QStringLiteral("wave (*.wav)"));
    // A cancelled dialog yields an empty string, so false also means that the caller's former path
    // has been overwritten with an empty one.
    return !path.isEmpty();
}

bool getSaveFileName(QString& path, const QString& dir)
{
    // Only asks for a name; the file is created or truncated later, when writeFile opens it.
    path = QFileDialog::getSaveFileName(nullptr, QStringLiteral("保存为"), dir, QStringLiteral("wave (*.wav)"));
    return !path.isEmpty();
}
