#include "Windows/SaveSession/DialogWindowSaveSession.h"

#include "Theme/UITheme.h"

#include <utility>

namespace orle
{

DialogWindowSaveSession::DialogWindowSaveSession(EventSink& sink, std::string tracesFolder)
    : juce::DialogWindow(TRANS("Save Session"), juce::Colour(UITheme::GetInstance().layerColors[0]), true)
    , m_content(sink, std::move(tracesFolder))
{
    setContentNonOwned(&m_content, false);
    centreWithSize(400, 163);
}

DialogWindowSaveSession::~DialogWindowSaveSession()
{
    // The content is a member and goes before the window's JUCE part: take it out of the window first.
    clearContentComponent();
}

void DialogWindowSaveSession::closeButtonPressed()
{
    if(m_content.IsSaving() || isCurrentlyBlockedByAnotherModalComponent())
    {
        return;
    }
    setVisible(false);
}

} // namespace orle
