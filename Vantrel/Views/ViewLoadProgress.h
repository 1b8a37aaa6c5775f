#pragma once

#include "Views/VtView.h"

namespace orle
{

// The view shown while a saved session is being read: "Loading trace" above the middle of the output and the file
// being read (the data server state's source name) below it, in the theme's primary colour over the view's clear
// colour. It has no widgets and reads only its own snapshot.
//
// Points to its owner, the application's event sink (not owned), which it never uses. Render thread only.
class ViewLoadProgress final : public VtView
{
public:
    static constexpr const char* kTitle = "Loading trace";

    explicit ViewLoadProgress(EventSink* owner);

    void Render(PassProcessorGfx& processor, FrameData& frameData) override;
};

} // namespace orle
