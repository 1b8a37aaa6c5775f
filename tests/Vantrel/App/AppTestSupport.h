#pragma once

#include "../../orle-gfx/Core/FileTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace orle::app_test
{

// The environment the per-user folders come from, pointed into a folder of the test's own: the home folder is
// "<folder>/home" (its documents folder "<folder>/home/Documents/", as no user-dirs.dirs exists there) and the cache
// folder "/xdg-cache", so that default paths are the same in every run. Restored when the fixture ends.
class AppFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_folder.GetPath().empty());
        m_home = m_folder / "home";
        std::filesystem::create_directories(m_home + "/Documents");
        for(size_t index = 0; index < kNames.size(); ++index)
        {
            if(const char* previous = std::getenv(kNames[index]))
            {
                m_previous[index] = previous;
            }
        }
        setenv("HOME", m_home.c_str(), 1);
        setenv("XDG_CACHE_HOME", "/xdg-cache", 1);
        unsetenv("XDG_CONFIG_HOME");
    }

    void TearDown() override
    {
        for(size_t index = 0; index < kNames.size(); ++index)
        {
            if(m_previous[index])
            {
                setenv(kNames[index], m_previous[index]->c_str(), 1);
            }
            else
            {
                unsetenv(kNames[index]);
            }
        }
    }

    // text with each "{home}" replaced by the home folder and each "{folder}" by the test's folder (which ends in
    // '/').
    [[nodiscard]] std::string Expand(std::string text) const
    {
        for(const auto& [key, value] : {std::pair<std::string, std::string>{"{home}", m_home},
                                        std::pair<std::string, std::string>{"{folder}", m_folder.GetPath()}})
        {
            for(size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
            {
                text.replace(at, key.size(), value);
            }
        }
        return text;
    }

    files_test::TemporaryFolder m_folder;
    std::string m_home;

private:
    static constexpr std::array<const char*, 3> kNames = {"HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"};
    std::array<std::optional<std::string>, 3> m_previous;
};

} // namespace orle::app_test
