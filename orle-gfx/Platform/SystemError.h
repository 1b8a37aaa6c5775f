#pragma once

#include <string>

namespace orle
{

// The error code of the last failed system call of the calling thread (errno).
[[nodiscard]] int GetLastSystemError();

// The C library's one-line text for an errno value ("No such file or directory"), or the empty text for a code it
// has no name for.
[[nodiscard]] std::string DescribeSystemError(int code);

} // namespace orle
