#include "Data/Store/ResolveColour.h"

namespace orle
{

namespace
{

constexpr uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;
// 255 - 102, where 102 is 40 % of 255: the share of the original channel that survives the blend toward white.
constexpr int32_t kKeptWeight = 153;

uint8_t BlendTowardWhite(uint32_t channel)
{
    // The shift of a negative value rounds toward minus infinity, as the stored colours expect.
    return uint8_t(255 + ((int32_t(channel) - 255) * kKeptWeight >> 8));
}

} // namespace

int32_t ResolveColour(int32_t colour, std::string_view name)
{
    uint32_t value = uint32_t(colour);
    if(value == 0)
    {
        uint64_t hash = kFnvOffsetBasis;
        for(const char byte : name)
        {
            hash ^= uint8_t(byte);
            hash *= kFnvPrime;
        }
        value = uint32_t(hash);
    }
    const uint32_t red = BlendTowardWhite(value & 0xFF);
    const uint32_t green = BlendTowardWhite((value >> 8) & 0xFF);
    const uint32_t blue = BlendTowardWhite((value >> 16) & 0xFF);
    return int32_t(red | (green << 8) | (blue << 16));
}

} // namespace orle
