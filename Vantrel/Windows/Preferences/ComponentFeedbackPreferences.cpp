#include "Windows/Preferences/ComponentFeedbackPreferences.h"

#include "Windows/Preferences/PreferencesHost.h"

namespace orle
{

ComponentFeedbackPreferences::ComponentFeedbackPreferences(PreferencesHost& host)
    : m_host(host)
{
}

ComponentFeedbackPreferences::~ComponentFeedbackPreferences() = default;

} // namespace orle
