#pragma once

// The data sender's speed limit: a fixed rate, or one that tunes itself in
// steps of 100 Mbit/s from the rate each completed transfer reached and the
// number of resend requests it needed. Its own lock lets the limit change
// while a transfer runs.

#include <cstdint>
#include <mutex>

namespace ethwire {

class SendSpeedLimiter {
public:
    static constexpr int kStepMbit = 100;
    static constexpr std::uint32_t kManyResends = 10;

    void Configure(bool limitOn, int maximumMbit, bool adaptive, int initialMbit);

    struct Pacing {
        bool limitOn = false;
        bool adaptive = false;
        int speedMbit = 0; // the current speed when adaptive, else the maximum
    };
    Pacing pacing() const;

    // A datagram transfer completed at `rateBitPerSecond` after
    // `resendRequests` resend requests. Only an adaptive limit changes.
    void OnTransferComplete(double rateBitPerSecond, std::uint32_t resendRequests);

    int currentSpeed() const;
    int bestSpeed() const;
    int tunedTransfers() const;

    // Time one fragment of a full datagram (MTU + 14 bytes on the wire)
    // takes at `speedMbit`.
    static std::uint64_t nanosPerFragment(int speedMbit, std::uint32_t mtu);

private:
    void stepInDirection();

    mutable std::mutex m_lock;
    bool m_limitOn = false;
    int m_maximum = 1000;
    bool m_adaptive = false;
    int m_bestSpeed = 1000;
    double m_bestRate = 1000;
    bool m_firstTransfer = true;
    int m_current = 1000;
    bool m_directionUp = false;
    int m_tunedTransfers = 0;
};

// When the fragments of a paced transfer go out. Fragment k of the transfer
// (repeats included) is due k × nanosPerFragment after its start, so a late
// wake-up is made good by the fragments then due and lateness never adds
// up. Ahead of time the sender sleeps until a whole burst is due and sends
// it at once: a wake-up per fragment costs more than the fragment.
class PacedSchedule {
public:
    // Fragments worth `burstNanos`, at least one and at most `batchLimit`.
    PacedSchedule(std::uint64_t nanosPerFragment, std::uint64_t burstNanos, std::uint64_t batchLimit);

    std::uint64_t burst() const { return m_burst; }
    // Nanoseconds after the start at which the next burst is due, with
    // `sent` fragments out and `left` to go (a shorter burst at the end).
    std::uint64_t burstDueAt(std::uint64_t sent, std::uint64_t left) const;
    // Fragments due by `elapsedNanos` beyond the `sent` ones; at least one.
    std::uint64_t dueBy(std::uint64_t elapsedNanos, std::uint64_t sent) const;

private:
    std::uint64_t m_nanosPerFragment;
    std::uint64_t m_burst;
};

} // namespace ethwire
