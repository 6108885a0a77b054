/*
 * Hands out numbers in a cycle and ties a pair of them to the lifetime of one message.
 * MessageNumbers takes its values on construction and finishes them on destruction, which is what
 * moves last() on for the next message or resend.
 */
#include "ethwire/LinkSequences.h"

namespace ethwire {

// One extra slot lets values index directly; slot 0 stays unused, as 0 means no value.
CycleAllocator::CycleAllocator(std::uint16_t maxValue)
    : m_max(maxValue), m_inUse(std::size_t(maxValue) + 1, false)
{
}

std::uint16_t CycleAllocator::take()
{
    for (std::uint32_t tries = 0; tries < m_max; ++tries) {
        const std::uint16_t candidate = std::uint16_t(m_cursor + 1);
        // After 254 of 254 the cursor returns to 0, so the next candidate is 1.
        m_cursor = std::uint16_t(candidate >= m_max ? 0 : candidate);
        if (m_inUse[candidate] || candidate == m_last)
            continue;
        m_inUse[candidate] = true;
        return candidate;
    }
    return 0;
}

void CycleAllocator::reserve(std::uint16_t value)
{
    if (value != 0 && value <= m_max)
        m_inUse[value] = true;
}

void CycleAllocator::finish(std::uint16_t value)
{
    if (value == 0 || value > m_max)
        return;
    m_inUse[value] = false;
    m_last = value;
}

bool CycleAllocator::inUse(std::uint16_t value) const
{
    return value != 0 && value <= m_max && m_inUse[value];
}

MessageNumbers::MessageNumbers(SequenceAllocator& sequences, CommandIdAllocator& commandIds, bool resend)
    : m_sequences(sequences), m_commandIds(commandIds)
{
    if (resend && commandIds.last() != 0) {
        m_commandId = commandIds.last();
        commandIds.reserve(m_commandId);
    } else {
        m_commandId = commandIds.take();
    }
    // Without a command id no sequence is taken, leaving the holder empty.
    if (m_commandId != 0)
        m_sequence = std::uint8_t(sequences.take());
}

MessageNumbers::~MessageNumbers()
{
    if (m_sequence != 0)
        m_sequences.finish(m_sequence);
    if (m_commandId != 0)
        m_commandIds.finish(m_commandId);
}

} // namespace ethwire
