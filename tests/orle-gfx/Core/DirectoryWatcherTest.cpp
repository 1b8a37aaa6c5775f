#include "Core/DirectoryWatcher.h"

#include "FileTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orle
{
namespace
{

using files_test::LogRecorder;
using files_test::TemporaryFolder;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Generous limits: the worker may be slow to run on a loaded machine, but it must get there in the end. Nothing
// below asserts an upper bound on how soon a report arrives, only that it arrives, that it does not come before the
// settling time, and how many reports there are.
constexpr milliseconds kReportTimeout{10'000};
// Long enough after a settled report for a second, wrong report to have come.
constexpr milliseconds kQuietPeriod{1'500};

// Polls the watcher until it reports; the time of the report, or no value on time-out.
std::optional<Clock::time_point> WaitForReport(DirectoryWatcher& watcher)
{
    const Clock::time_point deadline = Clock::now() + kReportTimeout;
    while(Clock::now() < deadline)
    {
        if(watcher.HasChanged())
        {
            return Clock::now();
        }
        std::this_thread::sleep_for(milliseconds(10));
    }
    return std::nullopt;
}

// Number of reports during period.
int CountReports(DirectoryWatcher& watcher, milliseconds period)
{
    int reports = 0;
    const Clock::time_point end = Clock::now() + period;
    while(Clock::now() < end)
    {
        reports += watcher.HasChanged() ? 1 : 0;
        std::this_thread::sleep_for(milliseconds(10));
    }
    return reports;
}

void AppendToFile(const std::string& path, const std::string& bytes)
{
    std::ofstream stream(path, std::ios::binary | std::ios::app);
    stream << bytes;
}

// Overwrites the start of an existing file in place, without truncating it.
void OverwriteInPlace(const std::string& path, const std::string& bytes)
{
    std::fstream stream(path, std::ios::binary | std::ios::in | std::ios::out);
    stream.write(bytes.data(), std::streamsize(bytes.size()));
}

class DirectoryWatcherTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_FALSE(m_folder.GetPath().empty()); }

    // A watcher over the test's folder. Its watches are in place on return, so the test changes files at once.
    std::unique_ptr<DirectoryWatcher> StartWatcher(uint32_t settleMs = DirectoryWatcher::kSettleMilliseconds)
    {
        auto watcher = std::make_unique<DirectoryWatcher>(String(m_folder.GetPath()), settleMs);
        EXPECT_TRUE(watcher->IsWatching());
        return watcher;
    }

    TemporaryFolder m_folder;
};

TEST_F(DirectoryWatcherTest, CreatingAFileIsReportedOnceAfterTheSettlingTime)
{
    auto watcher = StartWatcher();
    EXPECT_FALSE(watcher->HasChanged());

    const Clock::time_point created = Clock::now();
    m_folder.WriteFile("new.txt", "hello");

    const auto reported = WaitForReport(*watcher);
    ASSERT_TRUE(reported.has_value());
    EXPECT_GE(*reported - created, milliseconds(DirectoryWatcher::kSettleMilliseconds));
    EXPECT_EQ(CountReports(*watcher, kQuietPeriod), 0);
}

TEST_F(DirectoryWatcherTest, AContinuousBurstOfWritesIsReportedOnceAfterTheLastWrite)
{
    // A longer settling time than the default, so that a writer delayed by a busy machine still writes well within
    // it and the burst stays one burst.
    constexpr uint32_t kSettleMs = 1'500;
    m_folder.WriteFile("log.txt", "");
    auto watcher = StartWatcher(kSettleMs);

    int reportsWhileWriting = 0;
    Clock::time_point lastWrite;
    for(int write = 0; write < 40; ++write)
    {
        // Taken before the write, which the worker can only see after it began.
        lastWrite = Clock::now();
        AppendToFile(m_folder / "log.txt", "line of text\n");
        reportsWhileWriting += watcher->HasChanged() ? 1 : 0;
        std::this_thread::sleep_for(milliseconds(25));
    }

    EXPECT_EQ(reportsWhileWriting, 0);
    const auto reported = WaitForReport(*watcher);
    ASSERT_TRUE(reported.has_value());
    EXPECT_GE(*reported - lastWrite, milliseconds(kSettleMs));
    EXPECT_EQ(CountReports(*watcher, milliseconds(kSettleMs) + kQuietPeriod), 0);
}

TEST_F(DirectoryWatcherTest, ARewriteThatKeepsTheSizeIsNotReported)
{
    m_folder.WriteFile("data.bin", "0123456789");
    auto watcher = StartWatcher();

    OverwriteInPlace(m_folder / "data.bin", "abcdefghij");

    EXPECT_EQ(CountReports(*watcher, milliseconds(DirectoryWatcher::kSettleMilliseconds) + kQuietPeriod), 0);
    ASSERT_EQ(TemporaryFolder::ReadFile(m_folder / "data.bin"), "abcdefghij");

    // The watcher is alive all the same: a write that changes the size is reported.
    AppendToFile(m_folder / "data.bin", "k");
    EXPECT_TRUE(WaitForReport(*watcher).has_value());
}

TEST_F(DirectoryWatcherTest, EveryKindOfChangeInTheTreeIsReported)
{
    struct Case
    {
        const char* name;
        std::function<void(const TemporaryFolder&)> change;
    };
    namespace fs = std::filesystem;
    const Case cases[] = {
        {"file created deep down",
         [](const TemporaryFolder& f)
         {
             f.WriteFile("a/b/c/d/new.txt", "x");
         }},
        {"file grown deep down",
         [](const TemporaryFolder& f)
         {
             AppendToFile(f / "a/b/c/file.txt", "more");
         }},
        {"file truncated",
         [](const TemporaryFolder& f)
         {
             fs::resize_file(f / "top.txt", 0);
         }},
        {"file deleted",
         [](const TemporaryFolder& f)
         {
             fs::remove(f / "a/b/c/file.txt");
         }},
        {"file renamed",
         [](const TemporaryFolder& f)
         {
             fs::rename(f / "top.txt", f / "renamed.txt");
         }},
        {"folder created",
         [](const TemporaryFolder& f)
         {
             fs::create_directory(f / "a/new");
         }},
        {"folder deleted",
         [](const TemporaryFolder& f)
         {
             fs::remove_all(f / "a/b");
         }},
        {"folder renamed",
         [](const TemporaryFolder& f)
         {
             fs::rename(f / "a/b", f / "a/z");
         }},
    };
    for(const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        folder.WriteFile("top.txt", "top");
        folder.WriteFile("a/b/c/file.txt", "file");
        fs::create_directories(folder / "a/b/c/d");
        DirectoryWatcher watcher(String(folder.GetPath()));
        ASSERT_TRUE(watcher.IsWatching());

        c.change(folder);

        EXPECT_TRUE(WaitForReport(watcher).has_value());
    }
}

TEST_F(DirectoryWatcherTest, NewSubfoldersAreWatchedForTheirOwnChanges)
{
    auto watcher = StartWatcher();

    // A whole chain of folders at once: the inner ones may exist before the worker reaches the outer one.
    std::filesystem::create_directories(m_folder / "new/inner/deepest");
    ASSERT_TRUE(WaitForReport(*watcher).has_value());
    EXPECT_EQ(CountReports(*watcher, kQuietPeriod), 0);

    m_folder.WriteFile("new/inner/deepest/file.txt", "x");
    ASSERT_TRUE(WaitForReport(*watcher).has_value());

    // A folder moved in from outside the tree is watched as well.
    TemporaryFolder outside;
    outside.WriteFile("moved/sub/file.txt", "x");
    std::filesystem::rename(outside / "moved", m_folder / "moved");
    ASSERT_TRUE(WaitForReport(*watcher).has_value());
    AppendToFile(m_folder / "moved/sub/file.txt", "grown");
    EXPECT_TRUE(WaitForReport(*watcher).has_value());
}

TEST_F(DirectoryWatcherTest, RenamedFoldersAreWatchedUnderTheirNewName)
{
    m_folder.WriteFile("before/file.txt", "x");
    auto watcher = StartWatcher();

    std::filesystem::rename(m_folder / "before", m_folder / "after");
    ASSERT_TRUE(WaitForReport(*watcher).has_value());

    AppendToFile(m_folder / "after/file.txt", "grown");
    EXPECT_TRUE(WaitForReport(*watcher).has_value());
}

TEST_F(DirectoryWatcherTest, FoldersMovedOutOfTheTreeAreNoLongerWatched)
{
    m_folder.WriteFile("leaving/sub/file.txt", "x");
    TemporaryFolder outside;
    auto watcher = StartWatcher();

    std::filesystem::rename(m_folder / "leaving", outside / "left");
    ASSERT_TRUE(WaitForReport(*watcher).has_value());

    AppendToFile(outside / "left/sub/file.txt", "grown");
    outside.WriteFile("left/sub/another.txt", "x");
    EXPECT_EQ(CountReports(*watcher, milliseconds(DirectoryWatcher::kSettleMilliseconds) + kQuietPeriod), 0);
}

TEST_F(DirectoryWatcherTest, AFolderThatCannotBeWatchedIsNeverReported)
{
    m_folder.WriteFile("plain.txt", "not a folder");
    const std::string paths[] = {m_folder / "missing/", m_folder / "plain.txt", ""};
    for(const std::string& path : paths)
    {
        SCOPED_TRACE(path);
        DirectoryWatcher watcher{String(path)};

        EXPECT_FALSE(watcher.IsWatching());
        EXPECT_EQ(watcher.GetPath(), path);
    }

    // Creating the missing folder later changes nothing: the watcher does not try again.
    DirectoryWatcher watcher(String(m_folder / "late/"));
    m_folder.WriteFile("late/file.txt", "x");
    EXPECT_EQ(CountReports(watcher, milliseconds(DirectoryWatcher::kSettleMilliseconds) + kQuietPeriod), 0);
}

TEST_F(DirectoryWatcherTest, DeletingTheWatchedFolderIsReportedAndEndsTheWatch)
{
    m_folder.WriteFile("watched/file.txt", "x");
    DirectoryWatcher watcher(String(m_folder / "watched"));
    ASSERT_TRUE(watcher.IsWatching());

    std::filesystem::remove_all(m_folder / "watched");

    EXPECT_TRUE(WaitForReport(watcher).has_value());
    EXPECT_FALSE(watcher.IsWatching());
}

TEST_F(DirectoryWatcherTest, DestroyingTheWatcherWhileChangesKeepArrivingStopsItsWorker)
{
    LogRecorder recorder;
    auto watcher = StartWatcher();
    std::atomic<bool> writing{true};
    std::thread writer(
        [&]
        {
            while(writing.load())
            {
                AppendToFile(m_folder / "busy.txt", "line\n");
                std::this_thread::sleep_for(milliseconds(1));
            }
        });
    std::this_thread::sleep_for(milliseconds(200));

    watcher.reset();

    writing.store(false);
    writer.join();
    // A worker that had not stopped within the stop timeout would have been given up with an error line.
    EXPECT_TRUE(recorder.GetLines().empty());
}

TEST_F(DirectoryWatcherTest, WorkerThreadIsNamedAfterTheWatcher)
{
    // The kernel keeps the first 15 bytes of "DirectoryWatcher: <path>".
    const auto countNamedThreads = []
    {
        int count = 0;
        for(const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        {
            count += TemporaryFolder::ReadFile(task.path() / "comm") == "DirectoryWatche\n" ? 1 : 0;
        }
        return count;
    };
    const int before = countNamedThreads();

    auto watcher = StartWatcher();
    // The worker names itself as its first action, which may take a moment on a busy machine.
    const Clock::time_point deadline = Clock::now() + kReportTimeout;
    while(countNamedThreads() == before && Clock::now() < deadline)
    {
        std::this_thread::sleep_for(milliseconds(10));
    }
    EXPECT_EQ(countNamedThreads(), before + 1);

    watcher.reset();
    EXPECT_EQ(countNamedThreads(), before);
}

} // namespace
} // namespace orle
