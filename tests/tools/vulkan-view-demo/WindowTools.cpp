/*
 * Answers questions about X windows from outside the process that owns them. Most functions run
 * xwininfo through a pipe and pick fields out of its text; SendDeleteRequest talks to the server
 * through Xlib instead. ReadCommand collects a command's standard output and turns a failed start
 * or a non-zero exit into an empty result. DescribeWindow feeds it the xwininfo call for one
 * window, and FindValue reads one "key: value" line from that text. GetMapState and GetScreenArea
 * combine the two, FindWindowByName scans the root tree instead, and no state is kept between
 * calls.
 */
#include "WindowTools.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>

namespace orle::vulkan_view_demo_test
{

namespace
{

// What the command wrote to its standard output; empty when it could not run or failed.
std::optional<std::string> ReadCommand(const std::string& command)
{
    // The pclose deleter closes the pipe on an early return; on the normal path the pointer is
    // released below so that pclose's exit status can be read.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
    if(pipe == nullptr)
    {
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    // Reads until fread returns 0, at the end of the output or on a read error; each chunk is
    // appended with its exact count, so zero bytes inside the output are kept.
    for(size_t count = 0; (count = std::fread(buffer, 1, sizeof(buffer), pipe.get())) > 0;)
    {
        text.append(buffer, count);
    }
    // A command that ran but exited non-zero still gives nothing, even if it printed text.
    if(pclose(pipe.release()) != 0)
    {
        return std::nullopt;
    }
    return text;
}

std::optional<std::string> DescribeWindow(const std::string& displayName, uint64_t window)
{
    // Standard error is discarded, so a window that does not exist shows only as a non-zero exit
    // and thus an empty result.
    return ReadCommand("xwininfo -display " + displayName + " -id " + std::to_string(window) + " 2>/dev/null");
}

// The text after "<key>:" on the key's line of xwininfo's description, without the leading blanks.
std::optional<std::string> FindValue(const std::string& description, const std::string& key)
{
    std::istringstream lines(description);
    std::string line;
    while(std::getline(lines, line))
    {
        const size_t start = line.find_first_not_of(' ');
        // Matches only at the start of the trimmed line and includes the colon, so key "Width"
        // matches "  Width: 300" but not a line where Width appears further on.
        if(start != std::string::npos && line.compare(start, key.size() + 1, key + ":") == 0)
        {
            const size_t value = line.find_first_not_of(' ', start + key.size() + 1);
            // Example: "  Map State: IsViewable" gives "IsViewable"; a key followed only by blanks
            // gives an empty string, not an empty optional.
            return value == std::string::npos ? std::string() : line.substr(value);
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<uint64_t> FindWindowByName(const std::string& displayName, const std::string& name)
{
    const std::optional<std::string> tree = ReadCommand("xwininfo -display " + displayName + " -root -tree");
    if(!tree.has_value())
    {
        return std::nullopt;
    }
    // Lines of the tree: "     0x200003 "name": ("class" "class")  300x200+24+24  +124+138".
    std::istringstream lines(*tree);
    std::string line;
    while(std::getline(lines, line))
    {
        // Any occurrence counts, wherever it falls on the line, and the first matching line in
        // tree order wins.
        if(line.find(name) == std::string::npos)
        {
            continue;
        }
        std::istringstream fields(line);
        std::string id;
        // Lines whose first field is not a hex id, such as the tree's heading lines, are passed
        // over.
        if(fields >> id && id.rfind("0x", 0) == 0)
        {
            // Base 16 accepts the 0x prefix: "0x200003" gives 2097155.
            return std::stoull(id, nullptr, 16);
        }
    }
    return std::nullopt;
}

std::optional<std::string> GetMapState(const std::string& displayName, uint64_t window)
{
    const std::optional<std::string> description = DescribeWindow(displayName, window);
    return description.has_value() ? FindValue(*description, "Map State") : std::nullopt;
}

std::optional<ScreenArea> GetScreenArea(const std::string& displayName, uint64_t window)
{
    const std::optional<std::string> description = DescribeWindow(displayName, window);
    if(!description.has_value())
    {
        return std::nullopt;
    }
    const std::optional<std::string> x = FindValue(*description, "Absolute upper-left X");
    const std::optional<std::string> y = FindValue(*description, "Absolute upper-left Y");
    const std::optional<std::string> width = FindValue(*description, "Width");
    const std::optional<std::string> height = FindValue(*description, "Height");
    // All four values must be present; one missing value empties the whole area.
    if(!x || !y || !width || !height)
    {
        return std::nullopt;
    }
    // atoi keeps a leading minus sign, so a window partly off the left or top edge gives a
    // negative x or y; text that is not a number becomes 0.
    return ScreenArea{std::atoi(x->c_str()), std::atoi(y->c_str()), std::atoi(width->c_str()),
                      std::atoi(height->c_str())};
}

bool SendDeleteRequest(const std::string& displayName, uint64_t window)
{
    ::Display* display = XOpenDisplay(displayName.c_str());
    if(display == nullptr)
    {
        return false;
    }
    // Zero-initialised, so the unused data slots l[2] to l[4] are 0.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = ::Window(window);
    // False lets the server create the atom if it does not know it yet.
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With no event mask the event goes to the client that created the window; a non-zero status
    // only says the request was formed, not that the window acted on it.
    const Status sent = XSendEvent(display, ::Window(window), False, NoEventMask, &event);
    // Makes the server process the request before the connection is closed.
    XSync(display, False);
    XCloseDisplay(display);
    return sent != 0;
}

bool RunCommand(const std::string& command)
{
    // system returns the raw wait status, so any exit code but 0, or a shell that could not run,
    // gives false.
    return std::system(command.c_str()) == 0;
}

} // namespace orle::vulkan_view_demo_test
