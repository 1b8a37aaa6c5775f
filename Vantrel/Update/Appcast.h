#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orle
{

// The update server's appcast: an RSS 2.0 feed whose items are the published releases (the README of this folder
// shows the form). Its text comes from the network, so it is read as untrusted input: nothing in it is followed or
// opened except a release-notes address with an http or https scheme, and whatever does not fit the form is
// skipped or refused with a log line. Free functions without state; any thread.

// The system name that an enclosure's "os" attribute must carry for its item to count here.
inline constexpr std::string_view kAppcastSystem = "linux";

// One release of the appcast that this system may install.
struct AppcastItem
{
    // The enclosure's version attribute as written, e.g. "2.1.0".
    std::string version;
    // The item's title, trimmed; may be empty.
    std::string title;
    // The release-notes page (an http or https address), or empty when the item names none that may be opened.
    std::string releaseNotesAddress;

    [[nodiscard]] bool operator==(const AppcastItem& other) const = default;
};

// What an update check found.
struct UpdateCheckResult
{
    enum class Outcome : uint8_t
    {
        NewerVersion,
        UpToDate,
        Failed,
    };

    Outcome outcome = Outcome::Failed;
    // The release offered when the outcome is NewerVersion; empty otherwise.
    AppcastItem offer;
};

// The items of the appcast text for the given system, in document order. Per item the first enclosure with a
// version attribute whose "os" is the system (compared without case) or absent counts; an item without one is for
// another system and skipped, an item whose version does not parse (UpdateVersion) is skipped with a warning. No
// value when the text is not XML (logged by the XML reader) or not an RSS feed with a channel (logged).
[[nodiscard]] std::optional<std::vector<AppcastItem>> ReadAppcast(std::string_view text,
                                                                  std::string_view system = kAppcastSystem);

// Reads the appcast and compares its newest item for the system with the running version: NewerVersion with that
// item when it is newer, UpToDate when it is not or when the appcast offers nothing for this system, Failed when the
// appcast cannot be read or the running version does not parse (both logged).
[[nodiscard]] UpdateCheckResult EvaluateAppcast(std::string_view text, std::string_view runningVersion,
                                                std::string_view system = kAppcastSystem);

} // namespace orle
