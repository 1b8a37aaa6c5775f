#include "Panels/Timeline/ComponentTimeline.h"

#include "../Toolbar/ToolbarTestSupport.h"
#include "Core/MainThread.h"
#include "Engine/Outputs/GfxOutputManager.h"
#include "Engine/Outputs/GfxOutputTypeDisplay.h"
#include "State/AddActivityChannelMetric.h"
#include "State/AddCountersMetric.h"
#include "State/SetTimelineSize.h"
#include "State/ZoomTimeline.h"
#include "Support/TestEngine.h"
#include "Views/Input/InputEventMouseMovement.h"
#include "Views/Input/InputQueue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace orle::panels_test
{
namespace
{

// Stands in for the render thread's pause; the view takes it around moves of its output window.
class PairedPriorityLock final : public VulkanView::PriorityLock
{
public:
    void Lock() override
    {
        EXPECT_FALSE(m_locked);
        m_locked = true;
    }
    void Unlock() override
    {
        EXPECT_TRUE(m_locked);
        m_locked = false;
    }

private:
    bool m_locked = false;
};

// The timeline component in a 600 x 400 top-level window on the test program's X server; the window is the event
// sink, as the main window is in the viewer. The view's output is made by an engine on the software GPU with
// presentation and the validation layer, whose every message fails the test.
class ComponentTimelineTest : public ::testing::Test
{
protected:
    static constexpr int kWidth = 600;
    static constexpr int kHeight = 400;

    static void SetUpTestSuite()
    {
        (void)MainThread::GetInstance();
        engine_test::TestEngineOptions options;
        options.presentation = true;
        s_engine = engine_test::TestEngine::Create(options);
        if(s_engine->Get() != nullptr)
        {
            (void)s_engine->Get()->GetOutputManager()->RegisterOutputType(std::make_unique<GfxOutputTypeDisplay>());
        }
    }

    static void TearDownTestSuite() { s_engine.reset(); }

    void SetUp() override
    {
        ASSERT_NE(s_engine->Get(), nullptr) << "the suite's engine could not be created";
        m_timeline =
            std::make_unique<ComponentTimeline>(*s_engine->Get()->GetOutputManager(), m_lock, m_queue, m_window);
    }

    void TearDown() override
    {
        m_timeline.reset();
        if(m_window.isOnDesktop())
        {
            m_window.removeFromDesktop();
        }
        ASSERT_NE(s_engine->GetMessenger(), nullptr);
        EXPECT_EQ(s_engine->GetMessenger()->GetErrorCount(), 0u);
    }

    // The component fills the window, which is shown at (100, 100).
    void ShowInWindow()
    {
        m_window.addAndMakeVisible(*m_timeline);
        m_window.setBounds(100, 100, kWidth, kHeight);
        m_timeline->setBounds(0, 0, kWidth, kHeight);
        m_window.addToDesktop(0);
        m_window.setVisible(true);
        DispatchMessages();
    }

    [[nodiscard]] static int ToolbarHeight()
    {
        const int32_t* height = UITheme::GetInstance().GetInteger("toolbarHeight");
        return height != nullptr ? *height : 24;
    }

    // The output ids announced so far, in order.
    [[nodiscard]] std::vector<const TimelineVulkanViewChanged*> PostedViewChanges() const
    {
        std::vector<const TimelineVulkanViewChanged*> changes;
        for(const std::unique_ptr<UIEvent>& event : m_window.recorder.events)
        {
            if(const auto* change = dynamic_cast<const TimelineVulkanViewChanged*>(event.get()))
            {
                changes.push_back(change);
            }
        }
        return changes;
    }

    // The wheel turns the bridge queued for the render thread (other input is dropped).
    [[nodiscard]] std::vector<float> TakeQueuedWheelTurns()
    {
        std::vector<float> turns;
        while(std::unique_ptr<InputEvent> event = m_queue.TakeOldest())
        {
            const auto* movement = dynamic_cast<const InputEventMouseMovement*>(event.get());
            if(movement != nullptr && movement->kind == InputEventMouseMovement::Kind::Wheel)
            {
                turns.push_back(movement->value);
            }
        }
        return turns;
    }

    // The factors of the posted zooms, read back as the spans they give the default 10 s span (in units of it).
    [[nodiscard]] std::vector<double> PostedZoomFactors() const
    {
        std::vector<double> factors;
        for(const std::unique_ptr<Action>& action : m_window.recorder.actions)
        {
            if(auto* zoom = dynamic_cast<ZoomTimeline*>(action.get()))
            {
                const StateSnapshot applied = AppliedToFreshSnapshot(*zoom);
                factors.push_back(double(applied.timeline->span) / double(TimelineState::kDefaultSpan));
            }
        }
        return factors;
    }

    [[nodiscard]] static juce::MouseWheelDetails Wheel(float deltaY)
    {
        juce::MouseWheelDetails wheel{};
        wheel.deltaY = deltaY;
        return wheel;
    }

    ScopedTestTheme m_theme;
    PairedPriorityLock m_lock;
    InputQueue m_queue;
    SinkComponent m_window;
    std::unique_ptr<ComponentTimeline> m_timeline;
    inline static std::unique_ptr<engine_test::TestEngine> s_engine;
};

TEST_F(ComponentTimelineTest, AnnouncesTheViewsOutputAndAnEmptyOneWhenItIsDestroyed)
{
    ShowInWindow();
    const GfxOutputID id = m_timeline->GetView().GetOutputID();
    ASSERT_TRUE(id.IsValid());
    std::vector<const TimelineVulkanViewChanged*> changes = PostedViewChanges();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0]->outputID, id);
    EXPECT_EQ(s_engine->Get()->GetOutputManager()->GetOutputCount(), 1u);

    m_timeline.reset();

    changes = PostedViewChanges();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1]->outputID, GfxOutputID{});
    EXPECT_EQ(s_engine->Get()->GetOutputManager()->GetOutputCount(), 0u);
}

