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
// [70, 90). Its tree lays the root's children out from 0, largest first: Big [0, 60), Small [60, 80); Big's children
// Part [0, 30), Rest [30, 40); Part's child Leaf [0, 10). Channel 2 has nothing, so its tree has no root; channel 3
// holds Other [0, 100) and has no row below.
class HotPathSession
{
public:
    HotPathSession()
    {
        EXPECT_TRUE(m_store.IsValid());
        m_store.Activity(1, 0, 60 * kMillisecond, "Big");
        m_store.Activity(1, 5 * kMillisecond, 35 * kMillisecond, "Part");
        m_store.Activity(1, 5 * kMillisecond, 15 * kMillisecond, "Leaf");
        m_store.Activity(1, 40 * kMillisecond, 50 * kMillisecond, "Rest");
        m_store.Activity(1, 70 * kMillisecond, 90 * kMillisecond, "Small");
        m_store.Activity(3, 0, 100 * kMillisecond, "Other");
        m_store.WriteQueued();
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
