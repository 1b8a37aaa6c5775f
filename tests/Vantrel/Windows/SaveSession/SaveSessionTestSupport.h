#pragma once

#include "Theme/UITheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace orle::savedialog_test
{

// Distinct theme colours, so that each use can be told apart.
constexpr uint32_t kLayer0 = 0xFF101010;
constexpr uint32_t kLayer2 = 0xFF202020;
constexpr uint32_t kLayer6 = 0xFF606060;
constexpr uint32_t kError = 0xFFE01020;

inline void SetTestThemeColours()
{
    UITheme& theme = UITheme::GetInstance();
    theme.layerColors[0] = kLayer0;
    theme.layerColors[2] = kLayer2;
    theme.layerColors[6] = kLayer6;
    theme.errorColor = kError;
}

// Lets JUCE deliver what it posted to itself (text change and click messages).
inline void DispatchMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
}

// A traces folder of its own under the temporary folder, removed with everything in it at the end of the test.
class TemporaryTracesFolder
{
public:
    TemporaryTracesFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-savedialog-XXXXXX").string();
        if(mkdtemp(pattern.data()) != nullptr)
        {
            m_path = pattern + "/";
        }
    }
    ~TemporaryTracesFolder()
    {
        if(!m_path.empty())
        {
            std::error_code ignored;
            std::filesystem::remove_all(m_path, ignored);
        }
    }
    TemporaryTracesFolder(const TemporaryTracesFolder&) = delete;
    TemporaryTracesFolder& operator=(const TemporaryTracesFolder&) = delete;

    // The folder, ending in '/'; empty when it could not be made.
    [[nodiscard]] const std::string& GetPath() const { return m_path; }

    void AddFile(const std::string& name) const { std::ofstream(m_path + name) << "PK"; }
    void AddFolder(const std::string& name) const { std::filesystem::create_directories(m_path + name); }

private:
    std::string m_path;
};

} // namespace orle::savedialog_test
