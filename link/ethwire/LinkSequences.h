#pragma once

// Message sequences (1..254) and command ids (1..32767) of one link. A value
// is in use from the moment a message takes it until the message ends; a
// fresh value is never the one the previous message ended with, so the board
// can tell a new message from a repeat. Not locked: the link calls it under
// its send lock.

#include "ethwire/LinkVocabulary.h"

#include <cstdint>
#include <vector>

namespace ethwire {

class CycleAllocator {
public:
    explicit CycleAllocator(std::uint16_t maxValue);

    // A free value other than last(); 0 when every candidate is in use.
    std::uint16_t take();
    // Marks a value in use again (a resend reusing the previous command id).
    void reserve(std::uint16_t value);
    // The message carrying `value` has ended: free it and remember it as last.
    void finish(std::uint16_t value);

    std::uint16_t last() const { return m_last; }
    bool inUse(std::uint16_t value) const;
    std::uint16_t maxValue() const { return m_max; }

private:
    std::uint16_t m_max;
    std::vector<bool> m_inUse; // indexed by value
    std::uint16_t m_cursor = 0; // the next candidate is m_cursor + 1
    std::uint16_t m_last = 0;
};

class SequenceAllocator : public CycleAllocator {
public:
    SequenceAllocator() : CycleAllocator(kLastMessageSequence) {}
};

class CommandIdAllocator : public CycleAllocator {
public:
    CommandIdAllocator() : CycleAllocator(kLastCommandId) {}
};

// The sequence and command id of one message, held while it is under way.
// However the message ends (sent, acknowledged, failed, timed out) both are
// freed and become the last ones when the holder goes out of scope.
class MessageNumbers {
public:
    // A fresh id, or with `resend` the previous command's id again (a fresh
    // one when there was none), then a fresh sequence. When either runs out
    // the holder is empty; an id it took is ended all the same.
    MessageNumbers(SequenceAllocator& sequences, CommandIdAllocator& commandIds, bool resend);
    ~MessageNumbers();

    MessageNumbers(const MessageNumbers&) = delete;
    MessageNumbers& operator=(const MessageNumbers&) = delete;

    explicit operator bool() const { return m_sequence != 0; }
    std::uint8_t sequence() const { return m_sequence; }
    std::uint16_t commandId() const { return m_commandId; }

private:
    SequenceAllocator& m_sequences;
    CommandIdAllocator& m_commandIds;
    std::uint8_t m_sequence = 0;
    std::uint16_t m_commandId = 0;
};

} // namespace ethwire
