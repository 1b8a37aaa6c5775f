/*
 * Holds the platform-independent window state; these setters only record values, and platform
 * classes override them to also update the native window.
 */
#include "Window/GfxWindow.h"

#include <utility>

namespace orle
{

GfxWindow::GfxWindow(const GfxRect& bounds, String title, bool borderless, float dpi)
    : m_bounds(bounds)
    , m_title(std::move(title))
    , m_borderless(borderless)
    , m_dpi(dpi)
{
}

GfxWindow::~GfxWindow() = default;

void GfxWindow::SetTitle(const String& title)
{
    // Skips the copy when the stored title itself is passed back in.
    if(&title != &m_title)
    {
        m_title = title;
    }
}

void GfxWindow::SetBorderless(bool borderless)
{
    m_borderless = borderless;
}

void GfxWindow::SetBackgroundColour(uint8_t red, uint8_t green, uint8_t blue)
{
    m_backgroundColour = {red, green, blue};
}

} // namespace orle
