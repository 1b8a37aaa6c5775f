#include "App/ProcessStartup.h"

#include <X11/Xlib.h>

#include <csignal>
#include <cstring>

namespace orle
{

bool IsWebKitChild(int argc, const char* const* argv)
{
    return argc >= 2 && argv[1] != nullptr && std::strcmp(argv[1], kWebKitChildArgument) == 0;
}

void IgnoreBrokenPipes()
{
    struct sigaction action = {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

std::optional<std::string> CheckDisplay(const char* displayName)
{
    if(displayName == nullptr || *displayName == '\0')
    {
        return std::string("Vantrel needs an X display, but DISPLAY is not set: start it in a desktop session (or "
                           "with xvfb-run).");
    }
    Display* display = XOpenDisplay(displayName);
    if(display == nullptr)
    {
        return "Vantrel cannot open the X display '" + std::string(displayName) +
               "': it needs a desktop session (or xvfb-run).";
    }
    XCloseDisplay(display);
    return std::nullopt;
}

} // namespace orle
