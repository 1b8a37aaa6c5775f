/*
 * Tests TextLayout against DejaVu Sans opened at 48 pixels. Each case goes through LayOut, which
 * calls AddText, sizes an instance vector from GetVisibleCount and then calls LayoutInto. The
 * glyph quads, returned height or text box are then compared with values derived from the face's
 * own metrics and rasterized glyphs. Expected positions are computed from bearings and advances
 * rather than written as fixed pixels. Control characters, justification, anchoring, kerning and
 * UTF-8 decoding are each driven by a table of cases.
 */
#include "Draw2DTestSupport.h"

#include "Draw2D/EmbeddedFonts.h"
#include "Draw2D/TextLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace orle
{
namespace
{

using draw2d_test::kDejaVuMath;
using draw2d_test::kDejaVuSans;
using draw2d_test::TestFont;

// A text laid out into instances, as a mesh would hold them.
struct LaidOut
{
    std::vector<GlyphInstance> instances;
    TextBox box;
    // The value AddText returned: the run's line count times the face's line height, as the first
    // test checks.
    uint32_t height = 0;
    // Number of glyphs that produce a quad; LayOut sizes instances to exactly this before
    // LayoutInto fills them.
    uint64_t visibleCount = 0;
};

// Follows the order TextLayout needs: AddText first, then GetVisibleCount to size the output, then
// LayoutInto, which fills the instances and returns the box. A new TextLayout is built per call,
// so no layout state carries between cases.
LaidOut LayOut(TestFont& font, std::string_view text, TextAnchor anchor = TextAnchor::TopLeft,
               TextJustify justify = TextJustify::Left)
{
    TextLayout layout(*font.atlas, font.provider->GetMetrics());
    LaidOut result;
    result.height = layout.AddText(text, anchor, justify);
    result.visibleCount = layout.GetVisibleCount();
    result.instances.resize(size_t(result.visibleCount));
    result.box = layout.LayoutInto(result.instances);
    return result;
}

GlyphBitmap Rasterize(TestFont& font, char32_t codePoint)
{
    // A code point the provider cannot rasterize yields a default GlyphBitmap instead of an empty
    // optional, so expected values can still be computed from it.
    return font.provider->RasterizeCodePoint(codePoint).value_or(GlyphBitmap());
}

class TextLayoutTest : public ::testing::Test
{
protected:
    TestFont m_sans = TestFont::OpenFile(kDejaVuSans, 48);
    // Declared after m_sans because member initialisers run in declaration order and this one
    // reads m_sans.provider.
    FontMetrics m_metrics = m_sans.provider->GetMetrics();
    // The advance of a space, the unit in which tab and space positions are measured below.
    int32_t m_space = Rasterize(m_sans, U' ').advance;
};

TEST_F(TextLayoutTest, AddTextReturnsTheRunsLineCountTimesTheLineHeight)
{
    struct Case
    {
        std::string_view text;
        uint32_t lines;
    };
    // Lines count as line feeds plus one: an empty text is one line and "\n\n" is three. Carriage
    // return and vertical tab add nothing to the height, even though a vertical tab moves the pen
    // down.
    const std::vector<Case> cases = {{"", 1}, {"a", 1}, {"a\nb", 2}, {"\n\n", 3}, {"a\rb", 1}, {"a\vb", 1}};
    for(const Case& testCase : cases)
    {
        EXPECT_EQ(LayOut(m_sans, testCase.text).height, testCase.lines * uint32_t(m_metrics.lineHeight))
            << testCase.text;
    }
}

TEST_F(TextLayoutTest, PenMovesForTabsSpacesAndLineBreaks)
{
    const GlyphBitmap x = Rasterize(m_sans, U'x');
    // The y0 of an x on the first line: the baseline sits ascender below the top, and the glyph's
    // top sits bearingY above the baseline.
    const int32_t top = m_metrics.ascender - x.bearingY;
    struct Case
    {
        const char* name;
        std::string_view text;
        size_t instance;
        int32_t x0;
        int32_t y0;
    };
    // A tab is worth four space advances, so "\tx" and four spaces put x at the same x0. A
    // carriage return resets x without a new line. A vertical tab moves down three line heights
    // and keeps x where the first glyph's advance left it.
    const std::vector<Case> cases = {
        {"a tab advances four spaces", "\tx", 0, x.bearingX + 4 * m_space, top},
        {"four spaces", "    x", 0, x.bearingX + 4 * m_space, top},
        {"a carriage return goes back to the line's start", "xx\rx", 2, x.bearingX, top},
        {"a line feed starts the next line", "xx\nx", 2, x.bearingX, top + m_metrics.lineHeight},
        {"a vertical tab moves three lines down without returning", "x\vx", 1, x.bearingX + x.advance,
         top + 3 * m_metrics.lineHeight},
        {"other control characters do nothing", std::string_view("\x01x", 2), 0, x.bearingX, top},
    };
    for(const Case& testCase : cases)
    {
        const LaidOut laid = LayOut(m_sans, testCase.text);
        // ASSERT guards the indexing below; a case whose instance index is out of range stops the
        // test there.
        ASSERT_GT(laid.instances.size(), testCase.instance) << testCase.name;
        EXPECT_EQ(laid.instances[testCase.instance].x0, testCase.x0) << testCase.name;
        EXPECT_EQ(laid.instances[testCase.instance].y0, testCase.y0) << testCase.name;
    }
}

TEST_F(TextLayoutTest, JustifiedLinesMoveByTheWidthDifferenceAndASingleLineNeverMoves)
{
    const LaidOut left = LayOut(m_sans, "ab\nabcd");
    // Line width from the first glyph's left edge to the last glyph's right edge. Instances 0 and
    // 1 are "ab" and 2 to 5 are "abcd", because the line feed produces no instance.
    const int32_t firstWidth = left.instances[1].x1 - left.instances[0].x0;
    const int32_t secondWidth = left.instances[5].x1 - left.instances[2].x0;
    ASSERT_LT(firstWidth, secondWidth);
    struct Case
    {
        TextJustify justify;
        int32_t firstLineShift;
    };
    // Center shifts the shorter line by half the width difference, with integer division
    // truncating, so a difference of 51 shifts by 25. Right shifts it by the whole difference. The
    // widest line stays in place and the box is unchanged.
    for(const Case& testCase :
        {Case{TextJustify::Center, (secondWidth - firstWidth) / 2}, Case{TextJustify::Right, secondWidth - firstWidth}})
    {
        const LaidOut justified = LayOut(m_sans, "ab\nabcd", TextAnchor::TopLeft, testCase.justify);
        for(size_t index = 0; index < justified.instances.size(); ++index)
        {
            const int32_t shift = index < 2 ? testCase.firstLineShift : 0;
            EXPECT_EQ(justified.instances[index].x0, left.instances[index].x0 + shift) << index;
            EXPECT_EQ(justified.instances[index].x1, left.instances[index].x1 + shift) << index;
        }
        EXPECT_EQ(justified.box, left.box);

        // A single line is its own widest line, so every justification gives the same instances as
        // Left.
        const LaidOut single = LayOut(m_sans, "ab", TextAnchor::TopLeft, testCase.justify);
        EXPECT_EQ(single.instances, LayOut(m_sans, "ab").instances);
    }
}

TEST_F(TextLayoutTest, TheAnchorPointOfTheBoxLandsOnTheOrigin)
{
    // "Hg": H stands on the baseline, g hangs below it.
    const LaidOut unanchored = LayOut(m_sans, "Hg");
    const TextBox raw = unanchored.box;
    for(int32_t value = 0; value < 12; ++value)
    {
        // Anchors 0 to 11 form a grid. Value % 3 picks left, centre or right, and value / 3 picks
        // top, middle, baseline or bottom. For example, 7 is column 1, row 2: horizontally centred
        // on the baseline.
        const auto anchor = TextAnchor(value);
        const LaidOut laid = LayOut(m_sans, "Hg", anchor);
        const TextBox& box = laid.box;
        const int32_t column = value % 3;
        const int32_t row = value / 3;
        if(column == 0)
        {
            EXPECT_EQ(box.x0, raw.x0) << value;
        }
        else if(column == 1)
        {
            // Centred boxes satisfy x0 == -x1 within 1, because an odd width cannot be split
            // evenly on the integer grid.
            EXPECT_LE(std::abs(box.x0 + box.x1), 1) << value;
        }
        else
        {
            EXPECT_EQ(box.x1, 0) << value;
        }
        if(row == 0)
        {
            EXPECT_EQ(box.y0, raw.y0) << value;
        }
        else if(row == 1)
        {
            EXPECT_LE(std::abs(box.y0 + box.y1), 1) << value;
        }
        else if(row == 2)
        {
            // The baseline row is checked on H, which stands on the baseline, rather than on the
            // box, whose bottom includes the descender of g.
            EXPECT_EQ(laid.instances[0].y1, 0) << value;
        }
        else
        {
            EXPECT_EQ(box.y1, 0) << value;
        }
        // Anchoring only translates: width and height match the unanchored box.
        EXPECT_EQ(box.x1 - box.x0, raw.x1 - raw.x0) << value;
        EXPECT_EQ(box.y1 - box.y0, raw.y1 - raw.y0) << value;
    }
    // Values outside 0..11 fall back to the unanchored placement.
    for(const int32_t invalid : {-1, 12, 1000})
    {
        EXPECT_EQ(LayOut(m_sans, "Hg", TextAnchor(invalid)).instances, unanchored.instances) << invalid;
    }
}

TEST_F(TextLayoutTest, ATextOfOnlySpacesHasNoInstancesAndTheOnePixelBoxAtItsOrigin)
{
    const LaidOut laid = LayOut(m_sans, "   \t ");

    EXPECT_EQ(laid.visibleCount, 0u);
    EXPECT_TRUE(laid.instances.empty());
    // With no glyphs the box is 1 by 1 pixel at the origin rather than empty.
    EXPECT_EQ(laid.box, (TextBox{0, 0, 1, 1}));
}

TEST_F(TextLayoutTest, KerningAppliesBetweenVisibleGlyphsOfAKerningFaceOnly)
{
    // The embedded sans is the face expected to apply no kerning, so its AV pair gets 0.
    TestFont embedded = TestFont::Open(EmbeddedFonts::GetSans(), 48);
    struct Case
    {
        const char* name;
        TestFont* font;
        std::string_view text;
        int32_t kerning;
    };
    // FreeType 2.12 kerns A and V by -3 pixels in DejaVu Sans at 48 pixels.
    const std::vector<Case> cases = {
        {"DejaVu Sans", &m_sans, "AV", -3},
        {"DejaVu Sans, across a space", &m_sans, "A V", -3},
        {"DejaVu Sans, a pair it does not kern", &m_sans, "AB", 0},
        {"the embedded sans", &embedded, "AV", 0},
    };
    for(const Case& testCase : cases)
    {
        const GlyphBitmap first = Rasterize(*testCase.font, U'A');
        const GlyphBitmap second = Rasterize(*testCase.font, char32_t(testCase.text.back()));
        // Only "A V" has three bytes; its space adds one space advance between the pair.
        const int32_t spaces = testCase.text.size() == 3 ? Rasterize(*testCase.font, U' ').advance : 0;

        const LaidOut laid = LayOut(*testCase.font, testCase.text);

        ASSERT_EQ(laid.instances.size(), 2u) << testCase.name;
        // The kerning is what is left after subtracting the unkerned position: A's advance, any
        // space and the second glyph's bearing. The "A V" case shows the pair is still kerned
        // across the space.
        EXPECT_EQ(laid.instances[1].x0 - (first.advance + spaces + second.bearingX), testCase.kerning) << testCase.name;
    }
}

TEST_F(TextLayoutTest, MalformedUtf8IsDrawnWithTheReplacementGlyph)
{
    // DejaVu Math at 19 pixels is the case of a face without U+FFFD; for it the table expects a 10
    // by 20 quad instead of the face's replacement glyph size.
    TestFont math = TestFont::OpenFile(kDejaVuMath, 19);
    const GlyphBitmap replacement = Rasterize(m_sans, 0xFFFD);
    struct Case
    {
        const char* name;
        TestFont* font;
        std::string_view text;
        std::vector<char32_t> codePoints;
        uint32_t width;
        uint32_t height;
    };
    // A character is a lead byte with all the continuation bytes behind it; any malformed one is U+FFFD.
    const std::vector<Case> cases = {
        {"an invalid lead byte", &m_sans, "a\xFF", {U'a', 0xFFFD}, replacement.width, replacement.height},
        {"a stray continuation byte", &m_sans, "\x80z", {0xFFFD, U'z'}, replacement.width, replacement.height},
        {"a lead byte with too many continuation bytes",
         &m_sans,
         "a\xC3\xA9\xA9",
         {U'a', 0xFFFD},
         replacement.width,
         replacement.height},
        {"a sequence cut off by the end", &m_sans, "a\xE2\x82", {U'a', 0xFFFD}, replacement.width, replacement.height},
        {"a font without U+FFFD", &math, "a\xFF", {U'a', 0xFFFD}, 10, 20},
    };
    for(const Case& testCase : cases)
    {
        TextLayout layout(*testCase.font->atlas, testCase.font->provider->GetMetrics());
        (void)layout.AddText(testCase.text, TextAnchor::TopLeft, TextJustify::Left);
        // The whole text forms one run, whose decoded code points are checked before layout.
        ASSERT_EQ(layout.GetRuns().size(), 1u);
        EXPECT_EQ(layout.GetRuns()[0].codePoints, testCase.codePoints) << testCase.name;
        std::vector<GlyphInstance> instances(size_t(layout.GetVisibleCount()));

        (void)layout.LayoutInto(instances);

        ASSERT_EQ(instances.size(), 2u) << testCase.name;
        // The replacement is instance 0 when the text starts with a malformed byte, otherwise
        // instance 1.
        const size_t replaced = testCase.codePoints[0] == 0xFFFD ? 0 : 1;
        EXPECT_EQ(uint32_t(instances[replaced].x1 - instances[replaced].x0), testCase.width) << testCase.name;
        EXPECT_EQ(uint32_t(instances[replaced].y1 - instances[replaced].y0), testCase.height) << testCase.name;
    }
}

} // namespace
} // namespace orle
