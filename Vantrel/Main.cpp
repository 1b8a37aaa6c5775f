#include "App/Application.h"
#include "App/ProcessGlobals.h"
#include "App/ProcessStartup.h"

#include <cstdio>
#include <cstdlib>

namespace
{

// The application record and the timer resolution, set up before main runs and torn down after everything the run
// made on first use.
const orle::ProcessGlobals g_processGlobals;

juce::JUCEApplicationBase* CreateApplication()
{
    return new orle::Application(orle::GetCrashReportInfo());
}

} // namespace

int main(int argc, char* argv[])
{
    // The web view's helper process is this program run again by the framework: it goes there at once.
    if(orle::IsWebKitChild(argc, argv))
    {
        orle::PrepareWebKitChild(argc, argv);
        return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
    }
    orle::IgnoreBrokenPipes();
    if(const std::optional<std::string> problem = orle::CheckDisplay(std::getenv("DISPLAY")))
    {
        std::fprintf(stderr, "%s\n", problem->c_str());
        return orle::kNoDisplayExitStatus;
    }
    juce::JUCEApplicationBase::createInstance = &CreateApplication;
    return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
}
