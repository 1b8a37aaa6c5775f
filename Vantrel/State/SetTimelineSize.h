#pragma once

#include "State/Action.h"

#include <cstdint>

namespace orle
{

// Records the timeline's new size in pixels in the session and in its metric list, whose scrolling it bounds.
//
// Posted by the timeline component when it is resized and by the application's panel refresh whenever the
// session's size differs from the component's; applied on the state controller thread. Owns nothing but the size.
class SetTimelineSize : public Action
{
public:
    SetTimelineSize(int32_t width, int32_t height);

    // Always true. A taller timeline lets less of the list scroll, so the scroll offset is brought back into range.
    [[nodiscard]] bool Apply(StateSnapshot& snapshot) override;

private:
    int32_t m_width = 0;
    int32_t m_height = 0;
};

} // namespace orle
