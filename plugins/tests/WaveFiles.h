#pragma once

// Waveform files for the panel tests, packed by pulseshape as the maker's
// tools pack them.

#include "PulseShapeFile.h"
#include "WaveReader.h"
#include "WaveWriter.h"

#include <QByteArray>
#include <QString>

namespace paneltest {

// A waveform file's container as pulseshape packs it: one set whose strips
// each carry one channel. The remark pads the file to a wanted size.
inline QByteArray packedWaveSet(int strips, const QString& remark)
{
    AFileWave file;
    file.setFileName(QStringLiteral("panel set"));
    file.setRemark(remark);
    file.setDataTime(1765584000);
    auto* set = new ASetWave(100, 100);
    set->setName(QStringLiteral("I3200 std"));
    set->setColorCount(4);
    auto* group = new AGroupWave(100, 100);
    group->setName(QStringLiteral("group"));
    group->setColorList({0, 1, 2, 3});
    auto* type = new ATypeWave(100);
    type->setParams(5, 0, 1, 1200);
    type->setName(QStringLiteral("type"));
    for (int k = 0; k < strips; ++k) {
        auto* strip = new AStripWave(100 + k, 100);
        strip->setParams(5, 1, 300, 4000);
        strip->setName(QStringLiteral("strip %1").arg(k));
        auto* channel = new AChannelWave(100);
        WaveDataMap map;
        for (int dot = 0; dot < 2; ++dot) {
            WaveNodeList nodes;
            for (int n = 0; n < 10; ++n)
                nodes.append({0.25 * (n + k), double((n * 7 + dot * 13 + k) % 256)});
            map.insert(dot, nodes);
        }
        channel->loadParams(map, 0);
        strip->addChannel(channel);
        type->addOneStrip(strip);
    }
    group->addOneTypeWave(type);
    set->addGroupWave(group);
    file.addOneSetWave(set);
    int size = 0;
    char* data = nullptr;
    if (!file.toSearial(size, &data))
        return QByteArray();
    const QByteArray tree(data, size);
    OutAFile reader(tree.constData(), tree.size());
    if (!reader.unpacket())
        return QByteArray();
    QByteArray container;
    QString crc;
    if (!packetOneWholePulseShape(container, &reader, crc))
        return QByteArray();
    return container;
}

// A container of exactly `size` bytes.
inline QByteArray containerOfSize(int size)
{
    // A strip adds about 120 bytes, a remark character one; a remark holds
    // at most 255 bytes.
    for (int strips = 1; strips < 16; ++strips) {
        const int pad = size - packedWaveSet(strips, QString()).size();
        if (pad < 0)
            break;
        if (pad < 256) {
            const QByteArray c = packedWaveSet(strips, QString(pad, QLatin1Char('r')));
            if (c.size() == size)
                return c;
        }
    }
    return QByteArray();
}

} // namespace paneltest
