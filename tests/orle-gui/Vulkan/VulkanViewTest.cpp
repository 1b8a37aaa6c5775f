/*
 * Checks that a VulkanView, a JUCE component, keeps one display output of the GfxOutputManager
 * matched to the area it covers on an X screen. Each case starts its own Xvfb server, builds a
 * top-level window, a panel and the view, and lets JUCE dispatch the server's events. It then
 * reads the output window back as a second X client and compares its rectangle, mapping and parent
 * with what the view should cover. RecordingListener logs each create and destroy the view
 * reports, CountingPriorityLock counts render pauses, and SecondaryOnlyType offers only
 * descriptions the view must pass over.
 */
#include "Vulkan/VulkanView.h"

#include "../../orle-gfx/Vulkan/VulkanTestLog.h"
#include "Core/AsyncManager.h"
#include "Core/MainThread.h"
#include "Engine/Outputs/GfxOutputCreateInfoDisplay.h"
#include "Engine/Outputs/GfxOutputDisplay.h"
#include "Engine/Outputs/GfxOutputManager.h"
#include "Engine/Outputs/GfxOutputTypeDisplay.h"
#include "Support/HeadlessVulkanContext.h"
#include "Support/WindowManagerAtoms.h"
#include "Support/XvfbServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <X11/Xlib.h>

namespace orle
{
namespace
{

using vulkan_test::LogRecorder;

// What the view told its listener, in order.
struct ListenerCall
{
    // True for an OutputCreated call, false for an OutputDestroyed call.
    bool created;
    // The output the call was about; a default GfxOutputID when the view was told it has no
    // output.
    GfxOutputID id;
    // How many outputs the manager held when the call came.
    size_t outputCount;
};

// Records every call with the manager's output count taken at that moment, so a test can tell
// whether the listener heard of a destruction before or after the output left the manager.
class RecordingListener final : public VulkanViewListener
{
public:
    // Holds a reference to the manager, so the manager must outlive the listener; TearDown resets
    // the listener first.
    explicit RecordingListener(GfxOutputManager& outputs)
        : m_outputs(outputs)
    {
    }

    void OutputCreated(VulkanView&, const GfxOutputID& id) override
    {
        calls.push_back({true, id, m_outputs.GetOutputCount()});
    }
    void OutputDestroyed(VulkanView&, const GfxOutputID& id) override
    {
        calls.push_back({false, id, m_outputs.GetOutputCount()});
    }

    // Counts only the created entries, including any that carry an invalid id; the follow test
    // uses it to show that no second output was made.
    [[nodiscard]] size_t CountCreated() const
    {
        size_t count = 0;
        for(const ListenerCall& call : calls)
        {
            count += call.created ? 1 : 0;
        }
        return count;
    }

    // Public so tests can index the calls in order.
    std::vector<ListenerCall> calls;

private:
    GfxOutputManager& m_outputs;
};

// Counts the pauses the view asks of the render thread; a Lock always waits for its Unlock.
class CountingPriorityLock final : public VulkanView::PriorityLock
{
public:
    void Lock() override
    {
        // A second Lock before Unlock fails the case, which catches nested pauses.
        EXPECT_FALSE(m_locked) << "Lock while locked";
        m_locked = true;
    }
    void Unlock() override
    {
        EXPECT_TRUE(m_locked) << "Unlock without Lock";
        m_locked = false;
        // Only completed Lock/Unlock pairs are counted; a Lock left open adds nothing.
        ++pairs;
    }

    int pairs = 0;

private:
    bool m_locked = false;
};

// Lists descriptions that are not of the primary display: first one of another kind of output, then (optionally) a
// display description of a secondary monitor. Creating from either is a test failure.
class SecondaryOnlyType final : public GfxOutputType
{
public:
    // The flag picks whether the secondary display description is listed; the no-primary suite
    // runs with it off and on.
    explicit SecondaryOnlyType(bool withSecondaryDisplay)
        : m_withSecondaryDisplay(withSecondaryDisplay)
    {
    }

