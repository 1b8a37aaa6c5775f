#include "Core/MainThread.h"

#include "Core/Assert.h"
#include "Core/Logger.h"
#include "Core/Thread.h"
#include "Platform/OsThread.h"
#include "Platform/ProcessEnvironment.h"

namespace orle
{

MainThread& MainThread::GetInstance()
{
    static MainThread instance;
    return instance;
}

MainThread::MainThread()
    : m_mainThreadId(GetCurrentOsThreadId())
{
    SetCurrentThreadName("MainThread");
    // Number formatting and the conversions of the C run-time follow the locale; the viewer's texts are UTF-8.
    if(SetProcessLocale().empty())
    {
        Logger::GetInstance().Log(LogLevel::WARN, "orle::MainThread::GetInstance",
                                  ": Neither en_US.UTF-8 nor C.UTF-8 is installed; keeping the C locale.");
    }
}

bool MainThread::IsMainThread() const
{
    return GetCurrentOsThreadId() == m_mainThreadId;
}

void MainThread::Pump()
{
    Require(IsMainThread(), "orle::MainThread::Pump called on a thread other than the main thread.");
    m_timerManager.Update();
    m_asyncManager.ProcessPendingCalls();
}

} // namespace orle
