#pragma once

// The reader tree: a waveform file read back from its tree bytes. Reading
// is parsing outside input: every length and count is checked against the
// bytes that remain, and a damaged tree makes unpacket() return false.
//
// A node owns its children. A node is held by at most one list: appending a
// node that a list already holds is refused. A remove destroys the node when
// it took it out of this list or when no list held it, and then returns
// true; a node that another list holds is refused (false) and left alone.

#include "PulseShapeGlobal.h"

#include "stampcore.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

class OutAFile;
class OutASet;
class OutAGroup;
class OutAType;
class OutAStrip;
class OutAChannel;

// The item with the wanted id among the items of one level: a pointer to its
// payload and the payload length in `length`, or null. `reserved` is neither
// read nor written.
PULSESHAPE_EXPORT const char* Key_Search(const char* data, unsigned char id, unsigned int size,
                                         unsigned int& reserved, unsigned int& length);
// The same as a cursor over the payload, or the "not found" cursor.
PULSESHAPE_EXPORT OutputStream Key_SearchStream(const char* data, unsigned char id, unsigned int size);

// Texts of waveform files: UTF-8, or GBK when UTF-8 decoding meets invalid
// sequences.
PULSESHAPE_EXPORT QString convertCorrectUnicode(const QByteArray& bytes);

// The set above a channel, or null when the channel or a parent on the way
// is missing.
PULSESHAPE_EXPORT OutASet* findChannelSetParent(OutAChannel* channel);

// Reads one item head at its cursor.
class PULSESHAPE_EXPORT AbstractOutKeyItem {
public:
    AbstractOutKeyItem(const char* data, int size);
    virtual ~AbstractOutKeyItem();

    // Reads key and length; value() is the id, size() the item length,
    // hasChild() bit 14. False when the head's bytes are missing.
    virtual bool unpacket();
    bool popRaw(char* buf, int n) { return m_stream.popRawData(buf, n); }

    int value() const { return m_value; }
    int size() const { return m_size; }
    bool hasChild() const { return m_hasChild; }
    const OutputStream& stream() const { return m_stream; }

private:
    OutputStream m_stream;
    int m_value = 0;
    int m_size = 0;
    bool m_hasChild = false;
};

namespace wavereader {
struct Holding;

// The view of a node's item payload. It is read only while the node unpacks:
// the bytes it points into are released once unpacking is over, so
// unpacket() drops the view on its way out (ViewEnd).
class OutView {
protected:
    OutView(const char* data, int size) : m_data(data), m_size(data == nullptr || size < 0 ? 0 : size) {}

    struct ViewEnd {
        OutView* view;
        ~ViewEnd()
        {
            view->m_data = nullptr;
            view->m_size = 0;
        }
    };

    const char* m_data;
    int m_size;
};

// A node below the root: its parent (not owned) and the list that holds it.
template <class Parent>
class OutNode : public OutView {
public:
    Parent* parent() const { return m_parent; }
    void setParent(Parent* parent) { m_parent = parent; }

protected:
    OutNode(const char* data, int size, Parent* parent) : OutView(data, size), m_parent(parent) {}

    Parent* m_parent;

private:
    friend struct Holding;
    const void* m_holder = nullptr;
};

// A node with a name, a remark and an ordered list of children, which it
// owns and destroys with itself.
template <class Child>
class OutBranch {
public:
    OutBranch() = default;
    ~OutBranch() { qDeleteAll(m_children); }
    OutBranch(const OutBranch&) = delete;
    OutBranch& operator=(const OutBranch&) = delete;

    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    void setRemark(const QString& remark) { m_remark = remark; }

protected:
    friend struct Holding;
    // The debug dump of every child, each after a line with its position.
    void printChildren(const char* label) const;

    QString m_name;
    QString m_remark;
    QList<Child*> m_children;
};

} // namespace wavereader

class PULSESHAPE_EXPORT OutAChannel : public wavereader::OutNode<OutAStrip> {
public:
    // `size` is the whole payload length of the channel item.
    OutAChannel(const char* data, int size, OutAStrip* parent);

