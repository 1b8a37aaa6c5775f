/*
 * Checks the text ToString produces for each value kind. Integers of every width, 8-bit ones
 * included, come out as decimal numbers rather than characters. Booleans come out as words, and
 * floating point as fixed notation with exactly the requested decimals. Further tests cover
 * UUIDToHexString's hex form and show that a global locale with grouping and a decimal comma never
 * changes the output. Each Case pairs a produced String with the expected text.
 */
#include "Core/ToString.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <locale>
#include <string>

namespace orle
{
namespace
{

// produced is computed when the case list is built, before ExpectCases compares anything.
struct Case
{
    const char* name;
    String produced;
    std::string expected;
};

void ExpectCases(std::initializer_list<Case> cases)
{
    for(const Case& testCase : cases)
    {
        // The case name is added to the failure message so that a failing row can be identified in
        // the table.
        EXPECT_EQ(testCase.produced, testCase.expected) << testCase.name;
    }
}

TEST(ToString, UnsignedIntegersAreWrittenInDecimal)
{
    // uint8_t streams as a character type, so the "65" case shows that the value is written as a
    // number and not as 'A'.
    ExpectCases({
        {"uint8 65 is a number, not A", ToString(uint8_t{65}), "65"},
        {"uint8 maximum", ToString(std::numeric_limits<uint8_t>::max()), "255"},
        {"uint8 zero", ToString(uint8_t{0}), "0"},
        {"uint16 maximum", ToString(std::numeric_limits<uint16_t>::max()), "65535"},
        {"uint32 maximum", ToString(std::numeric_limits<uint32_t>::max()), "4294967295"},
        {"uint32 without grouping", ToString(uint32_t{1234567}), "1234567"},
        {"uint64 maximum", ToString(std::numeric_limits<uint64_t>::max()), "18446744073709551615"},
        {"unsigned long long", ToString(18446744073709551615ull), "18446744073709551615"},
    });
}

TEST(ToString, SignedIntegersAreWrittenInDecimalWithAMinusSign)
{
    ExpectCases({
        {"int8 -1 is a number", ToString(int8_t{-1}), "-1"},
        {"int8 65 is a number, not A", ToString(int8_t{65}), "65"},
        {"int8 minimum", ToString(std::numeric_limits<int8_t>::min()), "-128"},
        {"int16 minimum", ToString(std::numeric_limits<int16_t>::min()), "-32768"},
        {"int32 minimum", ToString(std::numeric_limits<int32_t>::min()), "-2147483648"},
        {"int32 positive has no plus sign", ToString(int32_t{5}), "5"},
        {"int64 minimum", ToString(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
        {"int64 maximum", ToString(std::numeric_limits<int64_t>::max()), "9223372036854775807"},
        {"long long", ToString(-42ll), "-42"},
    });
}

TEST(ToString, BooleansAreWrittenAsWords)
{
    ExpectCases({
        {"true", ToString(true), "true"},
        {"false", ToString(false), "false"},
    });
}

TEST(ToString, FloatingPointValuesAreFixedWithExactlyTheGivenDecimals)
{
    // 1.005 is stored slightly below 1.005, so two decimals give 1.00. -0.125 is exact in binary,
    // and the expected text is -0.12. 0.1f printed to nine decimals shows its float value,
    // 0.100000001.
    ExpectCases({
        {"1.005 lies below its decimal value", ToString(1.005, 2), "1.00"},
        {"0 decimals rounds and writes no point", ToString(1.75, 0), "2"},
        {"large values keep all integer digits", ToString(1e20, 2), "100000000000000000000.00"},
        {"float shows its binary value", ToString(0.1f, 9), "0.100000001"},
        {"trailing zeros are written", ToString(2.5, 3), "2.500"},
        {"negative", ToString(-0.125, 2), "-0.12"},
        {"float with 0 decimals", ToString(3.5f, 0), "4"},
        {"tiny value", ToString(1e-10, 3), "0.000"},
        {"no exponent for float either", ToString(1e10f, 1), "10000000000.0"},
    });
}

// A locale that groups digits by three with "'" and uses a decimal comma, so any leak of the global locale shows.
class GroupingPunctuation : public std::numpunct<char>
{
protected:
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '\''; }
    std::string do_grouping() const override { return "\3"; }
    // A leaked boolean name would read "yes" instead of "true".
    std::string do_truename() const override { return "yes"; }
};

TEST(ToString, UUIDsAreUpperCaseHexBytesWithoutLeadingZeros)
{
    const uint8_t sample[16] = {0x0A, 0x00, 0xFF, 0x3C, 0x10, 0x01, 0xAB, 0xCD,
                                0x00, 0x00, 0x00, 0x00, 0xF0, 0x0F, 0x99, 0x5E};
    // Each byte becomes hex with no padding: 0x0A gives "A", 0x00 gives "0" and 0xFF gives "FF".
    // Sixteen zero bytes give sixteen "0".
    EXPECT_EQ(UUIDToHexString(sample), "A0FF3C101ABCD0000F0F995E");
    const uint8_t zero[16] = {};
    EXPECT_EQ(UUIDToHexString(zero), "0000000000000000");
    // The format loses the byte boundaries: these two differ and read alike.
    const uint8_t first[16] = {0x0A, 0x10};
    const uint8_t second[16] = {0xA1, 0x00};
    // The first array gives "A" and "10", the second gives "A1" and "0", and both are followed by
    // fourteen "0", so the two strings are equal.
    EXPECT_EQ(UUIDToHexString(first), UUIDToHexString(second));
}

TEST(ToString, TheGlobalLocaleNeverChangesTheText)
{
    // The previous global locale is kept and restored right after the four calls, before any check
    // runs.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new GroupingPunctuation));
    const String integer = ToString(uint32_t{1234567});
    const String negative = ToString(int64_t{-1234567});
    const String real = ToString(1234.5, 1);
    const String boolean = ToString(true);
    std::locale::global(previous);

    EXPECT_EQ(integer, "1234567");
    EXPECT_EQ(negative, "-1234567");
    EXPECT_EQ(real, "1234.5");
    EXPECT_EQ(boolean, "true");
}

} // namespace
} // namespace orle
