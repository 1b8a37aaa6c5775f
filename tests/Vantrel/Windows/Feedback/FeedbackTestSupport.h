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

// A folder of its own under the temporary folder, removed with everything in it at the end of the test.
class TemporaryFolder
{
public:
    TemporaryFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-feedback-XXXXXX").string();
        if(mkdtemp(pattern.data()) != nullptr)
        {
            m_path = pattern + "/";
        }
    }
    ~TemporaryFolder()
    {
        if(!m_path.empty())
        {
            std::error_code ignored;
            std::filesystem::remove_all(m_path, ignored);
        }
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    // The folder, ending in '/'; empty when it could not be made.
    [[nodiscard]] const std::string& GetPath() const { return m_path; }

private:
    std::string m_path;
};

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

struct LoggedLine
{
    std::string level; // "INFO", "WARN", "ERRR"
    std::string text;
};

// Collects the lines the process-wide logger writes while it exists. The logger calls writers from any thread
// under its own lock; the lock here lets the test read while the sending thread may still log.
class LogRecorder final : public TextWriter
{
public:
    LogRecorder()
    {
        Logger::GetInstance().EnableLevels(uint8_t(LogLevel::INFO) | uint8_t(LogLevel::WARN) | uint8_t(LogLevel::ERRR));
        Logger::GetInstance().AddWriter(this);
    }
    ~LogRecorder() override { Logger::GetInstance().RemoveWriter(this); }
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    void SetColor(int32_t) override {}
    void Write(const String& prefix) override { m_prefix = prefix; }
    void WriteLine(const String& text) override
    {
        // The prefix reads "<time> [tid=<id>] <TAG>: <indentation>".
        std::string level;
        const size_t tagStart = m_prefix.find("] ");
        if(tagStart != std::string::npos && m_prefix.size() >= tagStart + 6)
        {
            level = m_prefix.substr(tagStart + 2, 4);
        }
        const std::lock_guard guard(m_lock);
        m_lines.push_back({level, text});
    }

    // Whether a line of the level contains text.
    [[nodiscard]] bool Contains(const std::string& level, const std::string& text)
    {
        const std::lock_guard guard(m_lock);
        for(const LoggedLine& line : m_lines)
        {
            if(line.level == level && line.text.find(text) != std::string::npos)
            {
                return true;
            }
        }
        return false;
    }

private:
    std::string m_prefix; // written under the logger's lock only
    std::mutex m_lock;
    std::vector<LoggedLine> m_lines;
};

} // namespace orle::feedback_test
