/*
 * Checks NaturalSortKeys against the sort it must reproduce. Each key comparison must have the
 * same sign as juce::String::compareNatural ignoring case, in two locales, and StableOrder must
 * give the order of a sorted CounterList. Random names from a seeded generator cover many cases
 * the same way on every run. A fixed set adds pairs that differ only in spacing, leading zeros,
 * case or punctuation.
 */
#include "App/Sessions/NaturalSortKeys.h"
#include "Panels/AvailableMetrics/CounterList.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace orle::sessions_test
{
namespace
{

// Maps any int to -1, 0 or 1, because the two comparisons need only agree in sign: for 5, (5 > 0)
// - (5 < 0) is 1.
int Sign(int value)
{
    return (value > 0) - (value < 0);
}

// Names made of the fragments compareNatural treats apart: spaces and tabs, runs of digits with and without leading
// zeros, letters of both cases, punctuation, and characters beyond ASCII; every other name is made of fragments that
// keep a name plain (single spaces, no control characters, no leading zeros), as most names are.
std::vector<juce::String> RandomNames(std::mt19937& random, size_t count)
{
    static const char* const kPlainFragments[] = {" ",
                                                  "0",
                                                  "1",
                                                  "2",
                                                  "9",
                                                  "10",
                                                  "42",
                                                  "100",
                                                  "a",
                                                  "A",
                                                  "b",
                                                  "B",
                                                  "z",
                                                  "Z",
                                                  "_",
                                                  "-",
                                                  ".",
                                                  "~",
                                                  "[",
                                                  "@",
                                                  "Thread",
                                                  "thread",
                                                  "\xC3\xA9",
                                                  "\xC3\x89",
                                                  "\xC3\x96",
                                                  "\xC3\xB6",
                                                  "\xC3\x9F",
                                                  "\xE2\x82\xAC",
                                                  "\xC2\xA0",
                                                  "\xE4\xB8\xAD",
                                                  "\xF0\x9F\x98\x80",
                                                  "\x7F"};
    static const char* const kFragments[] = {
        " ", "  ", "\t", "0", "00", "1", "2", "9",      "10",     "007",      "42",       "a",        "A",
        "b", "B",  "z",  "Z", "_",  "-", ".", "Thread", "thread", "\xC3\xA9", "\xC3\x89", "\xC3\x9F", "\xE4\xB8\xAD"};
    // Zero to six fragments, so some names are empty.
    std::uniform_int_distribution<size_t> fragmentCount(0, 6);
    std::uniform_int_distribution<size_t> fragment(0, std::size(kFragments) - 1);
    std::uniform_int_distribution<size_t> plainFragment(0, std::size(kPlainFragments) - 1);
    std::vector<juce::String> names;
    for(size_t index = 0; index < count; ++index)
    {
        std::string name;
        for(size_t fragments = fragmentCount(random); fragments > 0; --fragments)
        {
            // Even indices draw from the plain fragments and odd ones from the full set, so half
            // the names are plain.
            name += index % 2 == 0 ? kPlainFragments[plainFragment(random)] : kFragments[fragment(random)];
        }
        // The byte length is passed, so the name is built as UTF-8 from exactly these bytes.
        names.push_back(juce::String::fromUTF8(name.data(), static_cast<int>(name.size())));
    }
    return names;
}

TEST(NaturalSortKeysTest, ComparesAsCompareNaturalIgnoringCase)
{
    const std::vector<juce::String> fixed = {
        "",       "a10", "A2",   "b1",   "Thread 2", "thread 10", "Main",     "main", " main", "main ", "ma in",
        "x01",    "x1",  "x001", "x 1",  "x  1",     "x\t1",      "1 0",      "10",   "_b",    "b",     "frame",
        "frame2", "007", "7",    "a-b",  "a b",      "ab",        "\xC3\xA9", "e",    "a ",    "a 1",   "a1",
        "0",      "100", "x9y",  "x10y", "a~",       "a[",        "A_",       "a 0",  "a 01"};
    // A fixed seed makes the names, and so any failure, the same on every run.
    std::mt19937 random(20261215);
    std::vector<juce::String> names = RandomNames(random, 400);
    names.insert(names.end(), fixed.begin(), fixed.end());

    // Character classes and upper cases follow the locale: ASCII only in "C", Unicode in "C.UTF-8".
    const std::string previous = std::setlocale(LC_CTYPE, nullptr);
    for(const char* locale : {"C", "C.UTF-8"})
    {
        // A locale the system lacks is skipped instead of failing the test.
        if(std::setlocale(LC_CTYPE, locale) == nullptr)
        {
            continue;
        }
        NaturalSortKeys keys;
        for(const juce::String& name : names)
        {
            keys.Add(name);
        }
        // Add numbers names in call order, and Compare takes those numbers: index a is names[a].
        ASSERT_EQ(keys.Size(), names.size());
        for(size_t a = 0; a < names.size(); ++a)
        {
            for(size_t b = 0; b < names.size(); ++b)
            {
                // Every ordered pair is compared, a name with itself and each pair both ways, so
                // keys that break symmetry show up.
                ASSERT_EQ(Sign(keys.Compare(a, b)), Sign(names[a].compareNatural(names[b], false)))
                    << locale << ": \"" << names[a] << "\" vs \"" << names[b] << "\"";
            }
        }
    }
    std::setlocale(LC_CTYPE, previous.c_str());
}

TEST(NaturalSortKeysTest, StableOrderIsTheListsOwnSort)
{
    std::mt19937 random(7);
    for(int round = 0; round < 20; ++round)
    {
        const std::vector<juce::String> names = RandomNames(random, 300);
        NaturalSortKeys keys;
        CounterList sorted;
        for(size_t index = 0; index < names.size(); ++index)
        {
            keys.Add(names[index]);
            // The id is the index, so the sorted list's ids give the order StableOrder must
            // return.
            sorted.Append({static_cast<uint16_t>(index), names[index], 0xFF000000});
        }
        // The list's own sort fixes where names that compare equal go, and StableOrder must place
        // them the same way.
        sorted.Sort();

        const std::vector<uint32_t> order = keys.StableOrder();
        ASSERT_EQ(order.size(), sorted.Size());
        for(size_t position = 0; position < order.size(); ++position)
        {
            ASSERT_EQ(order[position], sorted[position].id) << "round " << round << ", position " << position;
        }
    }
}

} // namespace
} // namespace orle::sessions_test
