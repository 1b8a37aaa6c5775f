#pragma once

#include "App/AppConfig.h"
#include "App/EventSink.h"
#include "App/UIEvent.h"
#include "Core/ApplicationInfo.h"
#include "Core/File.h"
#include "Core/Logger.h"
#include "Core/TextWriter.h"
#include "State/Action.h"
#include "Theme/UITheme.h"
#include "Windows/Preferences/PreferencesHost.h"

#include "../../../orle-gfx/Core/FileTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orle::feedback_test
{

using files_test::LogRecorder;
using files_test::TemporaryFolder;

// Distinct theme colours, so that each use can be told apart.
constexpr uint32_t kLayer2 = 0xFF202020;
constexpr uint32_t kLayer6 = 0xFF606060;
constexpr uint32_t kGood = 0xFF10D020;
constexpr uint32_t kError = 0xFFE01020;

inline void SetTestThemeColours()
{
    UITheme& theme = UITheme::GetInstance();
    theme.layerColors[2] = kLayer2;
    theme.layerColors[6] = kLayer6;
    theme.goodColor = kGood;
    theme.errorColor = kError;
}

// Lets JUCE deliver what it posted to itself (text changes, clicks, results from the sending thread).
inline void DispatchMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
}

// Keeps the GUI thread handling messages until condition holds; false when it still does not after a generous
// bound (a hung exchange then fails the test instead of hanging it).
inline bool DispatchUntil(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while(!condition())
    {
        if(std::chrono::steady_clock::now() > end)
        {
            return false;
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    }
    return true;
}

class NullSink final : public EventSink
{
public:
    void Post(std::unique_ptr<UIEvent>) override {}
    void PostAction(std::unique_ptr<Action>) override {}
};

// The application as the page sees it: a configuration whose file lies in a temporary folder, a log file "log.log"
// beside it and a feedback address that tests point at their server.
class FakeHost final : public PreferencesHost
{
public:
    FakeHost()
        : m_config(File(m_folder.GetPath() + "AppConfig.xml"), kApplication, WindowBounds{0, 0, 1920, 1080})
    {
    }

    [[nodiscard]] AppConfig& GetConfig() override { return m_config; }
    [[nodiscard]] EventSink& GetEventSink() override { return m_sink; }
    [[nodiscard]] bool GetAutomaticUpdateChecks() override { return true; }
    void SetAutomaticUpdateChecks(bool) override {}
    [[nodiscard]] std::vector<NetworkAdapter> GetNetworkAdapters() override { return {}; }
    [[nodiscard]] File GetLogFile() override { return File(m_folder.GetPath() + "log.log"); }
    [[nodiscard]] std::string GetFeedbackServiceAddress() override { return address; }

    void WriteLog(const std::string& text) const { std::ofstream(m_folder.GetPath() + "log.log") << text; }

    // The configuration as the file holds it now; nothing when there is no file.
    [[nodiscard]] std::optional<AppConfig> ReadSavedConfig() const
    {
        AppConfig saved(m_config.GetPath(), kApplication, WindowBounds{0, 0, 1920, 1080});
        if(!m_config.GetPath().Exists() || !saved.Load(saved))
        {
            return std::nullopt;
        }
        return saved;
    }

    std::string address;

private:
    inline static const ApplicationInfo kApplication{String("orlend"), String("Vantrel"),
                                                     Version{2, 0, 0, Version::RELEASE}};

    TemporaryFolder m_folder;
    NullSink m_sink;
    AppConfig m_config;
};

} // namespace orle::feedback_test
