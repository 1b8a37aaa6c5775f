// The viewer as a user starts it: the built executable on a private X server, with its own home folder, driven with
// xdotool.

#include "Support/XvfbServer.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace orle
{
namespace
{

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

// A program run to its end; its standard output is returned.
std::string RunToEnd(const std::string& command)
{
    std::string output;
    if(FILE* pipe = popen(command.c_str(), "r"))
    {
        char buffer[256];
        while(fgets(buffer, sizeof(buffer), pipe) != nullptr)
        {
            output += buffer;
        }
        pclose(pipe);
    }
    return output;
}

// One run of the viewer: started with the given environment only, its standard error in a file.
class ViewerProcess
{
public:
    ViewerProcess(const fs::path& executable, const std::map<std::string, std::string>& environment,
                  const fs::path& errorFile, const std::vector<std::string>& arguments = {})
    {
        std::vector<std::string> variables;
        for(const auto& [name, value] : environment)
        {
            variables.push_back(name + "=" + value);
        }
        std::vector<char*> envp;
        for(std::string& variable : variables)
        {
            envp.push_back(variable.data());
        }
        envp.push_back(nullptr);
        std::string program = executable.string();
        std::vector<std::string> words = arguments;
        std::vector<char*> argv = {program.data()};
        for(std::string& word : words)
        {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if(posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }

    ~ViewerProcess()
    {
        if(m_pid > 0 && !m_status)
        {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

    [[nodiscard]] pid_t GetPid() const { return m_pid; }

    // The exit status, or empty when the process did not end within the time (or ended by a signal: -signal).
    std::optional<int> WaitForExit(std::chrono::seconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while(!m_status && std::chrono::steady_clock::now() < deadline)
        {
            int status = 0;
            if(waitpid(m_pid, &status, WNOHANG) == m_pid)
            {
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            }
            else
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        return m_status;
    }

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

// Where the source selection puts its controls in a 1536 x 864 window (840 below the menu bar): the column is 400
// wide in the middle, the tree starts at 143, the buttons below the tree's 167 pixels.
constexpr int kFirstRowX = 768;
constexpr int kFirstRowY = 143 + 12;
constexpr int kExampleButtonX = 568 + 10 + 90;
constexpr int kExampleButtonY = 310 + 104 + 12;
constexpr int kSamplerButtonX = kExampleButtonX;
constexpr int kSamplerButtonY = 310 + 60 + 12;

// A program started beside the viewer for the sampler to find; killed when the test ends.
class SleepingProcess
{
public:
    SleepingProcess()
    {
        char program[] = "/bin/sleep";
        char duration[] = "600";
        char* argv[] = {program, duration, nullptr};
        char* envp[] = {nullptr};
        if(posix_spawn(&m_pid, program, nullptr, nullptr, argv, envp) != 0)
        {
            m_pid = -1;
        }
    }
    ~SleepingProcess()
    {
        if(m_pid > 0)
        {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    SleepingProcess(const SleepingProcess&) = delete;
    SleepingProcess& operator=(const SleepingProcess&) = delete;

    [[nodiscard]] pid_t GetPid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

struct HttpAnswer
{
    int status = 0;
    std::string body;
};

// JSON text without its layout.
std::string WithoutBlanks(std::string text)
{
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return std::isspace((unsigned char)c) != 0; }),
               text.end());
    return text;
}

// The request to sample one thread of a process, as the sampler page sends it.
std::string SamplingRequest(long long pid, long long thread)
{
    return "{\"pid\":" + std::to_string(pid) + ",\"threadIDs\":[" + std::to_string(thread) +
           "],\"foldRecursions\":true,\"sampleRateHz\":1000}";
}

class ViewerRunTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_server = window_test::XvfbServer::Start(1920, 1080);
        // The framework looks the window manager's protocol atoms up once, at start, without making them: on a
        // server without a window manager they would not exist yet, and the close request of a title bar would
        // never be recognised. A window manager makes them; here the test does.
        if(s_server != nullptr)
        {
            if(Display* display = XOpenDisplay(s_server->GetDisplayName().c_str()))
            {
                (void)XInternAtom(display, "WM_PROTOCOLS", False);
                (void)XInternAtom(display, "WM_DELETE_WINDOW", False);
                XCloseDisplay(display);
            }
        }
    }
    static void TearDownTestSuite() { s_server.reset(); }

    void SetUp() override
    {
        ASSERT_NE(s_server, nullptr);
        char pattern[] = "/tmp/vantrel-run-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_home = pattern;
        m_dataFolder = m_home / ".local/share/orlend/Vantrel";
        m_cacheFolder = m_home / ".cache/orlend/Vantrel";
    }

    void TearDown() override
    {
        std::error_code error;
        fs::remove_all(m_home, error);
    }

    [[nodiscard]] std::map<std::string, std::string> Environment(bool withDisplay = true) const
    {
        // The graphics run on the software GPU, whatever other drivers are installed.
        std::map<std::string, std::string> environment = {
            {"HOME", m_home.string()},
            {"PATH", "/usr/bin:/bin"},
            {"VK_ICD_FILENAMES", ORLE_VULKAN_TEST_ICD},
            // The sampler window's web view: its sandbox cannot run as root (the test command's user), and Xvfb has
            // no GPU for its compositing.
            {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1"},
            {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}};
        if(withDisplay)
        {
            environment["DISPLAY"] = s_server->GetDisplayName();
        }
        // A sanitizer build of the viewer reports memory errors as the test command asks; leaks of the graphics
        // driver and the GUI libraries at exit are not what these runs look for.
        if(std::getenv("ASAN_OPTIONS") != nullptr)
        {
            environment["ASAN_OPTIONS"] = "detect_leaks=0";
        }
        if(const char* options = std::getenv("UBSAN_OPTIONS"))
        {
            environment["UBSAN_OPTIONS"] = options;
        }
        return environment;
    }

    [[nodiscard]] std::string Xdotool(const std::string& arguments) const
    {
        return RunToEnd("DISPLAY=" + s_server->GetDisplayName() + " timeout 30 xdotool " + arguments + " 2>/dev/null");
    }

    // The mapped windows of that exact name, one id per line. A search that meets a window going away while it
    // looks at it ends with an X error (the web view's helper makes and drops windows of its own): it is made again.
    [[nodiscard]] std::string SearchShowingWindows(const std::string& name) const
    {
        std::string output;
        for(int attempt = 0; attempt < 20; ++attempt)
        {
            output = RunToEnd("DISPLAY=" + s_server->GetDisplayName() + " timeout 30 xdotool search --onlyvisible " +
                              "--name '^" + name + "$' 2>&1");
            if(output.find("X Error") == std::string::npos)
            {
                return output;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return {};
    }

    // The first window of that exact name, once it is mapped; empty when none was within 30 seconds.
    [[nodiscard]] std::string WaitForWindow(const std::string& name) const
    {
        std::string ids;
        (void)WaitUntil(
            [&]
            {
                ids = SearchShowingWindows(name);
                return !ids.empty();
            },
            std::chrono::seconds(30));
        return ids.substr(0, ids.find('\n'));
    }

    // The main window, once the viewer has made all its windows: the main window shows before the others are made
    // (the sampler window's web view takes a moment to start), and input sent earlier would wait until then.
    [[nodiscard]] std::string WaitForViewer() const
    {
        const std::string window = WaitForWindow("Vantrel");
        const bool ready =
            WaitUntil([&] { return ReadLog().find("Application initialization succeeded.") != std::string::npos; },
                      std::chrono::seconds(30));
        return ready ? window : std::string();
    }

    [[nodiscard]] static std::map<std::string, int> Geometry(const std::string& shellOutput)
    {
        std::map<std::string, int> values;
        std::istringstream lines(shellOutput);
        std::string line;
        while(std::getline(lines, line))
        {
            const size_t equals = line.find('=');
            if(equals != std::string::npos)
            {
                values[line.substr(0, equals)] = std::stoi(line.substr(equals + 1));
            }
        }
        return values;
    }

    // The main window's content lies below its menu bar.
    static constexpr int kMenuBarHeight = 24;

    // Clicks (button 1, count times) at x, y of the main window's content.
    void ClickContent(const std::string& window, int x, int y, int count = 1) const
    {
        (void)Xdotool("mousemove --window " + window + " " + std::to_string(x) + " " +
                      std::to_string(y + kMenuBarHeight) + " click --repeat " + std::to_string(count) +
                      " --delay 80 1");
    }

    // Opens the menu at index of the menu bar ("Vantrel", "Session", "Help") and triggers its item at the position
    // (0 the first), going down with the keyboard, which passes over separators and disabled items.
    void ChooseMenuItem(const std::string& window, int menuIndex, int item) const
    {
        (void)Xdotool("mousemove --window " + window + " 10 12 click 1");
        std::string keys = "sleep 0.5";
        for(int step = 0; step < menuIndex; ++step)
        {
            keys += " key Right sleep 0.4";
        }
        for(int step = 0; step <= item; ++step)
        {
            keys += " key Down";
        }
        (void)Xdotool(keys + " key Return");
    }

    // Waits up to timeout for the condition; true when it held.
    template <typename Condition>
    static bool WaitUntil(Condition condition, std::chrono::seconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while(!condition())
        {
            if(std::chrono::steady_clock::now() >= deadline)
            {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return true;
    }

    [[nodiscard]] std::string ReadLog() const { return ReadFile(m_dataFolder / "log.log"); }

    // The REST server's port, as the log names it once the server listens; 0 before.
    [[nodiscard]] int ReadRestPort() const
    {
        const std::string log = ReadLog();
        const std::string marker = "listening on 127.0.0.1:";
        const size_t at = log.find(marker);
        return at == std::string::npos ? 0 : std::atoi(log.c_str() + at + marker.size());
    }

    // A request to the viewer's REST server with curl; extra holds further curl arguments (headers, method, body).
    [[nodiscard]] static HttpAnswer Request(int port, const std::string& path, const std::string& extra = {})
    {
        const std::string output = RunToEnd("curl -s --max-time 20 -w '\\n%{http_code}' " + extra +
                                            " 'http://127.0.0.1:" + std::to_string(port) + path + "'");
        HttpAnswer answer;
        const size_t lastLine = output.rfind('\n');
        if(lastLine != std::string::npos)
        {
            answer.status = std::atoi(output.c_str() + lastLine + 1);
            answer.body = output.substr(0, lastLine);
        }
        return answer;
    }

    [[nodiscard]] static HttpAnswer PostSession(int port, const std::string& body, const std::string& extra = {})
    {
        return Request(port, "/session", "-X POST -H 'Content-Type: application/json' -d '" + body + "' " + extra);
    }

    // Whether a window of that exact name is mapped now.
    [[nodiscard]] bool IsWindowShowing(const std::string& name) const { return !SearchShowingWindows(name).empty(); }

    // The close button of a window's title bar, as a window manager delivers it.
    void RequestClose(const std::string& window) const
    {
        Display* display = XOpenDisplay(s_server->GetDisplayName().c_str());
        ASSERT_NE(display, nullptr);
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = Window(std::stoul(window));
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
        XCloseDisplay(display);
    }

    // "Launch Example" until the example runs; true when it does. A click lost on its way (the pointer's move and
    // the click are separate requests) is made again; a click that arrived starts the example at once.
    [[nodiscard]] bool LaunchExample(const std::string& window) const
    {
        for(int attempt = 0; attempt < 3; ++attempt)
        {
            ClickContent(window, kExampleButtonX, kExampleButtonY);
            if(WaitUntil([] { return !Pgrep("VtApiExample").empty(); }, std::chrono::seconds(5)))
            {
                return true;
            }
        }
        return false;
    }

    // "Launch Example", then a double click on its row once discovery lists it; true when the session started.
    [[nodiscard]] bool StartExampleSession(const std::string& window) const
    {
        if(!LaunchExample(window))
        {
            return false;
        }
        return WaitUntil(
            [&]
            {
                ClickContent(window, kFirstRowX, kFirstRowY, 2);
                return ReadLog().find("Session started: VtApiExample") != std::string::npos;
            },
            std::chrono::seconds(40));
    }

    // The process ids of the programs of exactly that name.
    [[nodiscard]] static std::string Pgrep(const std::string& name) { return RunToEnd("pgrep -x " + name); }

    static std::unique_ptr<window_test::XvfbServer> s_server;
    fs::path m_home;
    fs::path m_dataFolder;
    fs::path m_cacheFolder;
};

std::unique_ptr<window_test::XvfbServer> ViewerRunTest::s_server;

TEST_F(ViewerRunTest, WithoutTheInstrumentationLibraryTheStartFailsInABox)
{
    // A copy of the viewer in a folder without libVtApi.so.
    const fs::path folder = m_home / "alone";
    fs::create_directories(folder);
    const fs::path executable = folder / "Vantrel";
    fs::copy_file(VANTREL_EXECUTABLE, executable);

    ViewerProcess viewer(executable, Environment(), m_home / "stderr.txt");
    ASSERT_GT(viewer.GetPid(), 0);
    const std::string box = WaitForWindow("Vantrel Startup Failed");
    ASSERT_FALSE(box.empty());
    (void)Xdotool("windowfocus --sync " + box + " key Return");
    EXPECT_EQ(viewer.WaitForExit(std::chrono::seconds(40)), 1);

    const std::string config = ReadFile(m_dataFolder / "AppConfig.xml");
    EXPECT_NE(config.find("<AppConfig windowMaximized=\"false\""), std::string::npos) << config;
    const std::string log = ReadFile(m_dataFolder / "log.log");
    EXPECT_NE(log.find("Logging started for Vantrel v2.0.0"), std::string::npos) << log;
    EXPECT_NE(log.find("Failed loading library from '" + (folder / "libVtApi.so").string()), std::string::npos) << log;
    EXPECT_NE(log.find("Initialization failed, VtApi initialization failed."), std::string::npos) << log;
    EXPECT_EQ(log.find("Application initialization succeeded."), std::string::npos) << log;
}

TEST_F(ViewerRunTest, ANormalRunOpensTheWindowAndQuitsWhenItCloses)
{
    struct Case
    {
        bool networking;
    };
    for(const Case& c : {Case{true}, Case{false}})
    {
        SCOPED_TRACE(c.networking ? "networking on" : "networking off");
        fs::remove_all(m_dataFolder);
        fs::create_directories(m_dataFolder);
        if(!c.networking)
        {
            std::ofstream(m_dataFolder / "AppConfig.xml") << "<AppConfig networkingEnabled=\"false\"/>\n";
        }
        // A session folder left by an earlier run and a file the viewer did not write.
        fs::create_directories(m_cacheFolder / "2025-03-01T09_15_42.120Z/bin");
        std::ofstream(m_cacheFolder / "notes.txt") << "mine";

        ViewerProcess viewer(VANTREL_EXECUTABLE, Environment(), m_home / "stderr.txt");
        ASSERT_GT(viewer.GetPid(), 0);
        const std::string window = WaitForViewer();
        ASSERT_FALSE(window.empty());
        std::map<std::string, int> geometry = Geometry(Xdotool("getwindowgeometry --shell " + window));
        EXPECT_EQ(geometry["X"], 192);
        EXPECT_EQ(geometry["Y"], 108);
        EXPECT_EQ(geometry["WIDTH"], 1536);
        EXPECT_EQ(geometry["HEIGHT"], 864);

        // SIGPIPE (13) is ignored: bit 12 of the mask.
        const std::string status = ReadFile("/proc/" + std::to_string(viewer.GetPid()) + "/status");
        const size_t sigIgn = status.find("SigIgn:");
        ASSERT_NE(sigIgn, std::string::npos);
        EXPECT_NE(std::stoull(status.substr(sigIgn + 7, 24), nullptr, 16) & (1ull << 12), 0u);

        // Discovery listens on UDP port 9961 (hexadecimal 26E9) only with networking on; it may still be binding.
        bool bound = false;
        for(int attempt = 0; attempt < 40 && bound != c.networking; ++attempt)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            bound =
                ReadFile("/proc/" + std::to_string(viewer.GetPid()) + "/net/udp").find(":26E9 ") != std::string::npos;
        }
        EXPECT_EQ(bound, c.networking);

        // "Vantrel > Exit" (Preferences, Exit).
        ChooseMenuItem(window, 0, 1);
        EXPECT_EQ(viewer.WaitForExit(std::chrono::seconds(40)), 0);

        const std::string log = ReadFile(m_dataFolder / "log.log");
        const fs::path library = fs::path(VANTREL_EXECUTABLE).parent_path() / "libVtApi.so";
        EXPECT_NE(log.find("Successfully loaded library from '" + library.string() + "'."), std::string::npos) << log;
        EXPECT_NE(log.find("Application initialization succeeded."), std::string::npos) << log;
        // Both shader sources preloaded, none failed.
        EXPECT_NE(log.find(" shader programs from 2 ShaderBins."), std::string::npos) << log;
        EXPECT_NE(log.find(" preloads succeeded, 0 failed."), std::string::npos) << log;
        const std::string config = ReadFile(m_dataFolder / "AppConfig.xml");
        EXPECT_NE(config.find("networkingEnabled=\"" + std::string(c.networking ? "true" : "false") + "\""),
                  std::string::npos)
            << config;
        EXPECT_NE(config.find("<WindowBounds x=\"192\" y=\"108\" width=\"1536\" height=\"864\"/>"), std::string::npos)
            << config;
        EXPECT_FALSE(fs::exists(m_cacheFolder / "2025-03-01T09_15_42.120Z"));
        EXPECT_TRUE(fs::exists(m_cacheFolder / "notes.txt"));
    }
}

TEST_F(ViewerRunTest, WithoutAUsableDisplayItSaysSoAndWritesNothing)
{
    struct Case
    {
        std::optional<std::string> display;
        std::string message;
    };
    const Case cases[] = {
        {std::nullopt,
         "Vantrel needs an X display, but DISPLAY is not set: start it in a desktop session (or with xvfb-run).\n"},
        {":4711", "Vantrel cannot open the X display ':4711': it needs a desktop session (or xvfb-run).\n"},
    };
    for(const Case& c : cases)
    {
        std::map<std::string, std::string> environment = Environment(false);
        if(c.display)
        {
            environment["DISPLAY"] = *c.display;
        }
        ViewerProcess viewer(VANTREL_EXECUTABLE, environment, m_home / "stderr.txt");
        EXPECT_EQ(viewer.WaitForExit(std::chrono::seconds(40)), 2);
        EXPECT_EQ(ReadFile(m_home / "stderr.txt"), c.message);
        EXPECT_FALSE(fs::exists(m_home / ".local"));
        EXPECT_FALSE(fs::exists(m_home / ".cache"));
    }
}

TEST_F(ViewerRunTest, TheExampleRunsAsALiveSessionUntilItIsClosedAndStopped)
{
    ViewerProcess viewer(VANTREL_EXECUTABLE, Environment(), m_home / "stderr.txt");
    ASSERT_GT(viewer.GetPid(), 0);
    const std::string window = WaitForViewer();
    ASSERT_FALSE(window.empty());

    // "Launch Example" starts it beside the viewer, writing its trace into the per-user temporary folder.
    ASSERT_TRUE(LaunchExample(window));

    // Discovery lists it as the first row; a double click on it opens the session.
    const bool started = WaitUntil(
        [&]
        {
            ClickContent(window, kFirstRowX, kFirstRowY, 2);
            return ReadLog().find("Session started: VtApiExample") != std::string::npos;
        },
        std::chrono::seconds(40));
    ASSERT_TRUE(started) << ReadLog();

    // "Session > Close" (Save, Disconnect, Close) goes back to the source selection; the example still runs.
    ChooseMenuItem(window, 1, 2);
    EXPECT_TRUE(
        WaitUntil([&] { return ReadLog().find("Session closed.") != std::string::npos; }, std::chrono::seconds(10)))
        << ReadLog();
    EXPECT_FALSE(Pgrep("VtApiExample").empty());

    // "Stop Example" ends it.
    ClickContent(window, kExampleButtonX, kExampleButtonY);
    EXPECT_TRUE(WaitUntil([] { return Pgrep("VtApiExample").empty(); }, std::chrono::seconds(10)));

    // "Vantrel > Exit" (Preferences, Exit).
    ChooseMenuItem(window, 0, 1);
    EXPECT_EQ(viewer.WaitForExit(std::chrono::seconds(40)), 0);
}

TEST_F(ViewerRunTest, AMissingExampleIsReportedAndAnEndedOneIsNoticedAtTheNextToggle)
{
    // A copy of the viewer with its library and resources but without the example.
    const fs::path bin = fs::path(VANTREL_EXECUTABLE).parent_path();
    const fs::path folder = m_home / "bin";
    fs::create_directories(folder);
    for(const char* name : {"Vantrel", "libVtApi.so"})
    {
        fs::copy_file(bin / name, folder / name);
    }
    fs::copy(bin / "Resources", folder / "Resources", fs::copy_options::recursive);

    ViewerProcess viewer(folder / "Vantrel", Environment(), m_home / "stderr.txt");
    ASSERT_GT(viewer.GetPid(), 0);
    const std::string window = WaitForViewer();
    ASSERT_FALSE(window.empty());
    ClickContent(window, kExampleButtonX, kExampleButtonY);
    const std::string box = WaitForWindow("Launching example failed!");
    ASSERT_FALSE(box.empty());
    (void)Xdotool("windowfocus --sync " + box + " key Return");
    EXPECT_NE(ReadLog().find("Failed launching example. Error: "), std::string::npos) << ReadLog();

    // With the example in place, one started and then killed from outside leaves the viewer running.
    fs::copy_file(bin / "VtApiExample", folder / "VtApiExample");
    ASSERT_TRUE(LaunchExample(window));
    (void)RunToEnd("pkill -KILL -x VtApiExample");
    ClickContent(window, kExampleButtonX, kExampleButtonY);
    ChooseMenuItem(window, 0, 1);
    EXPECT_EQ(viewer.WaitForExit(std::chrono::seconds(40)), 0);
}

TEST_F(ViewerRunTest, ASavedSessionLandsInTracesAndOpensFromTheCommandLine)
{
    fs::path archive;
    {
        ViewerProcess viewer(VANTREL_EXECUTABLE, Environment(), m_home / "stderr.txt");
        ASSERT_GT(viewer.GetPid(), 0);
        const std::string window = WaitForViewer();
        ASSERT_FALSE(window.empty());
        ASSERT_TRUE(StartExampleSession(window)) << ReadLog();
        std::this_thread::sleep_for(std::chrono::seconds(1));

        // "Session > Save": the dialog (400 x 163 with its own title bar) takes a name; "Save" disconnects and
        // writes the archive.
        ChooseMenuItem(window, 1, 0);
        const std::string dialog = WaitForWindow("Save Session");
        ASSERT_FALSE(dialog.empty());
        (void)Xdotool("mousemove --window " + dialog + " 250 49 click 1 sleep 0.2 type 'run 1'");
        (void)Xdotool("mousemove --window " + dialog + " 140 140 click 1");
        ASSERT_TRUE(WaitUntil([&] { return ReadLog().find("Session saved as 'run 1.vtr'.") != std::string::npos; },
                              std::chrono::seconds(30)))
            << ReadLog();
        for(const fs::directory_entry& entry : fs::recursive_directory_iterator(m_home))
        {
            if(entry.path().filename() == "run 1.vtr")
            {
                archive = entry.path();
            }
        }
        ASSERT_FALSE(archive.empty());
        EXPECT_EQ(archive.parent_path().filename(), "Traces");

        ChooseMenuItem(window, 0, 1);
        EXPECT_EQ(viewer.WaitForExit(std::chrono::seconds(30)), 0);
    }
    EXPECT_TRUE(WaitUntil([] { return Pgrep("VtApiExample").empty(); }, std::chrono::seconds(10)));

    // "-t" opens the saved archive at start-up, as a saved session.
    ViewerProcess viewer(VANTREL_EXECUTABLE, Environment(), m_home / "stderr.txt", {"-t", archive.string()});
    ASSERT_GT(viewer.GetPid(), 0);
    const std::string window = WaitForViewer();
    ASSERT_FALSE(window.empty());
    EXPECT_TRUE(WaitUntil([&] { return ReadLog().find("Session started: run 1") != std::string::npos; },
                          std::chrono::seconds(40)))
        << ReadLog();
    ChooseMenuItem(window, 0, 1);
    EXPECT_EQ(viewer.WaitForExit(std::chrono::seconds(30)), 0);
}

TEST_F(ViewerRunTest, ExitDuringASaveWaitsForTheSavedSession)
{
    ViewerProcess viewer(VANTREL_EXECUTABLE, Environment(), m_home / "stderr.txt");
    ASSERT_GT(viewer.GetPid(), 0);
    const std::string window = WaitForViewer();
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(StartExampleSession(window)) << ReadLog();

    // A large data file in the session's folder makes the save take seconds (random bytes do not compress).
    fs::path sessionFolder;
    for(const fs::directory_entry& entry : fs::directory_iterator(m_cacheFolder))
    {
        // Session folders are named after their start time; the example's trace file lies beside them.
        if(entry.is_directory())
        {
            sessionFolder = entry.path();
        }
    }
    ASSERT_FALSE(sessionFolder.empty());
    (void)RunToEnd("head -c 268435456 /dev/urandom > '" + (sessionFolder / "large.bin").string() + "'");

    ChooseMenuItem(window, 1, 0);
    const std::string dialog = WaitForWindow("Save Session");
    ASSERT_FALSE(dialog.empty());
    (void)Xdotool("mousemove --window " + dialog + " 250 49 click 1 sleep 0.2 type 'large'");
    (void)Xdotool("mousemove --window " + dialog + " 140 140 click 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(ReadLog().find("Session saved as"), std::string::npos) << "the save ended too soon to test";

    // "Vantrel > Exit" while the save runs: the viewer is still there when the saved session is complete.
    ChooseMenuItem(window, 0, 1);
    ASSERT_TRUE(WaitUntil([&] { return ReadLog().find("Session saved as 'large.vtr'.") != std::string::npos; },
                          std::chrono::seconds(120)))
        << ReadLog();
    const std::string log = ReadLog();
    EXPECT_LT(log.find("Session saved as 'large.vtr'."), log.find("Destroying GraphicsEngine.")) << log;
    // The click reached the menu (the viewer quits by itself) or the save's progress bar kept it out (quit now).
    if(!viewer.WaitForExit(std::chrono::seconds(5)))
    {
        ChooseMenuItem(window, 0, 1);
    }
    EXPECT_EQ(viewer.WaitForExit(std::chrono::seconds(30)), 0);
    bool complete = false;
    for(const fs::directory_entry& entry : fs::recursive_directory_iterator(m_home))
    {
        complete = complete || (entry.path().filename() == "large.vtr" && entry.file_size() > 268435456 / 2);
    }
    EXPECT_TRUE(complete);
}

TEST_F(ViewerRunTest, TheSamplerServerStartsASamplingSessionInPlaceOfALiveOne)
{
    SleepingProcess sleeper;
    ASSERT_GT(sleeper.GetPid(), 0);
    ViewerProcess viewer(VANTREL_EXECUTABLE, Environment(), m_home / "stderr.txt");
    ASSERT_GT(viewer.GetPid(), 0);
    const std::string window = WaitForViewer();
    ASSERT_FALSE(window.empty());
    const int port = ReadRestPort();
    ASSERT_GT(port, 0) << ReadLog();

    // Every TCP port the viewer listens on is on the loopback address.
    const std::string listening = RunToEnd("ss -ltnpH");
    std::istringstream lines(listening);
    int viewerPorts = 0;
    for(std::string line; std::getline(lines, line);)
    {
        if(line.find("pid=" + std::to_string(viewer.GetPid()) + ",") == std::string::npos)
        {
            continue;
        }
        ++viewerPorts;
        std::istringstream fields(line);
        std::string state, receiveQueue, sendQueue, local;
        fields >> state >> receiveQueue >> sendQueue >> local;
        EXPECT_EQ(local, "127.0.0.1:" + std::to_string(port)) << listening;
    }
    EXPECT_EQ(viewerPorts, 1) << listening;

    ASSERT_TRUE(StartExampleSession(window)) << ReadLog();

    // Refused requests leave the live session alone.
    HttpAnswer answer = PostSession(port, SamplingRequest(2147483646, 1));
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.body, "Requested process doesn't exist (anymore?)");
    answer =
        PostSession(port, SamplingRequest(sleeper.GetPid(), sleeper.GetPid()), "-H 'Origin: http://example.invalid'");
    EXPECT_EQ(answer.status, 403);

    const HttpAnswer processes = Request(port, "/processes");
    EXPECT_EQ(processes.status, 200);
    EXPECT_NE(WithoutBlanks(processes.body).find("\"pid\":" + std::to_string(sleeper.GetPid())), std::string::npos);
    const HttpAnswer threads = Request(port, "/processes/" + std::to_string(sleeper.GetPid()) + "/threads");
    EXPECT_EQ(threads.status, 200);
    EXPECT_NE(WithoutBlanks(threads.body).find("\"tid\":" + std::to_string(sleeper.GetPid())), std::string::npos)
        << threads.body;

    // A started sampling session closes the live one and opens in its place.
    answer = PostSession(port, SamplingRequest(sleeper.GetPid(), sleeper.GetPid()));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "");
    ASSERT_TRUE(WaitUntil([&] { return ReadLog().find("Session started: sleep") != std::string::npos; },
                          std::chrono::seconds(40)))
        << ReadLog();
    const std::string log = ReadLog();
    EXPECT_LT(log.find("Session closed."), log.find("Session started: sleep")) << log;

    const HttpAnswer session = Request(port, "/session");
    EXPECT_EQ(session.status, 200);
    for(const char* key : {"\"active\":true", "\"uptime\":", "\"numSamples\":", "\"numThreads\":"})
    {
        EXPECT_NE(WithoutBlanks(session.body).find(key), std::string::npos) << key << " in " << session.body;
    }
    answer = PostSession(port, SamplingRequest(sleeper.GetPid(), sleeper.GetPid()));
    EXPECT_EQ(answer.status, 403);
    EXPECT_EQ(answer.body, "Session already in progress");

    ChooseMenuItem(window, 0, 1);
    EXPECT_EQ(viewer.WaitForExit(std::chrono::seconds(30)), 0);
    (void)RunToEnd("pkill -KILL -x VtApiExample");
}

TEST_F(ViewerRunTest, OpenSamplerShowsTheSamplerWindowUntilASessionStarts)
{
    SleepingProcess sleeper;
    ASSERT_GT(sleeper.GetPid(), 0);
    ViewerProcess viewer(VANTREL_EXECUTABLE, Environment(), m_home / "stderr.txt");
    ASSERT_GT(viewer.GetPid(), 0);
    const std::string window = WaitForViewer();
    ASSERT_FALSE(window.empty());
    const int port = ReadRestPort();
    ASSERT_GT(port, 0) << ReadLog();
    // Hidden once the windows are all made (the sampler window comes after the main window).
    ASSERT_TRUE(WaitUntil([&] { return ReadLog().find("Application initialization succeeded.") != std::string::npos; },
                          std::chrono::seconds(40)));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(IsWindowShowing("Vantrel Sampler"));

    // "Open Sampler": 640 x 360 in the middle of the 1920 x 1080 screen.
    ClickContent(window, kSamplerButtonX, kSamplerButtonY);
    const std::string sampler = WaitForWindow("Vantrel Sampler");
    ASSERT_FALSE(sampler.empty());
    std::map<std::string, int> geometry = Geometry(Xdotool("getwindowgeometry --shell " + sampler));
    EXPECT_EQ(geometry["WIDTH"], 640);
    EXPECT_EQ(geometry["HEIGHT"], 360);
    EXPECT_EQ(geometry["X"], 640);
    EXPECT_EQ(geometry["Y"], 360);

    // The web view's helper process holds no socket of the REST server: the server's sockets are the ones whose
    // local port is the server's.
    const std::string helpers = RunToEnd("pgrep -P " + std::to_string(viewer.GetPid()) + " -f gtkwebkitfork-child");
    ASSERT_FALSE(helpers.empty());
    const std::string helper = helpers.substr(0, helpers.find('\n'));
    char portHex[8];
    std::snprintf(portHex, sizeof(portHex), "%04X", unsigned(port));
    std::vector<std::string> serverSockets;
    std::istringstream table(ReadFile("/proc/" + std::to_string(viewer.GetPid()) + "/net/tcp"));
    for(std::string line; std::getline(table, line);)
    {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, user, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> user >> timeout >> inode;
        if(local.size() > 5 && local.substr(local.size() - 4) == portHex)
        {
            serverSockets.push_back("socket:[" + inode + "]");
        }
    }
    ASSERT_FALSE(serverSockets.empty());
    for(const fs::directory_entry& entry : fs::directory_iterator("/proc/" + helper + "/fd"))
    {
        std::error_code error;
        const std::string target = fs::read_symlink(entry.path(), error).string();
        EXPECT_EQ(std::find(serverSockets.begin(), serverSockets.end(), target), serverSockets.end()) << target;
    }

    // The close button hides the window; the viewer runs on, and "Open Sampler" shows it again.
    RequestClose(sampler);
    EXPECT_TRUE(WaitUntil([&] { return !IsWindowShowing("Vantrel Sampler"); }, std::chrono::seconds(30)))
        << ReadFile(m_home / "stderr.txt");
    EXPECT_FALSE(viewer.WaitForExit(std::chrono::seconds(0)));
    ClickContent(window, kSamplerButtonX, kSamplerButtonY);
    EXPECT_FALSE(WaitForWindow("Vantrel Sampler").empty());

    // A started sampling session hides it.
    const HttpAnswer answer = PostSession(port, SamplingRequest(sleeper.GetPid(), sleeper.GetPid()));
    EXPECT_EQ(answer.status, 200) << answer.body;
    EXPECT_TRUE(WaitUntil([&] { return !IsWindowShowing("Vantrel Sampler"); }, std::chrono::seconds(30)));
    EXPECT_TRUE(WaitUntil([&] { return ReadLog().find("Session started: sleep") != std::string::npos; },
                          std::chrono::seconds(40)))
        << ReadLog();

    ChooseMenuItem(window, 0, 1);
    EXPECT_EQ(viewer.WaitForExit(std::chrono::seconds(30)), 0);
}

TEST_F(ViewerRunTest, WithoutALoopbackPortTheSamplerSaysItIsNotAvailable)
{
    // A network namespace of its own whose ports for automatic binding are all reserved: the REST server finds no
    // port of 127.0.0.1.
    if(geteuid() != 0)
    {
        GTEST_SKIP() << "a network namespace of its own needs root";
    }
    const std::string noFreePorts = "echo '61000 61001' > /proc/sys/net/ipv4/ip_local_port_range && "
                                    "echo 61000-61001 > /proc/sys/net/ipv4/ip_local_reserved_ports && exec \"$0\"";
    ViewerProcess viewer("/usr/bin/unshare", Environment(), m_home / "stderr.txt",
                         {"--net", "/bin/sh", "-c", noFreePorts, VANTREL_EXECUTABLE});
    ASSERT_GT(viewer.GetPid(), 0);
    const std::string window = WaitForViewer();
    ASSERT_FALSE(window.empty()) << ReadFile(m_home / "stderr.txt");
    EXPECT_NE(ReadLog().find("cannot bind a port of 127.0.0.1, the sampler is not available"), std::string::npos)
        << ReadLog();

    ClickContent(window, kSamplerButtonX, kSamplerButtonY);
    const std::string box = WaitForWindow("Sampler not available");
    ASSERT_FALSE(box.empty());
    (void)Xdotool("windowfocus --sync " + box + " key Return");
    EXPECT_TRUE(WaitUntil([&] { return !IsWindowShowing("Sampler not available"); }, std::chrono::seconds(10)));
    EXPECT_FALSE(IsWindowShowing("Vantrel Sampler"));

    ChooseMenuItem(window, 0, 1);
    EXPECT_EQ(viewer.WaitForExit(std::chrono::seconds(30)), 0);
}

// Where the preferences window puts its rows (560 x 380, the page list 160 wide below a 42 pixel header, the pages at
// 172, 66): the list's second row and the first switch of a page.
constexpr int kNetworkRowX = 80;
constexpr int kNetworkRowY = 42 + 24 + 12;
constexpr int kFirstSwitchX = 172 + 10;
constexpr int kFirstSwitchY = 66 + 12;

TEST_F(ViewerRunTest, ThePreferencesSwitchDiscoveryAndUpdateChecks)
{
    ViewerProcess viewer(VANTREL_EXECUTABLE, Environment(), m_home / "stderr.txt");
    ASSERT_GT(viewer.GetPid(), 0);
    const std::string window = WaitForViewer();
    ASSERT_FALSE(window.empty());
    const auto listensForHellos = [&]
    {
        return ReadFile("/proc/" + std::to_string(viewer.GetPid()) + "/net/udp").find(":26E9 ") != std::string::npos;
    };
    ASSERT_TRUE(WaitUntil(listensForHellos, std::chrono::seconds(10)));
    // Automatic update checks are on by default: the start-up check ran (it cannot reach the update server here).
    EXPECT_TRUE(WaitUntil([&] { return ReadLog().find("orle::AppcastDownload::Fetch: ") != std::string::npos; },
                          std::chrono::seconds(30)))
        << ReadLog();

    // "Vantrel > Preferences" opens on the general page; "Check for Updates" off writes its own file only.
    ChooseMenuItem(window, 0, 0);
    const std::string preferences = WaitForWindow("Preferences");
    ASSERT_FALSE(preferences.empty());
    const fs::path configFile = m_dataFolder / "AppConfig.xml";
    const std::string configBefore = ReadFile(configFile);
    (void)Xdotool("mousemove --window " + preferences + " " + std::to_string(kFirstSwitchX) + " " +
                  std::to_string(kFirstSwitchY) + " click 1");
    EXPECT_TRUE(WaitUntil(
        [&] {
            return ReadFile(m_dataFolder / "UpdateSettings.xml").find("automaticChecks=\"false\"") != std::string::npos;
        },
        std::chrono::seconds(10)));
    EXPECT_EQ(ReadFile(configFile), configBefore);

    // "Network", then "Enable Networking" off: written at once, and discovery lets go of its port; on again, back.
    (void)Xdotool("mousemove --window " + preferences + " " + std::to_string(kNetworkRowX) + " " +
                  std::to_string(kNetworkRowY) + " click 1");
    for(const bool enabled : {false, true})
    {
        SCOPED_TRACE(enabled ? "switched on" : "switched off");
        (void)Xdotool("mousemove --window " + preferences + " " + std::to_string(kFirstSwitchX) + " " +
                      std::to_string(kFirstSwitchY) + " click 1");
        const std::string attribute = std::string("networkingEnabled=\"") + (enabled ? "true" : "false") + "\"";
        EXPECT_TRUE(WaitUntil([&] { return ReadFile(configFile).find(attribute) != std::string::npos; },
                              std::chrono::seconds(10)))
            << ReadFile(configFile);
        EXPECT_TRUE(WaitUntil([&] { return listensForHellos() == enabled; }, std::chrono::seconds(10)));
    }
    ChooseMenuItem(window, 0, 1);
    EXPECT_EQ(viewer.WaitForExit(std::chrono::seconds(30)), 0);

    // The next start makes no check.
    ViewerProcess again(VANTREL_EXECUTABLE, Environment(), m_home / "stderr.txt");
    ASSERT_GT(again.GetPid(), 0);
    const std::string secondWindow = WaitForViewer();
    ASSERT_FALSE(secondWindow.empty());
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const std::string log = ReadLog();
    EXPECT_EQ(log.find("orle::AppcastDownload::Fetch: "), std::string::npos) << log;
    ChooseMenuItem(secondWindow, 0, 1);
    EXPECT_EQ(again.WaitForExit(std::chrono::seconds(30)), 0);
}

TEST_F(ViewerRunTest, AFatalSignalLeavesACrashReport)
{
    ViewerProcess viewer(VANTREL_EXECUTABLE, Environment(), m_home / "stderr.txt");
    ASSERT_GT(viewer.GetPid(), 0);
    ASSERT_FALSE(WaitForViewer().empty());
    ASSERT_EQ(kill(viewer.GetPid(), SIGSEGV), 0);
    EXPECT_EQ(viewer.WaitForExit(std::chrono::seconds(30)), -SIGSEGV);

    // "Crashes/<time>/" holds the log and the report.
    std::vector<fs::path> reports;
    std::error_code error;
    for(const fs::directory_entry& entry : fs::recursive_directory_iterator(m_dataFolder / "Crashes", error))
    {
        if(entry.path().filename() == "crash.txt")
        {
            reports.push_back(entry.path());
        }
    }
    ASSERT_EQ(reports.size(), 1u);
    const std::string report = ReadFile(reports[0]);
    EXPECT_EQ(report.rfind("Crash report\n============\n", 0), 0u) << report;
    for(const char* line : {"Environment\n===========\n", "Memory status\n=============\n",
                            "FlightRecorder messages\n=================\n"})
    {
        EXPECT_NE(report.find(line), std::string::npos) << line << report;
    }
    const std::string copiedLog = ReadFile(reports[0].parent_path() / "log.log");
    EXPECT_NE(copiedLog.find("Application initialization succeeded."), std::string::npos);
}

} // namespace
} // namespace orle
