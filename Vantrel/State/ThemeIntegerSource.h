#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orle
{

// Where the session state reads the integers of the UI theme (row and bar heights) from. The GUI's theme store
// implements it; this layer cannot see the GUI, so the binding is made from above through StateThemeIntegers.
//
// GetInteger is called from the state controller thread, the render thread and the GUI thread, so an
// implementation guards its own data.
class ThemeIntegerSource
{
public:
    virtual ~ThemeIntegerSource() = default;

    // The theme's integer of that name, or nothing when the theme does not define it.
    [[nodiscard]] virtual std::optional<int32_t> GetInteger(std::string_view name) const = 0;
};

} // namespace orle
