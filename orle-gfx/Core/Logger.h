#pragma once

#include "Core/LogLevel.h"
#include "Core/LogMessage.h"
#include "Core/String.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <sstream>
#include <unordered_map>
#include <vector>

namespace orle
{

class TextWriter;

// Hands log entries to the registered text writers as single lines:
//
//   2024-03-05T14:07:09.042Z [tid=11872] INFO:     text
//   |- UTC time stamp ------| |- OS id -| |tag-||-| two blanks per open LogScope of the thread
//
// Owns the per-thread states (prefix stream, indentation) of the threads that used it; only points to its writers,
// which must outlive their registration. Any thread may log; the writers lock is held for one entry at a time, so
// lines never interleave. The process-wide instance serves the whole program; a default-constructed local logger
// with no writers swallows what it is given (for operations whose messages are to be suppressed).
class Logger
{
public:
    Logger();
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // The process-wide logger, built on first use with no levels enabled and no writers.
    [[nodiscard]] static Logger& GetInstance();

    // Adds the level bits to the set of enabled levels. Set during start-up, before other threads log.
    void EnableLevels(uint8_t levelBits);

    [[nodiscard]] bool IsEnabled(LogLevel level) const
    {
        return (uint8_t(level) & m_mask.load(std::memory_order_relaxed)) != 0;
    }

    // Registers a writer (the same writer twice is written twice). Not owned.
    void AddWriter(TextWriter* writer);

    // Removes the first registration of the writer; nothing happens when it is not registered.
    void RemoveWriter(TextWriter* writer);

    // Writes one entry made of the arguments when the level is enabled. A disabled level costs one mask test: the
    // arguments are not formatted and no time is taken.
    template <typename... Args>
    void Log(LogLevel level, Args&&... args)
    {
        if(!IsEnabled(level))
        {
            return;
        }
        WriteMessage(LogMessage(level, std::forward<Args>(args)...));
    }

    // Writes an entry to every writer in registration order. Callers test the level first.
    void WriteMessage(const LogMessage& message);

    // Indentation of the calling thread on this logger, in nesting levels. LogScope changes it on the
    // process-wide logger.
    [[nodiscard]] uint32_t GetIndentation();
    void Indent();
    void Unindent();

private:
    struct ThreadState
    {
        std::ostringstream prefix;
        uint32_t indentation = 0;
    };

    [[nodiscard]] ThreadState& GetThreadState();

    std::mutex m_threadStatesLock;
    // Keyed by the OS thread id; states of ended threads stay until the logger goes.
    std::unordered_map<uint32_t, std::unique_ptr<ThreadState>> m_threadStates;
    std::mutex m_writersLock;
    std::vector<TextWriter*> m_writers;
    // Read without the lock on every log call; relaxed is enough because levels are set before other threads log.
    std::atomic<uint8_t> m_mask{0};
};

// The qualified function name followed by ": ", the start of a core function's failure message. A null name gives
// ": " alone. The name must be 7-bit text.
[[nodiscard]] String FormatFunctionPrefix(const char* functionName);

// The log callback the viewer gives the instrumentation library: level 1 becomes a warning, level 2 an error, with
// the text as it is; information (0) and any other level are dropped. The level is read as a signed 8-bit value.
void OnVtApiLogMessage(int32_t level, const char* text);

} // namespace orle
