#pragma once

#include <string>

namespace orle
{

// Absolute path of the running executable (/proc/self/exe), or empty when it cannot be read.
[[nodiscard]] std::string GetExecutablePath();

// Sets the C run-time locale of all categories to "en_US.UTF-8", or to "C.UTF-8" where the first is not installed.
// Returns the name that was set, or empty when neither exists (the "C" locale then stays).
std::string SetProcessLocale();

} // namespace orle
