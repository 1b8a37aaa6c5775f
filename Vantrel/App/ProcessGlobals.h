#pragma once

#include "Core/Version.h"
#include "Crash/CrashReportInfo.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace orle
{

// Who the viewer is: the maker's and the product's name and the version, from which the per-user folders, the log
// line and the window titles are made.
inline constexpr const char* kVendorName = "orlend";
inline constexpr const char* kProductName = "Vantrel";
inline constexpr Version kVantrelVersion{2, 0, 0, Version::RELEASE};

// {"orlend", "Vantrel", "2.0.0"}, fixed for the life of the process.
[[nodiscard]] const CrashReportInfo& GetCrashReportInfo();

// The range of periods the system timer can be set to, in milliseconds.
struct TimerCaps
{
    uint32_t minimumPeriod = 0;
    uint32_t maximumPeriod = 0;
};

// The system timer's resolution, raised to its finest period for the life of the process and released with the
// same value at exit (a minimum period of 0 is taken as 1 ms). Linux timers need no such request, so the default
// system does nothing; the type keeps the request and its release paired for a system that does.
class TimerResolution
{
public:
    struct System
    {
        std::function<std::optional<TimerCaps>()> getCaps;
        std::function<void(uint32_t)> beginPeriod;
        std::function<void(uint32_t)> endPeriod;
    };

    // The system of this platform: caps of 1 ms to one day, requests that change nothing.
    [[nodiscard]] static System GetPlatformSystem();

    explicit TimerResolution(System system = GetPlatformSystem());
    ~TimerResolution();

    TimerResolution(const TimerResolution&) = delete;
    TimerResolution& operator=(const TimerResolution&) = delete;

    // The period requested at construction, 0 when the caps could not be read (then nothing is released).
    [[nodiscard]] uint32_t GetPeriod() const { return m_period; }

private:
    System m_system;
    uint32_t m_period = 0;
};

// The process-wide values the viewer sets up before its entry runs and tears down after the application object is
// gone: the application record and the timer resolution. Built as a namespace-scope object of the executable, so
// the objects made on first use during the run are destroyed before it; then the timer resolution is released, and
// the application record, published first, goes last. It opens no file, socket or log and starts no thread.
class ProcessGlobals
{
public:
    ProcessGlobals();
    ~ProcessGlobals() = default;

    ProcessGlobals(const ProcessGlobals&) = delete;
    ProcessGlobals& operator=(const ProcessGlobals&) = delete;

private:
    TimerResolution m_timerResolution;
};

} // namespace orle
