/*
 * Checks how UITheme loads a theme folder and what it hands out afterwards. ThemeFolder writes a
 * theme file, or none, plus a fixed set of icons into a temporary folder. MakeTheme wraps the
 * given attributes and children in a Theme root, and each test builds a UITheme from the folder
 * and reads its fields and lookups. Icons are checked by drawing them into a 16 x 16 image with
 * Render and reading single pixels. The last test loads the shipped theme through the shared
 * instance.
 */
#include "Theme/UITheme.h"

#include "../../orle-gfx/Core/FileTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace orle
{
namespace
{

// Whole ARGB values, compared exactly against rendered pixels.
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kBlue = 0xFF0000FF;

// An icon of two halves: opaque white on the left, red on the right.
constexpr const char* kWhiteAndRedSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">
    <rect x="0" y="0" width="8" height="16" fill="#FFFFFF"/>
    <rect x="8" y="0" width="8" height="16" fill="#FF0000"/>
</svg>)";
// One solid colour, so any pixel tells which icon was stored.
constexpr const char* kBlueSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">
    <rect x="0" y="0" width="16" height="16" fill="#0000FF"/>
</svg>)";

// The drawable painted into a 16 x 16 image of transparent pixels.
juce::Image Render(const juce::Drawable& drawable)
{
    juce::Image image(juce::Image::ARGB, 16, 16, true);
    juce::Graphics graphics(image);
    // stretchToFit maps the 16 x 16 view box onto the image one to one, so column 2 lies in the
    // left half and column 13 in the right.
    drawable.drawWithin(graphics, {0.0f, 0.0f, 16.0f, 16.0f}, juce::RectanglePlacement::stretchToFit, 1.0f);
    return image;
}

// Names a parameterised case after its description.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& testCase)
{
    return testCase.param.description;
}

uint32_t PixelAt(const juce::Image& image, int x, int y)
{
    // The whole ARGB value, for exact comparison; opaque fills read back unchanged from
    // premultiplied storage.
    return image.getPixelAt(x, y).getARGB();
}

// A folder with "UITheme.xml" (when given) and the test icons.
class ThemeFolder
{
public:
    explicit ThemeFolder(const std::optional<std::string>& theme)
    {
        // Without a theme the folder has no theme file at all, which is the missing-file case.
        if(theme.has_value())
        {
            m_folder.WriteFile("UITheme.xml", *theme);
        }
        m_folder.WriteFile("Icons/whiteAndRed.svg", kWhiteAndRedSvg);
        m_folder.WriteFile("Icons/blue.svg", kBlueSvg);
        // Well-formed XML whose root is not svg, and a file that cannot be parsed; the drawable
        // cases that must fail use them.
        m_folder.WriteFile("Icons/notSvg.xml", "<html><svg/></html>");
        m_folder.WriteFile("Icons/broken.svg", "<svg");
    }

    // The path ends with a separator, since the tests append "UITheme.xml" to it directly.
    [[nodiscard]] const std::string& GetPath() const { return m_folder.GetPath(); }

private:
    files_test::TemporaryFolder m_folder;
};

// A theme file whose root has the given attributes and children.
std::string MakeTheme(const std::string& rootAttributes, const std::string& children)
{
    // Attributes and children are pasted in as given, with no escaping.
    return "<?xml version=\"1.0\"?>\n<Theme " + rootAttributes + ">\n" + children + "\n</Theme>\n";
}

// ---- No theme file ----

struct UnreadableCase
{
    const char* description;
    std::optional<std::string> theme;
    // The start of the error the parser logs before the store's warning; "<path>" stands for the theme file's path.
    const char* error;
};

class UIThemeUnreadableTest : public ::testing::TestWithParam<UnreadableCase>
{
};

