#include "Support/PixelBox.h"
#include "ViewGpuTestSupport.h"

#include "Core/FlightRecorder.h"
#include "State/MakeWritable.h"
#include "State/StateSnapshot.h"
#include "Views/ViewLoadProgress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orle::views_test
{
namespace
{

using image_test::PixelBox;

// The load-progress view over an output of the size and scale the test asks for.
class ViewLoadProgressTest : public ViewGpuTest
{
protected:
    ViewLoadProgressTest(uint32_t width, uint32_t height, float scale)
        : ViewGpuTest(width, height, scale)
    {
    }

    // How far the pixel lies from the clear colour towards the primary colour (yellow: 255, 255, 0), by its red,
    // green and blue in turn; text drawn with coverage c over the clear colour reads c in all three.
    static std::array<float, 3> Coverage(const Rgb& rgb)
    {
        return {float(rgb.red - 0x33) / float(0xFF - 0x33), float(rgb.green - 0x66) / float(0xFF - 0x66),
                float(0x99 - rgb.blue) / float(0x99)};
    }

    // Whether the flight recorder holds the text among the messages recorded from index on.
    static bool Recorded(std::string_view text, uint64_t from)
    {
        const FlightRecorder& recorder = FlightRecorder::GetProcessRecorder();
        for(uint64_t index = from; index < recorder.GetNumMessages(); ++index)
        {
            const std::optional<FlightRecorder::Message> message = recorder.GetMessage(index);
            if(message.has_value() && text == message->text)
            {
                return true;
            }
        }
        return false;
    }

    // Draws the view with and without a file name and checks the two texts: the title's glyphs rest on cy - 16 s, the
    // name's hang from cy + 16 s, both centred on cx, all in the primary colour over the clear colour; the flight
    // recorder holds the view's entry.
    void CheckTexts()
    {
        const float centreX = float(m_width) * 0.5f;
        const float centreY = float(m_height) * 0.5f;
        struct Case
        {
            const char* name;
            std::string sourceName;
        };
        const std::vector<Case> cases = {
            {"a file being read", "session.vtz"},
            {"no file name", ""},
        };
        for(const Case& test : cases)
        {
            SCOPED_TRACE(test.name);
            ViewLoadProgress view(nullptr);
            StateSnapshot snapshot;
            MakeWritable(snapshot.dataServer)->status = 6;
            MakeWritable(snapshot.dataServer)->sourceName = test.sourceName;
            view.ConsumeState(snapshot);
            FlightRecorder::GetProcessRecorder().Record("ViewLoadProgressTest");
            const uint64_t firstMessage = FlightRecorder::GetProcessRecorder().GetNumMessages();

            const std::vector<uint8_t> pixels =
                RenderView(view, "ViewLoadProgress" + std::to_string(int(m_scale)) + "x" +
                                     (test.sourceName.empty() ? "NoName" : "Name"));

            EXPECT_TRUE(Recorded("Rendering load progress", firstMessage));
            PixelBox above;
            PixelBox below;
            int fullyCovered = 0;
            for(uint32_t y = 0; y < m_height; ++y)
            {
                for(uint32_t x = 0; x < m_width; ++x)
                {
                    const Rgb rgb = Rgb::Of(PixelAt(pixels, x, y));
                    const std::array<float, 3> coverage = Coverage(rgb);
                    if(std::max({std::fabs(coverage[0]), std::fabs(coverage[1]), std::fabs(coverage[2])}) < 0.02f)
                    {
                        continue; // the clear colour
                    }
                    // Anything else is the primary colour blended over the clear colour.
                    EXPECT_NEAR(coverage[0], coverage[1], 0.03f) << x << ", " << y;
                    EXPECT_NEAR(coverage[0], coverage[2], 0.03f) << x << ", " << y;
                    fullyCovered += coverage[0] > 0.97f ? 1 : 0;
                    (float(y) < centreY ? above : below).Add(x, y);
                }
            }
            EXPECT_GT(fullyCovered, 0);

            // The title: glyphs of 32 s pixels resting on cy - 16 s; from capitals to descenders a little more.
            ASSERT_FALSE(above.IsEmpty());
            EXPECT_LE(float(above.y1), centreY - 16 * m_scale);
            EXPECT_GE(float(above.y0), centreY - 56 * m_scale);
            EXPECT_LE(float(above.y1 - above.y0), 36 * m_scale);
            EXPECT_GE(float(above.y1 - above.y0), 28 * m_scale);
            EXPECT_NEAR((above.x0 + above.x1) * 0.5, centreX, 2.0);
            EXPECT_GT(float(above.x1 - above.x0), 100 * m_scale); // "Loading trace" is wider than a few glyphs
            // The file name: glyphs of 24 s pixels hanging from cy + 16 s; nothing without a name.
            if(test.sourceName.empty())
            {
                EXPECT_TRUE(below.IsEmpty());
                continue;
            }
            ASSERT_FALSE(below.IsEmpty());
            EXPECT_GE(float(below.y0), centreY + 16 * m_scale);
            EXPECT_LE(float(below.y1), centreY + 46 * m_scale);
            EXPECT_GE(float(below.y1 - below.y0), 12 * m_scale);
            EXPECT_NEAR((below.x0 + below.x1) * 0.5, centreX, 2.0);
            EXPECT_GT(float(below.x1 - below.x0), 60 * m_scale);
        }
    }
};

// A 320 x 160 output at scale 1: the centre is (160, 80), the title rests on y 64 and the name hangs from y 96.
class ViewLoadProgressAtScale1Test : public ViewLoadProgressTest
{
protected:
    ViewLoadProgressAtScale1Test()
        : ViewLoadProgressTest(320, 160, 1.0f)
    {
    }
};

// A 640 x 320 output at scale 2: every size and distance doubles.
class ViewLoadProgressAtScale2Test : public ViewLoadProgressTest
{
protected:
    ViewLoadProgressAtScale2Test()
        : ViewLoadProgressTest(640, 320, 2.0f)
    {
    }
};

TEST_F(ViewLoadProgressAtScale1Test, TheTitleIsDrawnAboveTheMiddleAndTheFileBeingReadBelowIt)
{
    CheckTexts();
}

TEST_F(ViewLoadProgressAtScale2Test, TheTextsAndTheirDistancesFromTheMiddleGrowWithTheOutputScale)
{
    CheckTexts();
}

} // namespace
} // namespace orle::views_test
