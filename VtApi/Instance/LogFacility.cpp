#include "Instance/LogFacility.h"

#include <pthread.h>

namespace orle
{

namespace
{

// Both are constant-initialised, so a message logged while the library's statics are still being built finds an
// empty slot rather than an unconstructed one. The mutex is recursive: a callback that makes the library log again
// on the same thread re-enters instead of deadlocking.
pthread_mutex_t g_logMutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
LogCallback g_logCallback = nullptr;

// Releases the log mutex also when the host's callback throws through the library.
class LogMutexGuard
{
public:
    LogMutexGuard() { pthread_mutex_lock(&g_logMutex); }
    ~LogMutexGuard() { pthread_mutex_unlock(&g_logMutex); }
    LogMutexGuard(const LogMutexGuard&) = delete;
    LogMutexGuard& operator=(const LogMutexGuard&) = delete;
};

} // namespace

void SetLogCallback(LogCallback callback)
{
    LogMutexGuard guard;
    g_logCallback = callback;
}

void LogTextToCallback(VtLogLevel level, const char* text)
{
    LogMutexGuard guard;
    if(g_logCallback != nullptr)
    {
        g_logCallback(int32_t(level), text != nullptr ? text : "");
    }
}

} // namespace orle
