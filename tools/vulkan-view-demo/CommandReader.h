#pragma once

#include "Core/Thread.h"

#include <functional>
#include <string>

namespace orle::vulkan_view_demo
{

// The thread "CommandReader", which reads the demo's commands from standard input, one per line, and hands each
// line (without its line end) to the callback on its own thread; the callback posts it to the GUI thread. The end
// of the input counts as the command "quit", so a demo whose driver went away ends too. It waits for input in short
// polls, so that a stop request ends it although no line comes. Owns the callback and the partial line; the owner
// starts it and stops it (the destructor does) before what the callback refers to goes away.
class CommandReader final : public Thread
{
public:
    explicit CommandReader(std::function<void(const std::string&)> onLine);
    ~CommandReader() override;

    CommandReader(const CommandReader&) = delete;
    CommandReader& operator=(const CommandReader&) = delete;

protected:
    void Run() override;

private:
    std::function<void(const std::string&)> m_onLine;
};

} // namespace orle::vulkan_view_demo
