/*
 * Defines the viewer's process-wide values. The crash-report info is built once on first call.
 * TimerResolution pairs its begin request with an end request of the same period. ProcessGlobals
 * publishes the application record and then reads the crash info and the time base.
 */
#include "App/ProcessGlobals.h"

#include "Core/ApplicationInfo.h"
#include "Core/ProcessTimeBase.h"

#include <memory>
#include <utility>

namespace orle
{

const CrashReportInfo& GetCrashReportInfo()
{
    static const CrashReportInfo info{kVendorName, kProductName, std::string(kVantrelVersion.ToString())};
    return info;
}

TimerResolution::System TimerResolution::GetPlatformSystem()
{
    return System{[] {
                      return std::optional<TimerCaps>(TimerCaps{1, 86'400'000});
                  },
                  [](uint32_t) {},
                  [](uint32_t) {
                  }};
}

TimerResolution::TimerResolution(System system)
    : m_system(std::move(system))
{
    const std::optional<TimerCaps> caps = m_system.getCaps();
    if(!caps)
    {
        return;
    }
    // A minimum of 0 is taken as 1 ms; the platform system reports 1, so 1 ms is requested.
    m_period = caps->minimumPeriod == 0 ? 1 : caps->minimumPeriod;
    m_system.beginPeriod(m_period);
}

TimerResolution::~TimerResolution()
{
    // m_period stays 0 only when the caps were missing, so no end request is ever made without a
    // begin.
    if(m_period != 0)
    {
        m_system.endPeriod(m_period);
    }
}

// The member TimerResolution is built before this body runs, so the timer period is requested
// before the application record is published.
ProcessGlobals::ProcessGlobals()
{
    ApplicationInfo::Publish(
        std::make_unique<ApplicationInfo>(ApplicationInfo{String(kVendorName), String(kProductName), kVantrelVersion}));
    (void)GetCrashReportInfo();
    // The time base is read during static initialisation already; reading it here keeps it older than anything the
    // viewer measures.
    (void)ProcessTimeBase::GetStart();
}

} // namespace orle
