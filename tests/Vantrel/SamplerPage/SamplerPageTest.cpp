// Loads the sampler page in Debian's headless Chromium against a fake REST server on 127.0.0.1 and reads the DOM
// Chromium dumps after a virtual-time budget. The fake server answers the routes the page uses with fixed JSON and
// records every POST "/session" body; a small driver page served beside the page clicks through it in an iframe.

#include <gtest/gtest.h>

#include <httplib.h>
#include <rapidjson/document.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

// The page tests run only when this file is executable; SetUp skips them otherwise.
constexpr const char* kChromium = "/usr/bin/chromium";

constexpr const char* kProcesses = R"([
    {"pid": 7, "inapt": true, "name": "init", "cpu": 0.0},
    {"pid": 4242, "inapt": false, "name": "sleep", "cpu": 0.125},
    {"pid": 515, "inapt": false, "name": "editor", "cpu": 0.5}
])";

// Answered for pid 4242 only. The driver expects these three rows.
constexpr const char* kThreads = R"([
    {"tid": 4242, "name": "sleep Thread", "cpu": 0.25, "location": "clock_nanosleep"},
    {"tid": 4243, "name": "worker", "cpu": 0.0, "location": "Unknown"},
    {"tid": 4244, "name": "io", "cpu": 0.75, "location": "read"}
])";

// Drives the page inside an iframe: filters the process list, tries to pick the inapt process, picks "sleep", checks
// the threads named in "threads", sets "rate" and "fold" when given and presses Start; then copies what the page shows
// into elements of its own, which Chromium's DOM dump of this page contains.
constexpr const char* kDriverPage = R"(<!DOCTYPE html>
<html><body>
<p id="inapt-selected"></p><p id="start-before-pick"></p><p id="thread-rows"></p>
<p id="filtered"></p><p id="message"></p><p id="session"></p><p id="done"></p>
<iframe id="page" src="/gui/index.html" width="800" height="600"></iframe>
<script>
'use strict';
const params = new URLSearchParams(location.search);
function report(id, text) { document.getElementById(id).textContent = String(text); }
function waitFor(test) {
    return new Promise((resolve) => {
        const poll = () => { const value = test(); if (value) { resolve(value); } else { setTimeout(poll, 20); } };
        poll();
    });
}
async function drive() {
    const frame = document.getElementById('page');
    const doc = await waitFor(() => frame.contentDocument && frame.contentDocument.querySelector('#processes tbody tr')
                                        ? frame.contentDocument : null);
    const filter = doc.getElementById('process-filter');
    const shown = [];
    for (const text of ['42', 'EDIT', '']) {
        filter.value = text;
        filter.dispatchEvent(new Event('input'));
        shown.push(Array.from(doc.querySelectorAll('#processes tbody tr')).filter((row) => !row.hidden)
                       .map((row) => row.dataset.pid).join(','));
    }
    report('filtered', shown.join(' | '));
    doc.querySelector('tr[data-pid="7"]').click();
    report('inapt-selected', doc.querySelector('tr[data-pid="7"]').classList.contains('selected'));
    report('start-before-pick', doc.getElementById('start').disabled ? 'disabled' : 'enabled');
    doc.querySelector('tr[data-pid="4242"]').click();
    await waitFor(() => doc.querySelectorAll('#threads tbody tr').length > 0);
    report('thread-rows', doc.querySelectorAll('#threads tbody tr').length);
    for (const tid of (params.get('threads') || '').split(',').filter((t) => t !== '')) {
        doc.querySelector('#threads input[value="' + tid + '"]').click();
    }
    if (params.has('rate')) { doc.getElementById('sample-rate').value = params.get('rate'); }
    if (params.has('fold')) { doc.getElementById('fold-recursions').checked = params.get('fold') === '1'; }
    doc.getElementById('start').click();
    await waitFor(() => doc.getElementById('message').textContent.indexOf('Starting') < 0);
    report('message', doc.getElementById('message').textContent);
    const before = doc.getElementById('session-state').textContent;
    await waitFor(() => doc.getElementById('session-state').textContent !== before || params.get('status') !== '200');
    report('session', doc.getElementById('session-state').textContent);
    report('done', 'yes');
}
drive();
</script>
</body></html>
)";