// Whatever goes wrong with the file, the theme falls back to its defaults.
TEST_P(UIThemeUnreadableTest, KeepsEveryDefaultAndWarnsAfterTheParserError)
{
    const UnreadableCase& testCase = GetParam();
    const ThemeFolder folder(testCase.theme);
    // Recording starts before the theme is built, so the load's messages are captured.
    files_test::LogRecorder log;
    UITheme theme{File(folder.GetPath())};

    std::string error = testCase.error;
    // 6 is the length of "<path>"; only its first occurrence is replaced.
    if(const size_t at = error.find("<path>"); at != std::string::npos)
    {
        error.replace(at, 6, folder.GetPath() + "UITheme.xml");
    }
    const std::vector<files_test::LoggedLine>& lines = log.GetLines();
    // Exactly two lines: the parser's error, then the store's warning, in that order.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, "ERRR");
    // Only the start is compared, as the parser's text may go on after it.
    EXPECT_TRUE(lines[0].text.starts_with(error)) << lines[0].text;
    EXPECT_EQ(lines[1], (files_test::LoggedLine{"WARN", "Failed loading UITheme from file."}));

    EXPECT_EQ(theme.primaryColor, 0xFFFFFF00u);
    EXPECT_EQ(theme.secondaryColor, 0xFF00FFFFu);
    EXPECT_EQ(theme.goodColor, 0xFF00FF00u);
    EXPECT_EQ(theme.warningColor, 0xFFFFFF00u);
    EXPECT_EQ(theme.errorColor, 0xFFFF0000u);
    EXPECT_EQ(theme.buttonIdleColor, 0xFF808080u);
    EXPECT_EQ(theme.fileAcceptColor, 0xFF00FF00u);
    EXPECT_EQ(theme.fileDeclineColor, 0xFFFF0000u);
    EXPECT_EQ(theme.fileDropBorder, 10);
    // All ten layers stay zero, fully transparent, when nothing is read.
    EXPECT_EQ(theme.layerColors, (std::array<uint32_t, 10>{}));
    // The empty name finds nothing either.
    for(const char* name : {"activityHeight", "toolbarHeight", ""})
    {
        EXPECT_EQ(theme.GetInteger(name), nullptr) << name;
    }
    // A null name gives null rather than being looked up.
    EXPECT_EQ(theme.GetInteger(nullptr), nullptr);
    EXPECT_EQ(theme.GetActivityFontFaceName(), nullptr);
    EXPECT_EQ(theme.GetActivityFontSize(), nullptr);
    EXPECT_EQ(theme.GetDrawable("destroy"), nullptr);
    EXPECT_EQ(theme.GetDrawable(nullptr), nullptr);
    EXPECT_EQ(theme.GetColouredDrawable("destroy", theme.buttonIdleColor), nullptr);
}

// An unclosed root tag and an empty file both fail in the string parser; a missing file fails
// earlier, when the stream is opened.
INSTANTIATE_TEST_SUITE_P(
    Files, UIThemeUnreadableTest,
    ::testing::Values(
        UnreadableCase{"Missing", std::nullopt, "orle::FileToXML: : Cannot create input stream to file '<path>'."},
        UnreadableCase{"NotXml", "<Theme primaryColor=\"00FF00\"", "orle::StringToXML: : Failed parsing xml.\n"},
        UnreadableCase{"EmptyFile", "", "orle::StringToXML: : Failed parsing xml.\n"}),
    CaseName<UnreadableCase>);

// A document that parses but holds no element is refused by the store alone.
TEST(UIThemeTest, ADocumentWithoutAnElementKeepsTheDefaults)
{
    // Parses, since a comment is allowed, but has no root element, so there is no parser error,
    // only the store's warning.
    const ThemeFolder folder(std::string("<?xml version=\"1.0\"?>\n<!-- nothing -->\n"));
    files_test::LogRecorder log;
    const UITheme theme{File(folder.GetPath())};
    const std::vector<files_test::LoggedLine> expected = {{"WARN", "Failed loading UITheme from file."}};
    EXPECT_EQ(log.GetLines(), expected);
    // One field stands for all the defaults here.
    EXPECT_EQ(theme.primaryColor, 0xFFFFFF00u);
}

// ---- Colours and the border ----

struct ColourCase
{
    const char* text;
    uint32_t expected;
};

class UIThemeColourTest : public ::testing::TestWithParam<ColourCase>
{
};

