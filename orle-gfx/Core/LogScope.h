#pragma once

#include "Core/Logger.h"

namespace orle
{

// A nested section of the log: its opening line is written at the current indentation, and the lines of the same
// thread that follow are indented by two more blanks until the section ends. The indentation is always counted on
// the process-wide logger, whatever logger the section writes its own lines to. Only points to its logger. A stack
// object of one thread.
class LogScope
{
public:
    // Logs the arguments like Logger::Log, then indents the calling thread, also when the line was not written.
    template <typename... Args>
    LogScope(Logger& logger, LogLevel level, Args&&... args)
        : m_logger(&logger)
    {
        logger.Log(level, std::forward<Args>(args)...);
        Logger::GetInstance().Indent();
        m_holdsIndentation = true;
    }

    LogScope(const LogScope&) = delete;
    LogScope& operator=(const LogScope&) = delete;

    // Ends the indentation (once) and writes a closing line at the outer indentation.
    template <typename... Args>
    void EndWithMessage(LogLevel level, Args&&... args)
    {
        Release();
        m_logger->Log(level, std::forward<Args>(args)...);
    }

    ~LogScope() { Release(); }

private:
    void Release();

    Logger* m_logger; // not owned
    bool m_holdsIndentation = false;
};

} // namespace orle
