// Unpacking the reader tree from tree bytes. Everything read here is
// outside input: each read checks its width against what remains of the
// item, and an item is searched only within its parent's payload.
#include "WaveReader.h"

#include "WaveFormat.h"
#include "WaveReaderHolding.h"

#include <QDebug>

#include <cstring>
#include <memory>

using namespace wavefmt;
using wavereader::Holding;

namespace {

OutputStream findItem(const char* data, int size, int id)
{
    if (data == nullptr || size <= 0)
        return OutputStream(nullptr, 0);
    return Key_SearchStream(data, static_cast<unsigned char>(id & 0xFF), static_cast<unsigned int>(size));
}

// Item 0 of a node: the four tag bytes (compared with `tag`, or taken as
// they are when `tag` is null), the item count (skipped), the child count
// and the first child id. `head` is left at the level's own fields.
bool openHead(const char* data, int size, const char* tag, OutputStream& head, std::uint8_t& childCount,
              std::uint8_t& firstId)
{
    head = findItem(data, size, kItemHead);
    if (head.invalid() || !skip(head, 4))
        return false;
    if (tag != nullptr && std::memcmp(head.data + head.pos - 4, tag, 4) != 0)
        return false;
    return skip(head, 1) && getU8(head, childCount) && getU8(head, firstId);
}

// Item 1 holding the name and then the remark; the remark is read only
// after a whole name.
void readNameAndRemark(const char* data, int size, QString& name, QString& remark)
{
    OutputStream texts = findItem(data, size, kItemName);
    if (!texts.invalid() && getText(texts, name))
        getText(texts, remark);
}

// A single text in item `id`, left as it is when the item is missing.
void readText(const char* data, int size, int id, QString& text)
{
    OutputStream item = findItem(data, size, id);
    if (!item.invalid())
        getText(item, text);
}

// Children i = 0 .. count-1 under ids first + i (mod 256). The first missing
// or broken child fails the parent; children read before it stay.
template <class Child, class Parent>
bool unpackChildren(const char* data, int size, std::uint8_t count, std::uint8_t firstId, Parent* parent,
                    QList<Child*>& list)
{
    for (int i = 0; i < count; ++i) {
        const OutputStream item = findItem(data, size, (firstId + i) & 0xFF);
        if (item.invalid())
            return false;
        auto child = std::make_unique<Child>(item.data, item.size, parent);
        if (!child->unpacket())
            return false;
        Holding::take(list, child.release(), parent);
    }
    return true;
}

} // namespace

bool OutAFile::unpacket()
{
    ViewEnd viewEnd{this};
    if (findItem(m_data, m_size, kItemHead).invalid()) {
        qDebug() << "search key00 error";
        return false;
    }
    OutputStream head;
    std::uint8_t count = 0;
    std::uint8_t firstId = 0;
    std::uint8_t nameId = 0;
    std::uint8_t defaultItem = 0;
    if (!openHead(m_data, m_size, kFileTag, head, count, firstId) || !getU8(head, nameId) ||
        !getU8(head, defaultItem))
        return false;
    m_fileNameID = nameId;
    m_defaultItem = defaultItem;

    OutputStream name = findItem(m_data, m_size, kItemName);
    if (!name.invalid() && getText(name, m_name)) {
        std::int64_t time = 0;
        if (getI64(name, time))
            m_dataTime = time;
    }
    readText(m_data, m_size, kItemRemark, m_remark);

    return unpackChildren(m_data, m_size, count, firstId, this, m_children);
}

bool OutASet::unpacket()
{
    ViewEnd viewEnd{this};
    OutputStream head;
    std::uint8_t count = 0;
    std::uint8_t firstId = 0;
    std::uint8_t nameId = 0;
    std::uint8_t colorNum = 0;
    std::uint32_t crc = 0;
    if (!openHead(m_data, m_size, kSetTag, head, count, firstId) || !getU8(head, nameId) ||
        !getU8(head, colorNum) || !getU32(head, crc))
        return false;
    m_nameID = nameId;
    m_colorNum = colorNum;
    m_crc = crc;

    readNameAndRemark(m_data, m_size, m_name, m_remark);

    return unpackChildren(m_data, m_size, count, firstId, this, m_children);
}

