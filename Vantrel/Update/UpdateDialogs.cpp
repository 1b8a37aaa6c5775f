/*
 * Shows the three outcomes of an update check as JUCE alert windows. Each Show method builds a
 * heap-allocated AlertWindow from a translated template, adds its buttons and passes the window to
 * ShowAlert, which returns at once. The newer-version window is the only one whose callback acts:
 * it keeps copies of the launcher and the release-notes address, so it can open the notes after
 * the presenter is gone. Text from the update details and appcast comes in as UTF-8 std::string
 * and is converted before it is placed into the templates.
 */
#include "Update/UpdateDialogs.h"

#include "Core/LaunchURL.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <utility>

namespace orle
{

namespace
{

// The conversion reads up to the first NUL character through c_str, so any text after an embedded
// NUL is dropped.
[[nodiscard]] juce::String FromUTF8(const std::string& text)
{
    return juce::String::fromUTF8(text.c_str());
}

// Shows the window without waiting for it; JUCE deletes it when a button or Escape dismisses it.
void ShowAlert(juce::AlertWindow* window, std::function<void(int)> onDismissed)
{
    // The first true gives the window keyboard focus, so its Return and Escape keys work at once.
    // The last true hands ownership of the raw pointer to JUCE.
    window->enterModalState(true, juce::ModalCallbackFunction::create(std::move(onDismissed)), true);
}

void ShowMessage(const juce::String& title, const juce::String& message, juce::MessageBoxIconType icon)
{
    auto* window = new juce::AlertWindow(title, message, icon);
    // OK answers both Return and Escape with result 0, and the empty callback ignores that result.
    window->addButton(TRANS("OK"), 0, juce::KeyPress(juce::KeyPress::returnKey),
                      juce::KeyPress(juce::KeyPress::escapeKey));
    ShowAlert(window, [](int) {});
}

} // namespace

// The default launcher passes the address on to LaunchURL and returns its success flag.
UpdateDialogs::UpdateDialogs()
    : UpdateDialogs([](std::string_view address) { return LaunchURL(address); })
{
}

UpdateDialogs::UpdateDialogs(Launcher launcher)
    : m_launcher(std::move(launcher))
{
}

void UpdateDialogs::ShowNewerVersion(const UpdateDetails& details, const AppcastItem& offer)
{
    // The appcast's text goes in last, so that nothing in it is taken for a placeholder.
    const juce::String message = TRANS("%product% %new% is available. You are using version %current%.")
                                     .replace("%product%", FromUTF8(details.product))
                                     .replace("%current%", FromUTF8(details.version))
                                     .replace("%new%", FromUTF8(offer.version));
    auto* window = new juce::AlertWindow(TRANS("Update Available"), message, juce::MessageBoxIconType::InfoIcon);
    // With no address the Release Notes button is never added, so result 1 cannot occur and Return
    // has no button.
    if(!offer.releaseNotesAddress.empty())
    {
        // Return triggers Release Notes, so the default key action opens the notes rather than
        // closing the window.
        window->addButton(TRANS("Release Notes"), kReleaseNotesResult, juce::KeyPress(juce::KeyPress::returnKey));
    }
    window->addButton(TRANS("Close"), 0, juce::KeyPress(juce::KeyPress::escapeKey));
    ShowAlert(window,
              [launcher = m_launcher, address = offer.releaseNotesAddress](int result)
              {
                  // Close and Escape give 0, which does nothing. The window is deleted after this
                  // callback returns.
                  if(result == kReleaseNotesResult)
                  {
                      // A refused address or a failed start is logged by the launcher; the window is gone either way.
                      static_cast<void>(launcher(address));
                  }
              });
}

void UpdateDialogs::ShowUpToDate(const UpdateDetails& details)
{
    // Example: product P with version 2.1 reads "P 2.1 is the newest version." if the template is
    // not translated.
    ShowMessage(TRANS("No Update Available"),
                TRANS("%product% %current% is the newest version.")
                    .replace("%product%", FromUTF8(details.product))
                    .replace("%current%", FromUTF8(details.version)),
                juce::MessageBoxIconType::InfoIcon);
}

// The details go unused because the failure message names neither the product nor a version.
void UpdateDialogs::ShowCheckFailed(const UpdateDetails& /*details*/)
{
    ShowMessage(TRANS("Update Check Failed"),
                TRANS("The update information could not be read. Please check the network connection or try again "
                      "later."),
                juce::MessageBoxIconType::WarningIcon);
}

} // namespace orle