    // The other kind of description always comes first, so a view that simply took the first
    // description would reach the ADD_FAILURE in OtherCreateInfo::Create.
    std::vector<std::unique_ptr<GfxOutputCreateInfo>> EnumerateCreateInfos(GfxOutputTypeID ownId) override
    {
        std::vector<std::unique_ptr<GfxOutputCreateInfo>> createInfos;
        createInfos.push_back(std::make_unique<OtherCreateInfo>(ownId));
        if(m_withSecondaryDisplay)
        {
            auto display = std::make_unique<GfxOutputCreateInfoDisplay>(ownId);
            // Marking it non-primary is what makes this description one the view must not use.
            display->display.primary = false;
            display->display.deviceName = "HDMI-2";
            createInfos.push_back(std::move(display));
        }
        return createInfos;
    }

private:
    class OtherCreateInfo final : public GfxOutputCreateInfo
    {
    public:
        explicit OtherCreateInfo(GfxOutputTypeID typeId)
            : GfxOutputCreateInfo(typeId)
        {
        }
        std::unique_ptr<GfxOutput> Create(VulkanDevice&) override
        {
            // Returns nullptr after recording the failure, so the case goes on and reports
            // everything else.
            ADD_FAILURE() << "an output of another kind was made";
            return nullptr;
        }
    };

    bool m_withSecondaryDisplay;
};

// Each case on a private X server of its own, with JUCE's message manager and desktop on it and the engine's output
// manager on the software GPU (validation errors fail the case). The view sits in a panel of a borderless top-level
// window: window at (100, 80), panel at (20, 30) in it, view at (10, 5) in the panel, 300 x 200.
class VulkanViewTest : public ::testing::Test
{
protected:
    // Screen position of the view: window (100, 80) + panel (20, 30) + view (10, 5) gives left 130
    // and top 115; adding 300 x 200 gives right 430 and bottom 315.
    static constexpr GfxRect kViewScreenBounds{130, 115, 430, 315};

    // The Vulkan context is made once for the suite and shared by every case; SetUp fails each
    // case if it could not be made.
    static void SetUpTestSuite()
    {
        (void)MainThread::GetInstance();
        s_context = vulkan_test::HeadlessVulkanContext::Create({nullptr, true, true});
    }

    static void TearDownTestSuite() { s_context.reset(); }

    // DISPLAY is pointed at the private server before JUCE is initialised, so JUCE opens its
    // connection there; the manager and listener come last because they need the device and each
    // other.
    void SetUp() override
    {
        ASSERT_NE(s_context, nullptr) << "the suite's Vulkan context could not be created";
        m_server = window_test::XvfbServer::Start(1280, 1024);
        ASSERT_NE(m_server, nullptr);
        ASSERT_TRUE(window_test::InternWindowManagerAtoms(m_server->GetDisplayName()));
        const char* previous = std::getenv("DISPLAY");
        // The old value is kept so TearDown can restore it, or unset DISPLAY if there was none.
        m_previousDisplay = previous != nullptr ? std::optional<std::string>(previous) : std::nullopt;
        setenv("DISPLAY", m_server->GetDisplayName().c_str(), 1);
        // A second connection, separate from JUCE's, used only to read back what the server holds.
        m_client = XOpenDisplay(m_server->GetDisplayName().c_str());
        ASSERT_NE(m_client, nullptr);
        m_juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        // The manager is given m_async for its deferred deletions; DeleteAwaitingOutputs runs
        // them.
        m_outputs = std::make_unique<GfxOutputManager>(s_context->GetDevice(), m_async);
        m_listener = std::make_unique<RecordingListener>(*m_outputs);
    }

