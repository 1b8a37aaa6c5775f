#pragma once

#include "State/ThemeSource.h"

#include <array>
#include <cstdint>

namespace orle::render_tool
{

// The theme the render command draws with: the viewer's default integers, Noto Sans for activity names, and a dark
// palette of layer colours, darkest behind the data and lighter for the strips drawn over it, so that the bands, bars
// and texts of a picture stand apart (without a theme every layer is black).
//
// Constant after construction, so any thread may read it. Installed for a render with StateTheme::SetSource.
class RenderTheme final : public ThemeSource
{
public:
    // "Layer0" to "Layer9", ARGB.
    static constexpr std::array<uint32_t, 10> kLayers = {
        0xFF2A323C, // behind the data: the timeline's band, the hot path's rows
        0xFF171B21, // the time bar, separators, the hot path's window strip
        0xFF3A4450, 0xFF46525F, 0xFF56636F, 0xFF66737F,
        0xFF4E6A86, // the hot path's analysed span in its strip
        0xFF6E7B87, 0xFF7E8B97,
        0xFF20262E, // behind the counters' texts
    };
    static constexpr uint32_t kPrimary = 0xFFF2C94C;
    static constexpr uint32_t kSecondary = 0xFF56CCF2;

    [[nodiscard]] std::optional<int32_t> GetInteger(std::string_view name) const override;
    [[nodiscard]] std::optional<uint32_t> GetColour(std::string_view name) const override;
    [[nodiscard]] std::optional<Font> GetFont(std::string_view name) const override;
};

} // namespace orle::render_tool
