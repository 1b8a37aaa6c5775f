#pragma once

#include <minizip/zip.h>

namespace orle
{

// The current local time as a zip entry stores it (zip tools read it back as local time); the earliest time a zip can
// hold when the clock cannot be read.
[[nodiscard]] tm_zip GetZipTimeNow();

} // namespace orle
