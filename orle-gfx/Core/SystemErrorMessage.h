#pragma once

#include "Core/String.h"

#include <cstdint>

namespace orle
{

// One line of text for a system error code (an errno value) with the code appended in parentheses, for example
// "No such file or directory(2)". A code the system has no text for gives the empty text, so a failure message
// built on it ends right after its ": ".
[[nodiscard]] String GetSystemErrorMessage(uint32_t errorCode);

} // namespace orle
