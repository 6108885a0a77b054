#pragma once

// The writer tree: the model that produces the tree bytes of a waveform
// file. A file holds sets, a set groups, a group types, a type strips, a
// strip channels, and a channel one node list per dot size. Every node owns
// its children; add them once, to one parent.

#include "InputDataStream.h"
#include "KeyItem.h"
#include "PulseShapeGlobal.h"

#include <QList>
#include <QString>

#include <cstdint>

class AFileWave;
class ASetWave;
class AGroupWave;
class ATypeWave;
class AStripWave;
class AChannelWave;

// The kind of a group, written as its low byte.
using GroupType = std::int32_t;

class PULSESHAPE_EXPORT AChannelWave : public KeyItem {
public:
    explicit AChannelWave(int key);

    void setDataMap(const WaveDataMap& map) { m_dataMap = map; }
    void setChannelVn(int vn) { m_channelVn = vn; }
    void loadParams(const WaveDataMap& map, int vn);
    const WaveDataMap& dataMap() const { return m_dataMap; }
    int channelVn() const { return m_channelVn; }

    using KeyItem::toSearial;
    // False when the channel has no node group, an empty one, or a value that
    // does not fit its field (see packetChanngelData).
    bool toSearial(int& size, char** data);
    AChannelWave* clone() const;

    // The channel payload: u16 block length and the block. False, payload
    // untouched, when a node list is empty, the map is empty, or a count,
    // key, x or y would not fit its field: a cut value would make the file
    // say something else than the model.
    bool packetChanngelData();
    static bool packetsubNodeGroup(InputDataStream& block, int dotKey, const WaveNodeList& nodes);

private:
    WaveDataMap m_dataMap;
    int m_channelVn = 0;
};

class PULSESHAPE_EXPORT AStripWave : public KeyItem {
public:
    AStripWave(int key, int firstChannelId = 100);
    ~AStripWave() override;

    bool addChannel(AChannelWave* channel);
    bool channelCount() const { return !m_channels.isEmpty(); }
    const QList<AChannelWave*>& channels() const { return m_channels; }

    void setVType(int v) { m_vType = static_cast<std::uint8_t>(v); }
    void setVTem(int v) { m_vTem = static_cast<std::uint8_t>(v); }
    void setPlatValue(int v) { m_platformValue = static_cast<std::uint16_t>(v); }
    void setMaxPriod(int v) { m_maxPriod = static_cast<std::uint16_t>(v); }
    void setPriodRelateEndNode(bool v) { m_priodRelateEndNode = v; }
    void setParams(int vType, int vTem, int platformValue, int maxPriod);
    void setName(const QString& name) { m_name = name; }
    void setReMarks(const QString& remark) { m_remark = remark; }

    int vType() const { return m_vType; }
    bool priodRelateEndNode() const { return m_priodRelateEndNode; }

    using KeyItem::toSearial;
    bool toSearial(int& size, char** data);
    AStripWave* clone() const;

private:
    QList<AChannelWave*> m_channels;
    std::uint8_t m_vType = 0;
    std::uint8_t m_vTem = 0;
    std::uint16_t m_platformValue = 0;
    std::uint16_t m_maxPriod = 0;
    std::uint8_t m_firstChannelId;
    bool m_priodRelateEndNode = true;
    QString m_name;
    QString m_remark;
};

class PULSESHAPE_EXPORT ATypeWave {
public:
    explicit ATypeWave(int key);
    ~ATypeWave();
    ATypeWave(const ATypeWave&) = delete;
    ATypeWave& operator=(const ATypeWave&) = delete;

    bool addOneStrip(AStripWave* strip);
    bool stripCount() const { return !m_strips.isEmpty(); }
    const QList<AStripWave*>& strips() const { return m_strips; }

    void setVType(int v) { m_vType = static_cast<std::uint8_t>(v); }
    void setDefaultItem(int v) { m_defaultItem = static_cast<std::uint8_t>(v); }
    void setVtypeAttrib(int v) { m_attrib = static_cast<std::uint8_t>(v); }
    void setProid(int v) { m_period = static_cast<std::uint16_t>(v); }
    void setParams(int vType, int defaultItem, int attrib, int period);
    void setName(const QString& name) { m_name = name; }
    void setRemark(const QString& remark) { m_remark = remark; }

    int vType() const { return m_vType; }
    KeyItem& item() { return m_item; }
    const KeyItem& item() const { return m_item; }

