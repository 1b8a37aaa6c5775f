#pragma once

#include <string_view>

namespace orle
{

// Orders two UTF-8 names the way the GUI's natural comparison (juce::String::compareNatural, ignoring case) does, so
// that a table sorted here agrees with every other natural order the viewer shows:
// - a run of digits compares by its numeric value ("item2" before "item10"), except that a run starting with a zero
//   compares digit by digit from the left, like the digits of a fraction ("frame007" before "frame7");
// - other characters compare after upper-casing (so case does not matter); where they differ, punctuation and the
//   end of a name sort before letters and digits ("draw_call" before "drawCall"), otherwise the code points decide;
// - leading white space is ignored and a run of white space counts as one; past the start, a gap where the other
//   name goes on sorts first ("Render 2" before "RenderPass").
// Upper-casing and the classes of letters, digits and white space outside ASCII are the C library's wide-character
// ones, as for the GUI.
//
// Returns -1 when a sorts before b, 1 when after, 0 when the two compare equal. Any thread.
[[nodiscard]] int CompareNatural(std::string_view a, std::string_view b);

} // namespace orle
