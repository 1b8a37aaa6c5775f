#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

namespace orle::window_test
{

// A private X server for one test suite: Xvfb with one screen of the size the suite needs and no window manager,
// started on a display number it picks itself (-displayfd) and stopped by its process id. Tests connect to it with
// GetDisplayName; the server never listens on TCP.
class XvfbServer
{
public:
    // Null after a test failure that says why (no Xvfb, or it did not come up within ten seconds).
    [[nodiscard]] static std::unique_ptr<XvfbServer> Start(uint32_t width, uint32_t height);
    ~XvfbServer();

    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":<n>", the display's name for XOpenDisplay.
    [[nodiscard]] const std::string& GetDisplayName() const { return m_displayName; }

private:
    XvfbServer() = default;

    pid_t m_pid = -1;
    std::string m_displayName;
};

} // namespace orle::window_test