// The text goes into every colour attribute of the root and into Layer3's "color".
TEST_P(UIThemeColourTest, ReadsHexadecimalWithShortTextsOpaque)
{
    const ColourCase& testCase = GetParam();
    const std::string text = testCase.text;
    std::string attributes;
    for(const char* name : {"primaryColor", "secondaryColor", "goodColor", "warningColor", "errorColor",
                            "buttonIdleColor", "fileAcceptColor", "fileDeclineColor"})
    {
        // Every attribute gets the same text, so one case checks every colour field.
        attributes += std::string(name) + "=\"" + text + "\" ";
    }
    // Layer3 gets the text too, so layer colours are held to the same reading.
    const ThemeFolder folder(MakeTheme(attributes, "<Layer3 color=\"" + text + "\"/>"));
    const UITheme theme{File(folder.GetPath())};

    for(const uint32_t colour :
        {theme.primaryColor, theme.secondaryColor, theme.goodColor, theme.warningColor, theme.errorColor,
         theme.buttonIdleColor, theme.fileAcceptColor, theme.fileDeclineColor, theme.layerColors[3]})
    {
        EXPECT_EQ(colour, testCase.expected) << std::hex << colour;
    }
}

// Six hex digits gain opaque alpha, while eight characters, a prefix included, are taken as
// written, so "0x00FF00" keeps alpha 0. A text starting with "#" gives 0, and the empty text gives
// opaque black. There is no name generator, so gtest numbers these cases, since texts such as
// "#00FF00" cannot be test names.
INSTANTIATE_TEST_SUITE_P(Texts, UIThemeColourTest,
                         ::testing::Values(ColourCase{"00FF00", 0xFF00FF00}, ColourCase{"0x00FF00", 0x0000FF00},
                                           ColourCase{"#00FF00", 0x00000000}, ColourCase{"80FF8000", 0x80FF8000},
                                           ColourCase{"ff8000", 0xFFFF8000}, ColourCase{"0XFF102030", 0xFF102030},
                                           ColourCase{"", 0xFF000000}));

// Each attribute lands in its own field, and an attribute that is absent keeps the default.
TEST(UIThemeTest, EachColourAttributeSetsItsOwnField)
{
    // The values 1 to 7 all differ, so any two swapped fields would show; fileDeclineColor is left
    // out.
    const ThemeFolder folder(MakeTheme("primaryColor=\"000001\" secondaryColor=\"000002\" goodColor=\"000003\" "
                                       "warningColor=\"000004\" errorColor=\"000005\" buttonIdleColor=\"000006\" "
                                       "fileAcceptColor=\"000007\"",
                                       ""));
    const UITheme theme{File(folder.GetPath())};
    EXPECT_EQ(theme.primaryColor, 0xFF000001u);
    EXPECT_EQ(theme.secondaryColor, 0xFF000002u);
    EXPECT_EQ(theme.goodColor, 0xFF000003u);
    EXPECT_EQ(theme.warningColor, 0xFF000004u);
    EXPECT_EQ(theme.errorColor, 0xFF000005u);
    EXPECT_EQ(theme.buttonIdleColor, 0xFF000006u);
    EXPECT_EQ(theme.fileAcceptColor, 0xFF000007u);
    // Still the default, as the attribute is absent.
    EXPECT_EQ(theme.fileDeclineColor, 0xFFFF0000u);
}

struct LayerCase
{
    const char* description;
    const char* children;
    // Index i holds the colour of Layer<i>; layers never named stay 0.
    std::array<uint32_t, 10> expected;
};

class UIThemeLayerTest : public ::testing::TestWithParam<LayerCase>
{
};

TEST_P(UIThemeLayerTest, ReadsTheFirstElementOfEachLayer)
{
    const LayerCase& testCase = GetParam();
    const ThemeFolder folder(MakeTheme("", testCase.children));
    const UITheme theme{File(folder.GetPath())};
    EXPECT_EQ(theme.layerColors, testCase.expected);
}

