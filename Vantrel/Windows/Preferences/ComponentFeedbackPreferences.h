#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orle
{

class PreferencesHost;

// The feedback page of the preferences window: name, e-mail and message sent to the feedback service, optionally
// with the log file, and a button that opens the log.
class ComponentFeedbackPreferences : public juce::Component
{
public:
    explicit ComponentFeedbackPreferences(PreferencesHost& host);
    ~ComponentFeedbackPreferences() override;

private:
    PreferencesHost& m_host;
};

} // namespace orle
