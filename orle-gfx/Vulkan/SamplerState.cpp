#include "Vulkan/SamplerState.h"

#include <cstring>
#include <tinyxml2.h>

namespace orle
{

const char* FilterModeToString(FilterMode mode)
{
    switch(mode)
    {
        case FilterMode::Nearest:
            return "Nearest";
        case FilterMode::Linear:
            return "Linear";
    }
    return "Unknown";
}

const char* WrapModeToString(WrapMode mode)
{
    switch(mode)
    {
        case WrapMode::ClampToEdge:
            return "ClampToEdge";
        case WrapMode::Repeat:
            return "Repeat";
        case WrapMode::RepeatMirrored:
            return "RepeatMirrored";
    }
    return "Unknown";
}

String SamplerState::ToString() const
{
    String text;
    for(const char* word : {FilterModeToString(minFilter), FilterModeToString(magFilter), FilterModeToString(mipFilter),
                            WrapModeToString(xWrap), WrapModeToString(yWrap), WrapModeToString(zWrap)})
    {
        text += word;
        text += ", ";
    }
    // A seventh value closes every sampler text: the maximum anisotropy, which is 0 for every sampler of the engine.
    text += "0";
    return text;
}

uint32_t SamplerState::Pack() const
{
    return (uint32_t(minFilter) & 1) << 8 | (uint32_t(magFilter) & 1) << 7 | (uint32_t(mipFilter) & 1) << 6 |
           (uint32_t(xWrap) & 3) << 4 | (uint32_t(yWrap) & 3) << 2 | (uint32_t(zWrap) & 3);
}

std::vector<SamplerState> SamplerState::EnumerateAll()
{
    std::vector<SamplerState> states;
    states.reserve(kCombinationCount);
    for(uint32_t index = 0; index < kCombinationCount; ++index)
    {
        // The index read as a number with the digits (2, 2, 2, 3, 3, 3), the last one least significant.
        SamplerState state;
        state.zWrap = WrapMode(index % 3);
        state.yWrap = WrapMode(index / 3 % 3);
        state.xWrap = WrapMode(index / 9 % 3);
        state.mipFilter = FilterMode(index / 27 % 2);
        state.magFilter = FilterMode(index / 54 % 2);
        state.minFilter = FilterMode(index / 108 % 2);
        states.push_back(state);
    }
    return states;
}

namespace
{

// The value of the attribute when it is one of the names (index = value), else the default.
template <typename Enum, size_t N>
Enum ReadEnumAttribute(const tinyxml2::XMLElement* element, const char* attribute, const char* const (&names)[N],
                       Enum defaultValue)
{
    const char* text = element->Attribute(attribute);
    if(text == nullptr)
    {
        return defaultValue;
    }
    for(size_t i = 0; i < N; ++i)
    {
        if(std::strcmp(text, names[i]) == 0)
        {
            return static_cast<Enum>(i);
        }
    }
    return defaultValue;
}

constexpr const char* kFilterNames[] = {"NEAREST", "LINEAR"};
constexpr const char* kWrapNames[] = {"CLAMP_TO_EDGE", "REPEAT", "REPEAT_MIRRORED"};

} // namespace

SamplerState XMLToSamplerState(const tinyxml2::XMLElement* element, const SamplerState& defaultState)
{
    SamplerState state = defaultState;
    if(element == nullptr)
    {
        return state;
    }
    // The names are 7-bit ASCII, so an exact byte comparison rejects any other text.
    state.minFilter = ReadEnumAttribute(element, "minFilter", kFilterNames, defaultState.minFilter);
    state.magFilter = ReadEnumAttribute(element, "magFilter", kFilterNames, defaultState.magFilter);
    state.mipFilter = ReadEnumAttribute(element, "mipFilter", kFilterNames, defaultState.mipFilter);
    state.xWrap = ReadEnumAttribute(element, "xWrap", kWrapNames, defaultState.xWrap);
    state.yWrap = ReadEnumAttribute(element, "yWrap", kWrapNames, defaultState.yWrap);
    state.zWrap = ReadEnumAttribute(element, "zWrap", kWrapNames, defaultState.zWrap);
    return state;
}

} // namespace orle
