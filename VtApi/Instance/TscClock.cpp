#include "Instance/TscClock.h"

#include "Platform/Clock.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <mutex>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace orle
{

namespace
{

// Counter reads around a CLOCK_MONOTONIC read: the closest pair of a few is free of interrupts and preemption.
constexpr int kReadingTries = 8;

// How long after its installation a new segment begins. A reader may read the counter a few hundred cycles after
// the sequence check that let it keep the old parameters (rdtsc is not ordered with loads), so the old segment must
// stay in force a little beyond the installing thread's own counter read; 10 us is far more than that window.
constexpr double kSwitchDelayNanoseconds = 10'000.0;

constexpr double kFixedPointOne = double(uint64_t(1) << TscClock::kShift);
constexpr double kMostSteering = double(TscClock::kMostSteeringPpm) * 1e-6;

// The counter once every earlier instruction has executed (LFENCE before RDTSC, as the Intel and AMD manuals give
// it), for the readings the rate is measured from.
uint64_t ReadCounterInOrder()
{
#if defined(__x86_64__)
    _mm_lfence();
#endif
    return TscClock::ReadCounter();
}

// The counter once every earlier store, the sequence number's above all, is visible to other processors (MFENCE;
// LFENCE before RDTSC).
uint64_t ReadCounterAfterStores()
{
#if defined(__x86_64__)
    _mm_mfence();
#endif
    return ReadCounterInOrder();
}

uint64_t ToMultiplier(double nanosecondsPerTick)
{
    return uint64_t(std::llround(nanosecondsPerTick * kFixedPointOne));
}

uint64_t ToTicks(double nanoseconds, double nanosecondsPerTick)
{
    return uint64_t(nanoseconds / nanosecondsPerTick);
}

} // namespace

bool TscClock::ProcessorHasInvariantCounter()
{
#if defined(__x86_64__)
    unsigned int eax = 0;
    unsigned int ebx = 0;
    unsigned int ecx = 0;
    unsigned int edx = 0;
    // __get_cpuid checks the highest extended leaf first and fails where 0x80000007 does not exist.
    if(__get_cpuid(0x80000007, &eax, &ebx, &ecx, &edx) == 0)
    {
        return false;
    }
    return (edx & (1u << 8)) != 0;
#else
    return false;
#endif
}

TscClock::Reading TscClock::ReadTogether()
{
    Reading best;
    uint64_t bestSpan = UINT64_MAX;
    for(int attempt = 0; attempt < kReadingTries; ++attempt)
    {
        const uint64_t before = ReadCounterInOrder();
        const int64_t monotonic = ReadPerformanceCounter();
        const uint64_t after = ReadCounterInOrder();
        const uint64_t span = after - before;
        if(span < bestSpan)
        {
            bestSpan = span;
            best = {before + span / 2, monotonic};
        }
    }
    return best;
}

void TscClock::Calibrate(int64_t originMonotonic)
{
    const int64_t begin = ReadPerformanceCounter();
    const Reading first = ReadTogether();
    // A spin rather than a sleep: a sleeping thread may wake late by the timer slack and more on a busy machine,
    // and the load must not wait for that.
    while(ReadPerformanceCounter() - first.monotonic < kCalibrationNanoseconds)
    {
    }
    const Reading second = ReadTogether();
    Start(originMonotonic, first, second);
    m_calibrationNanoseconds = ReadPerformanceCounter() - begin;
}

void TscClock::Start(int64_t originMonotonic, Reading first, Reading second)
{
    assert(second.counter > first.counter && second.monotonic > first.monotonic);
    m_origin = originMonotonic;
    m_first = first;
    m_refinementInterval = kFirstRefinementNanoseconds;
    const double rate = double(second.monotonic - first.monotonic) / double(second.counter - first.counter);
    const Segment segment{second.counter, second.monotonic - originMonotonic, ToMultiplier(rate)};
    const uint32_t sequence = BeginUpdate();
    StoreSegments(segment, segment, second.counter + ToTicks(double(kFirstRefinementNanoseconds), rate));
    EndUpdate(sequence);
}

void TscClock::Refine(Reading reading)
{
    std::lock_guard<SpinFlag> lock(m_refining);
    Install(reading);
}

void TscClock::TryRefine(uint64_t counter)
{
    // Looking first keeps the flag's line shared while another thread refines.
    if(m_refining.IsLocked() || !m_refining.try_lock())
    {
        return;
    }
    // Another thread may have refined between this thread's read and its lock.
    if(counter >= m_nextRefinement.load(std::memory_order_relaxed))
    {
        Install(ReadTogether());
    }
    m_refining.unlock();
}

void TscClock::Install(Reading reading)
{
    assert(m_refinementInterval != 0 && "refined before Start");
    const Segment current{m_currentCounter.load(std::memory_order_relaxed),
                          m_currentNanoseconds.load(std::memory_order_relaxed),
                          m_currentMultiplier.load(std::memory_order_relaxed)};
    if(reading.counter <= m_first.counter || reading.monotonic <= m_first.monotonic)
    {
        // Not after the first reading, so nothing to measure: the segment stays, and the next read past the
        // interval tries again.
        const double currentRate = double(current.multiplier) / kFixedPointOne;
        m_nextRefinement.store(reading.counter + ToTicks(double(m_refinementInterval), currentRate),
                               std::memory_order_relaxed);
        return;
    }
    // The rate over the whole baseline: the readings' own error of some tens of nanoseconds shrinks with it.
    const double rate = double(reading.monotonic - m_first.monotonic) / double(reading.counter - m_first.counter);
    m_refinementInterval = std::min(2 * m_refinementInterval, kLongestRefinementNanoseconds);
    const double interval = double(m_refinementInterval);
    const uint64_t delayTicks = ToTicks(kSwitchDelayNanoseconds, rate);

    const uint32_t sequence = BeginUpdate();
    // From here no reader keeps the current parameters, so none reads a counter value past the switch with them.
    const uint64_t switchCounter = ReadCounterAfterStores() + delayTicks;
    const int64_t switchNanoseconds = Convert(current, switchCounter);
    // Where CLOCK_MONOTONIC will be at the switch by the measured rate, and how far ahead of it the clock is there.
    const double target =
        double(reading.monotonic - m_origin) + double(int64_t(switchCounter - reading.counter)) * rate;
    const double ahead = double(switchNanoseconds) - target;
    // The slope that meets CLOCK_MONOTONIC at the next refinement, within the steering bound.
    const double steering = std::clamp(ahead / interval, -kMostSteering, kMostSteering);
    const Segment next{switchCounter, switchNanoseconds, ToMultiplier(rate * (1.0 - steering))};
    StoreSegments(current, next, switchCounter + ToTicks(interval, rate));
    EndUpdate(sequence);
    m_refinements.fetch_add(1, std::memory_order_relaxed);
}

uint32_t TscClock::BeginUpdate()
{
    const uint32_t sequence = m_sequence.load(std::memory_order_relaxed);
    m_sequence.store(sequence + 1, std::memory_order_relaxed);
    // Orders the odd number before the parameters' stores (the release half) and, for Install, before its counter
    // read (the full fence, which ReadCounterAfterStores completes).
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return sequence;
}

void TscClock::EndUpdate(uint32_t sequence)
{
    m_sequence.store(sequence + 2, std::memory_order_release);
}

void TscClock::StoreSegments(const Segment& previous, const Segment& current, uint64_t nextRefinement)
{
    m_previousCounter.store(previous.counter, std::memory_order_relaxed);
    m_previousNanoseconds.store(previous.nanoseconds, std::memory_order_relaxed);
    m_previousMultiplier.store(previous.multiplier, std::memory_order_relaxed);
    m_currentCounter.store(current.counter, std::memory_order_relaxed);
    m_currentNanoseconds.store(current.nanoseconds, std::memory_order_relaxed);
    m_currentMultiplier.store(current.multiplier, std::memory_order_relaxed);
    m_nextRefinement.store(nextRefinement, std::memory_order_relaxed);
}

} // namespace orle
