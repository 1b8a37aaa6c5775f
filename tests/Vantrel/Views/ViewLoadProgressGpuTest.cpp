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

// A box of whole pixels, x0 and y0 inclusive, x1 and y1 exclusive; empty until a pixel is added.
struct PixelBox
{
    int32_t x0 = INT32_MAX;
    int32_t y0 = INT32_MAX;
    int32_t x1 = INT32_MIN;
    int32_t y1 = INT32_MIN;

    void Add(uint32_t x, uint32_t y)
    {
        x0 = std::min(x0, int32_t(x));
        y0 = std::min(y0, int32_t(y));
        x1 = std::max(x1, int32_t(x) + 1);
        y1 = std::max(y1, int32_t(y) + 1);
    }
    [[nodiscard]] bool IsEmpty() const { return x0 > x1; }
};

// The load-progress view over a 320 x 160 output: the centre is (160, 80), so the title's bottom lies at y 64 and
// the file name's top at y 96.
class ViewLoadProgressTest : public ViewGpuTest
{
protected:
    ViewLoadProgressTest()
        : ViewGpuTest(320, 160)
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
};

TEST_F(ViewLoadProgressTest, TheTitleIsDrawnAboveTheMiddleAndTheFileBeingReadBelowIt)
{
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
            RenderView(view, std::string("ViewLoadProgress") + (test.sourceName.empty() ? "NoName" : "Name"));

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
                (y < 80 ? above : below).Add(x, y);
            }
        }
        EXPECT_GT(fullyCovered, 0);

        // The title: 32-pixel glyphs resting on y 64, centred on x 160.
        ASSERT_FALSE(above.IsEmpty());
        EXPECT_LE(above.y1, 64);
        EXPECT_GE(above.y0, 64 - 40);
        EXPECT_LE(above.y1 - above.y0, 36); // capitals to descenders of 32-pixel glyphs
        EXPECT_NEAR((above.x0 + above.x1) * 0.5, 160.0, 2.0);
        EXPECT_GT(above.x1 - above.x0, 100); // "Loading trace" is wider than a few glyphs
        // The file name: 24-pixel glyphs hanging from y 96, centred on x 160; nothing without a name.
        if(test.sourceName.empty())
        {
            EXPECT_TRUE(below.IsEmpty());
            continue;
        }
        ASSERT_FALSE(below.IsEmpty());
        EXPECT_GE(below.y0, 96);
        EXPECT_LE(below.y1, 96 + 30);
        EXPECT_NEAR((below.x0 + below.x1) * 0.5, 160.0, 2.0);
        EXPECT_GT(below.x1 - below.x0, 60);
    }
}

} // namespace
} // namespace orle::views_test
