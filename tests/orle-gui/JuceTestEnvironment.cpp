#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace orle::gui_test
{
namespace
{

// JUCE's message manager for the whole test program, without a display: components are never put on the screen,
// only painted into images and sent events directly, and drawables (which are components) belong to the message
// thread. No window is opened even when a display is set.
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        unsetenv("DISPLAY");
        m_juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override { m_juce.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> m_juce;
};

[[maybe_unused]] ::testing::Environment* const kJuceEnvironment =
    ::testing::AddGlobalTestEnvironment(new JuceEnvironment);

} // namespace
} // namespace orle::gui_test
