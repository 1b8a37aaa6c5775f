#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orle
{

// Where the session state and the views read the UI theme from: its named integers (row and bar heights, margins),
// its named colours and its named fonts. The GUI's theme store implements it; these layers cannot see the GUI, so
// the binding is made from above through StateTheme.
//
// Called from the state controller thread, the render thread and the GUI thread, so an implementation guards its
// own data.
class ThemeSource
{
public:
    // A theme font: the face's name and its size in logical pixels.
    struct Font
    {
        std::string faceName;
        float size = 0.0f;

        bool operator==(const Font&) const = default;
    };

    virtual ~ThemeSource() = default;

    // The theme's integer of that name, or nothing when the theme does not define it.
    [[nodiscard]] virtual std::optional<int32_t> GetInteger(std::string_view name) const = 0;
    // The theme's colour of that name as ARGB (alpha in bits 24-31, red 16-23, green 8-15, blue 0-7), or nothing.
    [[nodiscard]] virtual std::optional<uint32_t> GetColour(std::string_view name) const = 0;
    // The theme's font of that name, or nothing.
    [[nodiscard]] virtual std::optional<Font> GetFont(std::string_view name) const = 0;
};

} // namespace orle