TEST_F(ComponentTimelineTest, PostsTheViewsSizeOnEveryLayout)
{
    const int toolbar = ToolbarHeight();
    struct Step
    {
        int width;
        int height;
        int viewHeight;
    };
    // The same size twice: the second layout posts again. A component lower than the toolbar leaves the view none.
    for(const Step& step :
        {Step{kWidth, kHeight, kHeight - toolbar}, Step{kWidth, kHeight, kHeight - toolbar}, Step{300, toolbar - 5, 0}})
    {
        SCOPED_TRACE(step.height);
        m_window.recorder.Clear();
        m_timeline->setSize(step.width, step.height);
        m_timeline->resized();

        EXPECT_EQ(m_timeline->GetToolbar().getBounds(),
                  juce::Rectangle<int>(0, 0, step.width, step.height - step.viewHeight));
        EXPECT_EQ(m_timeline->GetView().getBounds(),
                  juce::Rectangle<int>(0, step.height - step.viewHeight, step.width, step.viewHeight));
        // setSize lays out once when the size changes, the direct call once more.
        ASSERT_FALSE(m_window.recorder.actions.empty());
        for(const std::unique_ptr<Action>& action : m_window.recorder.actions)
        {
            auto* size = dynamic_cast<SetTimelineSize*>(action.get());
            ASSERT_NE(size, nullptr);
            const StateSnapshot applied = AppliedToFreshSnapshot(*size);
            EXPECT_EQ(applied.session->timelineWidth, step.width);
            EXPECT_EQ(applied.session->timelineHeight, step.viewHeight);
        }
    }
}

TEST_F(ComponentTimelineTest, AWheelTurnPassedUpToTheComponentZoomsTheLiveTimelineByOneTenthPerUnit)
{
    struct Case
    {
        float deltaY;
        bool paused;
        std::optional<double> factor;
    };
    const juce::Point<float> position{10.0f, 5.0f};
    const juce::Time now = juce::Time::getCurrentTime();
    // As JUCE passes a turn over the toolbar up to the component.
    const juce::MouseEvent event(juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys(),
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, m_timeline.get(),
                                 &m_timeline->GetToolbar(), now, position, now, 0, false);
    for(const Case& c : {Case{0.5f, false, 0.95}, Case{-1.0f, false, 1.1}, Case{0.5f, true, std::nullopt}})
    {
        SCOPED_TRACE(c.deltaY);
        m_window.recorder.Clear();
        m_timeline->paused = c.paused;
        m_timeline->mouseWheelMove(event, Wheel(c.deltaY));

        const std::vector<double> factors = PostedZoomFactors();
        ASSERT_EQ(factors.size(), c.factor ? 1u : 0u);
        if(c.factor)
        {
            EXPECT_NEAR(factors[0], *c.factor, 1e-6);
        }
    }
}

