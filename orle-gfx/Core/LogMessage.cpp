#include "Core/LogMessage.h"

#include "Core/Logger.h"

namespace orle
{

DateTime LogMessage::StampNow()
{
    DateTime now;
    if(DateTime::TryUTCNow(now))
    {
        return now;
    }
    // The warning about the clock is itself a log entry whose stamp fails too; the flag keeps that nested entry
    // from warning again, so the recursion ends after one warning per failed stamp.
    thread_local bool reportingClockFailure = false;
    if(!reportingClockFailure)
    {
        reportingClockFailure = true;
        Logger::GetInstance().Log(LogLevel::WARN, "orle::DateTime::UTCNow", ": Failed getting current UTC time.");
        reportingClockFailure = false;
    }
    return DateTime();
}

} // namespace orle
