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

bool tagIs(OutputStream& in, const char (&tag)[4])
{
    if (!skip(in, 4))
        return false;
    return std::memcmp(in.data + in.pos - 4, tag, 4) == 0;
}

// The common start of item 0 after the tag: item count (skipped), child
// count and first child id.
bool readCounts(OutputStream& in, std::uint8_t& childCount, std::uint8_t& firstId)
{
    return skip(in, 1) && getU8(in, childCount) && getU8(in, firstId);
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
    struct ViewEnd {
        OutAFile* self;
        ~ViewEnd() { self->m_data = nullptr; self->m_size = 0; }
    } viewEnd{this};

    OutputStream head = findItem(m_data, m_size, kItemHead);
    if (head.invalid()) {
        qDebug() << "search key00 error";
        return false;
    }
    std::uint8_t count = 0;
    std::uint8_t firstId = 0;
    std::uint8_t nameId = 0;
    std::uint8_t defaultItem = 0;
    if (!tagIs(head, kFileTag) || !readCounts(head, count, firstId) || !getU8(head, nameId) ||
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
    OutputStream remark = findItem(m_data, m_size, kItemRemark);
    if (!remark.invalid())
        getText(remark, m_reMark);

    return unpackChildren(m_data, m_size, count, firstId, this, m_sets);
}

bool OutASet::unpacket()
{
    struct ViewEnd {
        OutASet* self;
        ~ViewEnd() { self->m_data = nullptr; self->m_size = 0; }
    } viewEnd{this};

    OutputStream head = findItem(m_data, m_size, kItemHead);
    std::uint8_t count = 0;
    std::uint8_t firstId = 0;
    std::uint8_t nameId = 0;
    std::uint8_t colorNum = 0;
    std::uint32_t crc = 0;
    if (head.invalid() || !tagIs(head, kSetTag) || !readCounts(head, count, firstId) || !getU8(head, nameId) ||
        !getU8(head, colorNum) || !getU32(head, crc))
        return false;
    m_nameID = nameId;
    m_colorNum = colorNum;
    m_crc = crc;

    OutputStream texts = findItem(m_data, m_size, kItemName);
    if (!texts.invalid() && getText(texts, m_name))
        getText(texts, m_remark);

    return unpackChildren(m_data, m_size, count, firstId, this, m_groups);
}

bool OutAGroup::unpacket()
{
    struct ViewEnd {
        OutAGroup* self;
        ~ViewEnd() { self->m_data = nullptr; self->m_size = 0; }
    } viewEnd{this};

    OutputStream head = findItem(m_data, m_size, kItemHead);
    std::uint8_t count = 0;
    std::uint8_t firstId = 0;
    std::uint8_t id1 = 0;
    std::uint8_t id2 = 0;
    // Groups are read whatever their four tag bytes say.
    if (head.invalid() || !skip(head, 4) || !readCounts(head, count, firstId) || !getU8(head, id1) ||
        !getU8(head, id2))
        return false;
    m_groupId1 = id1;
    m_groupId2 = id2;

    OutputStream texts = findItem(m_data, m_size, kItemName);
    if (!texts.invalid() && getText(texts, m_name))
        getText(texts, m_remark);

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

    return unpackChildren(m_data, m_size, count, firstId, this, m_types);
}

bool OutAType::unpacket()
{
    struct ViewEnd {
        OutAType* self;
        ~ViewEnd() { self->m_data = nullptr; self->m_size = 0; }
    } viewEnd{this};

    OutputStream head = findItem(m_data, m_size, kItemHead);
    std::uint8_t count = 0;
    std::uint8_t firstId = 0;
    std::uint8_t vType = 0;
    std::uint8_t defaultIndex = 0;
    if (head.invalid() || !tagIs(head, kTypeTag) || !readCounts(head, count, firstId) || !getU8(head, vType) ||
        !getU8(head, defaultIndex))
        return false;
    m_vType = vType;
    m_defaultIndex = defaultIndex;

    OutputStream texts = findItem(m_data, m_size, kItemName);
    if (!texts.invalid() && getText(texts, m_name))
        getText(texts, m_remark);

    OutputStream attrib = findItem(m_data, m_size, kItemTypeAttrib);
    if (!attrib.invalid()) {
        std::uint8_t attr = 0;
        if (getU8(attrib, attr))
            m_vTypeAttr = attr;
        std::uint16_t period = 0;
        if (getU16(attrib, period))
            m_priodValue = period;
    }

    return unpackChildren(m_data, m_size, count, firstId, this, m_strips);
}

bool OutAStrip::unpacket()
{
    struct ViewEnd {
        OutAStrip* self;
        ~ViewEnd() { self->m_data = nullptr; self->m_size = 0; }
    } viewEnd{this};

    OutputStream head = findItem(m_data, m_size, kItemHead);
    std::uint8_t count = 0;
    std::uint8_t firstId = 0;
    std::uint8_t vType = 0;
    std::uint8_t templ = 0;
    std::uint16_t platform = 0;
    std::uint16_t maxPeriod = 0;
    if (head.invalid() || !tagIs(head, kStripTag) || !readCounts(head, count, firstId) || !getU8(head, vType) ||
        !getU8(head, templ) || !skip(head, 4) || !getU16(head, platform) || !getU16(head, maxPeriod))
        return false;
    m_vType = vType;
    m_temPlateArr = templ;
    m_platformValue = platform;
    m_maxProid = maxPeriod;

    OutputStream name = findItem(m_data, m_size, kItemName);
    if (!name.invalid())
        getText(name, m_name);
    OutputStream remark = findItem(m_data, m_size, kItemRemark);
    if (!remark.invalid())
        getText(remark, m_remark);
    OutputStream relate = findItem(m_data, m_size, kItemStripRelateEnd);
    std::uint8_t flag = 0;
    if (!relate.invalid() && getU8(relate, flag))
        m_priodRelateEndNode = flag != 0;

    return unpackChildren(m_data, m_size, count, firstId, this, m_channels);
}

bool OutAChannel::unpacket()
{
    struct ViewEnd {
        OutAChannel* self;
        ~ViewEnd() { self->m_data = nullptr; self->m_size = 0; }
    } viewEnd{this};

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
