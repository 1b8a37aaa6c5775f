/*
 * Reads commands from standard input on the reader thread. It polls in 20 ms waits, so a stop
 * request is noticed even when no input comes, and collects bytes until a line feed. It passes
 * each non-empty line to the callback, and passes "quit" on a read error or at the end of input.
 */
#include "CommandReader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace orle::vulkan_view_demo
{

namespace
{

constexpr int kPollMilliseconds = 20;

} // namespace

CommandReader::CommandReader(std::function<void(const std::string&)> onLine)
    : Thread("CommandReader")
    , m_onLine(std::move(onLine))
{
}

CommandReader::~CommandReader()
{
    (void)StopAndWait(kNoTimeout);
}

void CommandReader::Run()
{
    std::string pending;
    while(!IsStopRequested())
    {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&input, 1, kPollMilliseconds);
        // An interrupted poll is retried; any other failure ends reading the same way the end of
        // input does.
        if(ready < 0 && errno != EINTR)
        {
            m_onLine("quit");
            return;
        }
        if(ready <= 0)
        {
            continue;
        }
        char buffer[256];
        const ssize_t count = read(STDIN_FILENO, buffer, sizeof(buffer));
        if(count < 0 && errno == EINTR)
        {
            continue;
        }
        if(count <= 0)
        {
            m_onLine("quit");
            return;
        }
        pending.append(buffer, size_t(count));
        // Bytes after the last line feed stay in pending, waiting for the rest of their line in a
        // later read.
        for(size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n'))
        {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if(!line.empty() && line.back() == '\r')
            {
                line.pop_back();
            }
            if(!line.empty())
            {
                m_onLine(line);
            }
        }
    }
}

} // namespace orle::vulkan_view_demo
