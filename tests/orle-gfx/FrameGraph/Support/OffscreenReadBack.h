#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace orle
{
class GfxOutputOffscreen;
}

namespace orle::framegraph_test
{

// Reads what the last rendered frame left in an offscreen output back to the CPU as RGBA8 pixels (four bytes per
// pixel, red first, rows top to bottom), whatever the output's 8-bit colour format: RGBA and BGRA orders, UNORM or
// SRGB (values as stored, not linearised). The drawing tests compare these with expected colours and positions.
// Stateless; called on the test's thread while no frame that renders into the output is in flight.
class OffscreenReadBack
{
public:
    // None, after the output's own log line, when it cannot be read, and for a format outside the four above.
    [[nodiscard]] static std::optional<std::vector<uint8_t>> ReadRGBA8(GfxOutputOffscreen& output);

    // The RGBA8 pixel at (x, y) of pixels read from an output `width` pixels wide.
    [[nodiscard]] static uint32_t PixelAt(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t x, uint32_t y);

    // Red in the low byte, alpha in the high one, as PixelAt returns it.
    [[nodiscard]] static constexpr uint32_t PackRGBA8(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
    {
        return uint32_t(red) | (uint32_t(green) << 8) | (uint32_t(blue) << 16) | (uint32_t(alpha) << 24);
    }
};

} // namespace orle::framegraph_test
