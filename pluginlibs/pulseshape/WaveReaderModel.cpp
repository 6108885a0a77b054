// The reader tree as a model: lists, lookups, copies and debug dumps.
#include "WaveReader.h"

#include "PulseShapeFile.h"
#include "WaveReaderHolding.h"

#include <QDateTime>
#include <QDebug>
#include <QTextCodec>


using wavereader::Holding;

namespace {

// The map is a function-local static, so it is complete before a caller gets the reference,
// whatever order static initialisers run in.
const QMap<int, QString>& dotNames()
{
    static const QMap<int, QString> names{
        {0, QStringLiteral("无")}, {1, QStringLiteral("小点")}, {2, QStringLiteral("中点")}, {3, QStringLiteral("大点")}};
    return names;
}

// Built when the library loads, as the dot size names are looked up from
// the panel's threads.
[[maybe_unused]] const bool kDotNamesBuilt = !dotNames().isEmpty();

} // namespace

QString convertCorrectUnicode(const QByteArray& bytes)
{
    QTextCodec* utf8 = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state;
    const QString text = utf8->toUnicode(bytes.constData(), bytes.size(), &state);
    // Passing a state makes the codec count invalid sequences, and one is enough to decode all the
    // bytes again as GBK. Without a GBK codec the UTF-8 result is returned as it is, replacement
    // characters included.
    if (state.invalidChars > 0) {
        if (QTextCodec* gbk = QTextCodec::codecForName("GBK"))
            return gbk->toUnicode(bytes);
    }
    return text;
}

// Walks the items of one level from head to head and returns the first whose id matches; payloads
// are stepped over, so nested items are not searched. A damaged head ends the search with null,
// even if the wanted item would follow it. `length` is written only on a match.
const char* Key_Search(const char* data, unsigned char id, unsigned int size, unsigned int& /*reserved*/,
                       unsigned int& length)
{
    if (data == nullptr)
        return nullptr;
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    // 64-bit arithmetic, so that adding a 32-bit item length cannot wrap the offset.
    std::uint64_t offset = 0;
    while (offset < size) {
        const std::uint64_t remaining = size - offset;
        if (remaining < 2)
            return nullptr;
        const unsigned key = p[offset] | (p[offset + 1] << 8);
        std::uint64_t itemLength = 0;
        std::uint64_t head = 0;
        // Bit 15 of the key selects the long head, with a 32-bit length in place of the 16-bit
        // one.
        if (key & 0x8000u) {
            head = 6;
            if (remaining < head)
                return nullptr;
            itemLength = std::uint64_t(p[offset + 2]) | (std::uint64_t(p[offset + 3]) << 8) |
                         (std::uint64_t(p[offset + 4]) << 16) | (std::uint64_t(p[offset + 5]) << 24);
        } else {
            head = 4;
            if (remaining < head)
                return nullptr;
            itemLength = std::uint64_t(p[offset + 2]) | (std::uint64_t(p[offset + 3]) << 8);
        }
        // The stored length counts the head too. Refusing anything shorter than the head also
        // guarantees progress, since a length of 0 would loop here forever. The upper bound keeps
        // the payload inside the buffer.
        if (itemLength < head || itemLength > remaining)
            return nullptr;
        // The id is the low byte alone, so flag bits do not affect the match. An item of length 10
        // with a short head yields a payload of 6 bytes.
        if ((key & 0xFFu) == id) {
            length = static_cast<unsigned int>(itemLength - head);
            return data + offset + head;
        }
        offset += itemLength;
    }
    return nullptr;
}

OutputStream Key_SearchStream(const char* data, unsigned char id, unsigned int size)
{
    unsigned int reserved = 0;
    unsigned int length = 0;
    const char* payload = Key_Search(data, id, size, reserved, length);
    // A found item with an empty payload takes the other return, with a non-null pointer and
    // length 0, so it differs from a missing one.
    if (payload == nullptr)
        return OutputStream(nullptr, 0);
    return OutputStream(payload, static_cast<int>(length));
}

OutASet* findChannelSetParent(OutAChannel* channel)
{
    // The steps go channel, strip, type, group, set. Each pointer is tested before the next
    // parent() call; the set itself may be null and is then simply returned.
    if (channel == nullptr || channel->parent() == nullptr || channel->parent()->parent() == nullptr ||
        channel->parent()->parent()->parent() == nullptr)
        return nullptr;
    return channel->parent()->parent()->parent()->parent();
}

AbstractOutKeyItem::AbstractOutKeyItem(const char* data, int size) : m_stream(data, size) {}

AbstractOutKeyItem::~AbstractOutKeyItem() = default;