    // Tears down in dependency order: the view before its window, then the pending deletions so no
    // output is left, the listener before the manager it refers to, JUCE before the server, and
    // the server last.
    void TearDown() override
    {
        m_view.reset();
        m_window.reset();
        DeleteAwaitingOutputs();
        m_listener.reset();
        m_outputs.reset();
        m_juce.reset();
        if(m_client != nullptr)
        {
            XCloseDisplay(m_client);
        }
        if(m_previousDisplay)
        {
            setenv("DISPLAY", m_previousDisplay->c_str(), 1);
        }
        else
        {
            unsetenv("DISPLAY");
        }
        m_server.reset();
    }

    // The returned type id is not needed by these cases.
    void RegisterDisplayType() { (void)m_outputs->RegisterOutputType(std::make_unique<GfxOutputTypeDisplay>()); }

    // The window, the panel and the view (not yet visible, of the given height), as a layout would build them.
    void BuildWindow(VulkanView::PriorityLock* renderLock = nullptr, int viewHeight = 200)
    {
        // The view is added with addChildComponent below, so it stays hidden and no output exists
        // until ShowView.
        m_window = std::make_unique<juce::Component>("top");
        m_panel = std::make_unique<juce::Component>("panel");
        m_view = std::make_unique<VulkanView>(*m_outputs, renderLock);
        m_view->setName("Timeline");
        // JUCE reads this as ARGB with alpha 0x80; the first test expects the output's colour as
        // {255, 128, 0}, without the alpha.
        m_view->backgroundColour = juce::Colour(0x80FF8000);
        // The observer is attached before the view can make an output, so the first creation is
        // recorded too.
        m_view->AddObserver(m_listener.get());
        m_window->setBounds(100, 80, 600, 400);
        m_panel->setBounds(20, 30, 500, 300);
        m_window->addAndMakeVisible(*m_panel);
        // No style flags are passed, which gives the borderless window the fixture describes.
        m_window->addToDesktop(0);
        m_window->setVisible(true);
        m_panel->addChildComponent(*m_view);
        m_view->setBounds(10, 5, 300, viewHeight);
        Dispatch();
    }

    void ShowView()
    {
        m_view->setVisible(true);
        Dispatch();
    }

    // Lets JUCE handle what the server sent (its window's configuration and exposes).
    void Dispatch()
    {
        // XSync makes the server handle this client's requests first; the dispatch loop then runs
        // for 20 ms so JUCE sees the resulting events.
        XSync(m_client, False);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    }

    // The deferred deletions, as the GUI thread's async pump runs them.
    void DeleteAwaitingOutputs() { m_async.ProcessPendingCalls(); }

    // The output window of the view's output, as the server has it; 0 when there is none.
    [[nodiscard]] unsigned long OutputWindow()
    {
        // The window stays 0 if the visitor is never called or the output is not a
        // GfxOutputDisplay.
        struct Finder : GfxOutputManagerVisitor
        {
            unsigned long window = 0;
            void Apply(GfxOutput& output) override
            {
                if(auto* display = dynamic_cast<GfxOutputDisplay*>(&output))
                {
                    window = display->GetWindow().GetNativeHandle().window;
                }
            }
        } finder;
        m_outputs->VisitOutput(m_view->GetOutputID(), finder);
        return finder.window;
    }

