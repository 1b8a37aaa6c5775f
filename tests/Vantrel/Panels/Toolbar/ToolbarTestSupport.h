#pragma once

#include "../RecordingSink.h"
#include "App/EventSink.h"
#include "State/Action.h"
#include "State/StateSnapshot.h"
#include "Theme/UITheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <utility>

namespace orle::panels_test
{

// A component that is the event sink of everything inside it, as the main window is for the panels: what its
// children post is kept in recorder.
class SinkComponent final : public juce::Component, public EventSink
{
public:
    void Post(std::unique_ptr<UIEvent> event) override { recorder.Post(std::move(event)); }
    void PostAction(std::unique_ptr<Action> action) override { recorder.PostAction(std::move(action)); }

    RecordingSink recorder;
};

// Gives the process-wide theme distinct layer colours (0xFF0000i0 for layer i) and primary colour for the life of
// the object, and puts the previous ones back afterwards.
class ScopedTestTheme
{
public:
    static constexpr uint32_t kPrimary = 0xFFFFFF01;

    ScopedTestTheme()
        : m_layers(UITheme::GetInstance().layerColors)
        , m_primary(UITheme::GetInstance().primaryColor)
    {
        UITheme& theme = UITheme::GetInstance();
        for(size_t i = 0; i < theme.layerColors.size(); ++i)
        {
            theme.layerColors[i] = Layer(i);
        }
        theme.primaryColor = kPrimary;
    }

    ~ScopedTestTheme()
    {
        UITheme::GetInstance().layerColors = m_layers;
        UITheme::GetInstance().primaryColor = m_primary;
    }

    ScopedTestTheme(const ScopedTestTheme&) = delete;
    ScopedTestTheme& operator=(const ScopedTestTheme&) = delete;

    [[nodiscard]] static constexpr uint32_t Layer(size_t index) { return 0xFF000000u | uint32_t(index) << 4; }

private:
    std::array<uint32_t, 10> m_layers;
    uint32_t m_primary;
};

// The snapshot after applying the action to a fresh one; the action must not refuse.
[[nodiscard]] inline StateSnapshot AppliedToFreshSnapshot(Action& action)
{
    StateSnapshot snapshot;
    EXPECT_TRUE(action.Apply(snapshot));
    return snapshot;
}

// Lets JUCE deliver the messages posted so far (asynchronous clicks, window events).
inline void DispatchMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
}

} // namespace orle::panels_test
