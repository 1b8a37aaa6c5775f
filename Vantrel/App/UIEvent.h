#pragma once

namespace orle
{

// A global event: something a window, a panel, the REST server or the start-up code asks the application to do on
// the GUI thread. Events carry no type code; the dispatcher recognises each concrete event by its dynamic type.
//
// Created on the heap by its poster and handed over as std::unique_ptr<UIEvent> to an EventSink, which owns it until
// it has been handled (or dropped) and then destroys it. Concrete events are plain structs deriving from it.
struct UIEvent
{
    UIEvent() = default;
    virtual ~UIEvent() = default;
    UIEvent(const UIEvent&) = default;
    UIEvent& operator=(const UIEvent&) = default;
};

} // namespace orle