    bool toSearial(int& size, char** data);
    ATypeWave* clone() const;

private:
    KeyItem m_item;
    QList<AStripWave*> m_strips;
    std::uint8_t m_firstStripId = 100;
    std::uint8_t m_vType = 0;
    std::uint8_t m_defaultItem = 0;
    std::uint8_t m_attrib = 0;
    std::uint16_t m_period = 0;
    QString m_name;
    QString m_remark;
};

class PULSESHAPE_EXPORT AGroupWave : public KeyItem {
public:
    AGroupWave(int key, int firstTypeId = 100);
    ~AGroupWave() override;

    bool addOneTypeWave(ATypeWave* type);
    const QList<ATypeWave*>& types() const { return m_types; }

    void setName(const QString& name) { m_name = name; }
    void setRemark(const QString& remark) { m_remark = remark; }
    void setType(GroupType type) { m_type = type; }
    void setColorList(const QList<int>& colors) { m_colorList = colors; }
    const QList<int>& colorList() const { return m_colorList; }

    // Recomputes the colour masks from the colour list: bit c of the first
    // for colours 0 to 7, bit c - 8 of the second for 8 to 15.
    void convertColorGroup();
    std::uint8_t groupId1() const { return m_groupId1; }
    std::uint8_t groupId2() const { return m_groupId2; }

    using KeyItem::toSearial;
    bool toSearial(int& size, char** data);
    AGroupWave* clone() const;

private:
    std::uint8_t m_firstTypeId;
    QString m_name;
    QString m_remark;
    std::uint8_t m_groupId1 = 0;
    std::uint8_t m_groupId2 = 0;
    std::uint8_t m_reserved = 0;
    GroupType m_type = 0;
    QList<int> m_colorList;
    QList<ATypeWave*> m_types;
};

class PULSESHAPE_EXPORT ASetWave : public KeyItem {
public:
    ASetWave(int key, int firstGroupId = 100);
    ~ASetWave() override;

    bool addGroupWave(AGroupWave* group);
    const QList<AGroupWave*>& groups() const { return m_groups; }

    void setColorCount(int n) { m_colorCount = static_cast<std::uint8_t>(n); }
    void setWaveUnit(int a, int b, int c);
    void setNameID(int id) { m_nameId = static_cast<std::uint8_t>(id); }
    void setName(const QString& name) { m_name = name; }
    void setRemark(const QString& remark) { m_remark = remark; }

    // StdLib_CalCrc32 over the set's group items as they are serialised now.
    std::uint32_t getCrc();

    using KeyItem::toSearial;
    bool toSearial(int& size, char** data);
    ASetWave* clone() const;

private:
    std::uint8_t m_firstGroupId;
    std::uint8_t m_colorCount = 4;
    std::uint8_t m_waveUnit[3] = {4, 0, 0};
    std::uint8_t m_nameId = 0;
    QString m_name;
    QString m_remark;
    QList<AGroupWave*> m_groups;
};

class PULSESHAPE_EXPORT AFileWave {
public:
    explicit AFileWave(int firstSetId = 100);
    ~AFileWave();
    AFileWave(const AFileWave&) = delete;
    AFileWave& operator=(const AFileWave&) = delete;

    bool addOneSetWave(ASetWave* set);
    const QList<ASetWave*>& sets() const { return m_sets; }

    void setNameId(int id) { m_fileNameId = static_cast<std::uint8_t>(id); }
    void setDefault(int index) { m_defaultSet = static_cast<std::uint8_t>(index); }
    void setFileName(const QString& name) { m_fileName = name; }
    void setRemark(const QString& remark) { m_remark = remark; }
    void setDataTime(std::int64_t secondsSince1970) { m_dataTime = secondsSince1970; }
    std::int64_t dataTime() const { return m_dataTime; }

    // The tree bytes: the file's describe items and then every set. False
    // when a channel below cannot be serialised, or a node has more children
    // than its ids can tell apart (ids first, first + 1, ... must stay clear
    // of the describe items' 0 to 7).
    bool toSearial(int& size, char** data);
    AFileWave* clone() const;

private:
    InputDataStream m_serial;
    std::uint8_t m_firstSetId;
    std::uint8_t m_fileNameId = 0;
    std::uint8_t m_defaultSet = 0;
    QList<ASetWave*> m_sets;
    QString m_fileName;
    QString m_remark;
    std::int64_t m_dataTime = 0;
};
