#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace orle::components_test
{

// JUCE's message manager for the whole program, without a display: the components under test are never put on
// the screen, only painted into images and sent events directly.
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

// Registered once for every file that includes this header.
inline ::testing::Environment* const kJuceEnvironment = ::testing::AddGlobalTestEnvironment(new JuceEnvironment);

// The component and its children painted at scale 1 into an image of its size.
inline juce::Image Snapshot(juce::Component& component)
{
    return component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f);
}

inline uint32_t PixelAt(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y).getARGB();
}

} // namespace orle::components_test
