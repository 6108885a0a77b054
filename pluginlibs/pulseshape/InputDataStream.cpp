/*
 * Collects bytes in one contiguous, zero-filled buffer that append enlarges on demand.
 */
#include "InputDataStream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace {
constexpr int kCapacityStep = 1024;
}

InputDataStream::InputDataStream() : m_data(static_cast<std::size_t>(m_capacity), 0) {}

void InputDataStream::expandCapacity(int n)
{
    // Summed as long long, so a position near the int limit cannot overflow.
    const long long needed = static_cast<long long>(m_pos) + n;
    if (needed <= m_capacity)
        return;
    // Rounds the shortfall up to whole steps: at position 1000, 100 more bytes lack 76, which
    // gives one step and a capacity of 2048.
    const long long steps = (needed - m_capacity + kCapacityStep - 1) / kCapacityStep;
    const long long grown = m_capacity + steps * kCapacityStep;
    if (grown > std::numeric_limits<int>::max())
        throw std::bad_alloc();
    std::vector<char> bigger(static_cast<std::size_t>(grown), 0);
    // Growing moves the buffer, so pointers from data() become invalid.
    std::memcpy(bigger.data(), m_data.data(), static_cast<std::size_t>(m_size));
    m_data.swap(bigger);
    m_capacity = static_cast<int>(grown);
}

void InputDataStream::append(const char* bytes, int n)
{
    if (n <= 0)
        return;
    expandCapacity(n);
    std::memcpy(m_data.data() + m_pos, bytes, static_cast<std::size_t>(n));
    m_pos += n;
    m_size += n;
}

void InputDataStream::clear()
{
    std::fill(m_data.begin(), m_data.end(), 0);
    m_pos = 0;
    m_size = 0;
}