// Turns delivered through the window's peer, as JUCE delivers the X server's wheel buttons: to the component under
// the pointer, then passed up to its enabled parents, and to the mouse listeners on the way.
TEST_F(ComponentTimelineTest, OneWheelTurnZoomsOnceOverTheToolbarAndIsLeftToTheTimelineViewOverTheView)
{
    struct Case
    {
        const char* name;
        juce::Point<float> position;
        bool paused;
        size_t zooms;
        size_t queuedTurns;
    };
    ShowInWindow();
    const float toolbar = float(ToolbarHeight());
    juce::ComponentPeer* peer = m_window.getPeer();
    ASSERT_NE(peer, nullptr);
    for(const Case& c : {Case{"ToolButton", {10.0f, toolbar / 2}, false, 1, 0},
                         Case{"Selector", {kWidth - 20.0f, toolbar / 2}, false, 1, 0},
                         Case{"View", {300.0f, toolbar + 100.0f}, false, 0, 1},
                         Case{"PausedView", {300.0f, toolbar + 100.0f}, true, 0, 1},
                         Case{"PausedToolButton", {10.0f, toolbar / 2}, true, 0, 0}})
    {
        SCOPED_TRACE(c.name);
        m_timeline->paused = c.paused;
        DispatchMessages();
        (void)TakeQueuedWheelTurns();
        m_window.recorder.Clear();

        peer->handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse, c.position,
                               juce::Time::currentTimeMillis(), Wheel(-1.0f));

        EXPECT_EQ(PostedZoomFactors().size(), c.zooms);
        EXPECT_EQ(TakeQueuedWheelTurns(), std::vector<float>(c.queuedTurns, -1.0f));
    }
}

struct DropCase
{
    const char* name;
    const char* source; // null: the source component is gone
    const char* description;
    bool interested;
    // The rows the posted actions add, in order, applied one after another to one snapshot: kind and ids.
    std::vector<Metric> rows;

    friend void PrintTo(const DropCase& testCase, std::ostream* stream) { *stream << testCase.name; }
};

class ComponentTimelineDropTest : public ComponentTimelineTest, public ::testing::WithParamInterface<DropCase>
{
};

TEST_P(ComponentTimelineDropTest, EveryDroppedRowBecomesANewMetricRow)
{
    const DropCase& c = GetParam();
    auto source = std::make_unique<juce::Component>(c.source != nullptr ? c.source : "Counters");
    const juce::DragAndDropTarget::SourceDetails details(juce::var(c.description), source.get(), {10, 50});
    if(c.source == nullptr)
    {
        source.reset();
    }

    EXPECT_EQ(m_timeline->isInterestedInDragSource(details), c.interested);
    m_window.recorder.Clear();
    m_timeline->itemDropped(details);

    StateSnapshot snapshot;
    for(const std::unique_ptr<Action>& action : m_window.recorder.actions)
    {
        EXPECT_TRUE(dynamic_cast<AddActivityChannelMetric*>(action.get()) != nullptr ||
                    dynamic_cast<AddCountersMetric*>(action.get()) != nullptr);
        EXPECT_TRUE(action->Apply(snapshot));
    }
    const std::vector<Metric>& rows = snapshot.session->metrics->rows;
    ASSERT_EQ(rows.size(), c.rows.size());
    for(size_t i = 0; i < rows.size(); ++i)
    {
        EXPECT_EQ(rows[i].kind, c.rows[i].kind) << i;
        EXPECT_EQ(rows[i].payload, c.rows[i].payload) << i;
    }
}

[[nodiscard]] Metric Counters(uint16_t id)
{
    return Metric::ForCounters(0, id, 0);
}

[[nodiscard]] Metric Channel(uint16_t id)
{
    return Metric::ForChannel(0, id, 0);
}

INSTANTIATE_TEST_SUITE_P(Drops, ComponentTimelineDropTest,
                         ::testing::Values(
                             // Two counters dropped together still get a row each.
                             DropCase{"TwoCounters", "Counters", "5,9", true, {Counters(5), Counters(9)}},
                             DropCase{"OneChannel", "ActivitiesList", "5", true, {Channel(5)}},
                             // Items without leading digits become 0; numbers keep their low 16 bits.
                             DropCase{"OddItems", "Counters", "x,65541", true, {Counters(0), Counters(5)}},
                             DropCase{"OtherSource", "MetricsTable", "5", false, {}},
                             DropCase{"SourceGone", nullptr, "5", false, {}}),
                         [](const ::testing::TestParamInfo<DropCase>& testCase)
                         { return std::string(testCase.param.name); });

} // namespace
} // namespace orle::panels_test