    // The window's rectangle in root coordinates and whether it is mapped, as another client reads them.
    struct ServerWindow
    {
        GfxRect bounds;
        bool viewable = false;
        unsigned long parent = 0;
    };
    // On a failed XGetGeometry it records the failure and returns the default, so callers compare
    // against zeros.
    [[nodiscard]] ServerWindow ReadServerWindow(unsigned long window)
    {
        XSync(m_client, False);
        ServerWindow result;
        Window root = 0;
        int x = 0;
        int y = 0;
        unsigned int width = 0;
        unsigned int height = 0;
        unsigned int border = 0;
        unsigned int depth = 0;
        if(!XGetGeometry(m_client, window, &root, &x, &y, &width, &height, &border, &depth))
        {
            ADD_FAILURE() << "no geometry for window " << window;
            return result;
        }
        Window child = 0;
        // XGetGeometry gives x and y relative to the parent, so the origin is translated into root
        // coordinates; an output window at (30, 35) in a top-level window at (100, 80) reads as
        // (130, 115).
        XTranslateCoordinates(m_client, window, root, 0, 0, &x, &y, &child);
        result.bounds = {x, y, x + int(width), y + int(height)};
        XWindowAttributes attributes{};
        XGetWindowAttributes(m_client, window, &attributes);
        // In X, IsViewable needs the window and every ancestor mapped, so hiding any ancestor also
        // clears this.
        result.viewable = attributes.map_state == IsViewable;
        Window* children = nullptr;
        unsigned int childCount = 0;
        Window parent = 0;
        // Only the parent is used; the children list is freed because Xlib allocates it.
        XQueryTree(m_client, window, &root, &parent, &children, &childCount);
        if(children != nullptr)
        {
            XFree(children);
        }
        result.parent = parent;
        return result;
    }

    [[nodiscard]] unsigned long PeerWindow() const
    {
        juce::ComponentPeer* peer = m_window->getPeer();
        // The peer's native handle is read as the top-level X window id so it can be compared with
        // a parent id; 0 when the window has no peer.
        return peer != nullptr ? static_cast<unsigned long>(reinterpret_cast<uintptr_t>(peer->getNativeHandle())) : 0;
    }

    // The X errors the window layer logged, one a line.
    [[nodiscard]] static std::string XErrors(const LogRecorder& log)
    {
        std::string errors;
        for(const auto& line : log.GetLines())
        {
            // rfind from position 0 is a prefix test: only lines starting with "X error" count.
            if(line.text.rfind("X error", 0) == 0)
            {
                errors += line.text + "\n";
            }
        }
        return errors;
    }

