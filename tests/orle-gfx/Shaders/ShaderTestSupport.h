#pragma once

#include "Core/DateTime.h"
#include "Shaders/ShaderProgramInfo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <ostream>
#include <string>
#include <sys/stat.h>

namespace orle
{

// Readable failure output for program definitions. In namespace orle so that GoogleTest finds it by argument
// lookup.
inline void PrintTo(const ShaderProgramInfo& info, std::ostream* stream)
{
    *stream << "{name '" << info.name << "', modules [";
    for(const std::string& module : info.modules)
    {
        *stream << " '" << module << "'";
    }
    *stream << " ], samplers [";
    for(const ShaderProgramInfo::ImmutableSampler& sampler : info.immutableSamplers)
    {
        *stream << " (" << sampler.set << ", " << sampler.binding << ": " << sampler.samplerState.ToString() << ")";
    }
    *stream << " ], defines [";
    for(const std::string& define : info.defines)
    {
        *stream << " '" << define << "'";
    }
    *stream << " ]}";
}

namespace shaders_test
{

// A moment well inside every file system's range of times, in whole seconds since 1970.
constexpr int64_t kBaseSeconds = 1700000000;

// Sets a file's modification (and access) time to seconds plus nanoseconds since 1970.
inline bool SetModificationTime(const std::string& path, int64_t seconds, int64_t nanoseconds)
{
    const timespec times[2] = {{time_t(seconds), long(nanoseconds)}, {time_t(seconds), long(nanoseconds)}};
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// The DateTime of seconds plus milliseconds since 1970.
inline DateTime MakeTime(int64_t seconds, uint16_t milliseconds)
{
    DateTime time;
    EXPECT_TRUE(DateTime::FromSecondsSinceEpoch(seconds, milliseconds, time));
    return time;
}

// A time no DateTime can hold (beyond the year 65535), which tmpfs stores but File::GetModificationTime cannot
// convert. False when the file system refuses or clamps it.
inline bool SetUnconvertibleModificationTime(const std::string& path)
{
    constexpr int64_t kSeconds = 2100000000000;
    struct stat status = {};
    return SetModificationTime(path, kSeconds, 0) && stat(path.c_str(), &status) == 0 &&
           int64_t(status.st_mtim.tv_sec) == kSeconds;
}

} // namespace shaders_test
} // namespace orle
