#pragma once

// Waveform files on disk: Base64 text of a stampcore container (suffix
// "WAVE") that wraps the tree bytes. These functions carry a file between
// disk text, container, tree bytes and reader tree, and compute its CRC
// texts.

#include "PulseShapeGlobal.h"
#include "WaveReader.h"
#include "WaveWriter.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

// Turns a reader tree into a writer tree. It keeps the last tree parseFile
// built and destroys it with itself; a node built for a parent belongs to
// that parent, one built by a direct call belongs to the caller.
class PULSESHAPE_EXPORT WaveManage {
public:
    WaveManage();
    ~WaveManage();
    WaveManage(const WaveManage&) = delete;
    WaveManage& operator=(const WaveManage&) = delete;

    AFileWave* parseFile(OutAFile* file);
    ASetWave* parseASet(OutASet* set, int key);
    AGroupWave* parseAGroup(OutAGroup* group, int key);
    ATypeWave* parseAType(OutAType* type, int key);
    AStripWave* parseAStrip(OutAStrip* strip, int key);
    AChannelWave* parseAChannel(OutAChannel* channel, int key);

private:
    AFileWave* m_file = nullptr;
};

// The Base64 decoding of the whole file; false, out untouched, when the file
// is missing or cannot be read.
PULSESHAPE_EXPORT bool readFile(QString path, QByteArray& out);
// Replaces the file's content with the Base64 text of data; false when the
// file cannot be opened for writing or not all of it was written.
PULSESHAPE_EXPORT bool writeFile(QString path, const QByteArray& data);

// Unwraps the container and reads the tree: a new tree the caller destroys,
// or null. crcText receives the container's CRC once the container is valid.
PULSESHAPE_EXPORT OutAFile* unpacketOneWholePulseShape(const QByteArray& file, QString& crcText);
// Converts and serialises the tree and wraps it into a container in out;
// false, out and crcText untouched, when the tree cannot be serialised.
PULSESHAPE_EXPORT bool packetOneWholePulseShape(QByteArray& out, OutAFile* file, QString& crcText);
// The CRC-32 text of the tree bytes the converted tree serialises to.
PULSESHAPE_EXPORT bool calculatePulseShapeCrc32(OutAFile* file, QString& crcText);

PULSESHAPE_EXPORT bool getOpenFileName(QString& path, const QString& dir);
PULSESHAPE_EXPORT bool getSaveFileName(QString& path, const QString& dir);

// The set CRC the writer would store for this set now.
PULSESHAPE_EXPORT std::uint32_t getSetCrc(const OutASet* set);