// Leaves the cursor at the first payload byte on success. The value, size and child flag are
// assigned after the whole head has been read, so a failed call keeps their earlier values.
bool AbstractOutKeyItem::unpacket()
{
    const int start = m_stream.pos;
    unsigned char head[6];
    if (!m_stream.popRawData(reinterpret_cast<char*>(head), 2))
        return false;
    const unsigned key = head[0] | (head[1] << 8);
    std::uint32_t length = 0;
    if (key & 0x8000u) {
        if (!m_stream.popRawData(reinterpret_cast<char*>(head + 2), 4)) {
            // The two key bytes were already taken; going back to start lets a failed call leave
            // the cursor in front of the head.
            m_stream.pos = start;
            return false;
        }
        length = std::uint32_t(head[2]) | (std::uint32_t(head[3]) << 8) | (std::uint32_t(head[4]) << 16) |
                 (std::uint32_t(head[5]) << 24);
    } else {
        if (!m_stream.popRawData(reinterpret_cast<char*>(head + 2), 2)) {
            m_stream.pos = start;
            return false;
        }
        length = std::uint32_t(head[2]) | (std::uint32_t(head[3]) << 8);
    }
    // Key 0x4005, for example, gives id 5 with hasChild() true and, as bit 15 is clear, a short
    // head.
    m_value = static_cast<int>(key & 0xFFu);
    m_size = static_cast<int>(length);
    m_hasChild = (key & 0x4000u) != 0;
    return true;
}

// --- channel -------------------------------------------------------------

OutAChannel::OutAChannel(const char* data, int size, OutAStrip* parent) : OutNode(data, size, parent) {}

QString OutAChannel::dotType(int key)
{
    return dotNames().value(key);
}

OutAChannel* OutAChannel::clone() const
{
    // The copy gets no payload view, as its values are already unpacked. It keeps the parent
    // pointer but no list holds it yet, so the caller owns it until it is appended somewhere.
    auto* copy = new OutAChannel(nullptr, 0, m_parent);
    copy->m_waveSize = m_waveSize;
    copy->m_vn = m_vn;
    copy->m_nodeGroupCount = m_nodeGroupCount;
    copy->m_dataMap = m_dataMap;
    return copy;
}

void OutAChannel::toPrint() const
{
    qDebug() << "waveSize" << m_waveSize << "channelVn" << m_vn;
    qDebug() << "nodeGroupCount" << m_nodeGroupCount;
    qDebug() << m_dataMap;
}

// --- strip ---------------------------------------------------------------

OutAStrip::OutAStrip(const char* data, int size, OutAType* parent) : OutNode(data, size, parent) {}

bool OutAStrip::appendAChannel(OutAChannel* channel)
{
    // Appending records this strip as holder but does not touch the channel's parent(). Code that
    // moves a channel here from elsewhere has to call setParent() as well, or findChannelSetParent
    // climbs the old path.
    return Holding::append(m_children, channel, this);
}

bool OutAStrip::removeAChannel(OutAChannel* channel)
{
    // After true the channel is destroyed and the caller's pointer must not be used again.
    return Holding::remove(m_children, channel, this, true);
}

OutAStrip* OutAStrip::clone() const
{
    auto* copy = new OutAStrip(nullptr, 0, m_parent);
    copy->m_vType = m_vType;
    copy->m_temPlateArr = m_temPlateArr;
    copy->m_platformValue = m_platformValue;
    copy->m_maxProid = m_maxProid;
    copy->m_priodRelateEndNode = m_priodRelateEndNode;
    // Adds the name, the remark and deep copies of the channels, whose parent is the new strip, so
    // the two strips share no nodes.
    Holding::cloneBranch(*this, copy);
    return copy;
}

void OutAStrip::toPrint() const
{
    qDebug() << "name " << m_name << " remark" << m_remark;
    qDebug() << "vtype" << m_vType << " m_templateArr" << m_temPlateArr;
    qDebug() << "m_platformValue" << m_platformValue << "maxPriod" << m_maxProid;
    qDebug() << "channel count" << m_children.size();
    printChildren("chanel index");
}

// --- type ----------------------------------------------------------------

OutAType::OutAType(const char* data, int size, OutAGroup* parent) : OutNode(data, size, parent) {}

bool OutAType::appendAStrip(OutAStrip* strip)
{
    // On false, for a null or already held strip, ownership does not pass and the caller still has
    // to deal with the node.
    return Holding::append(m_children, strip, this);
}

bool OutAType::removeAStrip(OutAStrip* strip)
{
    return Holding::remove(m_children, strip, this, true);
}

OutAStrip* OutAType::index(int i) const
{
    // Positions outside the list, negative ones included, give null.
    if (i < 0 || i >= m_children.size())
        return nullptr;
    return m_children[i];
}

OutAStrip* OutAType::defaultStrip() const
{
    // The stored index comes from a byte that may not match the list. With 3 strips, index 2 gives
    // the last one, while index 5 falls back to the first; an empty type gives null.
    if (m_defaultIndex < m_children.size())
        return m_children[m_defaultIndex];
    return m_children.isEmpty() ? nullptr : m_children.first();
}

