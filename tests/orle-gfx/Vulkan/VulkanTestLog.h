/*
 * Queries over the lines a LogRecorder captured, matching level and text exactly: FindLine scans
 * from the front, and HasLine builds on it.
 */
#pragma once

#include "../Core/FileTestSupport.h"

#include <algorithm>
#include <string>
#include <vector>

namespace orle::vulkan_test
{

using files_test::LoggedLine;
using files_test::LogRecorder;

// The position of the first line with this level and text, or -1.
inline int FindLine(const LogRecorder& log, const std::string& level, const std::string& text)
{
    const auto& lines = log.GetLines();
    for(size_t i = 0; i < lines.size(); ++i)
    {
        if(lines[i].level == level && lines[i].text == text)
        {
            // The index is narrowed to int so that -1 can mark a miss.
            return int(i);
        }
    }
    return -1;
}

inline bool HasLine(const LogRecorder& log, const std::string& level, const std::string& text)
{
    return FindLine(log, level, text) >= 0;
}

inline size_t CountLines(const LogRecorder& log, const std::string& level)
{
    const auto& lines = log.GetLines();
    // std::count_if yields a signed count, which is never negative, so it is cast to size_t.
    return size_t(
        std::count_if(lines.begin(), lines.end(), [&level](const auto& line) { return line.level == level; }));
}

} // namespace orle::vulkan_test
