#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orle::vulkan_view_demo_test
{

// What another X client sees of the demo's windows, through the X utilities (xwininfo) and, for the window
// manager's delete request, Xlib. Kept apart from the tests because Xlib's macros clash with GoogleTest's names.
// Free functions; each opens what it needs and closes it again.

// The first window in the display's tree whose name contains `name`; empty when there is none.
[[nodiscard]] std::optional<uint64_t> FindWindowByName(const std::string& displayName, const std::string& name);

// The window's map state as xwininfo words it: "IsViewable", "IsUnMapped" or "IsUnviewable"; empty when the
// window does not exist.
[[nodiscard]] std::optional<std::string> GetMapState(const std::string& displayName, uint64_t window);

// An area of the screen in pixels.
struct ScreenArea
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const ScreenArea&) const = default;
};
// The window's area on the screen, from xwininfo.
[[nodiscard]] std::optional<ScreenArea> GetScreenArea(const std::string& displayName, uint64_t window);

// Sends the window the request a window manager sends when its close button is pressed (a WM_PROTOCOLS client
// message with WM_DELETE_WINDOW). False when the display could not be opened or the request not sent.
[[nodiscard]] bool SendDeleteRequest(const std::string& displayName, uint64_t window);

// Runs the command line through the shell; true when it exited with status 0.
[[nodiscard]] bool RunCommand(const std::string& command);

} // namespace orle::vulkan_view_demo_test
