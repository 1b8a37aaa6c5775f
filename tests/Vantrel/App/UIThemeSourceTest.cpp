/*
 * Tests that UIThemeSource answers colour, integer and font lookups from a UITheme read from a
 * folder, and that StateTheme uses these answers once the source is installed. The fixture writes
 * the theme text as UITheme.xml, and each test builds a UITheme over that folder, wraps it in a
 * source and queries it by name.
 */
#include "App/UIThemeSource.h"
#include "State/StateTheme.h"

#include "../../orle-gfx/Core/FileTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace orle
{
namespace
{

// Six-digit colours are expected back with 0xFF in the top byte, while the eight-digit errorColor
// is kept as written. Only two layers are given, so the other layers fall back.
constexpr std::string_view kTheme = R"(<Theme primaryColor="102030" errorColor="80FF0000">
    <Layer0 color="16181C"/>
    <Layer9 color="5D6671"/>
    <Font ID="activity" faceName="DejaVu Sans" fontSize="11"/>
    <Font ID="label" faceName="Noto Sans" fontSize="14"/>
    <PointSize ID="activityHeight" value="22"/>
</Theme>)";

// A theme store over a folder with the theme above.
class UIThemeSourceTest : public ::testing::Test
{
protected:
    UIThemeSourceTest() { m_folder.WriteFile("UITheme.xml", kTheme); }

    files_test::TemporaryFolder m_folder;
};

TEST_F(UIThemeSourceTest, AnswersWithTheStoresValuesByName)
{
    const UITheme theme{File(m_folder.GetPath())};
    const UIThemeSource source(theme);

    struct ColourCase
    {
        std::string_view name;
        std::optional<uint32_t> expected;
    };
    for(const ColourCase& testCase : {
            // Known names answer even when absent, for example Layer5 gives 0. Unknown names give
            // nullopt, including Layer10, a bare Layer, LayerX and the spelling primaryColour.
            ColourCase{"primaryColor", 0xFF102030u},
            ColourCase{"errorColor", 0x80FF0000u},
            // Not in the file: the store's default.
            ColourCase{"secondaryColor", 0xFF00FFFFu},
            ColourCase{"fileDeclineColor", 0xFFFF0000u},
            ColourCase{"Layer0", 0xFF16181Cu},
            ColourCase{"Layer9", 0xFF5D6671u},
            ColourCase{"Layer5", 0x00000000u},
            ColourCase{"Layer10", std::nullopt},
            ColourCase{"Layer", std::nullopt},
            ColourCase{"LayerX", std::nullopt},
            ColourCase{"primaryColour", std::nullopt},
        })
    {
        EXPECT_EQ(source.GetColour(testCase.name), testCase.expected) << testCase.name;
    }

    EXPECT_EQ(source.GetInteger("activityHeight"), 22);
    // A view of a longer text is looked up by its own characters only.
    EXPECT_EQ(source.GetInteger(std::string_view("activityHeightX").substr(0, 14)), 22);
    // Absent from the file, this name gets no default from the source.
    EXPECT_EQ(source.GetInteger("timebarHeight"), std::nullopt);

    EXPECT_EQ(source.GetFont("activity"), (ThemeSource::Font{"DejaVu Sans", 11.0f}));
    // The store hands out the activity font only.
    EXPECT_EQ(source.GetFont("label"), std::nullopt);
}

TEST_F(UIThemeSourceTest, InstalledItGivesTheSessionStateTheThemesValues)
{
    const UITheme theme{File(m_folder.GetPath())};
    const UIThemeSource source(theme);
    // SetSource keeps a raw pointer, so source must outlive it; the pointer is cleared before
    // source goes out of scope.
    StateTheme::SetSource(&source);
    EXPECT_EQ(StateTheme::GetActivityHeight(), 22);
    // A value the source cannot give falls back to StateTheme's own default.
    EXPECT_EQ(StateTheme::GetTimebarHeight(), StateTheme::kDefaultTimebarHeight);
    EXPECT_EQ(StateTheme::GetPrimaryColour(), 0xFF102030u);
    EXPECT_EQ(StateTheme::GetLayerColour(9), 0xFF5D6671u);
    EXPECT_EQ(StateTheme::GetActivityFont(), (ThemeSource::Font{"DejaVu Sans", 11.0f}));
    StateTheme::SetSource(nullptr);
    // With no source installed, StateTheme returns its defaults again.
    EXPECT_EQ(StateTheme::GetActivityHeight(), StateTheme::kDefaultActivityHeight);
}

} // namespace
} // namespace orle
