#pragma once

#include "Instance/SpinFlag.h"

#include <atomic>
#include <cstdint>

#if defined(__x86_64__)
#include <x86intrin.h>
#else
#include "Platform/Clock.h"
#endif

namespace orle
{

// Nanoseconds from the processor's time-stamp counter, kept in step with CLOCK_MONOTONIC: a counter read, a
// multiply and a shift, where clock_gettime costs a call into the vDSO and, in a virtual machine, the read of the
// hypervisor's clock page on top of its own counter read.
//
// The counter is calibrated against CLOCK_MONOTONIC for a couple of milliseconds, which gives its rate to some ppm:
// enough for the next tens of milliseconds, not for a minute. So the clock refines itself as the run goes on. The
// read-mostly parameters carry a counter value at which the next refinement is due; the first read past it that
// wins a try-lock measures the rate again over the whole baseline since calibration began and installs a new
// segment that starts where the current one ends and aims at CLOCK_MONOTONIC at the following refinement, so that
// the offset between the two is steered back towards zero without a step. Refinements come after 50 ms, then at
// doubling intervals up to 2 s.
//
// The conversion is a chain of segments: each maps counter values from its start onwards to nanoseconds,
//
//     ns = segment.nanoseconds + ((counter - segment.counter) * segment.multiplier) >> kShift
//
// with a 128-bit product, so no delta a 64-bit counter can hold overflows it, and each starts at the value its
// predecessor reaches there. A new segment starts a little after the moment it is installed, and readers keep the
// previous one for counter values before that, so the time returned is one non-decreasing function of the counter
// whichever parameter set a reader saw. Readers take a consistent set through a sequence lock and write nothing;
// they retry only while a refinement stores its few values.
//
// Owns its parameters. Calibrate or Start runs once, before any reader; Now and ToNanoseconds from any thread.
// The library keeps one, constant-initialised and calibrated at load; tests make their own, because the kernel of a
// machine that does not trust the counter leaves the library on CLOCK_MONOTONIC.
class TscClock
{
public:
    // A counter value and a CLOCK_MONOTONIC reading taken together.
    struct Reading
    {
        uint64_t counter = 0;
        int64_t monotonic = 0;
    };

    // How long Calibrate measures the counter against CLOCK_MONOTONIC.
    static constexpr int64_t kCalibrationNanoseconds = 2'000'000;
    // The interval before the first refinement, and the longest one the doubling reaches.
    static constexpr int64_t kFirstRefinementNanoseconds = 50'000'000;
    static constexpr int64_t kLongestRefinementNanoseconds = 2'000'000'000;
    // The largest rate change a refinement makes to steer the offset, in ppm (the bound adjtime puts on NTP's
    // slewing): a duration measured across it is stretched or shrunk by at most this much.
    static constexpr int64_t kMostSteeringPpm = 500;
    // Fixed-point bits of the multiplier: at 40 bits it resolves a tick's length to about 1e-12 of itself.
    static constexpr uint32_t kShift = 40;

    constexpr TscClock() = default;
    TscClock(const TscClock&) = delete;
    TscClock& operator=(const TscClock&) = delete;

    // Whether the processor says its counter runs at a constant rate in every power state (CPUID 0x80000007,
    // EDX bit 8). False on processors without the counter.
    [[nodiscard]] static bool ProcessorHasInvariantCounter();

    // The counter, as rdtsc reads it. Not ordered with the surrounding loads and stores, which the callers allow
    // for. Where there is no such counter, CLOCK_MONOTONIC in nanoseconds, so that the class still builds and runs.
    [[nodiscard]] static uint64_t ReadCounter()
    {
#if defined(__x86_64__)
        return __rdtsc();
#else
        return uint64_t(ReadPerformanceCounter());
#endif
    }

    // The counter and CLOCK_MONOTONIC read together: of a few tries, the one whose counter reads before and after
    // lie closest together, with the counter at their middle.
    [[nodiscard]] static Reading ReadTogether();

    // Measures the counter's rate over kCalibrationNanoseconds and starts the clock: from then on it counts
    // nanoseconds since the CLOCK_MONOTONIC time originMonotonic. Spins; returns after about 2 ms.
    void Calibrate(int64_t originMonotonic);

    // Starts the clock from two readings taken apart (Calibrate's, or made up by a test): their rate is the first
    // estimate, and the second reading is the first segment's start. Before any reader.
    void Start(int64_t originMonotonic, Reading first, Reading second);

    // Installs the refinement for a reading as a read past the refinement point does (for tests; the clock refines
    // itself). Waits for a refinement in progress.
    void Refine(Reading reading);

