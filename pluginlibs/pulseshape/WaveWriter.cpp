// Serialising the file, set, group, type and strip nodes.
#include "WaveWriter.h"

#include "WaveFormat.h"

#include "stampcore.h"

#include <QByteArray>
#include <QDebug>
#include <QLoggingCategory>

#include <memory>

using namespace wavefmt;

namespace {

// A describe item: built as a temporary item without bit 14 and appended,
// head and payload, to the node's payload.
class DescribeItem : public KeyItem {
public:
    explicit DescribeItem(int id) : KeyItem(id, false) {}
    InputDataStream& body() { return m_payload; }
};

void appendDescribe(InputDataStream& to, DescribeItem& item)
{
    KeyItem::searialKeyToStream(to, &item);
}

// Writes the start of a head item in the order openHead reads it: four tag bytes, a count byte
// that the reader skips, the child count and the first child id. Two children starting at id 100
// give the bytes 5, 2, 100 after the tag. The caller then adds the fields of its own level.
void putHead(InputDataStream& out, const char (&tag)[4], int childCount, std::uint8_t firstChildId)
{
    putTag(out, tag);
    putU8(out, static_cast<unsigned>(childCount + 3));
    putU8(out, static_cast<unsigned>(childCount));
    putU8(out, firstChildId);
}

// Children are found by the ids first, first + 1, ... (mod 256), and their
// count is a byte. More children than that, or ids that wrap onto the
// describe items' ids, would write a file that reads back as something else.
bool childIdsFit(int count, std::uint8_t firstId)
{
    // putHead stores the count as one byte, so 256 children would be written as 0.
    if (count > 0xFF)
        return false;
    for (int i = 0; i < count; ++i) {
        // Ids below 8 belong to the describe items. With first id 100, 156 children end at id 255
        // and fit; the 157th would wrap to id 0 and is refused.
        if (((firstId + i) & 0xFF) < 8)
            return false;
    }
    return true;
}

// Refuses null and a node already in this list, since qDeleteAll would delete a doubled pointer
// twice. Other parents are not checked. On false the list is unchanged and the node still belongs
// to the caller.
template <class T>
bool addOnce(QList<T*>& list, T* node)
{
    if (node == nullptr || list.contains(node))
        return false;
    list.append(node);
    return true;
}

} // namespace

// --- strip ---------------------------------------------------------------

AStripWave::AStripWave(int key, int firstChannelId)
    : KeyItem(key, true), m_firstChannelId(static_cast<std::uint8_t>(firstChannelId))
{
}

AStripWave::~AStripWave()
{
    // The strip owns its channels from addChannel on, so a caller must not delete them or give
    // them to a second strip.
    qDeleteAll(m_channels);
}

bool AStripWave::addChannel(AChannelWave* channel)
{
    return addOnce(m_channels, channel);
}

// The setters narrow their values: the first two keep the low byte, the last two the low 16 bits.
// A vType of 300 is stored as 44.
void AStripWave::setParams(int vType, int vTem, int platformValue, int maxPriod)
{
    setVType(vType);
    setVTem(vTem);
    setPlatValue(platformValue);
    setMaxPriod(maxPriod);
}

// Fills the payload with describe items, then channels, and wraps it into m_serial. On success
// `data` points into m_serial, which stays owned by the strip and is rebuilt by the next call, so
// take the bytes before then. On false `size` and `data` are not set.
bool AStripWave::toSearial(int& size, char** data)
{
    if (!childIdsFit(m_channels.size(), m_firstChannelId))
        return false;
    // Everything below appends to m_payload, so a repeated call has to start from an empty one.
    clear();
    DescribeItem head(kItemHead);
    putHead(head.body(), kStripTag, m_channels.size(), m_firstChannelId);
    putU8(head.body(), m_vType);
    putU8(head.body(), m_vTem);
    // Four zero bytes that OutAStrip::unpacket skips. They keep the platform value and the period
    // at the offsets where it reads them.
    putU32(head.body(), 0);
    putU16(head.body(), m_platformValue);
    putU16(head.body(), m_maxPriod);
    appendDescribe(m_payload, head);

    // A strip keeps name and remark in two separate items, unlike type, group and set, which put
    // both texts into one.
    DescribeItem name(kItemName);
    putText(name.body(), m_name);
    appendDescribe(m_payload, name);

    DescribeItem remark(kItemRemark);
    putText(remark.body(), m_remark);
    appendDescribe(m_payload, remark);

    // Nothing here assigns channel keys. The reader looks for the ids m_firstChannelId,
    // m_firstChannelId + 1 and so on, so the channels must have been created with matching keys.
    for (AChannelWave* channel : m_channels) {
        int childSize = 0;
        char* childData = nullptr;
        if (!channel->toSearial(childSize, &childData))
            return false;
        pushRaw(childData, childSize);
    }
    // Builds m_serial from the finished payload, so it has to run after the last channel and
    // before size and pointer are taken.
    KeyItem::toSearial();
    size = m_serial.size();
    *data = const_cast<char*>(m_serial.data());
    return true;
}

