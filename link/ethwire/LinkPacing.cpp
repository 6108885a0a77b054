/*
 * Holds one speed figure that finished transfers move up or down, and turns a speed into send
 * times. pacing() gives the sender the figure in force, nanosPerFragment() converts a speed into a
 * fragment interval, and a PacedSchedule built on an interval tells when to wake and how many
 * fragments to send then. The limiter's state is read and written under its mutex, while a
 * PacedSchedule is fixed once built.
 */
#include "ethwire/LinkPacing.h"

#include <algorithm>

namespace ethwire {

void SendSpeedLimiter::Configure(bool limitOn, int maximumMbit, bool adaptive, int initialMbit)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_limitOn = limitOn;
    m_maximum = maximumMbit;
    m_adaptive = adaptive;
    m_bestSpeed = maximumMbit;
    m_bestRate = maximumMbit;
    m_firstTransfer = true;
    m_current = std::min(initialMbit, maximumMbit);
    m_directionUp = false;
    m_tunedTransfers = 0;
}

SendSpeedLimiter::Pacing SendSpeedLimiter::pacing() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return Pacing{m_limitOn, m_adaptive, m_adaptive ? m_current : m_maximum};
}

// Runs with m_lock already held. At a bound it turns round without changing the speed: with a
// maximum of 1000, a step up from 1000 stays there and the next call goes to 900. A step down from
// 100 would reach 0, so it turns instead.
void SendSpeedLimiter::stepInDirection()
{
    if (m_directionUp) {
        if (m_current + kStepMbit <= m_maximum)
            m_current += kStepMbit;
        else
            m_directionUp = false;
    } else {
        if (m_current - kStepMbit > 0)
            m_current -= kStepMbit;
        else
            m_directionUp = true;
    }
}

void SendSpeedLimiter::OnTransferComplete(double rate, std::uint32_t resendRequests)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_limitOn || !m_adaptive)
        return;
    if (m_firstTransfer) {
        m_firstTransfer = false;
        m_bestRate = rate;
        m_bestSpeed = m_current;
        stepInDirection();
    }
    if (resendRequests > kManyResends) {
        if (rate >= m_bestRate) {
            m_bestRate = rate;
            m_bestSpeed = m_current;
        } else {
            m_directionUp = !m_directionUp;
        }
        stepInDirection();
    } else {
        if (rate >= m_bestRate) {
            m_bestRate = rate;
            m_bestSpeed = m_current;
        }
        if (m_current + kStepMbit <= m_maximum)
            m_current += kStepMbit;
    }
    ++m_tunedTransfers;
}

int SendSpeedLimiter::currentSpeed() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_current;
}

int SendSpeedLimiter::bestSpeed() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bestSpeed;
}

int SendSpeedLimiter::tunedTransfers() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_tunedTransfers;
}

std::uint64_t SendSpeedLimiter::nanosPerFragment(int speedMbit, std::uint32_t mtu)
{
    // Zero means no spacing. Otherwise, 1000 Mbit/s and an MTU of 1500 give 1514 bytes at 125 per
    // microsecond, 12112 ns.
    if (speedMbit <= 0)
        return 0;
    // speed × 0.125 bytes per microsecond.
    return std::uint64_t(1000.0 * double(mtu + 14) / (double(speedMbit) * 0.125));
}

// The interval is declared before the burst, so it is at least 1 by the time the burst divides by
// it. 100000 ns at 12112 each make a burst of 8.
PacedSchedule::PacedSchedule(std::uint64_t nanosPerFragment, std::uint64_t burstNanos, std::uint64_t batchLimit)
    : m_nanosPerFragment(std::max<std::uint64_t>(1, nanosPerFragment))
    , m_burst(std::clamp<std::uint64_t>(burstNanos / m_nanosPerFragment, 1, std::max<std::uint64_t>(1, batchLimit)))
{
}

std::uint64_t PacedSchedule::burstDueAt(std::uint64_t sent, std::uint64_t left) const
{
    // Fragments count from 0: with 8 sent and a burst of 8, the last one is number 15, due at 15
    // intervals. dueBy() at that moment counts 16 due and returns the 8 outstanding.
    const std::uint64_t wanted = std::max<std::uint64_t>(1, std::min(m_burst, left));
    return (sent + wanted - 1) * m_nanosPerFragment;
}

std::uint64_t PacedSchedule::dueBy(std::uint64_t elapsedNanos, std::uint64_t sent) const
{
    const std::uint64_t due = elapsedNanos / m_nanosPerFragment + 1;
    return due > sent ? due - sent : 1;
}

} // namespace ethwire