// Only Layer0 to Layer9 fill the array, so plain "Layer" and "Layer10" are ignored. A layer
// without a colour reads like the empty text, opaque black. A repeated Layer0 keeps its first
// colour.
INSTANTIATE_TEST_SUITE_P(
    Elements, UIThemeLayerTest,
    ::testing::Values(LayerCase{"NoLayerElement", "<Layer color=\"102030\"/><Layer10 color=\"102030\"/>", {}},
                      LayerCase{"WithoutColourIsOpaqueBlack", "<Layer3/>", {0, 0, 0, 0xFF000000}},
                      LayerCase{"FirstElementWins",
                                "<Layer0 color=\"101010\"/><Layer9 color=\"80909090\"/><Layer0 color=\"202020\"/>",
                                {0xFF101010, 0, 0, 0, 0, 0, 0, 0, 0, 0x80909090}}),
    CaseName<LayerCase>);

struct BorderCase
{
    const char* attributes;
    int32_t expected;
};

class UIThemeBorderTest : public ::testing::TestWithParam<BorderCase>
{
};

TEST_P(UIThemeBorderTest, ReadsDecimalOrHexadecimal)
{
    // An empty attribute string gives a root without fileDropBorder.
    const ThemeFolder folder(MakeTheme(GetParam().attributes, ""));
    const UITheme theme{File(folder.GetPath())};
    EXPECT_EQ(theme.fileDropBorder, GetParam().expected);
}

// A leading space and an upper-case prefix are accepted, and negatives are kept as they are.
// Unreadable text and a missing attribute leave the default of 10.
INSTANTIATE_TEST_SUITE_P(Texts, UIThemeBorderTest,
                         ::testing::Values(BorderCase{"fileDropBorder=\"0x1A\"", 26},
                                           BorderCase{"fileDropBorder=\" 0X10\"", 16},
                                           BorderCase{"fileDropBorder=\"3\"", 3},
                                           BorderCase{"fileDropBorder=\"-2\"", -2},
                                           BorderCase{"fileDropBorder=\"wide\"", 10}, BorderCase{"", 10}));

// ---- Fonts and named integers ----

struct FontCase
{
    const char* description;
    const char* children;
    // Face name and size of "activity"; no value when the theme has none.
    std::optional<std::pair<std::string, int32_t>> expected;
};

class UIThemeFontTest : public ::testing::TestWithParam<FontCase>
{
};

TEST_P(UIThemeFontTest, KeepsTheLastAcceptableActivityFont)
{
    const FontCase& testCase = GetParam();
    const ThemeFolder folder(MakeTheme("", testCase.children));
    const UITheme theme{File(folder.GetPath())};
    if(!testCase.expected.has_value())
    {
        EXPECT_EQ(theme.GetActivityFontFaceName(), nullptr);
        EXPECT_EQ(theme.GetActivityFontSize(), nullptr);
        return;
    }
    ASSERT_NE(theme.GetActivityFontFaceName(), nullptr);
    ASSERT_NE(theme.GetActivityFontSize(), nullptr);
    EXPECT_EQ(*theme.GetActivityFontFaceName(), testCase.expected->first);
    EXPECT_EQ(*theme.GetActivityFontSize(), testCase.expected->second);
}

// A missing size means 12. A size below 6 or an empty face makes the element ignored, as does any
// ID other than "activity". A later acceptable element replaces an earlier one, while an
// unacceptable later one (size 4) leaves the last good font in place.
INSTANTIATE_TEST_SUITE_P(
    Elements, UIThemeFontTest,
    ::testing::Values(
        FontCase{"SizeMissingIsTwelve", R"(<Font ID="activity" faceName="Noto Sans"/>)",
                 std::pair<std::string, int32_t>{"Noto Sans", 12}},
        FontCase{"SizeInHexadecimal", R"(<Font ID="activity" faceName="Noto Sans" fontSize="0x10"/>)",
                 std::pair<std::string, int32_t>{"Noto Sans", 16}},
        FontCase{"SizeSixIsAccepted", R"(<Font ID="activity" faceName="Noto Sans" fontSize="6"/>)",
                 std::pair<std::string, int32_t>{"Noto Sans", 6}},
        FontCase{"SizeFiveIsIgnored", R"(<Font ID="activity" faceName="Noto Sans" fontSize="5"/>)", std::nullopt},
        FontCase{"EmptyFaceIsIgnored", R"(<Font ID="activity" faceName="" fontSize="14"/>)", std::nullopt},
        FontCase{"OtherIDIsNotTheActivityFont", R"(<Font ID="label" faceName="Noto Sans" fontSize="14"/>)",
                 std::nullopt},
        FontCase{"LaterElementWins",
                 R"(<Font ID="activity" faceName="Noto Sans" fontSize="14"/>
                    <Font ID="activity" faceName="DejaVu Sans" fontSize="10"/>
                    <Font ID="activity" faceName="Noto Mono" fontSize="4"/>)",
                 std::pair<std::string, int32_t>{"DejaVu Sans", 10}}),
    CaseName<FontCase>);

