// The GUI kit's gallery: one window with each kit component in its interesting states, drawn through the viewer's
// look-and-feel and the theme the build ships beside the program. Built with the tests and never installed.
//
//   orle-gui-gallery [--intern-wm-atoms] [--layout-file PATH]
//
// --intern-wm-atoms  interns the window manager's atoms first, for an X server without a window manager
// --layout-file      once the window is up, writes the screen areas of the parts a test drives to PATH
#include "GalleryComponent.h"
#include "WindowManagerAtoms.h"

#include "LookAndFeel/LookAndFeel.h"
#include "Theme/UITheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace
{

constexpr int kWindowX = 20;
constexpr int kWindowY = 20;
constexpr int kWindowWidth = 1200;
constexpr int kWindowHeight = 720;
constexpr int kTitleBarHeight = 26;
// The focused tab is tried this often before the layout is reported anyway.
constexpr int kFocusAttempts = 100;
constexpr int kFocusHeldTicks = 10;
constexpr int kFocusIntervalMilliseconds = 20;

struct Options
{
    bool internAtoms = false;
    std::string layoutFile;
};

bool ParseOptions(int argc, char** argv, Options& options)
{
    for(int index = 1; index < argc; ++index)
    {
        if(std::strcmp(argv[index], "--intern-wm-atoms") == 0)
        {
            options.internAtoms = true;
        }
        else if(std::strcmp(argv[index], "--layout-file") == 0 && index + 1 < argc)
        {
            options.layoutFile = argv[++index];
        }
        else
        {
            std::fprintf(stderr, "usage: %s [--intern-wm-atoms] [--layout-file PATH]\n", argv[0]);
            return false;
        }
    }
    return true;
}

// The gallery's window; closing it ends the message loop.
class GalleryWindow : public juce::DocumentWindow
{
public:
    explicit GalleryWindow(orle::GalleryComponent& content)
        : juce::DocumentWindow("Orle GUI gallery", juce::Colours::black, juce::DocumentWindow::closeButton)
    {
        setUsingNativeTitleBar(false);
        setTitleBarHeight(kTitleBarHeight);
        setContentNonOwned(&content, false);
        setBounds(kWindowX, kWindowY, kWindowWidth, kWindowHeight);
    }

    void closeButtonPressed() override { juce::MessageManager::getInstance()->stopDispatchLoop(); }
};

void WriteLayout(const orle::GalleryComponent& gallery, const std::string& path)
{
    if(path.empty())
    {
        return;
    }
    // Written beside and renamed, so a reader never sees half the file.
    const juce::File file(path);
    const juce::File partial(path + ".partial");
    if(!partial.replaceWithText(gallery.DescribeLayout()) || !partial.moveFileTo(file))
    {
        std::fprintf(stderr, "orle-gui-gallery: cannot write %s\n", path.c_str());
    }
}

// Once the window is up: focuses the focused tab (retried while the server gives the window its focus), then
// reports the layout.
class StartUp : public juce::Timer
{
public:
    StartUp(orle::GalleryComponent& gallery, std::string layoutFile)
        : m_gallery(gallery)
        , m_layoutFile(std::move(layoutFile))
    {
        startTimer(kFocusIntervalMilliseconds);
    }

    ~StartUp() override { stopTimer(); }

    void timerCallback() override
    {
        // The server may focus the window after it is mapped, taking the focus from the tab once: it counts as
        // focused after holding the focus for a few ticks in a row.
        m_heldTicks = m_gallery.FocusTab() ? m_heldTicks + 1 : 0;
        ++m_attempts;
        if(m_heldTicks < kFocusHeldTicks && m_attempts < kFocusAttempts)
        {
            return;
        }
        stopTimer();
        if(m_heldTicks < kFocusHeldTicks)
        {
            std::fprintf(stderr, "orle-gui-gallery: the focused tab did not keep the keyboard focus\n");
        }
        WriteLayout(m_gallery, m_layoutFile);
    }

private:
    orle::GalleryComponent& m_gallery;
    std::string m_layoutFile;
    int m_attempts = 0;
    int m_heldTicks = 0;
};

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if(!ParseOptions(argc, argv, options))
    {
        return 2;
    }

    std::unique_ptr<orle::WindowManagerAtoms> atoms;
    if(options.internAtoms)
    {
        atoms = orle::WindowManagerAtoms::Intern();
        if(atoms == nullptr)
        {
            return 1;
        }
    }

    juce::ScopedJuceInitialiser_GUI juce;
    orle::LookAndFeel lookAndFeel(orle::UITheme::GetInstance());
    {
        orle::GalleryComponent gallery(orle::UITheme::GetInstance());
        GalleryWindow window(gallery);
        window.setVisible(true);
        window.toFront(true);

        StartUp startUp(gallery, options.layoutFile);
        juce::MessageManager::getInstance()->runDispatchLoop();
    }
    return 0;
}
