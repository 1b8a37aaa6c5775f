#pragma once

namespace orle
{

// Stops the process with a message on standard error when condition is false. For programming errors only
// (releasing a lock one does not hold, destroying a running thread): expected failures are logged and returned.
// Active in every build type, because carrying on after such a misuse corrupts state silently.
void Require(bool condition, const char* what);

} // namespace orle
