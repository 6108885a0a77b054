/*
 * Builds a fixed tree of waveform nodes, turns trees into bytes and back, and picks apart or
 * hand-makes the items those bytes consist of. The usual round trip goes from fullWriterTree
 * through treeBytes to readTree. The item helpers work on one level at a time, so a test that
 * looks inside a nested node first cuts off that node's own head and then searches what is left.
 * Expected bytes are put together independently of the writer with rawItem and bytes.
 */
#pragma once

// Small waveform trees and byte helpers shared by the pulseshape tests.

#include "PulseShapeFile.h"
#include "WaveReader.h"
#include "WaveWriter.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

namespace wavetest {

inline WaveNodeList nodes(std::initializer_list<WaveNode> list)
{
    return WaveNodeList(list);
}

// One file with every node kind and every field set to a value that
// differs from its default.
inline std::unique_ptr<AFileWave> fullWriterTree()
{
    // Only the root sits in a smart pointer. The nodes below it are made with plain new, handed to
    // their parents through the add calls and not deleted here.
    auto file = std::make_unique<AFileWave>();
    file->setNameId(7);
    file->setDefault(1);
    file->setFileName(QStringLiteral("头波形 A"));
    file->setRemark(QStringLiteral("remark of file"));
    file->setDataTime(1700000000);

    // Each of the two sets (ids 100 and 101) gets one group with one type, which holds two strips
    // of one channel each, so the tree has four channels in all.
    for (int s = 0; s < 2; ++s) {
        auto* set = new ASetWave(100 + s, 100);
        set->setNameID(65 + s);
        set->setColorCount(6);
        set->setWaveUnit(8, 1, 2);
        set->setName(QStringLiteral("set %1").arg(s));
        set->setRemark(QStringLiteral("集合备注 %1").arg(s));

        auto* group = new AGroupWave(100, 100);
        group->setName(QStringLiteral("group"));
        group->setRemark(QStringLiteral("g-remark"));
        group->setType(3);
        group->setColorList({0, 3, 9});

        auto* type = new ATypeWave(100);
        type->setParams(5, 1, 9, 1234);
        type->setName(QStringLiteral("type"));
        type->setRemark(QStringLiteral("t-remark"));

        for (int k = 0; k < 2; ++k) {
            auto* strip = new AStripWave(100 + k, 100);
            strip->setParams(5, 2 + k, 300, 4000);
            strip->setName(QStringLiteral("strip %1").arg(k));
            strip->setReMarks(QStringLiteral("s-remark"));

            auto* channel = new AChannelWave(100);
            // The nodes touch the edges of the format: 655.35 and 255.0 are the largest round
            // values that fit x and y, and 0.29 is an x that comes out right only if it is
            // rounded.
            WaveDataMap map;
            map.insert(0, nodes({{0.0, 0.0}, {1.5, 20.0}}));
            map.insert(1, nodes({{0.29, 255.0}}));
            map.insert(2, nodes({{655.35, 1.0}, {12.34, 100.0}}));
            map.insert(3, nodes({{3.0, 3.0}}));
            channel->loadParams(map, 0);
            strip->addChannel(channel);
            type->addOneStrip(strip);
        }
        group->addOneTypeWave(type);
        set->addGroupWave(group);
        file->addOneSetWave(set);
    }
    return file;
}

inline QByteArray treeBytes(AFileWave& file)
{
    int size = 0;
    char* data = nullptr;
    // A failed write gives a null array, so callers can tell failure by isEmpty. On success the
    // bytes are copied out of the buffer the tree points to.
    if (!file.toSearial(size, &data))
        return QByteArray();
    return QByteArray(data, size);
}

inline std::unique_ptr<OutAFile> readTree(const QByteArray& bytes, bool* ok = nullptr)
{
    auto root = std::make_unique<OutAFile>(bytes.constData(), bytes.size());
    const bool unpacked = root->unpacket();
    if (ok)
        *ok = unpacked;
    // The root is returned even when unpacking failed, so a test that cares has to pass ok and
    // check it.
    return root;
}

// The payload of the item with `id` at one level, or a null array.
inline QByteArray item(const QByteArray& level, int id)
{
    // The level must begin at the first item's head, and the id is cut to one byte for the search.
    unsigned int reserved = 0;
    unsigned int length = 0;
    const char* p = Key_Search(level.constData(), static_cast<unsigned char>(id),
                               static_cast<unsigned int>(level.size()), reserved, length);
    return p ? QByteArray(p, static_cast<int>(length)) : QByteArray();
}

// The key of the item with `id` at one level, or -1; for short heads only.
inline int keyOf(const QByteArray& level, int id)
{
    unsigned int reserved = 0;
    unsigned int length = 0;
    const char* p = Key_Search(level.constData(), static_cast<unsigned char>(id),
                               static_cast<unsigned int>(level.size()), reserved, length);
    if (!p)
        return -1;
    // The search returns the payload, and a short head is the four bytes before it. The key is
    // stored low byte first, so 0x64 0x41 reads as 0x4164.
    const auto* k = reinterpret_cast<const unsigned char*>(p - 4);
    return k[0] | (k[1] << 8);
}

// An item with a short head.
inline QByteArray rawItem(int key, const QByteArray& payload)
{
    QByteArray out;
    // The stored length counts the head too: a payload of 9 bytes gives 13. Payloads above 65531
    // bytes do not fit this two-byte length.
    const int length = payload.size() + 4;
    out.append(static_cast<char>(key & 0xFF));
    out.append(static_cast<char>((key >> 8) & 0xFF));
    out.append(static_cast<char>(length & 0xFF));
    out.append(static_cast<char>((length >> 8) & 0xFF));
    out.append(payload);
    return out;
}

inline QByteArray bytes(std::initializer_list<int> values)
{
    // Taking ints lets a test mix characters with values such as 0xFF or 0x81 without narrowing
    // errors; the low eight bits of each are kept.
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v & 0xFF));
    return out;
}

} // namespace wavetest
