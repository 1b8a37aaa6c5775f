#pragma once

namespace orle
{

// Base of what the views pass around by dynamic type: the widgets' gesture events and the input events. A view
// tells the kinds apart with dynamic_cast. Owned by whoever made it; no thread of its own.
class Event
{
public:
    virtual ~Event() = default;

protected:
    Event() = default;
    Event(const Event&) = default;
    Event& operator=(const Event&) = default;
};

} // namespace orle