// Deep copy owned by the caller. Each channel is cloned too, because both strips delete their
// channels. The serialised bytes are not carried over; the copy builds its own when asked.
AStripWave* AStripWave::clone() const
{
    auto* copy = new AStripWave(keyNumber(), m_firstChannelId);
    copy->m_vType = m_vType;
    copy->m_vTem = m_vTem;
    copy->m_platformValue = m_platformValue;
    copy->m_maxPriod = m_maxPriod;
    copy->m_priodRelateEndNode = m_priodRelateEndNode;
    copy->m_name = m_name;
    copy->m_remark = m_remark;
    for (const AChannelWave* channel : m_channels)
        copy->m_channels.append(channel->clone());
    return copy;
}

// --- type ----------------------------------------------------------------

ATypeWave::ATypeWave(int key) : m_item(key, true) {}

ATypeWave::~ATypeWave()
{
    qDeleteAll(m_strips);
}

bool ATypeWave::addOneStrip(AStripWave* strip)
{
    return addOnce(m_strips, strip);
}

void ATypeWave::setParams(int vType, int defaultItem, int attrib, int period)
{
    setVType(vType);
    setDefaultItem(defaultItem);
    setVtypeAttrib(attrib);
    setProid(period);
}

// A type holds its KeyItem as a member instead of deriving from it. The payload therefore grows in
// a local stream and goes into m_item once every strip has succeeded; after a failing strip m_item
// is left cleared.
bool ATypeWave::toSearial(int& size, char** data)
{
    if (!childIdsFit(m_strips.size(), m_firstStripId))
        return false;
    m_item.clear();
    InputDataStream payload;
    DescribeItem head(kItemHead);
    putHead(head.body(), kTypeTag, m_strips.size(), m_firstStripId);
    putU8(head.body(), m_vType);
    putU8(head.body(), m_defaultItem);
    putU32(head.body(), 0);
    appendDescribe(payload, head);

    // The name must come first: readNameAndRemark takes the two texts from this item in sequence.
    DescribeItem texts(kItemName);
    putText(texts.body(), m_name);
    putText(texts.body(), m_remark);
    appendDescribe(payload, texts);

    DescribeItem attrib(kItemTypeAttrib);
    putU8(attrib.body(), m_attrib);
    putU16(attrib.body(), m_period);
    appendDescribe(payload, attrib);

    for (AStripWave* strip : m_strips) {
        int childSize = 0;
        char* childData = nullptr;
        if (!strip->toSearial(childSize, &childData))
            return false;
        payload.append(childData, childSize);
    }
    m_item.pushRaw(payload.data(), payload.size());
    *data = const_cast<char*>(m_item.toSearial());
    // Asked for after m_item.toSearial() has built the item, not before.
    size = m_item.size();
    return true;
}

ATypeWave* ATypeWave::clone() const
{
    // The constructor takes no first strip id, so it is copied separately on the next line.
    auto* copy = new ATypeWave(m_item.keyNumber());
    copy->m_firstStripId = m_firstStripId;
    copy->m_vType = m_vType;
    copy->m_defaultItem = m_defaultItem;
    copy->m_attrib = m_attrib;
    copy->m_period = m_period;
    copy->m_name = m_name;
    copy->m_remark = m_remark;
    for (const AStripWave* strip : m_strips)
        copy->m_strips.append(strip->clone());
    return copy;
}

// --- group ---------------------------------------------------------------

AGroupWave::AGroupWave(int key, int firstTypeId)
    : KeyItem(key, true), m_firstTypeId(static_cast<std::uint8_t>(firstTypeId))
{
}

AGroupWave::~AGroupWave()
{
    qDeleteAll(m_types);
}

bool AGroupWave::addOneTypeWave(ATypeWave* type)
{
    return addOnce(m_types, type);
}

