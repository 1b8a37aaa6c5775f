#pragma once

#include "Core/File.h"

namespace orle
{

// The update checker's own settings file, "UpdateSettings.xml" in the local data folder: one element,
// <UpdateSettings automaticChecks="true"/>. It holds the switch for a silent check at start-up apart from
// "AppConfig.xml", because the checker keeps it itself and the configuration never sees it. Free functions without
// state; the file is used by the GUI thread only.

inline constexpr const char* kUpdateSettingsFileName = "UpdateSettings.xml";

// The switch as stored. On when the file does not exist yet (quietly) and when it cannot be read or holds no
// "true" or "false" (logged as a warning): automatic checks are the default.
[[nodiscard]] bool ReadAutomaticUpdateChecks(const File& file);

// Stores the switch: the text goes to "<file>.tmp" first and is renamed over the file, so a failed write leaves the
// previous setting whole. False when the file could not be written (logged).
[[nodiscard]] bool WriteAutomaticUpdateChecks(const File& file, bool enabled);

} // namespace orle
