/*
 * Measures time limits as a start tick and a period, with queries that take the difference from
 * the start. The queries without an argument read the tick and hand it to their At forms, which do
 * the arithmetic.
 */
#include "ethwire/MyTimer.h"

#include "platform/Tick.h"

MyTimer::MyTimer(std::uint32_t periodMs) : m_period(periodMs), m_start(plat::tickCount()) {}

MyTimer::~MyTimer() = default;

std::uint32_t MyTimer::Now()
{
    return plat::tickCount();
}

void MyTimer::Start()
{
    m_start = plat::tickCount();
}

void MyTimer::Start(std::uint32_t periodMs)
{
    m_period = periodMs;
    m_start = plat::tickCount();
}

void MyTimer::StartAt(std::uint32_t tick)
{
    m_start = tick;
}

std::uint32_t MyTimer::ElapsedAt(std::uint32_t now) const
{
    return plat::tickDiff(now, m_start);
}

std::uint32_t MyTimer::Elapsed() const
{
    return ElapsedAt(plat::tickCount());
}

std::uint32_t MyTimer::RemainingAt(std::uint32_t now) const
{
    const std::uint32_t elapsed = ElapsedAt(now);
    return elapsed < m_period ? m_period - elapsed : 0;
}

std::uint32_t MyTimer::Remaining() const
{
    return RemainingAt(plat::tickCount());
}

bool MyTimer::ExpiredAt(std::uint32_t now) const
{
    // The comparison is strict: with a period of 100, RemainingAt gives 0 at 100 ms elapsed, but
    // this turns true only at 101.
    return ElapsedAt(now) > m_period;
}

bool MyTimer::Expired() const
{
    return ExpiredAt(plat::tickCount());
}
