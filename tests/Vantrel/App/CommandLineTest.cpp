/*
 * Checks that ApplyCommandLine logs a section title and each argument, warns once on malformed
 * input, and posts a SourceSelectionCompleted only when the arguments name an existing saved
 * archive. It also checks that PostCommandLine forwards a non-empty argument list as one
 * CLICommand. Each table case is expanded against a temporary folder and run into a RecordingSink
 * while a LogRecorder captures the log, then compared with the expected log and events.
 */
#include "App/CommandLine.h"

#include "../../orle-gfx/Core/FileTestSupport.h"
#include "App/UIEvents.h"
#include "EventTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orle::events_test
{
namespace
{

using files_test::LoggedLine;
using files_test::LogRecorder;
using files_test::TemporaryFolder;

// Every run logs this title first, then one INFO line per argument, written as passed after
// expansion.
constexpr std::string_view kSectionTitle = "Applying command line arguments: ";
constexpr std::string_view kMalformed = "Ignoring malformed commandline arguments.";

// The text with every "{dir}" replaced by the folder, and every "{dir\}" by the folder written with '\' separators.
std::string Expand(std::string text, const std::string& folder)
{
    // '/' becomes '\' so a case can pass a Windows-style path; for example "/tmp/x/" turns into
    // "\tmp\x\".
    std::string backslashed = folder;
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    for(const auto& [placeholder, value] : {std::pair<std::string, std::string>{"{dir\\}", backslashed},
                                            std::pair<std::string, std::string>{"{dir}", folder}})
    {
        // The search resumes after the inserted value, so a folder that itself holds a placeholder
        // cannot make the loop run forever; "{dir\}S.VTR" with folder "/tmp/x/" yields
        // "\tmp\x\S.VTR".
        for(size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
        {
            text.replace(at, placeholder.size(), value);
        }
    }
    return text;
}

// A folder holding a saved archive "S.VTR", a session folder "session/" and a Chrome-trace file "trace.json".
TEST(CommandLineTest, OnlyAnExistingVtrArchiveIsOpenedAndEveryArgumentIsLogged)
{
    TemporaryFolder folder;
    ASSERT_FALSE(folder.GetPath().empty());
    folder.WriteFile("S.VTR", "PK");
    folder.WriteFile("session/activities.bin", "");
    folder.WriteFile("trace.json", "[]");

    struct Case
    {
        std::string_view name;
        std::vector<std::string> arguments;
        std::optional<std::string> opened; // the path of the saved session posted, if any
        bool malformed = false;
    };
    // The first case passes a '\' path yet expects the '/' form to be opened, and the malformed
    // cases open nothing even when a valid "-t" pair follows the bad part.
    const Case cases[] = {
        {"short option, '\\' separators, extension in capitals", {"-t", "{dir\\}S.VTR"}, "{dir}S.VTR"},
        {"long option with '='", {"--open_trace={dir}S.VTR"}, "{dir}S.VTR"},
        {"session folder", {"--open_trace", "{dir}session/"}, std::nullopt},
        {"Chrome-trace file", {"--open_trace", "{dir}trace.json"}, std::nullopt},
        {"missing archive", {"--open_trace", "{dir}missing.vtr"}, std::nullopt},
        {"option without its value", {"-t"}, std::nullopt, true},
        {"unknown option", {"--verbose", "-t", "{dir}S.VTR"}, std::nullopt, true},
        {"no arguments", {}, std::nullopt},
    };
    for(const Case& entry : cases)
    {
        SCOPED_TRACE(entry.name);
        std::vector<std::string> arguments;
        std::vector<LoggedLine> expectedLog = {{"INFO", std::string(kSectionTitle)}};
        for(const std::string& argument : entry.arguments)
        {
            arguments.push_back(Expand(argument, folder.GetPath()));
            expectedLog.push_back({"INFO", arguments.back()});
        }
        // A malformed run ends with a single WARN after all the argument lines.
        if(entry.malformed)
        {
            expectedLog.push_back({"WARN", std::string(kMalformed)});
        }

        RecordingSink sink;
        LogRecorder log;
        ApplyCommandLine(arguments, sink);

        EXPECT_EQ(log.GetLines(), expectedLog);
        // Cases that open nothing must post no event at all, not merely no selection.
        if(!entry.opened.has_value())
        {
            EXPECT_TRUE(sink.GetEvents().empty());
            continue;
        }
        ASSERT_EQ(sink.GetEvents().size(), 1u);
        const auto* selection = dynamic_cast<const SourceSelectionCompleted*>(sink.GetEvents().front().get());
        ASSERT_NE(selection, nullptr);
        EXPECT_EQ(selection->source, AvailableDataSource(AvailableDataSource::Kind::SavedSession,
                                                         Expand(*entry.opened, folder.GetPath())));
    }
}

TEST(CommandLineTest, TheApplicationPostsTheCommandLineOnlyWhenItHasArguments)
{
    RecordingSink sink;
    PostCommandLine(sink, {});
    EXPECT_TRUE(sink.GetEvents().empty());

    // The path need not exist here, because the test only checks that the list arrives unchanged
    // inside a single CLICommand.
    PostCommandLine(sink, {"-t", "a.vtr"});
    ASSERT_EQ(sink.GetEvents().size(), 1u);
    const auto* command = dynamic_cast<const CLICommand*>(sink.GetEvents().front().get());
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->arguments, (std::vector<std::string>{"-t", "a.vtr"}));
}

} // namespace
} // namespace orle::events_test