    bool unpacket();

    std::uint8_t Vn() const { return m_vn; }
    void setVn(int vn) { m_vn = static_cast<std::uint8_t>(vn); }
    std::uint16_t waveSize() const { return m_waveSize; }
    void setWaveSize(int size) { m_waveSize = static_cast<std::uint16_t>(size); }
    std::uint8_t nodeGroupCount() const { return m_nodeGroupCount; }
    const WaveDataMap& dataMap() const { return m_dataMap; }
    void setDataMap(const WaveDataMap& map) { m_dataMap = map; }
    WaveNodeList dotListValue(int key) const { return m_dataMap.value(key); }
    void setDotListValue(int key, const WaveNodeList& nodes) { m_dataMap.insert(key, nodes); }
    // "无", "小点", "中点", "大点" for the keys 0 to 3, else empty.
    static QString dotType(int key);
    bool isComplete() const { return m_dataMap.size() == 4; }

    OutAChannel* clone() const;
    void toPrint() const;

private:
    std::uint16_t m_waveSize = 0;
    std::uint8_t m_vn = 0;
    std::uint8_t m_nodeGroupCount = 0;
    WaveDataMap m_dataMap;
};

class PULSESHAPE_EXPORT OutAStrip : public wavereader::OutNode<OutAType>, public wavereader::OutBranch<OutAChannel> {
public:
    OutAStrip(const char* data, int size, OutAType* parent);

    bool unpacket();

    QString remark() const { return m_remark; }
    std::uint8_t vType() const { return m_vType; }
    void setVType(int v) { m_vType = static_cast<std::uint8_t>(v); }
    std::uint8_t temPlateArr() const { return m_temPlateArr; }
    void setTemPlateArr(int v) { m_temPlateArr = static_cast<std::uint8_t>(v); }
    std::uint16_t platformValue() const { return m_platformValue; }
    void setPlatforValue(int v) { m_platformValue = static_cast<std::uint16_t>(v); }
    std::uint16_t maxProid() const { return m_maxProid; }
    void setMaxProid(int v) { m_maxProid = static_cast<std::uint16_t>(v); }
    bool priodRelateEndNode() const { return m_priodRelateEndNode; }
    void setPriodRelateEndNode(bool v) { m_priodRelateEndNode = v; }

    QList<OutAChannel*> allChannel() const { return m_children; }
    int channelCount() const { return m_children.size(); }
    bool appendAChannel(OutAChannel* channel);
    bool removeAChannel(OutAChannel* channel);

    OutAStrip* clone() const;
    void toPrint() const;

private:
    std::uint8_t m_vType = 0;
    std::uint8_t m_temPlateArr = 0;
    std::uint16_t m_platformValue = 0;
    std::uint16_t m_maxProid = 0;
    bool m_priodRelateEndNode = true;
};

class PULSESHAPE_EXPORT OutAType : public wavereader::OutNode<OutAGroup>, public wavereader::OutBranch<OutAStrip> {
public:
    OutAType(const char* data, int size, OutAGroup* parent);

    bool unpacket();

    QString remark() const { return m_remark; }
    std::uint8_t vType() const { return m_vType; }
    void setVType(int v) { m_vType = static_cast<std::uint8_t>(v); }
    std::uint8_t defaultIndex() const { return m_defaultIndex; }
    void setDefaultIndex(int v) { m_defaultIndex = static_cast<std::uint8_t>(v); }
    std::uint8_t vTypeAttr() const { return m_vTypeAttr; }
    void setTypeAttr(int v) { m_vTypeAttr = static_cast<std::uint8_t>(v); }
    std::uint16_t priodValue() const { return m_priodValue; }
    void setPriodValue(int v) { m_priodValue = static_cast<std::uint16_t>(v); }

    QList<OutAStrip*> allStrip() const { return m_children; }
    int stripCount() const { return m_children.size(); }
    bool appendAStrip(OutAStrip* strip);
    bool removeAStrip(OutAStrip* strip);
    OutAStrip* index(int i) const;
    OutAStrip* defaultStrip() const;

