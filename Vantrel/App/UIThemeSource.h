#pragma once

#include "State/ThemeSource.h"
#include "Theme/UITheme.h"

namespace orle
{

// The session state's and the views' way into the GUI's theme store: StateTheme asks it for row heights, margins,
// colours and the activity font by name.
//
// Points to the store (not owned; the process-wide instance outlives every reader) and owns nothing. Any thread may
// call it: the store is not written after it is built. Colours are the store's fields, so a layer the theme file
// does not name reads as the store's transparent default, as the GUI sees it too.
class UIThemeSource final : public ThemeSource
{
public:
    explicit UIThemeSource(const UITheme& theme);

    [[nodiscard]] std::optional<int32_t> GetInteger(std::string_view name) const override;
    // "primaryColor", "secondaryColor", "goodColor", "warningColor", "errorColor", "buttonIdleColor",
    // "fileAcceptColor", "fileDeclineColor" and "Layer0" to "Layer9".
    [[nodiscard]] std::optional<uint32_t> GetColour(std::string_view name) const override;
    // The store keeps one font for others to read, "activity".
    [[nodiscard]] std::optional<Font> GetFont(std::string_view name) const override;

private:
    const UITheme& m_theme; // not owned
};

} // namespace orle
