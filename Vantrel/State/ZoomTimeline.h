#pragma once

#include "State/Action.h"
#include "State/ZoomStep.h"

#include <cstdint>
#include <optional>

namespace orle
{

// Changes the width of the timeline's visible span, keeping the time under an anchor in place while paused.
//
// Posted by the timeline view (with an anchor), by the timeline component for wheel zooms (without one) and by
// the toolbar's window-length choices (an absolute span); applied on the state controller thread. Owns nothing
// but the amount and the anchor.
class ZoomTimeline : public Action
{
public:
    // Empty (back to the default 10 s span), a factor of the current span, or an absolute span in ns.
    using Amount = ZoomAmount;

    static constexpr int64_t kMinFactorSpan = 100'000; // 100 µs

    // anchor: fraction of the view width, 0 left … 1 right, that stays on the same time while paused.
    explicit ZoomTimeline(Amount amount, std::optional<float> anchor = std::nullopt);

    // The new span is ⌊span · factor⌋ in single precision but at least kMinFactorSpan, the absolute span as given,
    // or the default span. A paused timeline with an anchor also moves its end time so that the time under the
    // anchor stays in place; a live one keeps following the clock. Every sum saturates at the ends of the 64-bit
    // range. An absolute span of zero or less, a non-finite factor or a non-finite anchor is refused (false,
    // nothing changes): none of them leaves a span or an end time that means anything.
    [[nodiscard]] bool Apply(StateSnapshot& snapshot) override;

private:
    Amount m_amount;
    std::optional<float> m_anchor;
};

} // namespace orle