// Starts from zero, so it can be repeated, and a colour listed twice sets the same bit. Colours 0,
// 2 and 9 give the masks 5 and 2. A colour outside 0 to 15 sets no bit but stays in the list.
void AGroupWave::convertColorGroup()
{
    m_groupId1 = 0;
    m_groupId2 = 0;
    for (int c : m_colorList) {
        if (c >= 0 && c <= 7)
            m_groupId1 = static_cast<std::uint8_t>(m_groupId1 | (1u << c));
        else if (c >= 8 && c <= 15)
            m_groupId2 = static_cast<std::uint8_t>(m_groupId2 | (1u << (c - 8)));
    }
}

bool AGroupWave::toSearial(int& size, char** data)
{
    if (!childIdsFit(m_types.size(), m_firstTypeId))
        return false;
    clear();
    // Must run before the head is built, because the masks are written both there and in the
    // colours item. The reader takes the head's pair first and then replaces it with the pair from
    // the colours item.
    convertColorGroup();
    DescribeItem head(kItemHead);
    putHead(head.body(), kGroupTag, m_types.size(), m_firstTypeId);
    putU8(head.body(), m_groupId1);
    putU8(head.body(), m_groupId2);
    putU32(head.body(), 0);
    appendDescribe(m_payload, head);

    DescribeItem texts(kItemName);
    putText(texts.body(), m_name);
    putText(texts.body(), m_remark);
    appendDescribe(m_payload, texts);

    DescribeItem colors(kItemGroupColors);
    putU8(colors.body(), m_groupId1);
    putU8(colors.body(), m_groupId2);
    // OutAGroup::unpacket skips this byte, but it must be present for the colour count to be found
    // after it.
    putU8(colors.body(), static_cast<unsigned>(m_type));
    putU8(colors.body(), static_cast<unsigned>(m_colorList.size()));
    for (int c : m_colorList)
        putU8(colors.body(), static_cast<unsigned>(c));
    // Follows the last colour, where the reader has already stopped.
    putU8(colors.body(), m_reserved);
    appendDescribe(m_payload, colors);

    for (ATypeWave* type : m_types) {
        int childSize = 0;
        char* childData = nullptr;
        if (!type->toSearial(childSize, &childData))
            return false;
        pushRaw(childData, childSize);
    }
    KeyItem::toSearial();
    size = m_serial.size();
    *data = const_cast<char*>(m_serial.data());
    return true;
}

AGroupWave* AGroupWave::clone() const
{
    auto* copy = new AGroupWave(keyNumber(), m_firstTypeId);
    copy->m_name = m_name;
    copy->m_remark = m_remark;
    copy->m_groupId1 = m_groupId1;
    copy->m_groupId2 = m_groupId2;
    copy->m_type = m_type;
    copy->m_colorList = m_colorList;
    for (const ATypeWave* type : m_types)
        copy->m_types.append(type->clone());
    return copy;
}

// --- set -----------------------------------------------------------------

ASetWave::ASetWave(int key, int firstGroupId)
    : KeyItem(key, true), m_firstGroupId(static_cast<std::uint8_t>(firstGroupId))
{
}

ASetWave::~ASetWave()
{
    qDeleteAll(m_groups);
}

bool ASetWave::addGroupWave(AGroupWave* group)
{
    return addOnce(m_groups, group);
}

void ASetWave::setWaveUnit(int a, int b, int c)
{
    m_waveUnit[0] = static_cast<std::uint8_t>(a);
    m_waveUnit[1] = static_cast<std::uint8_t>(b);
    m_waveUnit[2] = static_cast<std::uint8_t>(c);
}

// Serialises every group again, which also recomputes the colour masks, so it is not const. A
// group that fails is left out of the sum; toSearial then fails on that same group, so such a sum
// never reaches a finished set.
std::uint32_t ASetWave::getCrc()
{
    InputDataStream bytes;
    for (AGroupWave* group : m_groups) {
        int childSize = 0;
        char* childData = nullptr;
        if (group->toSearial(childSize, &childData))
            bytes.append(childData, childSize);
    }
    // The set's own name, remark and wave unit are not covered, so changing them leaves the sum as
    // it was.
    const std::uint32_t crc = StdLib_CalCrc32(bytes.data(), static_cast<std::size_t>(bytes.size()));
    qDebug() << "##Crc " << crc;
    // The dump of every group is built before Qt looks at the level, so it
    // is only built when the line will be written.
    if (QLoggingCategory::defaultCategory()->isInfoEnabled())
        qInfo().noquote() << " All Color Data Crc" << bytes.size()
                          << QByteArray(bytes.data(), bytes.size()).toHex(' ');
    return crc;
}