bool OutAGroup::unpacket()
{
    ViewEnd viewEnd{this};
    OutputStream head;
    std::uint8_t count = 0;
    std::uint8_t firstId = 0;
    std::uint8_t id1 = 0;
    std::uint8_t id2 = 0;
    // Groups are read whatever their four tag bytes say.
    if (!openHead(m_data, m_size, nullptr, head, count, firstId) || !getU8(head, id1) || !getU8(head, id2))
        return false;
    m_groupId1 = id1;
    m_groupId2 = id2;

    readNameAndRemark(m_data, m_size, m_name, m_remark);

    OutputStream colors = findItem(m_data, m_size, kItemGroupColors);
    if (!colors.invalid()) {
        std::uint8_t v = 0;
        if (getU8(colors, v))
            m_groupId1 = v;
        if (getU8(colors, v))
            m_groupId2 = v;
        std::uint8_t colorCount = 0;
        if (skip(colors, 1) && getU8(colors, colorCount)) {
            m_colorList.clear();
            for (int i = 0; i < colorCount && getU8(colors, v); ++i)
                m_colorList.append(v);
        }
    }

    return unpackChildren(m_data, m_size, count, firstId, this, m_children);
}

bool OutAType::unpacket()
{
    ViewEnd viewEnd{this};
    OutputStream head;
    std::uint8_t count = 0;
    std::uint8_t firstId = 0;
    std::uint8_t vType = 0;
    std::uint8_t defaultIndex = 0;
    if (!openHead(m_data, m_size, kTypeTag, head, count, firstId) || !getU8(head, vType) ||
        !getU8(head, defaultIndex))
        return false;
    m_vType = vType;
    m_defaultIndex = defaultIndex;

    readNameAndRemark(m_data, m_size, m_name, m_remark);

    OutputStream attrib = findItem(m_data, m_size, kItemTypeAttrib);
    if (!attrib.invalid()) {
        std::uint8_t attr = 0;
        if (getU8(attrib, attr))
            m_vTypeAttr = attr;
        std::uint16_t period = 0;
        if (getU16(attrib, period))
            m_priodValue = period;
    }

    return unpackChildren(m_data, m_size, count, firstId, this, m_children);
}

bool OutAStrip::unpacket()
{
    ViewEnd viewEnd{this};
    OutputStream head;
    std::uint8_t count = 0;
    std::uint8_t firstId = 0;
    std::uint8_t vType = 0;
    std::uint8_t templ = 0;
    std::uint16_t platform = 0;
    std::uint16_t maxPeriod = 0;
    if (!openHead(m_data, m_size, kStripTag, head, count, firstId) || !getU8(head, vType) ||
        !getU8(head, templ) || !skip(head, 4) || !getU16(head, platform) || !getU16(head, maxPeriod))
        return false;
    m_vType = vType;
    m_temPlateArr = templ;
    m_platformValue = platform;
    m_maxProid = maxPeriod;

    readText(m_data, m_size, kItemName, m_name);
    readText(m_data, m_size, kItemRemark, m_remark);
    OutputStream relate = findItem(m_data, m_size, kItemStripRelateEnd);
    std::uint8_t flag = 0;
    if (!relate.invalid() && getU8(relate, flag))
        m_priodRelateEndNode = flag != 0;

    return unpackChildren(m_data, m_size, count, firstId, this, m_children);
}

bool OutAChannel::unpacket()
{
    ViewEnd viewEnd{this};

    OutputStream in(m_data, m_size);
    std::uint16_t waveSize = 0;
    if (!getU16(in, waveSize))
        return false;
    m_waveSize = waveSize;
    std::uint8_t vn = 0;
    if (!getU8(in, vn))
        return false;
    m_vn = vn;

    std::uint8_t extension = 0;
    if (!skip(in, 1) || !getU8(in, extension))
        return false;
    if (extension >= 10 || !skip(in, extension))
        return false;
    std::uint8_t groupCount = 0;
    if (!getU8(in, groupCount))
        return false;

    WaveDataMap map;
    for (int g = 0; g < groupCount; ++g) {
        std::uint8_t nodeCount = 0;
        std::uint8_t dotKey = 0;
        if (!getU8(in, nodeCount) || !getU8(in, dotKey))
            return false;
        // Three bytes per node must be there before any is taken.
        if (in.remaining() < nodeCount * 3)
            return false;
        WaveNodeList nodes;
        nodes.reserve(nodeCount);
        for (int n = 0; n < nodeCount; ++n) {
            std::uint16_t x = 0;
            std::uint8_t y = 0;
            getU16(in, x);
            getU8(in, y);
            nodes.append(WaveNode(x / 100.0, static_cast<double>(y)));
        }
        map.insert(dotKey, nodes);
    }
    m_nodeGroupCount = groupCount;
    m_dataMap = map;
    return true;
}
