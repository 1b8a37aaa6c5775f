/*
 * Checks how pipeline creation times are summarised and printed. A helper feeds nanosecond
 * durations into one CreationTimes per kind and summarises each kind with its count, as the
 * manager does. The text of each result is then compared with the whole expected string. A last
 * test checks that a kind summarised with a count of zero reports zero times.
 */
#include "FrameGraph/PipelineStatistics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace orle
{
namespace
{

// The statistics of pipelines created in the given times (nanoseconds), as the manager summarises its lists.
PipelineStatistics Summarise(const std::vector<int64_t>& graphics, const std::vector<int64_t>& compute,
                             const std::vector<int64_t>& rayTracing)
{
    // Summarises one kind, passing the list's length as the count, so an empty list gives a count
    // of 0 whatever the times hold.
    const auto kind = [](const std::vector<int64_t>& durations)
    {
        PipelineStatistics::CreationTimes times;
        for(const int64_t duration : durations)
        {
            times.Add(duration);
        }
        return PipelineStatistics::Kind::Summarise(durations.size(), times);
    };
    PipelineStatistics statistics;
    statistics.graphics = kind(graphics);
    statistics.compute = kind(compute);
    statistics.rayTracing = kind(rayTracing);
    return statistics;
}

TEST(PipelineStatisticsTest, TheTextHasACountLinePerKindAndATimesLinePerKindThatHasPipelines)
{
    struct Case
    {
        const char* description;
        PipelineStatistics statistics;
        std::string text;
    };
    // In the second case, 400'000, 1'500'000 and 2'600'000 ns are 0.4, 1.5 and 2.6 ms, and their
    // average is 4'500'000 / 3 = 1'500'000 ns, or 1.5 ms. Each time is printed with one decimal,
    // and a times line appears only for a kind with pipelines.
    const Case cases[] = {
        {"no pipelines", Summarise({}, {}, {}),
         "Graphic Pipeline Count: 0\nCompute Pipeline Count: 0\nRTX Pipeline Count: 0"},
        {"three graphics pipelines made in 0.4, 1.5 and 2.6 ms", Summarise({400'000, 1'500'000, 2'600'000}, {}, {}),
         "Graphic Pipeline Count: 3\nGraphics Create Min/Avg/Max (mS): 0.4/1.5/2.6\nCompute Pipeline Count: 0\n"
         "RTX Pipeline Count: 0"},
        // The compute line brings a line feed of its own after the count's.
        {"every kind", Summarise({1'000'000}, {500'000, 1'500'000}, {3'000'000}),
         "Graphic Pipeline Count: 1\nGraphics Create Min/Avg/Max (mS): 1.0/1.0/1.0\nCompute Pipeline Count: 2\n"
         "\nCompute Create Min/Avg/Max (mS): 0.5/1.0/1.5\nRTX Pipeline Count: 1\n"
         "RTX Create Min/Avg/Max (mS): 3.0/3.0/3.0"},
    };

    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(c.statistics.ToString(), c.text);
    }
}

TEST(PipelineStatisticsTest, AKindWithoutPipelinesReportsZeroTimesWhateverItsTimesHold)
{
    PipelineStatistics::CreationTimes untouched;

    // The times are never added to, and a count of 0 must still yield zero minimum, average and
    // maximum.
    const PipelineStatistics::Kind kind = PipelineStatistics::Kind::Summarise(0, untouched);

    EXPECT_EQ(kind.count, 0u);
    EXPECT_EQ(kind.minimumMilliseconds, 0.0f);
    EXPECT_EQ(kind.averageMilliseconds, 0.0f);
    EXPECT_EQ(kind.maximumMilliseconds, 0.0f);
}

} // namespace
} // namespace orle
