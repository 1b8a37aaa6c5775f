#pragma once

#include "Core/String.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace tinyxml2
{
class XMLElement;
}

namespace orle
{

// How a sampler picks texels between texel centres (minFilter, magFilter) and between mip levels (mipFilter).
enum class FilterMode : uint8_t
{
    Nearest = 0,
    Linear = 1,
};

// What a sampler reads for coordinates outside [0, 1] on one axis.
enum class WrapMode : uint8_t
{
    ClampToEdge = 0,
    Repeat = 1,
    RepeatMirrored = 2,
};

// Everything that distinguishes one sampler of the engine from another: three filters and three wrap modes, six
// bytes compared by value. Shader program descriptions name the state of their immutable samplers, the image
// manager keeps one sampler per state, and log messages print states with ToString. A plain value with no owner and
// no thread affinity.
struct SamplerState
{
    // Every combination of the filter values 0-1 and the wrap values 0-2.
    static constexpr uint32_t kCombinationCount = 2 * 2 * 2 * 3 * 3 * 3;

    FilterMode minFilter = FilterMode::Nearest;
    FilterMode magFilter = FilterMode::Nearest;
    FilterMode mipFilter = FilterMode::Nearest;
    WrapMode xWrap = WrapMode::ClampToEdge;
    WrapMode yWrap = WrapMode::ClampToEdge;
    WrapMode zWrap = WrapMode::ClampToEdge;

    bool operator==(const SamplerState& other) const = default;

    // The six values as words joined by ", " and a trailing ", 0", for example
    // "Linear, Linear, Nearest, ClampToEdge, ClampToEdge, ClampToEdge, 0"; a value outside its enumeration reads
    // "Unknown".
    [[nodiscard]] String ToString() const;

    // The six values packed into nine bits, most significant first: the three filters one bit each, then the three
    // wraps two bits each. Distinct for every state within the enumerations.
    [[nodiscard]] uint32_t Pack() const;

    // All kCombinationCount states, in the order in which the last field (zWrap) changes fastest:
    // (0,0,0,0,0,0), (0,0,0,0,0,1), (0,0,0,0,0,2), (0,0,0,0,1,0), ..., (1,1,1,2,2,2).
    [[nodiscard]] static std::vector<SamplerState> EnumerateAll();
};

// The state a shader program's "ImmutableSampler" gets when its description names none: linear minification and
// magnification, nearest mip selection, clamping on all axes.
inline constexpr SamplerState kDefaultImmutableSamplerState{FilterMode::Linear,    FilterMode::Linear,
                                                            FilterMode::Nearest,   WrapMode::ClampToEdge,
                                                            WrapMode::ClampToEdge, WrapMode::ClampToEdge};

// Reads a "SamplerState" element: each of "minFilter", "magFilter", "mipFilter" ("NEAREST", "LINEAR") and "xWrap",
// "yWrap", "zWrap" ("CLAMP_TO_EDGE", "REPEAT", "REPEAT_MIRRORED") that is present with exactly one of those names
// (case-sensitive) sets its field; anything else keeps the field of `defaultState`. A null element gives the default.
[[nodiscard]] SamplerState XMLToSamplerState(const tinyxml2::XMLElement* element, const SamplerState& defaultState);

[[nodiscard]] const char* FilterModeToString(FilterMode mode);
[[nodiscard]] const char* WrapModeToString(WrapMode mode);

} // namespace orle

template <>
struct std::hash<orle::SamplerState>
{
    size_t operator()(const orle::SamplerState& state) const noexcept { return state.Pack(); }
};
