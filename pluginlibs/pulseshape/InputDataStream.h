#pragma once

#include "PulseShapeGlobal.h"

#include <vector>

// The growable byte buffer under every writer node. Capacity grows in steps
// of 1024 bytes; every allocation is zero-filled, so bytes past size read 0.
class PULSESHAPE_EXPORT InputDataStream {
public:
    InputDataStream();

    // Appends n bytes (nothing for n <= 0); pos and size advance alike.
    void append(const char* bytes, int n);
    // Makes room for n more bytes at pos.
    void expandCapacity(int n);
    // Zero-fills the whole capacity and rewinds; the capacity stays.
    void clear();

    const char* data() const { return m_data.data(); }
    int pos() const { return m_pos; }
    int size() const { return m_size; }
    int capacity() const { return m_capacity; }

private:
    int m_pos = 0;
    int m_size = 0;
    int m_capacity = 1024;
    std::vector<char> m_data;
};
