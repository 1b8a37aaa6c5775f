#pragma once

#include "Update/UpdatePresenter.h"

#include <functional>
#include <string_view>

namespace orle
{

// Shows the outcome of an update check as JUCE alert windows that do not block: each is modal among the viewer's
// windows, deletes itself when dismissed and returns at once. A newer release gets its version, the running one and,
// when the appcast names its release notes, a "Release Notes" button that opens them in the browser (http and https
// only; orle::LaunchURL refuses everything else) besides "Close".
//
// Owns the launcher only; each open window holds its own copy of it and of the address, so a window may outlive the
// presenter. GUI thread only.
class UpdateDialogs final : public UpdatePresenter
{
public:
    using Launcher = std::function<bool(std::string_view address)>;

    // The result of the window's "Release Notes" button; "Close" and Escape give 0.
    static constexpr int kReleaseNotesResult = 1;

    // Opens release notes with orle::LaunchURL.
    UpdateDialogs();
    // Opens release notes with launcher (tests record the address).
    explicit UpdateDialogs(Launcher launcher);

    void ShowNewerVersion(const UpdateDetails& details, const AppcastItem& offer) override;
    void ShowUpToDate(const UpdateDetails& details) override;
    void ShowCheckFailed(const UpdateDetails& details) override;

private:
    Launcher m_launcher;
};

} // namespace orle
