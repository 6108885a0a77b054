#pragma once

#include "InputDataStream.h"
#include "PulseShapeGlobal.h"

#include <cstdint>

// One serialisable item of a waveform file: a key, a length and a payload.
// The key's low byte is the item id; bit 14 marks a payload made of items;
// bit 15 marks the long head (u32 length) that payloads above 65531 bytes
// need.
class PULSESHAPE_EXPORT KeyItem {
public:
    KeyItem(int key, bool embed);
    virtual ~KeyItem();
    KeyItem(const KeyItem&) = delete;
    KeyItem& operator=(const KeyItem&) = delete;

    // Rebuilds and returns the serial bytes: key, length and payload.
    virtual const char* toSearial();

    void setKeyValue(int key, bool embed);
    int keyValue() const { return m_key & 0xFF; }
    // The key as given, without the head bit.
    int keyNumber() const { return m_key & 0x3FFF; }
    bool isEmbedKey() const { return (m_key & 0x4000) != 0; }
    bool isKeySize2Byte() const;

    void pushRaw(const char* bytes, int n);
    void clear();
    int size() const { return m_serial.size(); }
    const char* serialData() const { return m_serial.data(); }
    const InputDataStream& payload() const { return m_payload; }

    // Four debug lines: key, serial size, bit 14 and the serial bytes in hex.
    void printToHex();

    static void searialKeyToParent(KeyItem* parent, KeyItem* child);
    static void searialKeyToStream(InputDataStream& buffer, KeyItem* item);

protected:
    InputDataStream m_serial;
    InputDataStream m_payload;
    std::uint16_t m_key = 0;
};
