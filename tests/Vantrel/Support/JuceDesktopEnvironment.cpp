#include "Support/WindowManagerAtoms.h"
#include "Support/XvfbServer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace orle::desktop_test
{
namespace
{

// One private X server (1920 x 1080) and JUCE's message manager for the whole test program that links this file:
// components are painted into images and sent events directly, and the tests that need a real window (a Vulkan view,
// a dialog, the main window) put it on this server.
class DesktopEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        m_server = window_test::XvfbServer::Start(1920, 1080);
        ASSERT_NE(m_server, nullptr);
        ASSERT_TRUE(window_test::InternWindowManagerAtoms(m_server->GetDisplayName()));
        setenv("DISPLAY", m_server->GetDisplayName().c_str(), 1);
        m_juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    void TearDown() override
    {
        m_juce.reset();
        unsetenv("DISPLAY");
        m_server.reset();
    }

private:
    std::unique_ptr<window_test::XvfbServer> m_server;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> m_juce;
};

[[maybe_unused]] ::testing::Environment* const kDesktopEnvironment =
    ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

} // namespace
} // namespace orle::desktop_test