    // Nanoseconds since the origin, now. Any thread; writes nothing unless a refinement is due.
    [[nodiscard]] int64_t Now()
    {
        uint64_t counter = 0;
        Segment segment;
        uint64_t nextRefinement = 0;
        uint32_t sequence = 0;
        do
        {
            // The counter is read inside the section, so a reader that saw a parameter set read the counter while
            // that set was current: it never needs a segment older than the set's previous one.
            sequence = m_sequence.load(std::memory_order_acquire);
            counter = ReadCounter();
            segment = LoadSegmentFor(counter);
            nextRefinement = m_nextRefinement.load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
        } while((sequence & 1) != 0 || m_sequence.load(std::memory_order_relaxed) != sequence);
        if(counter >= nextRefinement) [[unlikely]]
        {
            TryRefine(counter);
        }
        return Convert(segment, counter);
    }

    // Nanoseconds since the origin for a counter value read recently (the conversion of Now, without the
    // refinement). Values before the start give the start's time.
    [[nodiscard]] int64_t ToNanoseconds(uint64_t counter) const
    {
        Segment segment;
        uint32_t sequence = 0;
        do
        {
            sequence = m_sequence.load(std::memory_order_acquire);
            segment = LoadSegmentFor(counter);
            std::atomic_thread_fence(std::memory_order_acquire);
        } while((sequence & 1) != 0 || m_sequence.load(std::memory_order_relaxed) != sequence);
        return Convert(segment, counter);
    }

    // How long Calibrate took, in nanoseconds (0 before it ran).
    [[nodiscard]] int64_t GetCalibrationNanoseconds() const
    {
        return m_calibrationNanoseconds;
    }
    // The counter value from which the next read refines the clock.
    [[nodiscard]] uint64_t GetNextRefinementCounter() const
    {
        return m_nextRefinement.load(std::memory_order_relaxed);
    }
    // Refinements installed since the start.
    [[nodiscard]] uint32_t GetRefinementCount() const
    {
        return m_refinements.load(std::memory_order_relaxed);
    }

private:
    struct Segment
    {
        uint64_t counter = 0;
        int64_t nanoseconds = 0;
        uint64_t multiplier = 0;
    };

    [[nodiscard]] static int64_t Convert(const Segment& segment, uint64_t counter)
    {
        if(counter < segment.counter) [[unlikely]]
        {
            return segment.nanoseconds;
        }
        const unsigned __int128 product =
            static_cast<unsigned __int128>(counter - segment.counter) * segment.multiplier;
        return segment.nanoseconds + int64_t(uint64_t(product >> kShift));
    }

    // Inside a read section: the current segment, or the previous one for a counter value before the current start.
    [[nodiscard]] Segment LoadSegmentFor(uint64_t counter) const
    {
        Segment segment{m_currentCounter.load(std::memory_order_relaxed),
                        m_currentNanoseconds.load(std::memory_order_relaxed),
                        m_currentMultiplier.load(std::memory_order_relaxed)};
        if(counter < segment.counter) [[unlikely]]
        {
            segment = {m_previousCounter.load(std::memory_order_relaxed),
                       m_previousNanoseconds.load(std::memory_order_relaxed),
                       m_previousMultiplier.load(std::memory_order_relaxed)};
        }
        return segment;
    }

    // A read found the refinement due: the thread that gets the flag refines, the others carry on.
    [[gnu::noinline, gnu::cold]] void TryRefine(uint64_t counter);
    // Measures the rate since the start at the reading and installs the next segment. Holds m_refining.
    void Install(Reading reading);
    // The writer's side of the sequence lock around every store to the parameters.
    [[nodiscard]] uint32_t BeginUpdate();
    void EndUpdate(uint32_t sequence);
    // Inside an update: the previous, current and next parameters.
    void StoreSegments(const Segment& previous, const Segment& current, uint64_t nextRefinement);

    // The read-mostly parameters, on one cache line of their own: written only inside an update.
    alignas(64) std::atomic<uint32_t> m_sequence{0};
    std::atomic<uint64_t> m_currentCounter{0};
    std::atomic<int64_t> m_currentNanoseconds{0};
    std::atomic<uint64_t> m_currentMultiplier{0};
    std::atomic<uint64_t> m_previousCounter{0};
    std::atomic<int64_t> m_previousNanoseconds{0};
    std::atomic<uint64_t> m_previousMultiplier{0};
    // No refinement before the start.
    std::atomic<uint64_t> m_nextRefinement{UINT64_MAX};

    // The refinement's own state, away from the readers' line.
    alignas(64) SpinFlag m_refining;
    std::atomic<uint32_t> m_refinements{0};
    int64_t m_origin = 0;
    Reading m_first;
    int64_t m_refinementInterval = 0;
    int64_t m_calibrationNanoseconds = 0;
};

} // namespace orle
