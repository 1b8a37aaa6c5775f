#pragma once

#include "../../App/AppTestSupport.h"

#include "App/AppConfig.h"
#include "App/EventSink.h"
#include "App/UIEvent.h"
#include "Core/ApplicationInfo.h"
#include "Data/Live/NetworkAdapter.h"
#include "State/Action.h"
#include "Theme/UITheme.h"
#include "Windows/Preferences/PreferencesHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orle::preferences_test
{

// Distinct theme colours, so that each use can be told apart.
constexpr uint32_t kLayer0 = 0xFF101010;
constexpr uint32_t kLayer2 = 0xFF202020;
constexpr uint32_t kLayer5 = 0xFF505050;
constexpr uint32_t kPrimary = 0xFFF0E010;
constexpr uint32_t kSecondary = 0xFF1030C0;

inline void SetTestThemeColours()
{
    UITheme& theme = UITheme::GetInstance();
    theme.layerColors[0] = kLayer0;
    theme.layerColors[2] = kLayer2;
    theme.layerColors[5] = kLayer5;
    theme.primaryColor = kPrimary;
    theme.secondaryColor = kSecondary;
}

// Lets JUCE deliver what it posted to itself (click messages).
inline void DispatchMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
}

inline NetworkAdapter MakeAdapter(std::string name, std::string description)
{
    return NetworkAdapter{std::move(name), std::move(description), {}};
}

// The application's event sink as the pages see it: keeps every event posted, in order.
class RecordingSink final : public EventSink
{
public:
    void Post(std::unique_ptr<UIEvent> event) override { events.push_back(std::move(event)); }
    void PostAction(std::unique_ptr<Action> action) override { actions.push_back(std::move(action)); }

    // How many of the posted events are of kind T.
    template <typename T>
    [[nodiscard]] size_t CountOf() const
    {
        size_t count = 0;
        for(const std::unique_ptr<UIEvent>& event : events)
        {
            count += dynamic_cast<const T*>(event.get()) != nullptr ? 1 : 0;
        }
        return count;
    }

    std::vector<std::unique_ptr<UIEvent>> events;
    std::vector<std::unique_ptr<Action>> actions;
};

// The application as the pages see it: a real configuration whose file lies in the test's folder, a recording event
// sink, the update checker's flag as a plain value and an adapter list the test sets.
class FakeHost final : public PreferencesHost
{
public:
    explicit FakeHost(const std::string& configPath)
        : config(File(configPath), kApplication, WindowBounds{0, 0, 1920, 1080})
    {
    }

    AppConfig& GetConfig() override { return config; }
    EventSink& GetEventSink() override { return sink; }
    bool GetAutomaticUpdateChecks() override { return automaticUpdateChecks; }
    void SetAutomaticUpdateChecks(bool enabled) override
    {
        automaticUpdateChecks = enabled;
        updateFlagWrites.push_back(enabled);
    }
    std::vector<NetworkAdapter> GetNetworkAdapters() override { return adapters; }
    File GetLogFile() override { return File(config.GetPath().GetPath() + ".log"); }
    std::string GetFeedbackServiceAddress() override { return "http://127.0.0.1:9/vantrel"; }

    static inline const ApplicationInfo kApplication{String("orlend"), String("Vantrel"),
                                                     Version{2, 0, 0, Version::RELEASE}};

    AppConfig config;
    RecordingSink sink;
    bool automaticUpdateChecks = true;
    std::vector<bool> updateFlagWrites;
    std::vector<NetworkAdapter> adapters{MakeAdapter("Localhost", "Localhost"), MakeAdapter("eth0", "eth0")};
};

// A test with its own home folder (see AppFolderTest), the distinct theme colours and a host whose configuration
// file "<folder>/data/AppConfig.xml" has been written once.
class PreferencesTest : public app_test::AppFolderTest
{
protected:
    void SetUp() override
    {
        AppFolderTest::SetUp();
        SetTestThemeColours();
        m_host.emplace(m_folder / "data/AppConfig.xml");
        ASSERT_TRUE(m_host->config.Save());
    }

    void TearDown() override
    {
        m_host.reset();
        AppFolderTest::TearDown();
    }

    // The configuration file as it is on disk now.
    [[nodiscard]] std::string ReadConfigFile() const
    {
        return files_test::TemporaryFolder::ReadFile(m_folder / "data/AppConfig.xml");
    }

    std::optional<FakeHost> m_host;
};

} // namespace orle::preferences_test