    Display* m_client = nullptr;
    AsyncManager m_async;
    std::unique_ptr<GfxOutputManager> m_outputs;
    std::unique_ptr<RecordingListener> m_listener;
    std::unique_ptr<juce::Component> m_window;
    std::unique_ptr<juce::Component> m_panel;
    std::unique_ptr<VulkanView> m_view;

private:
    // Shared by every case of every fixture derived from VulkanViewTest.
    inline static std::unique_ptr<vulkan_test::HeadlessVulkanContext> s_context;
    std::unique_ptr<window_test::XvfbServer> m_server;
    std::optional<std::string> m_previousDisplay;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> m_juce;
};

// A hidden view makes no output; showing it makes exactly one, whose X window is a child of the
// top-level window and covers the view's screen rectangle.
TEST_F(VulkanViewTest, AViewShownWithAnAreaMakesOneOutputWhoseWindowCoversItInsideItsTopLevelWindow)
{
    RegisterDisplayType();
    CountingPriorityLock renderLock;
    BuildWindow(&renderLock);
    EXPECT_EQ(m_outputs->GetOutputCount(), 0u);

    ShowView();

    ASSERT_EQ(m_listener->calls.size(), 1u);
    EXPECT_TRUE(m_listener->calls[0].created);
    // A created id carries a non-zero generation.
    EXPECT_NE(m_listener->calls[0].id.generation, 0u);
    EXPECT_EQ(m_listener->calls[0].id, m_view->GetOutputID());
    EXPECT_EQ(m_outputs->GetOutputCount(), 1u);
    EXPECT_EQ(GetPhysicalScreenBounds(*m_view), kViewScreenBounds);
    const ServerWindow window = ReadServerWindow(OutputWindow());
    EXPECT_EQ(window.bounds, kViewScreenBounds);
    EXPECT_TRUE(window.viewable);
    EXPECT_EQ(window.parent, PeerWindow());
    // Making and showing the output pauses nothing.
    EXPECT_EQ(renderLock.pairs, 0);

    // Copies the display settings the view handed to the output.
    struct SettingsReader : GfxOutputManagerVisitor
    {
        std::optional<GfxOutputCreateInfoDisplay> settings;
        void Apply(GfxOutput& output) override
        {
            if(auto* display = dynamic_cast<GfxOutputDisplay*>(&output))
            {
                settings = display->GetSettings();
            }
        }
    } reader;
    m_outputs->VisitOutput(m_view->GetOutputID(), reader);
    ASSERT_TRUE(reader.settings);
    // The title is built from the component name "Timeline" given in BuildWindow.
    EXPECT_EQ(reader.settings->title, "VulkanView - Timeline");
    EXPECT_EQ(reader.settings->backgroundColour, (GfxColour{255, 128, 0}));
    EXPECT_TRUE(reader.settings->waitForVerticalBlank);
    EXPECT_FALSE(reader.settings->tearFree);
    EXPECT_FALSE(reader.settings->framed);
    EXPECT_FALSE(reader.settings->alwaysOnTop);
    EXPECT_EQ(reader.settings->parentWindow, PeerWindow());
    EXPECT_TRUE(reader.settings->displayName.empty());
}

// One change applied after the view is shown, and the screen rectangle it should lead to.
struct FollowCase
{
    const char* name;
    std::function<void(juce::Component& window, juce::Component& panel, VulkanView& view)> change;
    GfxRect expected;
};

class VulkanViewFollowTest : public VulkanViewTest, public ::testing::WithParamInterface<FollowCase>
{
};

// Each change must move or resize the same output, pausing the render thread exactly once and
// making no new output.
TEST_P(VulkanViewFollowTest, TheOutputWindowFollowsTheViewOnTheScreenPausingRenderingOnce)
{
    RegisterDisplayType();
    CountingPriorityLock renderLock;
    BuildWindow(&renderLock);
    ShowView();
    const GfxOutputID id = m_view->GetOutputID();
    ASSERT_TRUE(id.IsValid());

    GetParam().change(*m_window, *m_panel, *m_view);
    Dispatch();

    EXPECT_EQ(GetPhysicalScreenBounds(*m_view), GetParam().expected);
    EXPECT_EQ(ReadServerWindow(OutputWindow()).bounds, GetParam().expected);
    EXPECT_EQ(m_view->GetOutputID(), id);
    EXPECT_EQ(m_listener->CountCreated(), 1u);
    EXPECT_EQ(m_outputs->GetOutputCount(), 1u);
    EXPECT_EQ(renderLock.pairs, 1);
}

// Expected rectangles: window at (300, 200) gives 300+20+10 = 330 and 200+30+5 = 235; size 420 x
// 250 gives right 130+420 = 550 and bottom 115+250 = 365; view at (40, 60) gives 160 and 170;
// panel at (50, 10) gives 100+50+10 = 160 and 80+10+5 = 95.
INSTANTIATE_TEST_SUITE_P(
    Changes, VulkanViewFollowTest,
    ::testing::Values(
        FollowCase{"TopLevelWindowMoved",
                   [](juce::Component& window, juce::Component&, VulkanView&) { window.setTopLeftPosition(300, 200); },
                   {330, 235, 630, 435}},
        FollowCase{"ViewResizedByTheLayout",
                   [](juce::Component&, juce::Component&, VulkanView& view) { view.setBounds(10, 5, 420, 250); },
                   {130, 115, 550, 365}},
        FollowCase{"ViewMovedInItsPanel",
                   [](juce::Component&, juce::Component&, VulkanView& view) { view.setTopLeftPosition(40, 60); },
                   {160, 170, 460, 370}},
        // The view keeps its bounds within the panel, yet moves on the screen.
        FollowCase{"PanelMoved",
                   [](juce::Component&, juce::Component& panel, VulkanView&) { panel.setTopLeftPosition(50, 10); },
                   {160, 95, 460, 295}}),
    [](const ::testing::TestParamInfo<FollowCase>& testCase) { return std::string(testCase.param.name); });

// Shows or hides one of the three components, chosen by the case.
struct HideCase
{
    const char* name;
    std::function<void(juce::Component& window, juce::Component& panel, VulkanView& view, bool visible)> setVisible;
};

class VulkanViewHideTest : public VulkanViewTest, public ::testing::WithParamInterface<HideCase>
{
};

// Hiding only unmaps; showing maps the same window at the same place, with no new output, no
// listener call and no render pause.
TEST_P(VulkanViewHideTest, HidingUnmapsTheOutputWindowAndShowingMapsTheSameOutputAgain)
{
    RegisterDisplayType();
    CountingPriorityLock renderLock;
    BuildWindow(&renderLock);
    ShowView();
    const GfxOutputID id = m_view->GetOutputID();
    ASSERT_TRUE(id.IsValid());
    const unsigned long outputWindow = OutputWindow();

    GetParam().setVisible(*m_window, *m_panel, *m_view, false);
    Dispatch();

    // Read from the window id saved while shown, since it must still exist.
    EXPECT_FALSE(ReadServerWindow(outputWindow).viewable);
    EXPECT_EQ(m_outputs->GetOutputCount(), 1u);
    EXPECT_EQ(m_view->GetOutputID(), id);

    GetParam().setVisible(*m_window, *m_panel, *m_view, true);
    Dispatch();

    const ServerWindow shown = ReadServerWindow(outputWindow);
    EXPECT_TRUE(shown.viewable);
    EXPECT_EQ(shown.bounds, kViewScreenBounds);
    EXPECT_EQ(m_view->GetOutputID(), id);
    EXPECT_EQ(m_listener->calls.size(), 1u);
    EXPECT_EQ(renderLock.pairs, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Components, VulkanViewHideTest,
    ::testing::Values(HideCase{"TheView",
                               [](juce::Component&, juce::Component&, VulkanView& view, bool visible)
                               {
                                   view.setVisible(visible);
                               }},
                      HideCase{"ItsPanel",
                               [](juce::Component&, juce::Component& panel, VulkanView&, bool visible)
                               {
                                   panel.setVisible(visible);
                               }},
                      HideCase{"TheTopLevelWindow",
                               [](juce::Component& window, juce::Component&, VulkanView&, bool visible)
                               {
                                   window.setVisible(visible);
                               }}),
    [](const ::testing::TestParamInfo<HideCase>& testCase) { return std::string(testCase.param.name); });

// A view of zero height gets no output even when visible; giving it a height makes one.
TEST_F(VulkanViewTest, AViewWithoutHeightMakesNoOutputUntilItGetsOne)
{
    RegisterDisplayType();
    BuildWindow(nullptr, 0);
    ShowView();

    EXPECT_TRUE(m_listener->calls.empty());
    EXPECT_EQ(m_outputs->GetOutputCount(), 0u);

    // setSize keeps the position (10, 5), so the output lands on kViewScreenBounds.
    m_view->setSize(300, 200);
    Dispatch();

    ASSERT_EQ(m_listener->calls.size(), 1u);
    EXPECT_TRUE(m_listener->calls[0].id.IsValid());
    EXPECT_EQ(ReadServerWindow(OutputWindow()).bounds, kViewScreenBounds);
}

// With no PriorityLock the view still moves its output window: bounds (0, 0, 200, 100) give
// 100+20+0 = 120, 80+30+0 = 110, then 320 and 210.
TEST_F(VulkanViewTest, AViewWithoutPriorityLockMovesItsWindow)
{
    RegisterDisplayType();
    BuildWindow(nullptr);
    ShowView();
    ASSERT_TRUE(m_view->GetOutputID().IsValid());

    m_view->setBounds(0, 0, 200, 100);
    Dispatch();

    EXPECT_EQ(ReadServerWindow(OutputWindow()).bounds, (GfxRect{120, 110, 320, 210}));
}

TEST_F(VulkanViewTest, JucesEventLoopHandlesTheOutputWindowsEvents)
{
    RegisterDisplayType();
    BuildWindow();
    ShowView();
    ASSERT_TRUE(m_view->GetOutputID().IsValid());

    // Another client resizes the output window; only the window's own events tell the output.
    XResizeWindow(m_client, OutputWindow(), 333, 222);
    Dispatch();

    // No kind check here: width and height come from GfxOutput itself.
    struct SizeReader : GfxOutputManagerVisitor
    {
        uint16_t width = 0;
        uint16_t height = 0;
        void Apply(GfxOutput& output) override
        {
            width = output.GetWidth();
            height = output.GetHeight();
        }
    } size;
    m_outputs->VisitOutput(m_view->GetOutputID(), size);
    EXPECT_EQ(size.width, 333);
    EXPECT_EQ(size.height, 222);
}

// Removing the view from its parent destroys its output; adding it back makes a new one with a
// different id.
TEST_F(VulkanViewTest, AViewTakenOutOfItsWindowLetsItsOutputGoAndMakesANewOneWhenItIsBack)
{
    RegisterDisplayType();
    BuildWindow();
    ShowView();
    const GfxOutputID first = m_view->GetOutputID();
    ASSERT_TRUE(first.IsValid());

    m_panel->removeChildComponent(m_view.get());
    Dispatch();

    ASSERT_EQ(m_listener->calls.size(), 2u);
    EXPECT_FALSE(m_listener->calls[1].created);
    EXPECT_EQ(m_listener->calls[1].id, first);
    EXPECT_FALSE(m_view->GetOutputID().IsValid());
    // No frame holds the output, so it leaves the manager at once rather than waiting for the
    // async pump.
    EXPECT_EQ(m_outputs->GetOutputCount(), 0u);

    // Re-adds the view and makes sure it is visible, so an output can be made again.
    m_panel->addAndMakeVisible(*m_view);
    Dispatch();

    ASSERT_EQ(m_listener->calls.size(), 3u);
    EXPECT_TRUE(m_listener->calls[2].created);
    EXPECT_TRUE(m_view->GetOutputID().IsValid());
    EXPECT_NE(m_view->GetOutputID(), first);
    const ServerWindow window = ReadServerWindow(OutputWindow());
    EXPECT_EQ(window.bounds, kViewScreenBounds);
    EXPECT_EQ(window.parent, PeerWindow());
}

class VulkanViewNoPrimaryTest : public VulkanViewTest, public ::testing::WithParamInterface<bool>
{
};

// Only SecondaryOnlyType is registered, so no description of the primary display exists.
TEST_P(VulkanViewNoPrimaryTest, WithoutADescriptionOfThePrimaryDisplayTheListenerIsToldThereIsNoOutput)
{
    (void)m_outputs->RegisterOutputType(std::make_unique<SecondaryOnlyType>(GetParam()));
    BuildWindow();
    ShowView();

    ASSERT_FALSE(m_listener->calls.empty());
    for(const ListenerCall& call : m_listener->calls)
    {
        // Each attempt is reported as a creation with a default id, so the listener is told the
        // view has no output.
        EXPECT_TRUE(call.created);
        EXPECT_EQ(call.id, GfxOutputID());
    }
    EXPECT_EQ(m_outputs->GetOutputCount(), 0u);

    // Every update tries again.
    const size_t before = m_listener->calls.size();
    m_view->setSize(310, 200);
    // No Dispatch here: the retry and its listener call happen inside setSize itself.
    EXPECT_EQ(m_listener->calls.size(), before + 1);
}

// false runs with the other kind only, true adds the secondary display description.
INSTANTIATE_TEST_SUITE_P(Descriptions, VulkanViewNoPrimaryTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& testCase)
                         { return testCase.param ? "SecondaryDisplayOnly" : "NoDisplay"; });

class VulkanViewDestroyTest : public VulkanViewTest, public ::testing::WithParamInterface<bool>
{
};

// In both moments the listener hears of the destruction while the output is still in the manager
// (outputCount 1); only a frame in flight keeps it there after the view is gone.
TEST_P(VulkanViewDestroyTest, DestroyingTheViewTellsTheListenerBeforeTheOutputGoes)
{
    const bool duringFrame = GetParam();
    RegisterDisplayType();
    BuildWindow();
    ShowView();
    const GfxOutputID id = m_view->GetOutputID();
    ASSERT_TRUE(id.IsValid());
    // Only the during-frame moment acquires outputs, which keeps the output in use.
    std::optional<GfxOutputManager::AcquiredOutputs> frame;
    if(duringFrame)
    {
        frame = m_outputs->AcquireOutputs();
        ASSERT_EQ(frame->ids.size(), 1u);
    }

    m_view.reset();

    ASSERT_EQ(m_listener->calls.size(), 2u);
    EXPECT_FALSE(m_listener->calls[1].created);
    EXPECT_EQ(m_listener->calls[1].id, id);
    EXPECT_EQ(m_listener->calls[1].outputCount, 1u);
    if(duringFrame)
    {
        // The frame still has the output and presents it; the async pump deletes it afterwards.
        EXPECT_EQ(m_outputs->GetOutputCount(), 1u);
        m_outputs->PresentOutputs(*frame, false);
        EXPECT_EQ(m_outputs->GetOutputCount(), 1u);
        DeleteAwaitingOutputs();
    }
    // Between frames the output is already gone with no pump run; during a frame, after present
    // and the pump.
    EXPECT_EQ(m_outputs->GetOutputCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Moments, VulkanViewDestroyTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& testCase)
                         { return testCase.param ? "DuringAFrame" : "BetweenFrames"; });

// Closing the window while a frame holds the output must retire the output window and delete it
// later without X errors.
TEST_F(VulkanViewTest, ClosingTheTopLevelWindowDuringAFrameEndsCleanly)
{
    RegisterDisplayType();
    BuildWindow();
    ShowView();
    ASSERT_TRUE(m_view->GetOutputID().IsValid());
    const unsigned long outputWindow = OutputWindow();
    // Acquired before the window closes, so the output cannot be deleted until this frame is
    // presented.
    const GfxOutputManager::AcquiredOutputs frame = m_outputs->AcquireOutputs();
    ASSERT_EQ(frame.ids.size(), 1u);
    LogRecorder log;

    // The window goes first and takes its children with it, the view among them.
    m_window.reset();
    Dispatch();

    // The view object still lives in m_view, so its id can be read; it now reports none.
    EXPECT_FALSE(m_view->GetOutputID().IsValid());
    ASSERT_EQ(m_listener->calls.size(), 2u);
    EXPECT_FALSE(m_listener->calls[1].created);
    // The output waits for the frame's end, its window out of the closed one and hidden.
    EXPECT_EQ(m_outputs->GetOutputCount(), 1u);
    const ServerWindow retired = ReadServerWindow(outputWindow);
    // The output window has been moved under the root so it is not destroyed along with the closed
    // window.
    EXPECT_EQ(retired.parent, DefaultRootWindow(m_client));
    EXPECT_FALSE(retired.viewable);

    // Ends the frame, runs the deferred deletion, then dispatches so any X errors from it are
    // logged.
    m_outputs->PresentOutputs(frame, false);
    DeleteAwaitingOutputs();
    Dispatch();

    EXPECT_EQ(m_outputs->GetOutputCount(), 0u);
    EXPECT_EQ(XErrors(log), "");
}

} // namespace
} // namespace orle