bool ASetWave::toSearial(int& size, char** data)
{
    if (!childIdsFit(m_groups.size(), m_firstGroupId))
        return false;
    // Needed before the head, which stores it. The groups are serialised once here and again in
    // the loop below, and nothing changes them in between, so the sum matches the bytes written.
    const std::uint32_t crc = getCrc();
    clear();
    DescribeItem head(kItemHead);
    putHead(head.body(), kSetTag, m_groups.size(), m_firstGroupId);
    putU8(head.body(), m_nameId);
    putU8(head.body(), m_colorCount);
    putU32(head.body(), crc);
    appendDescribe(m_payload, head);

    DescribeItem texts(kItemName);
    putText(texts.body(), m_name);
    putText(texts.body(), m_remark);
    appendDescribe(m_payload, texts);

    DescribeItem unit(kItemSetWaveUnit);
    for (std::uint8_t b : m_waveUnit)
        putU8(unit.body(), b);
    appendDescribe(m_payload, unit);

    for (AGroupWave* group : m_groups) {
        int childSize = 0;
        char* childData = nullptr;
        if (!group->toSearial(childSize, &childData))
            return false;
        pushRaw(childData, childSize);
    }
    KeyItem::toSearial();
    size = m_serial.size();
    *data = const_cast<char*>(m_serial.data());
    return true;
}

// Deep copy down to the channels, owned by the caller. The checksum is no field of the set and is
// worked out anew when the copy is serialised.
ASetWave* ASetWave::clone() const
{
    auto* copy = new ASetWave(keyNumber(), m_firstGroupId);
    copy->m_colorCount = m_colorCount;
    copy->m_waveUnit[0] = m_waveUnit[0];
    copy->m_waveUnit[1] = m_waveUnit[1];
    copy->m_waveUnit[2] = m_waveUnit[2];
    copy->m_nameId = m_nameId;
    copy->m_name = m_name;
    copy->m_remark = m_remark;
    for (const AGroupWave* group : m_groups)
        copy->m_groups.append(group->clone());
    return copy;
}

// --- file ----------------------------------------------------------------

AFileWave::AFileWave(int firstSetId) : m_firstSetId(static_cast<std::uint8_t>(firstSetId)) {}

AFileWave::~AFileWave()
{
    qDeleteAll(m_sets);
}

bool AFileWave::addOneSetWave(ASetWave* set)
{
    return addOnce(m_sets, set);
}

// The file level has no item of its own around it: describe items and sets go straight into
// m_serial, where OutAFile::unpacket searches for them directly. After a failing set m_serial
// holds a partial tree, but `size` and `data` are not set.
bool AFileWave::toSearial(int& size, char** data)
{
    if (!childIdsFit(m_sets.size(), m_firstSetId))
        return false;
    m_serial.clear();
    DescribeItem head(kItemHead);
    putHead(head.body(), kFileTag, m_sets.size(), m_firstSetId);
    putU8(head.body(), m_fileNameId);
    putU8(head.body(), m_defaultSet);
    appendDescribe(m_serial, head);

    DescribeItem name(kItemName);
    putText(name.body(), m_fileName);
    // The time shares the name's item and must follow the text, since the reader tries it only
    // after a whole name.
    putI64(name.body(), m_dataTime);
    appendDescribe(m_serial, name);

    DescribeItem remark(kItemRemark);
    putText(remark.body(), m_remark);
    appendDescribe(m_serial, remark);

    for (ASetWave* set : m_sets) {
        int childSize = 0;
        char* childData = nullptr;
        if (!set->toSearial(childSize, &childData))
            return false;
        m_serial.append(childData, childSize);
    }
    // Taken after the last append, because a growing stream may move its buffer.
    size = m_serial.size();
    *data = const_cast<char*>(m_serial.data());
    return true;
}

// Copies the whole tree, so the two files can be changed and deleted independently. The caller
// owns the result.
AFileWave* AFileWave::clone() const
{
    auto* copy = new AFileWave(m_firstSetId);
    copy->m_fileNameId = m_fileNameId;
    copy->m_defaultSet = m_defaultSet;
    copy->m_fileName = m_fileName;
    copy->m_remark = m_remark;
    copy->m_dataTime = m_dataTime;
    for (const ASetWave* set : m_sets)
        copy->m_sets.append(set->clone());
    return copy;
}
