#pragma once

#include <optional>
#include <string>

namespace orle
{

// The first steps of the viewer's process, before the GUI framework starts.

// The exit status of a start without a usable X display.
inline constexpr int kNoDisplayExitStatus = 2;

// The framework re-runs the viewer as the helper process of its web view, with this as the first argument.
inline constexpr const char* kWebKitChildArgument = "--juce-gtkwebkitfork-child";

// True when this process is the web view's helper process, which goes straight to the framework.
[[nodiscard]] bool IsWebKitChild(int argc, const char* const* argv);

// A peer that closes its socket while the viewer writes to it must give a failed write, not end the process.
void IgnoreBrokenPipes();

// Opens and closes the X display named displayName (the value of DISPLAY; null when it is unset). Empty when the
// display is usable, otherwise the one-line message for standard error that names the display.
[[nodiscard]] std::optional<std::string> CheckDisplay(const char* displayName);

} // namespace orle
