/*
 * Gets the viewer's process ready before the GUI framework starts. When the framework re-runs the
 * binary as its web view helper, it closes the inherited descriptors, arranges how the helper
 * ends, and then hands over. The main process ignores SIGPIPE and checks that its X display opens.
 * The descriptor closing has two paths: ranged closes between the kept numbers, or, if a range
 * fails, a pass over /proc/self/fd.
 */
#include "App/ProcessStartup.h"

#include <X11/Xlib.h>
#include <dirent.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstring>
#include <vector>

namespace orle
{

bool IsWebKitChild(int argc, const char* const* argv)
{
    return argc >= 2 && argv[1] != nullptr && std::strcmp(argv[1], kWebKitChildArgument) == 0;
}

namespace
{

// A descriptor number above the standard three, or -1.
int ParseDescriptor(const char* text)
{
    if(text == nullptr)
    {
        return -1;
    }
    const char* end = text + std::strlen(text);
    int value = -1;
    const auto [rest, error] = std::from_chars(text, end, value);
    // Text with anything after the digits fails the rest == end test, so "5x" gives -1. A number
    // such as "-4" parses but fails value > 2.
    return error == std::errc() && rest == end && value > 2 ? value : -1;
}

} // namespace

void CloseStrayDescriptors(int argc, const char* const* argv)
{
    std::vector<int> kept = {0, 1, 2};
    // Only argv[2] and argv[3] are read, as far as argc reaches.
    for(int index = 2; index < std::min(argc, 4); ++index)
    {
        const int descriptor = ParseDescriptor(argv[index]);
        if(descriptor >= 0)
        {
            kept.push_back(descriptor);
        }
    }
    std::sort(kept.begin(), kept.end());
    // Sorted and without duplicates, the kept numbers mark out the gaps that get closed.
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());

    bool closedAll = true;
    for(size_t index = 0; index < kept.size(); ++index)
    {
        const unsigned first = unsigned(kept[index]) + 1;
        // For example, kept {0,1,2,7,9} gives the ranges 3..6, 8..8 and 10..UINT_MAX. Adjacent
        // kept numbers such as 2 and 3 give first > last, and that range is skipped.
        const unsigned last = index + 1 < kept.size() ? unsigned(kept[index + 1]) - 1 : UINT_MAX;
        if(first <= last && close_range(first, last, 0) != 0)
        {
            closedAll = false;
        }
    }
    if(closedAll)
    {
        return;
    }
    // Kernels without close_range: the open descriptors as the process lists them.
    std::vector<int> open;
    if(DIR* folder = opendir("/proc/self/fd"))
    {
        while(const dirent* entry = readdir(folder))
        {
            const int descriptor = ParseDescriptor(entry->d_name);
            // The directory stream's own descriptor is left out here; closedir releases it.
            if(descriptor >= 0 && descriptor != dirfd(folder))
            {
                open.push_back(descriptor);
            }
        }
        closedir(folder);
    }
    for(const int descriptor : open)
    {
        if(!std::binary_search(kept.begin(), kept.end(), descriptor))
        {
            close(descriptor);
        }
    }
}

namespace
{

void ExitOnTerminate(int)
{
    // _exit runs no atexit handlers or destructors, which a signal handler must not do.
    _exit(0);
}

} // namespace

void PrepareWebKitChild(int argc, const char* const* argv)
{
    CloseStrayDescriptors(argc, argv);

    struct sigaction action = {};
    action.sa_handler = &ExitOnTerminate;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);

    // The viewer forks the helper from its GUI thread, which lives as long as the viewer. A viewer that ended before
    // the request took effect has left the helper to another parent: it ends at once.
    const pid_t parent = getppid();
    // Checking getppid again catches a parent that died before prctl took effect; its death signal
    // would never arrive.
    if(prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent || parent == 1)
    {
        _exit(1);
    }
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
    // The connection is only a probe and is closed at once.
    XCloseDisplay(display);
    return std::nullopt;
}

} // namespace orle