struct IntegerCase
{
    const char* description;
    const char* children;
    // The value of "rowHeight"; no value when the theme has none.
    std::optional<int32_t> expected;
};

class UIThemeIntegerTest : public ::testing::TestWithParam<IntegerCase>
{
};

TEST_P(UIThemeIntegerTest, KeepsTheLastPositiveValue)
{
    const IntegerCase& testCase = GetParam();
    const ThemeFolder folder(MakeTheme("", testCase.children));
    const UITheme theme{File(folder.GetPath())};
    // Points into the theme, or is null when the name was not stored.
    const int32_t* value = theme.GetInteger("rowHeight");
    if(!testCase.expected.has_value())
    {
        EXPECT_EQ(value, nullptr);
        return;
    }
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, *testCase.expected);
    // The cell stays where it is.
    EXPECT_EQ(theme.GetInteger("rowHeight"), value);
}

// Only positive values are kept. Among duplicates the last positive one wins, so a trailing -4
// does not undo 30. The name must match exactly, so "rowHeights" is not "rowHeight".
INSTANTIATE_TEST_SUITE_P(
    Elements, UIThemeIntegerTest,
    ::testing::Values(IntegerCase{"Decimal", R"(<PointSize ID="rowHeight" value="24"/>)", 24},
                      IntegerCase{"Hexadecimal", R"(<PointSize ID="rowHeight" value="0x20"/>)", 32},
                      IntegerCase{"ZeroIsIgnored", R"(<PointSize ID="rowHeight" value="0"/>)", std::nullopt},
                      IntegerCase{"NegativeIsIgnored", R"(<PointSize ID="rowHeight" value="-4"/>)", std::nullopt},
                      IntegerCase{"MissingIsIgnored", R"(<PointSize ID="rowHeight"/>)", std::nullopt},
                      IntegerCase{"OtherNameOnly", R"(<PointSize ID="rowHeights" value="24"/>)", std::nullopt},
                      IntegerCase{"LaterDuplicateWins",
                                  R"(<PointSize ID="rowHeight" value="24"/><PointSize ID="rowHeight" value="30"/>
                                     <PointSize ID="rowHeight" value="-4"/>)",
                                  30}),
    CaseName<IntegerCase>);

// ---- Drawables ----

struct DrawableCase
{
    const char* description;
    const char* children;
    // The colour of the icon's middle row at its left and right edge, or no value when "icon" is not stored.
    std::optional<std::pair<uint32_t, uint32_t>> expected;
};

class UIThemeDrawableTest : public ::testing::TestWithParam<DrawableCase>
{
};

TEST_P(UIThemeDrawableTest, StoresTheLastSvgThatLoads)
{
    const DrawableCase& testCase = GetParam();
    const ThemeFolder folder(MakeTheme("", testCase.children));
    files_test::LogRecorder log;
    const UITheme theme{File(folder.GetPath())};
    // Icons that fail are skipped without a word.
    EXPECT_TRUE(log.GetLines().empty());

    // Null unless some element stored "icon".
    const juce::Drawable* drawable = theme.GetDrawable("icon");
    if(!testCase.expected.has_value())
    {
        EXPECT_EQ(drawable, nullptr);
        return;
    }
    ASSERT_NE(drawable, nullptr);
    const juce::Image image = Render(*drawable);
    // Column 2 is in the white half and column 13 in the red half of the two-tone icon.
    EXPECT_EQ(PixelAt(image, 2, 8), testCase.expected->first);
    EXPECT_EQ(PixelAt(image, 13, 8), testCase.expected->second);
}