// The fake REST server: fixed answers, a chosen POST "/session" status, and the recorded POST bodies.
class FakeRestServer
{
public:
    // Handlers run on the server's threads, so the ones that touch the session state or the
    // recorded bodies take m_mutex.
    FakeRestServer()
    {
        m_server.Get("/appinfo", [](const httplib::Request&, httplib::Response& response)
                     { response.set_content(R"({"name": "Vantrel", "version": "3.14.1"})", "application/json"); });
        m_server.Get("/processes", [](const httplib::Request&, httplib::Response& response)
                     { response.set_content(kProcesses, "application/json"); });
        // The digits are captured as the pid: 4242 gets the threads, any other number an empty
        // list. A pid that is not digits matches no route.
        m_server.Get(R"(/processes/(\d+)/threads)", [](const httplib::Request& request, httplib::Response& response)
                     { response.set_content(request.matches[1] == "4242" ? kThreads : "[]", "application/json"); });
        // Answers inactive until a POST has succeeded. After that the active answer makes the page
        // show "Sampling: 3 s, 2900 samples, 1 thread".
        m_server.Get("/session",
                     [this](const httplib::Request&, httplib::Response& response)
                     {
                         std::lock_guard lock(m_mutex);
                         response.set_content(
                             m_sessionActive ? R"({"active": true, "uptime": 3, "numSamples": 2900, "numThreads": 1})"
                                             : R"({"active": false})",
                             "application/json");
                     });
        // Every POST body is recorded before answering, refused ones too. Only status 200 makes
        // the session active; any other status carries m_startText as plain text.
        m_server.Post("/session",
                      [this](const httplib::Request& request, httplib::Response& response)
                      {
                          std::lock_guard lock(m_mutex);
                          m_bodies.push_back(request.body);
                          response.status = m_startStatus;
                          if(m_startStatus == 200)
                              m_sessionActive = true;
                          else
                              response.set_content(m_startText, "text/plain");
                      });
        // The driver is served from the same origin as the page, because browsers let a script
        // read an iframe's contentDocument only within one origin.
        m_server.Get("/driver.html", [](const httplib::Request&, httplib::Response& response)
                     { response.set_content(kDriverPage, "text/html"); });
        // set_mount_point returns false when the folder does not exist.
        EXPECT_TRUE(m_server.set_mount_point("/gui", VANTREL_PAGE_FOLDER));

        // A port of 0 or less means binding failed, and the loop below then does not wait.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        EXPECT_GT(m_port, 0) << "cannot listen on 127.0.0.1";
        // The listen loop runs on its own thread so the test thread is free to run Chromium.
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // The socket listens already; waiting for the loop keeps stop() from racing its start.
        while(m_port > 0 && !m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    ~FakeRestServer()
    {
        // stop ends listen_after_bind, so the join that follows returns.
        m_server.stop();
        if(m_thread.joinable())
            m_thread.join();
    }

    FakeRestServer(const FakeRestServer&) = delete;
    FakeRestServer& operator=(const FakeRestServer&) = delete;

    // Must be called before Chromium runs. The POST handler reads these values under the same
    // lock.
    void AnswerStart(int status, std::string text)
    {
        std::lock_guard lock(m_mutex);
        m_startStatus = status;
        m_startText = std::move(text);
    }

    // Returns a copy taken under the lock, so it can be read while the server still runs.
    [[nodiscard]] std::vector<std::string> Bodies()
    {
        std::lock_guard lock(m_mutex);
        return m_bodies;
    }

    [[nodiscard]] std::string Url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::mutex m_mutex;
    std::vector<std::string> m_bodies;
    int m_startStatus = 200;
    std::string m_startText;
    bool m_sessionActive = false;
};

// A fresh profile folder for one Chromium run, removed afterwards.
class TempFolder
{
public:
    // mkdtemp replaces the XXXXXX in the string's own buffer. If it fails, m_path stays empty and
    // the destructor removes nothing.
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-page-XXXXXX").string();
        if(mkdtemp(pattern.data()) != nullptr)
            m_path = pattern;
    }
    // Uses the error_code overload so a failing removal cannot throw out of a destructor.
    ~TempFolder()
    {
        std::error_code error;
        if(!m_path.empty())
            std::filesystem::remove_all(m_path, error);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    [[nodiscard]] const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Runs headless Chromium on the address and answers the DOM it dumps (empty when it could not run).
std::string DumpDom(const std::string& url)
{
    // A fresh profile for each run, so nothing stored by one test carries over to the next.
    TempFolder profile;
    // --virtual-time-budget lets the page's timers and fetches run for 5000 ms of virtual time
    // before --dump-dom prints the DOM. The address is single-quoted because the driver's query
    // holds '&', which the shell would otherwise act on.
    const std::string command = std::string(kChromium) +
                                " --headless --no-sandbox --disable-gpu --disable-background-networking"
                                " --disable-component-update --disable-sync --no-first-run --user-data-dir='" +
                                profile.Path() + "' --virtual-time-budget=5000 --dump-dom '" + url + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if(pipe == nullptr)
        return {};
    std::string dom;
    std::array<char, 4096> chunk{};
    size_t count = 0;
    // Reads until Chromium closes its output. pclose then waits for the process to exit.
    while((count = fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
        dom.append(chunk.data(), count);
    pclose(pipe);
    return dom;
}

// The text of the element with the id, as the DOM dump holds it (markup escapes included).
std::string TextOf(const std::string& dom, const std::string& id)
{
    std::smatch match;
    // Captures the text from the end of the start tag up to the first '<', so <p id="done">yes</p>
    // gives "yes", but only text before any nested element. A missing element gives a marker text
    // that a failed EXPECT_EQ shows.
    if(std::regex_search(dom, match, std::regex("id=\"" + id + "\"[^>]*>([^<]*)<")))
        return match[1];
    return "<no element " + id + ">";
}

// The start tag of the process row with the pid, or empty.
std::string ProcessRowTag(const std::string& dom, int pid)
{
    std::smatch match;
    // Returns the whole start tag with its attributes, so the tests can search it for class and
    // aria-disabled.
    if(std::regex_search(dom, match, std::regex("<tr[^>]*data-pid=\"" + std::to_string(pid) + "\"[^>]*>")))
        return match[0];
    return {};
}

class SamplerPageTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // m_server is a member, so the fake server has already started even when the test is
        // skipped.
        if(access(kChromium, X_OK) != 0)
            GTEST_SKIP() << kChromium << " is missing: install Debian's chromium package to run the page tests";
    }

    FakeRestServer m_server;
};

TEST_F(SamplerPageTest, ShowsApplicationAndProcessesWithInaptOnesNotSelectable)
{
    // Loads the page itself, without the driver, so the dump shows the page as it stands after
    // loading.
    const std::string dom = DumpDom(m_server.Url("/gui/index.html"));
    ASSERT_FALSE(dom.empty()) << "Chromium dumped no DOM";

    EXPECT_EQ(TextOf(dom, "app-name"), "Vantrel Sampler");
    EXPECT_EQ(TextOf(dom, "app-version"), "Version 3.14.1");
    EXPECT_EQ(TextOf(dom, "session-state"), "No sampling session");

    const std::string inapt = ProcessRowTag(dom, 7);
    EXPECT_NE(inapt.find("class=\"inapt\""), std::string::npos) << inapt;
    EXPECT_NE(inapt.find("aria-disabled=\"true\""), std::string::npos) << inapt;
    for(const int pid : {4242, 515})
    {
        const std::string row = ProcessRowTag(dom, pid);
        ASSERT_FALSE(row.empty()) << "no row for pid " << pid;
        EXPECT_EQ(row.find("inapt"), std::string::npos) << row;
    }
    // The sleep row: its cpu of 0.125 appears as "12.5 %" next to pid 4242.
    EXPECT_NE(dom.find("<td class=\"name\">sleep</td><td class=\"num\">4242</td><td class=\"num\">12.5 %</td>"),
              std::string::npos);
    EXPECT_NE(dom.find("<td class=\"name\">init</td>"), std::string::npos);
    // Nothing is picked yet, so nothing can start.
    EXPECT_NE(dom.find("id=\"start\" type=\"button\" class=\"primary\" disabled"), std::string::npos);
}

TEST_F(SamplerPageTest, FiltersProcessesByNameOrPid)
{
    // The driver types "42", "EDIT" and nothing. "42" matches only pid 4242, "EDIT" matches the
    // name "editor" whatever the case (pid 515), and the empty filter shows all rows in list
    // order.
    const std::string dom = DumpDom(m_server.Url("/driver.html?status=200"));
    ASSERT_EQ(TextOf(dom, "done"), "yes") << dom;
    // A part of a pid, a name in other case, and no filter at all.
    EXPECT_EQ(TextOf(dom, "filtered"), "4242 | 515 | 7,4242,515");
}

struct StartCase
{
    const char* name;
    // Appended after "?status=N", so it must begin with "&" when it is not empty.
    const char* query;
    int status;
    const char* answer;
    // The expected request.
    std::vector<uint64_t> threadIDs;
    bool foldRecursions;
    uint64_t sampleRateHz;
    // What the page then shows.
    const char* message;
    const char* session;
};

// Makes gtest print a case by its name rather than as raw bytes.
void PrintTo(const StartCase& test, std::ostream* stream)
{
    *stream << test.name;
}

class SamplerPageStartTest : public SamplerPageTest, public testing::WithParamInterface<StartCase>
{
};

TEST_P(SamplerPageStartTest, PostsEveryKeyAndShowsTheAnswer)
{
    const StartCase& test = GetParam();
    // The answer is set before Chromium runs, so the page's single POST receives it.
    m_server.AnswerStart(test.status, test.answer);

    const std::string dom =
        DumpDom(m_server.Url(std::string("/driver.html?status=") + std::to_string(test.status) + test.query));
    ASSERT_EQ(TextOf(dom, "done"), "yes") << dom;
    // The inapt row stays unselected, Start is disabled before a pick, and pid 4242 lists its
    // three threads.
    EXPECT_EQ(TextOf(dom, "inapt-selected"), "false");
    EXPECT_EQ(TextOf(dom, "start-before-pick"), "disabled");
    EXPECT_EQ(TextOf(dom, "thread-rows"), "3");
    EXPECT_EQ(TextOf(dom, "message"), test.message);
    EXPECT_EQ(TextOf(dom, "session"), test.session);

    const std::vector<std::string> bodies = m_server.Bodies();
    // Exactly one POST: the page posts neither before Start nor a second time.
    ASSERT_EQ(bodies.size(), 1u);
    rapidjson::Document request;
    ASSERT_FALSE(request.Parse(bodies[0].c_str()).HasParseError()) << bodies[0];
    ASSERT_TRUE(request.IsObject()) << bodies[0];
    // Exactly four keys, so the page sends no extra ones beside those checked below.
    EXPECT_EQ(request.MemberCount(), 4u) << bodies[0];
    ASSERT_TRUE(request.HasMember("pid") && request["pid"].IsUint64()) << bodies[0];
    EXPECT_EQ(request["pid"].GetUint64(), 4242u);
    ASSERT_TRUE(request.HasMember("threadIDs") && request["threadIDs"].IsArray()) << bodies[0];
    std::vector<uint64_t> threadIDs;
    for(const auto& id : request["threadIDs"].GetArray())
    {
        ASSERT_TRUE(id.IsUint64()) << bodies[0];
        threadIDs.push_back(id.GetUint64());
    }
    // In ChosenThreadsAndRate the driver clicks 4244 before 4242, yet {4242, 4244} is expected, so
    // the order sent does not follow the clicks.
    EXPECT_EQ(threadIDs, test.threadIDs);
    ASSERT_TRUE(request.HasMember("foldRecursions") && request["foldRecursions"].IsBool()) << bodies[0];
    EXPECT_EQ(request["foldRecursions"].GetBool(), test.foldRecursions);
    ASSERT_TRUE(request.HasMember("sampleRateHz") && request["sampleRateHz"].IsUint64()) << bodies[0];
    EXPECT_EQ(request["sampleRateHz"].GetUint64(), test.sampleRateHz);
}

// Each instantiated test is named after its case's name.
INSTANTIATE_TEST_SUITE_P(
    Requests, SamplerPageStartTest,
    testing::Values(
        // The defaults: no thread checked (every thread), recursions folded, 1,000 Hz.
        StartCase{
            "Defaults", "", 200, "", {}, true, 1000, "Sampling started.", "Sampling: 3 s, 2900 samples, 1 thread"},
        StartCase{"ChosenThreadsAndRate",
                  "&threads=4244,4242&rate=10000&fold=0",
                  200,
                  "",
                  {4242, 4244},
                  false,
                  10000,
                  "Sampling started.",
                  "Sampling: 3 s, 2900 samples, 1 thread"},
        // The server's text is shown as it came.
        StartCase{"RefusedWithServerText",
                  "&threads=4243&rate=100",
                  400,
                  "Requested process doesn't exist (anymore?)",
                  {4243},
                  true,
                  100,
                  "Requested process doesn't exist (anymore?)",
                  "No sampling session"},
        StartCase{"AlreadyRunning",
                  "",
                  403,
                  "Session already in progress",
                  {},
                  true,
                  1000,
                  "Session already in progress",
                  "No sampling session"}),
    [](const testing::TestParamInfo<StartCase>& caseInfo) { return std::string(caseInfo.param.name); });

} // namespace
