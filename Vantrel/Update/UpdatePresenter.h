#pragma once

#include "Update/Appcast.h"

#include <string>

namespace orle
{

// Who is checking for updates: the maker, the product and the running version text (orle::Version::ToString).
struct UpdateDetails
{
    std::string company;
    std::string product;
    std::string version;
};

// What the user is shown of an update check. The checker decides what is to be shown and calls these on the GUI
// thread; UpdateDialogs shows JUCE alert windows, tests record the calls. None of them waits for the user.
class UpdatePresenter
{
public:
    virtual ~UpdatePresenter() = default;

    // A newer release exists: its version and, when it has one, a way to its release-notes page.
    virtual void ShowNewerVersion(const UpdateDetails& details, const AppcastItem& offer) = 0;

    // The running version is the newest (only for a check the user asked for).
    virtual void ShowUpToDate(const UpdateDetails& details) = 0;

    // The appcast could not be fetched or read (only for a check the user asked for).
    virtual void ShowCheckFailed(const UpdateDetails& details) = 0;

protected:
    UpdatePresenter() = default;
    UpdatePresenter(const UpdatePresenter&) = default;
    UpdatePresenter& operator=(const UpdatePresenter&) = default;
};

} // namespace orle