// A missing file, a non-svg root, an unparsable file, an empty key or a missing value each leave
// "icon" unstored. A later icon under the same key replaces the earlier one, unless the later one
// fails to load.
INSTANTIATE_TEST_SUITE_P(
    Elements, UIThemeDrawableTest,
    ::testing::Values(DrawableCase{"Svg", R"(<Drawable key="icon" value="Icons/whiteAndRed.svg"/>)",
                                   std::pair<uint32_t, uint32_t>{kWhite, kRed}},
                      DrawableCase{"MissingFile", R"(<Drawable key="icon" value="Icons/missing.svg"/>)", std::nullopt},
                      DrawableCase{"RootIsNotSvg", R"(<Drawable key="icon" value="Icons/notSvg.xml"/>)", std::nullopt},
                      DrawableCase{"Unparsable", R"(<Drawable key="icon" value="Icons/broken.svg"/>)", std::nullopt},
                      DrawableCase{"EmptyKey", R"(<Drawable key="" value="Icons/blue.svg"/>)", std::nullopt},
                      DrawableCase{"NoValue", R"(<Drawable key="icon"/>)", std::nullopt},
                      DrawableCase{"LaterKeyReplaces",
                                   R"(<Drawable key="icon" value="Icons/whiteAndRed.svg"/>
                        <Drawable key="icon" value="Icons/blue.svg"/>)",
                                   std::pair<uint32_t, uint32_t>{kBlue, kBlue}},
                      DrawableCase{"FailedLaterKeyKeepsTheEarlier",
                                   R"(<Drawable key="icon" value="Icons/blue.svg"/>
                        <Drawable key="icon" value="Icons/notSvg.xml"/>)",
                                   std::pair<uint32_t, uint32_t>{kBlue, kBlue}}),
    CaseName<DrawableCase>);

