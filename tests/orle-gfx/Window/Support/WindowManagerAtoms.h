#pragma once

#include <string>

namespace orle::window_test
{

// JUCE takes the window manager's atoms only when they exist and sets its window properties with them unchecked;
// on a server without a window manager the first such property is refused (BadAtom) and Xlib's default handler
// ends the process. Interning them first, as a window manager would, gives JUCE a server like a desktop's. The
// test servers run with -noreset, so the atoms outlive the connection made here. False when the display cannot be
// opened. (Kept apart from the tests because Xlib's macros clash with GoogleTest's names.)
[[nodiscard]] bool InternWindowManagerAtoms(const std::string& displayName);

} // namespace orle::window_test
