/*
 * Answers name-based theme queries from the GUI's theme store: integers through the store's own
 * lookup, colours from a fixed name-to-field table plus the single-digit "Layer" names, and the
 * one activity font when the store holds both its face and its size.
 */
#include "App/UIThemeSource.h"

#include <string>
#include <utility>

namespace orle
{

UIThemeSource::UIThemeSource(const UITheme& theme)
    : m_theme(theme)
{
}

std::optional<int32_t> UIThemeSource::GetInteger(std::string_view name) const
{
    // The store looks names up as zero-terminated texts.
    const int32_t* value = m_theme.GetInteger(std::string(name).c_str());
    // A name the store does not know gives nullopt rather than a default value.
    return value != nullptr ? std::optional<int32_t>(*value) : std::nullopt;
}

std::optional<uint32_t> UIThemeSource::GetColour(std::string_view name) const
{
    const std::pair<std::string_view, uint32_t> colours[] = {
        {"primaryColor", m_theme.primaryColor},
        {"secondaryColor", m_theme.secondaryColor},
        {"goodColor", m_theme.goodColor},
        {"warningColor", m_theme.warningColor},
        {"errorColor", m_theme.errorColor},
        {"buttonIdleColor", m_theme.buttonIdleColor},
        {"fileAcceptColor", m_theme.fileAcceptColor},
        {"fileDeclineColor", m_theme.fileDeclineColor},
    };
    for(const auto& [colourName, colour] : colours)
    {
        if(name == colourName)
        {
            return colour;
        }
    }
    constexpr std::string_view kLayerPrefix = "Layer";
    // Only "Layer" followed by exactly one digit matches: "Layer7" reads layerColors[7], while
    // "Layer10" or "Layerx" fall through to nullopt.
    if(name.size() == kLayerPrefix.size() + 1 && name.starts_with(kLayerPrefix) && name.back() >= '0' &&
       name.back() <= '9')
    {
        return m_theme.layerColors[size_t(name.back() - '0')];
    }
    return std::nullopt;
}

std::optional<ThemeSource::Font> UIThemeSource::GetFont(std::string_view name) const
{
    const std::string* faceName = m_theme.GetActivityFontFaceName();
    const int32_t* size = m_theme.GetActivityFontSize();
    // Any other name, or a store lacking either the face or the size, yields no font.
    if(name != "activity" || faceName == nullptr || size == nullptr)
    {
        return std::nullopt;
    }
    return Font{*faceName, float(*size)};
}

} // namespace orle
