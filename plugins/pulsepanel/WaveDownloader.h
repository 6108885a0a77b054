#pragma once

// Sends a waveform file's bytes to one board as packets of command 105
// key 1: a payload of length (i32), packet number (i32) and the data. Full
// packets carry 512 bytes and are numbered 0, 1, 2, …; the last packet is
// numbered -1 and tells the board that the file is complete.

#include <QByteArray>

class WaveDownloader {
public:
    WaveDownloader() = default;

    // The whole array to one board; false at the first packet that fails
    // (nothing more goes to that board) and for an empty array.
    bool sendWave(const QByteArray& bytes, int board);
    // One packet; true when the board answered with a result word of 0 (a
    // refusal is logged with its word).
    bool sendPacket(int length, int index, const char* data, int board);

private:
    int m_packetSize = 512;
};
