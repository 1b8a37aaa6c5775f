#include "App/Application.h"
#include "App/ProcessGlobals.h"
#include "Core/Logger.h"

#include "../../orle-gfx/Core/FileTestSupport.h"
#include "Support/XvfbServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace orle
{
namespace
{

std::string ReadFile(const std::string& path)
{
    std::ifstream stream(path);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

// A start that fails before the graphics: the application object is built and destroyed again without initialise.
// Its private part then goes with every optional member empty, and the log file is let go of last.
TEST(ApplicationTest, APrivatePartDestroyedRightAfterConstruction)
{
    const std::unique_ptr<window_test::XvfbServer> server = window_test::XvfbServer::Start(1280, 720);
    ASSERT_NE(server, nullptr);
    files_test::TemporaryFolder folder;
    setenv("DISPLAY", server->GetDisplayName().c_str(), 1);
    setenv("HOME", folder.GetPath().c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CACHE_HOME");

    const ProcessGlobals globals;
    const std::string logPath = folder.GetPath() + ".local/share/orlend/Vantrel/log.log";
    {
        const juce::ScopedJuceInitialiser_GUI framework;
        {
            Application application(GetCrashReportInfo());
            EXPECT_EQ(application.getApplicationName(), "Vantrel");
            EXPECT_EQ(application.getApplicationVersion(), "2.0.0");
        }
        Logger::GetInstance().Log(LogLevel::INFO, "after the application");
    }
    const std::string log = ReadFile(logPath);
    EXPECT_NE(log.find("Logging started for Vantrel v2.0.0"), std::string::npos) << log;
    EXPECT_EQ(log.find("after the application"), std::string::npos) << log;
    // Nothing was loaded or configured, so nothing was written beside the log.
    EXPECT_FALSE(std::filesystem::exists(folder.GetPath() + ".local/share/orlend/Vantrel/AppConfig.xml"));
}

} // namespace
} // namespace orle
