/*
 * Looks up theme integers alone through its own ThemeIntegerSource pointer, separate from
 * StateTheme's source, so installing one does not install the other. Getters load the pointer with
 * acquire and fall back to their default constants.
 */
#include "State/StateThemeIntegers.h"

#include "State/ThemeIntegerSource.h"

#include <atomic>
#include <optional>

namespace orle
{

namespace
{

std::atomic<const ThemeIntegerSource*> g_source{nullptr};

} // namespace

void StateThemeIntegers::SetSource(const ThemeIntegerSource* source)
{
    g_source.store(source, std::memory_order_release);
}

int32_t StateThemeIntegers::Get(std::string_view name, int32_t defaultValue)
{
    const ThemeIntegerSource* source = g_source.load(std::memory_order_acquire);
    if(source == nullptr)
    {
        return defaultValue;
    }
    // A source that lacks the name also yields defaultValue.
    return source->GetInteger(name).value_or(defaultValue);
}

int32_t StateThemeIntegers::GetTimebarHeight()
{
    return Get(kTimebarHeightName, kDefaultTimebarHeight);
}

int32_t StateThemeIntegers::GetActivityHeight()
{
    return Get(kActivityHeightName, kDefaultActivityHeight);
}

int32_t StateThemeIntegers::GetMinMetricHeight()
{
    return Get(kMinMetricHeightName, kDefaultMinMetricHeight);
}

} // namespace orle