TEST(UIThemeTest, ColouredDrawablesAreMadeOncePerNameAndColour)
{
    // Two keys for the same svg, to show that copies are kept apart by name.
    const ThemeFolder folder(MakeTheme("", R"(<Drawable key="destroy" value="Icons/whiteAndRed.svg"/>
                                               <Drawable key="play" value="Icons/whiteAndRed.svg"/>)"));
    UITheme theme{File(folder.GetPath())};

    // With the default colours, buttonIdleColor and primaryColor differ, so they give two copies.
    const juce::Drawable* idle = theme.GetColouredDrawable("destroy", theme.buttonIdleColor);
    ASSERT_NE(idle, nullptr);
    // A coloured copy is a separate drawable, not the stored icon.
    EXPECT_NE(idle, theme.GetDrawable("destroy"));
    // Asking again for the same name and colour returns the cached copy.
    EXPECT_EQ(theme.GetColouredDrawable("destroy", theme.buttonIdleColor), idle);
    const juce::Drawable* hover = theme.GetColouredDrawable("destroy", theme.primaryColor);
    ASSERT_NE(hover, nullptr);
    EXPECT_NE(hover, idle);
    // Making a second colour neither moves nor drops the first copy.
    EXPECT_EQ(theme.GetColouredDrawable("destroy", theme.buttonIdleColor), idle);
    // The same colour of another icon is another copy.
    const juce::Drawable* play = theme.GetColouredDrawable("play", theme.buttonIdleColor);
    ASSERT_NE(play, nullptr);
    EXPECT_NE(play, idle);
    // A name with no stored icon gives null, and so does a null name.
    EXPECT_EQ(theme.GetColouredDrawable("pushMetric", theme.buttonIdleColor), nullptr);
    EXPECT_EQ(theme.GetColouredDrawable(nullptr, theme.buttonIdleColor), nullptr);
}

TEST(UIThemeTest, AColouredCopyReplacesOnlyOpaqueWhite)
{
    const ThemeFolder folder(MakeTheme("", R"(<Drawable key="destroy" value="Icons/whiteAndRed.svg"/>)"));
    UITheme theme{File(folder.GetPath())};

    struct Case
    {
        uint32_t colour;
        uint32_t left;
    };
    // A translucent colour is drawn over the transparent image as it is.
    for(const Case& testCase : {Case{0xFF20C040, 0xFF20C040}, Case{kRed, kRed}, Case{0x00000000, 0x00000000}})
    {
        const juce::Drawable* copy = theme.GetColouredDrawable("destroy", testCase.colour);
        ASSERT_NE(copy, nullptr);
        const juce::Image image = Render(*copy);
        EXPECT_EQ(PixelAt(image, 2, 8), testCase.left) << std::hex << testCase.colour;
        EXPECT_EQ(PixelAt(image, 13, 8), kRed) << std::hex << testCase.colour;
    }
    // The stored icon keeps its white.
    const juce::Image original = Render(*theme.GetDrawable("destroy"));
    EXPECT_EQ(PixelAt(original, 2, 8), kWhite);
    EXPECT_EQ(PixelAt(original, 13, 8), kRed);
}

// ---- The shipped theme ----

// The instance reads the theme the viewer ships from "Resources/" beside this program. Every key the program asks
// for resolves, the font names a face this machine has, and every icon takes a colour (it is drawn in opaque white
// somewhere). The instance lives on after JUCE has shut down, until the process exits.
TEST(UIThemeShippedTest, TheInstanceResolvesEveryKeyTheProgramAsksFor)
{
    files_test::LogRecorder log;
    // Loading the shipped theme logs nothing, and a second call returns the same object.
    UITheme& theme = UITheme::GetInstance();
    EXPECT_TRUE(log.GetLines().empty());
    EXPECT_EQ(&UITheme::GetInstance(), &theme);

    for(const char* name : {"activityHeight", "activityLabelMargin", "markerTooltipMargin", "minMetricHeight",
                            "timebarHeight", "toolbarHeight", "tabBarHeight", "selectionPanelHeight"})
    {
        EXPECT_NE(theme.GetInteger(name), nullptr) << name;
    }

    ASSERT_NE(theme.GetActivityFontFaceName(), nullptr);
    ASSERT_NE(theme.GetActivityFontSize(), nullptr);
    // The face must be one the font system lists.
    EXPECT_TRUE(juce::Font::findAllTypefaceNames().contains(juce::String(*theme.GetActivityFontFaceName())))
        << *theme.GetActivityFontFaceName();

    // The shipped colours are all opaque, and the layers are all set.
    for(const uint32_t colour :
        {theme.primaryColor, theme.secondaryColor, theme.goodColor, theme.warningColor, theme.errorColor,
         theme.buttonIdleColor, theme.fileAcceptColor, theme.fileDeclineColor})
    {
        // The top byte is the alpha.
        EXPECT_EQ(colour >> 24, 0xFFu) << std::hex << colour;
    }
    for(const uint32_t layer : theme.layerColors)
    {
        EXPECT_EQ(layer >> 24, 0xFFu) << std::hex << layer;
    }

    // The colour the copies are made in; a pixel of exactly this value shows that white was
    // replaced.
    constexpr uint32_t kMarker = 0xFF10E020;
    for(const char* name :
        {"connected", "disconnected", "selectWidget", "panWidget", "zoomWidget", "measureWidget", "flowsOn", "flowsOff",
         "markersOn", "markersOff", "play", "pause", "zoom", "icon", "pushMetric", "destroy"})
    {
        // Every listed icon must be stored before a copy is asked for.
        ASSERT_NE(theme.GetDrawable(name), nullptr) << name;
        const juce::Drawable* coloured = theme.GetColouredDrawable(name, kMarker);
        ASSERT_NE(coloured, nullptr) << name;
        juce::Image image(juce::Image::ARGB, 48, 48, true);
        {
            juce::Graphics graphics(image);
            // centred fits the icon into 48 x 48 while keeping its aspect ratio.
            coloured->drawWithin(graphics, {0.0f, 0.0f, 48.0f, 48.0f}, juce::RectanglePlacement::centred, 1.0f);
        }
        bool marked = false;
        // Both loops stop at the first pixel of the marker colour.
        for(int y = 0; y < image.getHeight() && !marked; ++y)
        {
            for(int x = 0; x < image.getWidth() && !marked; ++x)
            {
                marked = PixelAt(image, x, y) == kMarker;
            }
        }
        EXPECT_TRUE(marked) << name;
    }
}

} // namespace
} // namespace orle
