#pragma once

#include <string_view>

namespace orle
{

// Opens a web address in the desktop's default browser (xdg-open), for hyperlinks, the documentation page and
// release notes. Only http and https addresses with a host are opened, their scheme in any case ("HTTPS://..."
// is handed on as "https://..."); anything else (other schemes such as "file:" or "javascript:", the empty text,
// an address with a control character) is refused, because a link comes from text the viewer did not write and
// must not open local files or run script. The address reaches xdg-open as its one argument and no shell ever sees
// it, so quotes, "$(...)" and backquotes in it stay plain characters; an allowed address begins with a letter, so
// it never reads as an option of xdg-open.
//
// True when xdg-open was started (what the browser then makes of the address is not known here). A refused address
// and a failed start are logged at ERRR as "orle::LaunchURL: ..." and give false. Nothing waits for the browser.
// Any thread may call it.
[[nodiscard]] bool LaunchURL(std::string_view address);

} // namespace orle
