#pragma once

#include "../../orle-gfx/Core/FileTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/resource.h>

namespace orle::data_test
{

using files_test::FileSizeLimit;
using files_test::LoggedLine;
using files_test::LogRecorder;
using files_test::TemporaryFolder;

// Little-endian bytes built field by field, for golden comparisons with the files of a session folder.
class Bytes
{
public:
    Bytes& Text(std::string_view text)
    {
        m_bytes.append(text);
        return *this;
    }
    Bytes& Zeros(size_t count)
    {
        m_bytes.append(count, '\0');
        return *this;
    }
    Bytes& U8(uint8_t value) { return Append(value); }
    Bytes& U16(uint16_t value) { return Append(value); }
    Bytes& U32(uint32_t value) { return Append(value); }
    Bytes& I32(int32_t value) { return Append(value); }
    Bytes& U64(uint64_t value) { return Append(value); }
    Bytes& I64(int64_t value) { return Append(value); }
    Bytes& F32(float value) { return Append(value); }

    // A short header: magic, version 1.0.0 (what the store stamps while no application is published), count.
    Bytes& ShortHeader(std::string_view magic, uint64_t count) { return Text(magic).U8(1).U8(0).U16(0).U64(count); }

    // A keyed header: magic, version 1.0.0, count, key and six reserved bytes.
    Bytes& KeyedHeader(std::string_view magic, uint64_t count, uint16_t key)
    {
        return ShortHeader(magic, count).U16(key).Zeros(6);
    }

    [[nodiscard]] const std::string& Get() const { return m_bytes; }

private:
    template <typename Value>
    Bytes& Append(Value value)
    {
        char raw[sizeof(Value)];
        std::memcpy(raw, &value, sizeof(Value));
        m_bytes.append(raw, sizeof(Value));
        return *this;
    }

    std::string m_bytes;
};

// Hex text of bytes, so that a golden mismatch shows where it differs.
inline std::string ToHex(std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for(size_t index = 0; index < bytes.size(); ++index)
    {
        if(index != 0)
        {
            text += (index % 8 == 0) ? " | " : " ";
        }
        const uint8_t byte = uint8_t(bytes[index]);
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

// Expects the file to start with the golden bytes, to be zero after them and to be size bytes long.
inline void ExpectFileBytes(const std::string& path, const Bytes& golden, uint64_t size)
{
    SCOPED_TRACE(path);
    const std::string contents = TemporaryFolder::ReadFile(path);
    ASSERT_EQ(contents.size(), size);
    EXPECT_EQ(ToHex(contents.substr(0, golden.Get().size())), ToHex(golden.Get()));
    EXPECT_EQ(contents.find_first_not_of('\0', golden.Get().size()), std::string::npos) << "bytes after the records";
}

// True when a line at the level contains the text.
inline bool HasLine(const LogRecorder& recorder, std::string_view level, std::string_view text)
{
    for(const LoggedLine& line : recorder.GetLines())
    {
        if(line.level == level && line.text.find(text) != std::string::npos)
        {
            return true;
        }
    }
    return false;
}

inline size_t CountLines(const LogRecorder& recorder, std::string_view text)
{
    size_t count = 0;
    for(const LoggedLine& line : recorder.GetLines())
    {
        count += line.text.find(text) != std::string::npos ? 1 : 0;
    }
    return count;
}

} // namespace orle::data_test
