#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orle
{

// The names of one list prepared once for sorting in the panels' natural order without case
// (juce::String::compareNatural(other, false), which MetricSourceList::EntrySorter uses).
//
// compareNatural decodes UTF-8 and asks the C library for the upper case and the class of every character it looks
// at, in every comparison; a sort of 10,000 names makes some 130,000 comparisons. Here each name is decoded once into
// packed characters, and Compare walks them with the same rules and the same answers:
//
//   bit 31     30       29      28..21   20 ........ 0
//   +--------+--------+-------+--------+---------------+
//   | space  | digit  | alnum | 0      | upper case    |     a name ends with two values 0
//   +--------+--------+-------+--------+---------------+
//
// space is iswspace of the character, digit is '0'..'9', alnum is iswalnum of its upper case: the tests compareNatural
// makes, with the same functions. Comparing upper cases is what compareNatural does for characters that differ;
// for equal characters it changes nothing.
//
// Most names are plain ("Worker thread 12", "GPU: frame", "Mémoire 3"): no control characters, single spaces not at
// the start, runs of digits without a leading zero (or the run "0"). For two such names compareNatural orders as a
// plain byte comparison of a second form, so such pairs compare with memcmp:
//
//   end of name                            (nothing: the shorter name first)
//   space                                  1
//   other non-alphanumeric, upper case u   u (33 .. 126), or 127 and u in 3 bytes, big-endian, from 127 on
//   run of digits                          128 + '0', its length (1 .. 255), its digits
//   other alphanumeric, upper case u       128 + u (above 128 + '9'), or 255 and u in 3 bytes from 127 on
//
// A space before anything else but the end, a lone "0" before a longer run, a shorter run before a longer one, digits
// before letters, anything else before a letter or digit: each is how compareNatural decides the same two names.
// Where two names' bytes agree they have the same characters, so a name's end always meets the first byte of a
// character in the other, never a 0 inside one. A name outside that form has no bytes, and every pair with such a
// name takes the full walk.
//
// Owns the packed characters and the bytes of all names in two arrays. Any thread for its own object; the character
// classes follow the C library's locale, as compareNatural's do.
class NaturalSortKeys
{
public:
    NaturalSortKeys();

    void Reserve(size_t names, size_t bytes);

    // Appends a name; its index is the number of names added before it.
    void Add(const juce::String& name);

    [[nodiscard]] size_t Size() const { return m_starts.size(); }

    // Negative when name a sorts before name b, positive when after, 0 when they are equal: the sign of
    // names[a].compareNatural(names[b], false).
    [[nodiscard]] int Compare(size_t a, size_t b) const;

    // The indices of all names in sorted order, equal names in the order they were added.
    [[nodiscard]] std::vector<uint32_t> StableOrder() const;

private:
    // A character as Compare reads it, asking the C library as compareNatural does.
    [[nodiscard]] static uint32_t Pack(juce::juce_wchar character);

    // The packed ASCII characters, asked once per object rather than once per character of every name.
    std::array<uint32_t, 128> m_ascii{};
    // Appends the byte form of the packed name of length characters at start, or nothing (and returns false) when it
    // has none.
    [[nodiscard]] bool AddPlain(uint32_t start, size_t length);

    std::vector<uint32_t> m_characters;
    std::vector<uint32_t> m_starts;
    // Per name: where its bytes begin and how many there are; kNotPlain as length for a name without them. Each
    // name's bytes end with a 0, so that a comparison over the shorter length plus one settles a prefix.
    static constexpr uint32_t kNotPlain = ~0u;
    std::vector<uint8_t> m_plain;
    std::vector<uint32_t> m_plainStarts;
    std::vector<uint32_t> m_plainLengths;
};

} // namespace orle
