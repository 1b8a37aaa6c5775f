#pragma once

#include <string>

namespace orle
{

// The folder that holds saved sessions: "Traces/" in the user's documents folder, ending in '/'.
[[nodiscard]] std::string GetTracesFolder();

} // namespace orle