OutAType* OutAType::clone() const
{
    auto* copy = new OutAType(nullptr, 0, m_parent);
    copy->m_vType = m_vType;
    copy->m_defaultIndex = m_defaultIndex;
    copy->m_vTypeAttr = m_vTypeAttr;
    copy->m_priodValue = m_priodValue;
    // Children are cloned in list order, so the copied default index selects the matching strip in
    // the copy.
    Holding::cloneBranch(*this, copy);
    return copy;
}

void OutAType::toPrint() const
{
    qDebug() << "vType" << m_vType << "vtypeAttr" << m_vTypeAttr;
    qDebug() << "m_defItem" << m_defaultIndex << "priodvalue" << m_priodValue;
    qDebug() << "strip count" << m_children.size();
    printChildren("strip index:");
}

// --- group ---------------------------------------------------------------

OutAGroup::OutAGroup(const char* data, int size, OutASet* parent) : OutNode(data, size, parent) {}

bool OutAGroup::appendOneType(OutAType* type)
{
    return Holding::append(m_children, type, this);
}

bool OutAGroup::removeOneType(OutAType* type)
{
    return Holding::remove(m_children, type, this, true);
}

OutAGroup* OutAGroup::clone() const
{
    auto* copy = new OutAGroup(nullptr, 0, m_parent);
    copy->m_groupId1 = m_groupId1;
    copy->m_groupId2 = m_groupId2;
    copy->m_colorList = m_colorList;
    // Clones the whole subtree: each type clones its strips, and these their channels.
    Holding::cloneBranch(*this, copy);
    return copy;
}

void OutAGroup::toPrint() const
{
    qDebug() << "name" << m_name;
    qDebug() << "groupID1" << m_groupId1 << "groupID2" << m_groupId2;
    qDebug() << "type count" << m_children.size();
    printChildren("type index");
}

// --- set -----------------------------------------------------------------

OutASet::OutASet(const char* data, int size, OutAFile* parent) : OutNode(data, size, parent) {}

std::uint32_t OutASet::calCrc() const
{
    // Worked out from the current tree on each call; the stored m_crc is not updated by it.
    return getSetCrc(this);
}

bool OutASet::appendOneGroup(OutAGroup* group)
{
    return Holding::append(m_children, group, this);
}

bool OutASet::removeOneGroup(OutAGroup* group)
{
    return Holding::remove(m_children, group, this, true);
}

OutASet* OutASet::clone() const
{
    auto* copy = new OutASet(nullptr, 0, m_parent);
    copy->m_nameID = m_nameID;
    copy->m_colorNum = m_colorNum;
    // The copy reports the same stored CRC as its source, even if its contents are changed later;
    // calCrc() is what follows such changes.
    copy->m_crc = m_crc;
    Holding::cloneBranch(*this, copy);
    return copy;
}

void OutASet::toPrint() const
{
    // The cast makes qDebug print the id as a character; the other byte fields are promoted to int
    // and appear as numbers.
    qDebug() << "name " << m_name << "name_id" << static_cast<char>(m_nameID);
    qDebug() << "m_colornum" << m_colorNum;
    printChildren("group Index");
}

// --- file ----------------------------------------------------------------

OutAFile::OutAFile(const char* data, int size)
    : OutView(data, size), m_dataTime(QDateTime::currentSecsSinceEpoch())
{
}

bool OutAFile::appendOneSet(OutASet* set)
{
    // The file becomes the owner and destroys the set with itself.
    return Holding::append(m_children, set, this);
}

bool OutAFile::removeOneSet(OutASet* set)
{
    // Removing one occurrence is enough, since append refuses a set that is already held and so it
    // cannot be in the list twice.
    return Holding::remove(m_children, set, this, false);
}

OutASet* OutAFile::defaultSet() const
{
    // Same fallback as OutAType::defaultStrip: a position past the end selects the first set, and
    // a file without sets gives null.
    if (m_defaultItem < m_children.size())
        return m_children[m_defaultItem];
    return m_children.isEmpty() ? nullptr : m_children.first();
}

int OutAFile::indexItem(OutASet* set) const
{
    const int i = m_children.indexOf(set);
    // A result of 0 can mean the first set or one that is absent, so it cannot serve as a
    // membership test.
    return i < 0 ? 0 : i;
}

void OutAFile::toPrint() const
{
    qDebug() << "name " << m_name << "nameid" << m_fileNameID;
    qDebug() << "default item" << m_defaultItem;
    qDebug() << "remark " << m_remark << "timeData" << m_dataTime;
    qDebug() << "setcount " << m_children.size();
    // Each set dumps its own children in turn, so this prints the tree down to the channels' node
    // lists.
    printChildren("number set:");
}
