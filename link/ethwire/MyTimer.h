#pragma once

// Time limit on the 32-bit millisecond tick. Differences are taken modulo
// 2^32, so a limit that spans the wrap of the tick (every 49.7 days) still
// expires on time.

#include <cstdint>

class MyTimer {
public:
    explicit MyTimer(std::uint32_t periodMs = 0);
    virtual ~MyTimer();

    // Starts now, or at a tick already taken (a datagram's arrival).
    void Start();
    void Start(std::uint32_t periodMs);
    void StartAt(std::uint32_t tick);
    void SetPeriod(std::uint32_t periodMs) { m_period = periodMs; }

    std::uint32_t Period() const { return m_period; }
    std::uint32_t StartTick() const { return m_start; }

    std::uint32_t Elapsed() const;
    std::uint32_t ElapsedAt(std::uint32_t now) const;
    // Milliseconds to the end of the period (0 once it is reached). The end
    // is fixed at the start, so a loop that waits with this never runs past
    // it however often it wakes.
    std::uint32_t Remaining() const;
    std::uint32_t RemainingAt(std::uint32_t now) const;
    // More than the period has passed since the start.
    bool Expired() const;
    bool ExpiredAt(std::uint32_t now) const;

    static std::uint32_t Now();

private:
    std::uint32_t m_period;
    std::uint32_t m_start;
};
