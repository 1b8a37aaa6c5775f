/*
 * Reads theme integers, colours and the activity font through one process-wide ThemeSource
 * pointer, falling back to built-in defaults. SetSource publishes the pointer with a release store
 * and every getter loads it with acquire, so readers on any thread see the source fully built.
 * Each named getter only passes its own name and default constant to Get or GetColour.
 */
#include "State/StateTheme.h"

#include <atomic>
#include <optional>
#include <string>

namespace orle
{

namespace
{

// Shared by every StateTheme getter; null until SetSource installs a theme, so all values start at
// their defaults.
std::atomic<const ThemeSource*> g_source{nullptr};

// GetLayerColour checks the index against kLayerCount before indexing here, so only these ten
// names ever reach the source.
constexpr std::string_view kLayerColourNames[StateTheme::kLayerCount] = {
    "Layer0", "Layer1", "Layer2", "Layer3", "Layer4", "Layer5", "Layer6", "Layer7", "Layer8", "Layer9",
};

} // namespace

void StateTheme::SetSource(const ThemeSource* source)
{
    g_source.store(source, std::memory_order_release);
}

int32_t StateTheme::Get(std::string_view name, int32_t defaultValue)
{
    // Loaded once per call, so the null check and the lookup use the same source even if SetSource
    // swaps it in between.
    const ThemeSource* source = g_source.load(std::memory_order_acquire);
    if(source == nullptr)
    {
        return defaultValue;
    }
    return source->GetInteger(name).value_or(defaultValue);
}

uint32_t StateTheme::GetColour(std::string_view name, uint32_t defaultValue)
{
    const ThemeSource* source = g_source.load(std::memory_order_acquire);
    if(source == nullptr)
    {
        return defaultValue;
    }
    return source->GetColour(name).value_or(defaultValue);
}

int32_t StateTheme::GetTimebarHeight()
{
    return Get(kTimebarHeightName, kDefaultTimebarHeight);
}

int32_t StateTheme::GetActivityHeight()
{
    return Get(kActivityHeightName, kDefaultActivityHeight);
}

int32_t StateTheme::GetMinMetricHeight()
{
    return Get(kMinMetricHeightName, kDefaultMinMetricHeight);
}

int32_t StateTheme::GetActivityLabelMargin()
{
    return Get(kActivityLabelMarginName, kDefaultActivityLabelMargin);
}

int32_t StateTheme::GetMarkerTooltipMargin()
{
    return Get(kMarkerTooltipMarginName, kDefaultMarkerTooltipMargin);
}

uint32_t StateTheme::GetLayerColour(uint32_t index)
{
    if(index >= kLayerCount)
    {
        return kDefaultLayerColour;
    }
    return GetColour(kLayerColourNames[index], kDefaultLayerColour);
}

uint32_t StateTheme::GetPrimaryColour()
{
    return GetColour(kPrimaryColourName, kDefaultPrimaryColour);
}

uint32_t StateTheme::GetSecondaryColour()
{
    return GetColour(kSecondaryColourName, kDefaultSecondaryColour);
}

ThemeSource::Font StateTheme::GetActivityFont()
{
    const ThemeSource* source = g_source.load(std::memory_order_acquire);
    std::optional<ThemeSource::Font> font;
    if(source != nullptr)
    {
        font = source->GetFont(kActivityFontName);
    }
    // A missing source and a source without the font both give this default.
    return font.value_or(ThemeSource::Font{"Arial", 12.0f});
}

std::array<float, 4> StateTheme::ToRGBA(uint32_t argb, float alpha)
{
    // The alpha byte (bits 24-31) is not read; alpha comes from the caller. For example 0xFFFFFF00
    // with alpha 0.5 gives {1, 1, 0, 0.5}.
    return {float((argb >> 16) & 0xFFu) / 255.0f, float((argb >> 8) & 0xFFu) / 255.0f, float(argb & 0xFFu) / 255.0f,
            alpha};
}

} // namespace orle
