/*
 * Formats log entries and hands them to writers: each entry's prefix (time stamp, thread id, level
 * tag, indentation) is built in a stream kept per thread, then prefix and text go to every
 * registered writer under one lock. Per-thread state is created on a thread's first use and keyed
 * by its OS thread id.
 */
#include "Core/Logger.h"

#include "Core/Assert.h"
#include "Core/TextWriter.h"
#include "Platform/OsThread.h"

#include <algorithm>

namespace orle
{

namespace
{

const char* GetLevelTag(LogLevel level)
{
    switch(level)
    {
        case LogLevel::INFO:
            return "INFO: ";
        case LogLevel::WARN:
            return "WARN: ";
        case LogLevel::ERRR:
            return "ERRR: ";
        case LogLevel::DBUG:
            return "DBUG: ";
    }
    // A value that is not exactly one flag, such as 3, gets no tag.
    return nullptr;
}

// Colour of the prefix per level; -1 for a level outside the table, which gets no colour change.
int32_t GetLevelColor(LogLevel level)
{
    switch(level)
    {
        case LogLevel::INFO:
        case LogLevel::DBUG:
            return TextWriter::kDefault;
        case LogLevel::WARN:
            return TextWriter::kYellow;
        case LogLevel::ERRR:
            return TextWriter::kRed;
    }
    return -1;
}

} // namespace

Logger::Logger() = default;

Logger::~Logger() = default;

Logger& Logger::GetInstance()
{
    static Logger instance;
    return instance;
}

void Logger::EnableLevels(uint8_t levelBits)
{
    // Bits are only ever added; nothing here clears a level once enabled.
    m_mask.fetch_or(levelBits, std::memory_order_relaxed);
}

void Logger::AddWriter(TextWriter* writer)
{
    Require(writer != nullptr, "orle::Logger::AddWriter: null writer");
    std::lock_guard lock(m_writersLock);
    m_writers.push_back(writer);
}

void Logger::RemoveWriter(TextWriter* writer)
{
    std::lock_guard lock(m_writersLock);
    const auto it = std::find(m_writers.begin(), m_writers.end(), writer);
    if(it != m_writers.end())
    {
        m_writers.erase(it);
    }
}

Logger::ThreadState& Logger::GetThreadState()
{
    const uint32_t threadId = GetCurrentOsThreadId();
    std::lock_guard lock(m_threadStatesLock);
    // The unique_ptr keeps each state at a fixed address when the map rehashes, so the reference
    // stays valid after the lock is released; only the owning thread uses it.
    std::unique_ptr<ThreadState>& state = m_threadStates[threadId];
    if(!state)
    {
        state = std::make_unique<ThreadState>();
    }
    return *state;
}

uint32_t Logger::GetIndentation()
{
    return GetThreadState().indentation;
}

void Logger::Indent()
{
    ++GetThreadState().indentation;
}

void Logger::Unindent()
{
    ThreadState& state = GetThreadState();
    // An unmatched Unindent leaves zero in place instead of wrapping to the largest value.
    if(state.indentation > 0)
    {
        --state.indentation;
    }
}

void Logger::WriteMessage(const LogMessage& message)
{
    // The prefix is built outside the writers lock so that the lock covers only the writers' calls.
    ThreadState& state = GetThreadState();
    std::ostringstream& prefix = state.prefix;
    // Empties the reused stream and clears its error flags before this entry's prefix.
    prefix.str(std::string());
    prefix.clear();
    prefix << message.GetTime().ToString() << " [tid=" << GetCurrentOsThreadId() << "] ";
    if(const char* tag = GetLevelTag(message.GetLevel()))
    {
        prefix << tag;
    }
    // Two blanks per level: three open scopes add six blanks after the tag.
    for(uint32_t i = 0; i < state.indentation; ++i)
    {
        prefix << "  ";
    }
    const String prefixText(prefix.str());
    const int32_t color = GetLevelColor(message.GetLevel());

    std::lock_guard lock(m_writersLock);
    for(TextWriter* writer : m_writers)
    {
        if(color >= 0)
        {
            writer->SetColor(color);
        }
        writer->Write(prefixText);
        // Reset after every prefix so the text is always in the default colour.
        writer->SetColor(TextWriter::kDefault);
        writer->WriteLine(message.GetText());
    }
}

String FormatFunctionPrefix(const char* functionName)
{
    String prefix(functionName != nullptr ? functionName : "");
    prefix += ": ";
    return prefix;
}

void OnVtApiLogMessage(int32_t level, const char* text)
{
    // Truncated to 8 bits first, so a level of 257 reads as 1 and becomes a warning.
    const int8_t level8 = int8_t(level);
    const char* safeText = text != nullptr ? text : "";
    if(level8 == 1)
    {
        Logger::GetInstance().Log(LogLevel::WARN, safeText);
    }
    else if(level8 == 2)
    {
        Logger::GetInstance().Log(LogLevel::ERRR, safeText);
    }
}

} // namespace orle