    OutAType* clone() const;
    void toPrint() const;

private:
    std::uint8_t m_vType = 0;
    std::uint8_t m_defaultIndex = 0;
    std::uint8_t m_vTypeAttr = 0;
    std::uint16_t m_priodValue = 0;
};

class PULSESHAPE_EXPORT OutAGroup : public wavereader::OutNode<OutASet>, public wavereader::OutBranch<OutAType> {
public:
    OutAGroup(const char* data, int size, OutASet* parent);

    bool unpacket();

    QString remark() const { return m_remark; }
    std::uint8_t groupId1() const { return m_groupId1; }
    void setGroupId1(int v) { m_groupId1 = static_cast<std::uint8_t>(v); }
    std::uint8_t groupId2() const { return m_groupId2; }
    void setGroupId2(int v) { m_groupId2 = static_cast<std::uint8_t>(v); }
    QList<int> colorList() const { return m_colorList; }
    void setColorList(const QList<int>& colors) { m_colorList = colors; }

    QList<OutAType*> allType() const { return m_children; }
    int typeCount() const { return m_children.size(); }
    bool appendOneType(OutAType* type);
    bool removeOneType(OutAType* type);

    OutAGroup* clone() const;
    void toPrint() const;

private:
    std::uint8_t m_groupId1 = 0;
    std::uint8_t m_groupId2 = 0;
    QList<int> m_colorList;
};

class PULSESHAPE_EXPORT OutASet : public wavereader::OutNode<OutAFile>, public wavereader::OutBranch<OutAGroup> {
public:
    OutASet(const char* data, int size, OutAFile* parent);

    bool unpacket();

    QString remark() const { return m_remark; }
    std::uint8_t nameID() const { return m_nameID; }
    void setNameID(int v) { m_nameID = static_cast<std::uint8_t>(v); }
    std::uint8_t colorNum() const { return m_colorNum; }
    void setColorNum(int v) { m_colorNum = static_cast<std::uint8_t>(v); }
    // The CRC stored in the file, and the one the writer would store now.
    std::uint32_t crc() const { return m_crc; }
    std::uint32_t calCrc() const;

    QList<OutAGroup*> allGroup() const { return m_children; }
    int groupCount() const { return m_children.size(); }
    bool appendOneGroup(OutAGroup* group);
    bool removeOneGroup(OutAGroup* group);

    OutASet* clone() const;
    void toPrint() const;

private:
    std::uint8_t m_nameID = 0;
    std::uint8_t m_colorNum = 0;
    std::uint32_t m_crc = 0;
};

class PULSESHAPE_EXPORT OutAFile : public wavereader::OutView, public wavereader::OutBranch<OutASet> {
public:
    // A root over tree bytes; dataTime starts at the current time.
    OutAFile(const char* data = nullptr, int size = 0);

    bool unpacket();

    QString reMark() const { return m_remark; }
    std::int64_t dataTime() const { return m_dataTime; }
    void setDataTime(std::int64_t secondsSince1970) { m_dataTime = secondsSince1970; }
    std::uint8_t fileNameID() const { return m_fileNameID; }
    void setFileNameID(int v) { m_fileNameID = static_cast<std::uint8_t>(v); }
    std::uint8_t defaultItem() const { return m_defaultItem; }
    void setDefaultItem(int v) { m_defaultItem = static_cast<std::uint8_t>(v); }
    // Makes `set` the default: its position, 0 when it is not in the file.
    void setDefaultItem(OutASet* set) { setDefaultItem(indexItem(set)); }

    QList<OutASet*> allSet() const { return m_children; }
    int allSetCount() const { return m_children.size(); }
    int setCount() const { return m_children.size(); }
    bool appendOneSet(OutASet* set);
    bool removeOneSet(OutASet* set);
    OutASet* defaultSet() const;
    int indexItem(OutASet* set) const;
    void toPrint() const;

private:
    std::uint8_t m_fileNameID = 0;
    std::uint8_t m_defaultItem = 0;
    std::int64_t m_dataTime;
};
