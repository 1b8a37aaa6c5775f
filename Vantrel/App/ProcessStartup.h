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

// Closes every descriptor the web view's helper process inherited from the viewer but does not use: all but
// standard input, output and error and the two pipe ends the framework passed as the second and third arguments.
// The framework forks the viewer for the helper without marking its descriptors close-on-exec, so without this the
// helper would keep the viewer's sockets (the REST server's connections among them) and files open for its life.
// Arguments that are not descriptor numbers above 2 keep nothing beyond the standard three.
void CloseStrayDescriptors(int argc, const char* const* argv);

// Everything the web view's helper process does before the framework takes over: the stray descriptors closed
// (above); the helper killed when the viewer ends, whatever way it ends (the framework's helper would otherwise spin
// on its closed command pipe for ever); and SIGTERM made a normal exit, because the framework, when the helper is
// slow to quit, sends SIGTERM and then waits for an exit status, looping for ever on a helper killed by the signal.
void PrepareWebKitChild(int argc, const char* const* argv);

// A peer that closes its socket while the viewer writes to it must give a failed write, not end the process.
void IgnoreBrokenPipes();

// Opens and closes the X display named displayName (the value of DISPLAY; null when it is unset). Empty when the
// display is usable, otherwise the one-line message for standard error that names the display.
[[nodiscard]] std::optional<std::string> CheckDisplay(const char* displayName);

} // namespace orle
