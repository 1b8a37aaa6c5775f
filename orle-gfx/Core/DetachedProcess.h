#pragma once

#include <span>
#include <string>

namespace orle
{

// Starts a program found on PATH the way posix_spawnp does, with arguments[0] as both the program's name and its
// first argument, and the viewer's environment. No shell ever sees the arguments, so nothing in them is split,
// expanded or run. Nothing waits for the program: a thread of its own reaps it when it ends, so that a program the
// user keeps open for hours does not block anyone and an ended one does not stay behind as a zombie.
//
// Returns 0 when the program was started, else the error number posix_spawnp gave (ENOENT when no such program is
// on PATH); an empty argument list gives EINVAL. Nothing is logged: callers say what they failed to start. Any
// thread may call it.
[[nodiscard]] int StartDetachedProcess(std::span<const std::string> arguments);

} // namespace orle
