#pragma once

#include "Crash/MemoryStatus.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orle
{

class CrashTextOutput;
class FlightRecorder;

// The text of "crash.txt": the environment, the address-space use and the flight recorder's last messages, written
// at the moment of the crash. Lines end in LF; the date puts the day first.
//
//   Crash report
//   ============
//   Environment
//   ===========
//   Date/time: 15-12-2026 07:01:02.45
//   Number of CPUs: 8
//   Processor type: Amd x86_64 (8664)        type and architecture keep the numbers other systems' reports use,
//   Processor architecture: x64 (9)          so that reports from every system read alike
//   Processor level: 25                      CPU family
//   Processor revision: 8450                 model * 256 + stepping
//   OS: Linux 6.1.0-18-amd64
//
//   Memory status
//   =============
//   Total reserved: ...KB (...MB)
//   Total committed, Total free, Largest free: the same form (the last without its line end), then an empty line
//
//   FlightRecorder messages
//   =================
//   0: Thread 0x1A2B: Building FrameGraph    or "No Messages"
//
// Everything that needs the system's help beyond reading the clock and "/proc/self/maps" is gathered before the
// crash (Environment, the local time's offset); Write itself only formats and writes, so it runs in a signal handler.
// Holds no state; all members are static.
class CrashReport
{
public:
    static constexpr size_t kOsTextSize = 128;

    // What the report says about the machine, gathered at set-up.
    struct Environment
    {
        int32_t cpuCount = 0;
        int32_t processorType = 0;
        int32_t architecture = 0;
        int32_t level = 0;
        int32_t revision = 0;
        char os[kOsTextSize] = {}; // "Linux <release>", zero-terminated
    };

    // A moment in the local time of the machine.
    struct LocalTime
    {
        int32_t year = 1970;
        int32_t month = 1;
        int32_t day = 1;
        int32_t hour = 0;
        int32_t minute = 0;
        int32_t second = 0;
        int32_t millisecond = 0;

        bool operator==(const LocalTime& other) const = default;
    };

    // The running machine: CPU count, processor (read from "/proc/cpuinfo" on x86-64) and kernel release.
    [[nodiscard]] static Environment DescribeSystem();

    // Fills the processor type, architecture, level (CPU family) and revision (model * 256 + stepping) of an x86-64
    // machine from the text of "/proc/cpuinfo" (its first processor). Fields that are missing stay 0.
    static void ReadX86Processor(std::string_view cpuInfo, Environment& environment);

    // The calendar time of a UTC time in milliseconds since 1970, moved by the local time's offset from UTC.
    [[nodiscard]] static LocalTime ToLocalTime(int64_t unixMilliseconds, int64_t utcOffsetSeconds);

    // The names the report gives the type and architecture numbers ("Unknown" for any other number).
    [[nodiscard]] static const char* GetProcessorTypeName(int32_t type);
    [[nodiscard]] static const char* GetArchitectureName(int32_t architecture);

    // Writes the whole report to output (the caller flushes it).
    static void Write(CrashTextOutput& output, const Environment& environment, const LocalTime& time,
                      const MemoryStatus& memory, const FlightRecorder& recorder);
};

} // namespace orle
