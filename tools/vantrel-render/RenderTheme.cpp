#include "RenderTheme.h"

#include "State/StateTheme.h"

namespace orle::render_tool
{

std::optional<int32_t> RenderTheme::GetInteger(std::string_view /*name*/) const
{
    // The viewer's defaults (StateTheme's) for every row height and margin.
    return std::nullopt;
}

std::optional<uint32_t> RenderTheme::GetColour(std::string_view name) const
{
    constexpr std::string_view kLayer = "Layer";
    if(name.size() == kLayer.size() + 1 && name.starts_with(kLayer) && name.back() >= '0' && name.back() <= '9')
    {
        return kLayers[size_t(name.back() - '0')];
    }
    if(name == StateTheme::kPrimaryColourName)
    {
        return kPrimary;
    }
    if(name == StateTheme::kSecondaryColourName)
    {
        return kSecondary;
    }
    return std::nullopt;
}

std::optional<ThemeSource::Font> RenderTheme::GetFont(std::string_view name) const
{
    // The activity names in Noto Sans, the face the views embed (and fall back to, after one log line, on a machine
    // without it installed), at the viewer's size.
    if(name == StateTheme::kActivityFontName)
    {
        return Font{"Noto Sans", 12.0f};
    }
    return std::nullopt;
}

} // namespace orle::render_tool
