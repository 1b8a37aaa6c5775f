#pragma once

#include "Core/File.h"
#include "Core/LogLevel.h"
#include "Core/Logger.h"
#include "Core/TextWriter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <system_error>
#include <vector>

namespace orle::files_test
{

// A folder of its own for one test (under /tmp unless another parent folder is given), removed with everything in
// it when the test ends.
class TemporaryFolder
{
public:
    explicit TemporaryFolder(std::string_view parent = "/tmp/")
    {
        // Appended rather than concatenated: g++ 12 at -O2 sees a false out-of-bounds copy in operator+ (PR 105329)
        // once this constructor is inlined into some callers.
        std::string pattern(parent);
        pattern += "orle-files-test-XXXXXX";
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

    // The folder itself, ending in '/'; empty when it could not be created.
    [[nodiscard]] const std::string& GetPath() const { return m_path; }

    // The folder joined with a relative path.
    [[nodiscard]] std::string operator/(std::string_view relative) const { return m_path + std::string(relative); }

    // Writes bytes to a file below the folder, creating its folders.
    void WriteFile(std::string_view relative, std::string_view bytes) const
    {
        const std::filesystem::path path(*this / relative);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream stream(path, std::ios::binary | std::ios::trunc);
        stream.write(bytes.data(), std::streamsize(bytes.size()));
    }

    // The whole contents of a file below the folder, or of an absolute path.
    [[nodiscard]] static std::string ReadFile(const std::string& path)
    {
        std::ifstream stream(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    }

private:
    std::string m_path;
};

// One line the logger wrote, with the tag of its level ("INFO", "WARN", "ERRR", "DBUG") taken from the prefix.
struct LoggedLine
{
    std::string level;
    std::string text;

    bool operator==(const LoggedLine& other) const = default;

    friend void PrintTo(const LoggedLine& line, std::ostream* stream) { *stream << line.level << ": " << line.text; }
};

// Records what the process-wide logger writes while it exists, with the levels information, warning and error
// enabled (they stay enabled afterwards: the logger cannot disable levels, and no test relies on them being off).
// The logger calls writers from any thread under its own lock; the lock here lets a test read while another thread
// may still log.
class LogRecorder : public TextWriter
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

    // The lines so far; read it once no other thread logs any more (Contains may be called meanwhile).
    [[nodiscard]] const std::vector<LoggedLine>& GetLines() const { return m_lines; }

    // Whether a line of the level contains text.
    [[nodiscard]] bool Contains(std::string_view level, std::string_view text) const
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

    void Clear()
    {
        const std::lock_guard guard(m_lock);
        m_lines.clear();
    }

private:
    std::string m_prefix; // written under the logger's lock only
    mutable std::mutex m_lock;
    std::vector<LoggedLine> m_lines;
};

// Limits the size of files this process may write (as a full disk would), restoring the limit when it goes. The
// signal a write past the limit raises is ignored, so that the write fails with EFBIG instead.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_previous);
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_previous;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = nullptr;
};

} // namespace orle::files_test
