#pragma once

#include "../State/StateStoreSupport.h"

#include "App/EventSink.h"
#include "Data/Store/HotPath.h"
#include "State/Action.h"
#include "State/StateSnapshot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace orle::views_test
{

constexpr int64_t kMillisecond = 1'000'000;

// A sink that keeps every action posted to it, in order; events for the GUI are dropped.
class RecordingSink final : public EventSink
{
public:
    void Post(std::unique_ptr<UIEvent> /*event*/) override {}
    void PostAction(std::unique_ptr<Action> action) override { actions.push_back(std::move(action)); }

    std::vector<std::unique_ptr<Action>> actions;
};

// Channel 1 over [0, 100) ms: Big [0, 60) holding Part [5, 35) (holding Leaf [5, 15)) and Rest [40, 50); Small
// [70, 90), given the colours red, green, blue, magenta and white. Its tree lays the root's children out from 0,
// largest first: Big [0, 60), Small [60, 80); Big's children Part [0, 30), Rest [30, 40); Part's child Leaf [0, 10).
// Channel 2 has nothing (its tree has a root without children); channel 3 holds Other [0, 100).
class HotPathSession
{
public:
    // Colours as the store takes them: red in bits 0-7, green in 8-15, blue in 16-23.
    static constexpr int32_t kRed = 0x0000FF;
    static constexpr int32_t kGreen = 0x00FF00;
    static constexpr int32_t kBlue = 0xFF0000;
    static constexpr int32_t kMagenta = 0xFF00FF;
    static constexpr int32_t kWhite = 0xFFFFFF;

    HotPathSession()
    {
        EXPECT_TRUE(m_store.IsValid());
        if(!m_store.IsValid())
        {
            return;
        }
        // Written in time order, as a capture delivers them, each with its own colour.
        ProfilerData& store = m_store.Get();
        store.StartActivity(1, 1, 0, "Big", kRed);
        store.StartActivity(3, 6, 0, "Other", kWhite);
        store.StartActivity(1, 2, 5 * kMillisecond, "Part", kGreen);
        store.StartActivity(1, 3, 5 * kMillisecond, "Leaf", kBlue);
        store.StopActivity(1, 3, 15 * kMillisecond);
        store.StopActivity(1, 2, 35 * kMillisecond);
        store.StartActivity(1, 4, 40 * kMillisecond, "Rest", kMagenta);
        store.StopActivity(1, 4, 50 * kMillisecond);
        store.StopActivity(1, 1, 60 * kMillisecond);
        store.StartActivity(1, 5, 70 * kMillisecond, "Small", kWhite);
        store.StopActivity(1, 5, 90 * kMillisecond);
        store.StopActivity(3, 6, 100 * kMillisecond);
    }

    [[nodiscard]] ProfilerDataReader Read() { return m_store.Read({1, 2, 3}, {0, 100 * kMillisecond}); }

    // The tree of the three channels over span, with the reader above.
    [[nodiscard]] std::shared_ptr<const HotPath> Build(Timespan span)
    {
        const std::vector<uint16_t> channels = {1, 2, 3};
        return HotPath::Build(span, Read(), channels);
    }

private:
    state_test::StateStore m_store;
};

} // namespace orle::views_test
