/*
 * Runs orle-shader-tool as a child process through ShaderToolProcess and checks its exit code, its
 * standard output and its standard error. RunTool starts a run and calls Finish, which reads both
 * pipes to their end before reaping the child, so each ToolRun holds everything the tool wrote.
 * MakeShaderFolder builds a temporary shader folder with a program list and a Tint module set to a
 * fixed modification time. Two parameterised suites push broken folders and refused command lines
 * through that same path. The watch test keeps the process handle instead, waits for the watching
 * line, edits the module and moves its time forward, then finishes the run and checks the order of
 * the reload lines.
 */
#include "ShaderToolProcess.h"

#include "../../orle-gfx/Core/FileTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace orle::shader_tool_test
{

namespace
{

// The refused-argument cases look for this line on standard error, and the help test looks for it
// at the start of standard output, so both break if its wording changes.
constexpr const char* kUsageLine = "Usage: orle-shader-tool --preload <folder>";

// A fragment module linked with a built-in vertex module, as a folder's programs may do.
constexpr const char* kProgramList = R"(<ShaderPrograms>
  <Program id="Tint">
    <Module id="ORLE_VS_FULL_SCREEN_QUAD.vert"/>
    <Module id="Tint.frag"/>
  </Program>
</ShaderPrograms>
)";

// This is the valid module that the failing list case and the watch test start from.
// kEditedTintModule differs only in the third colour constant, so the edit changes the file's
// content but not its inputs or outputs.
constexpr const char* kTintModule = R"(layout(location = 0) in vec2 vUV1;
layout(location = 0) out vec4 fragColor;

void main()
{
    fragColor = vec4(vUV1, 0.25, 1.0);
}
)";

// The same module after an edit.
constexpr const char* kEditedTintModule = R"(layout(location = 0) in vec2 vUV1;
layout(location = 0) out vec4 fragColor;

void main()
{
    fragColor = vec4(vUV1, 0.75, 1.0);
}
)";

// A fixed time for the module files, so that an edit moves a file's time by a known step, whatever the clock says.
constexpr time_t kModuleTime = 1700000000;

// Both the access time and the modification time are set to the same whole second. AT_FDCWD
// resolves a relative path against the current directory. It returns false on any failure so that
// the caller's EXPECT or ASSERT reports it.
bool SetModificationTime(const std::string& path, time_t seconds)
{
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

struct ToolRun
{
    // A start failure leaves this at -1, so an exit-code check fails too instead of passing on a
    // default 0.
    int exitCode = -1;
    std::string output;
    std::string errors;
};

// Finish drains both pipes and reaps the child before the strings are copied, so the copy is
// complete. A start failure is recorded with ADD_FAILURE and the test goes on with an empty run.
ToolRun RunTool(const std::vector<std::string>& arguments)
{
    std::unique_ptr<ShaderToolProcess> process = ShaderToolProcess::Start(arguments);
    if(process == nullptr)
    {
        ADD_FAILURE() << "orle-shader-tool could not be started";
        return {};
    }
    const int exitCode = process->Finish();
    return {exitCode, process->GetOutput(), process->GetErrors()};
}

// A shader folder of the test's own, with the program list and the Tint module at the fixed time.
std::unique_ptr<files_test::TemporaryFolder> MakeShaderFolder(const char* programList, const char* tintModule)
{
    auto folder = std::make_unique<files_test::TemporaryFolder>();
    folder->WriteFile("ShaderPrograms.xml", programList);
    folder->WriteFile("Tint.frag", tintModule);
    // The time is set after the write because writing updates the modification time; the watch
    // test later moves it 10 seconds past this value.
    EXPECT_TRUE(SetModificationTime(*folder / "Tint.frag", kModuleTime));
    return folder;
}

TEST(ShaderToolTest, PreloadingTheShippedFolderLoadsEveryProgramAndSucceeds)
{
    const ToolRun run = RunTool({"--preload", ORLE_SHIPPED_SHADER_FOLDER});

    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    // The shipped program list names the views' four programs, which load beside the twelve built-in ones.
    EXPECT_NE(run.output.find("Parsing completed, found 4 shader programs."), std::string::npos) << run.output;
    // 16 is the list's 4 programs plus the 12 built-in ones. The next check matches across a
    // newline, so the programs count must directly follow the modules count.
    EXPECT_NE(run.output.find("Preloading 16 shader programs from 2 ShaderBins."), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("16 preloads succeeded, 0 failed."), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Loaded Modules: 26\nLoaded Programs: 16\n"), std::string::npos) << run.output;
}

// A folder whose program cannot be built, and the line that names the reason.
struct FailingFolderCase
{
    const char* name;
    const char* programList;
    const char* tintModule;
    const char* reason;

    // Makes gtest print a case by its name rather than as raw bytes in failure messages.
    friend void PrintTo(const FailingFolderCase& folderCase, std::ostream* stream) { *stream << folderCase.name; }
};

class ShaderToolFailingFolderTest : public testing::TestWithParam<FailingFolderCase>
{
};

TEST_P(ShaderToolFailingFolderTest, PreloadingAFolderWithABrokenProgramFails)
{
    const FailingFolderCase& param = GetParam();
    const std::unique_ptr<files_test::TemporaryFolder> folder = MakeShaderFolder(param.programList, param.tintModule);

    const ToolRun run = RunTool({"--preload", folder->GetPath()});

    // Exit code 1 marks a folder that was read but had a program fail; the refused command lines
    // expect 2.
    EXPECT_EQ(run.exitCode, 1) << run.output << run.errors;
    EXPECT_NE(run.output.find(param.reason), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Failed loading module for shader program 'Tint', see error messages above."),
              std::string::npos)
        << run.output;
    // The 12 built-in programs still load while Tint fails, so one broken program does not stop
    // the rest of the preload.
    EXPECT_NE(run.output.find("12 preloads succeeded, 1 failed."), std::string::npos) << run.output;
    EXPECT_NE(run.errors.find("orle-shader-tool: not every program loaded"), std::string::npos) << run.errors;
}

// Names a fragment module that no file in the folder supplies, so the lookup fails in every bin.
constexpr const char* kMissingModuleList = R"(<ShaderPrograms>
  <Program id="Tint">
    <Module id="ORLE_VS_FULL_SCREEN_QUAD.vert"/>
    <Module id="Missing.frag"/>
  </Program>
</ShaderPrograms>
)";

// The lambda turns each case's name into the test-name suffix, so names must stay unique and use
// only characters gtest accepts in test names.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShaderToolFailingFolderTest,
    testing::Values(
        FailingFolderCase{"ModuleWithASyntaxError", kProgramList, "void main() { fragColor = }\n",
                          "Failed loading shader module 'Tint.frag', see compilation error messages above."},
        FailingFolderCase{"ModuleMissingFromEveryBin", kMissingModuleList, kTintModule,
                          "Cannot load shader module 'Missing.frag', it was not found in any bin."}),
    [](const testing::TestParamInfo<FailingFolderCase>& testInfo) { return std::string(testInfo.param.name); });

// A command line the tool refuses, and the reason it gives.
struct RefusedArgumentsCase
{
    const char* name;
    std::vector<std::string> arguments;
    const char* message;

    friend void PrintTo(const RefusedArgumentsCase& argumentsCase, std::ostream* stream)
    {
        *stream << argumentsCase.name;
    }
};

class ShaderToolRefusedArgumentsTest : public testing::TestWithParam<RefusedArgumentsCase>
{
};

TEST_P(ShaderToolRefusedArgumentsTest, AWrongCommandLineIsRefusedWithItsReasonAndTheUsage)
{
    const RefusedArgumentsCase& param = GetParam();

    const ToolRun run = RunTool(param.arguments);

    // Exit code 2 is kept for refused command lines, apart from the 1 of a failed preload.
    EXPECT_EQ(run.exitCode, 2);
    // The message is checked together with its closing period and newline, so any change to the
    // sentence's ending fails the match.
    EXPECT_NE(run.errors.find(std::string("orle-shader-tool: ") + param.message + ".\n"), std::string::npos)
        << run.errors;
    EXPECT_NE(run.errors.find(kUsageLine), std::string::npos) << run.errors;
    // Refused before any engine was made.
    EXPECT_EQ(run.output, "");
}

// A real folder is used in the refused cases so that each refusal comes from the option rules and
// not from a missing folder.
const std::string kShipped = ORLE_SHIPPED_SHADER_FOLDER;

INSTANTIATE_TEST_SUITE_P(
    Cases, ShaderToolRefusedArgumentsTest,
    testing::Values(
        RefusedArgumentsCase{"NoArguments", {}, "give either --preload or --watch"},
        RefusedArgumentsCase{"UnknownArgument", {"--bogus"}, "unknown argument '--bogus'"},
        RefusedArgumentsCase{"PreloadWithoutFolder", {"--preload"}, "--preload needs a value"},
        RefusedArgumentsCase{
            "BothModes", {"--preload", kShipped, "--watch", kShipped}, "give either --preload or --watch"},
        RefusedArgumentsCase{"OptionTwice", {"--preload", kShipped, "--preload", kShipped}, "--preload is given twice"},
        RefusedArgumentsCase{"WatchWithoutSeconds", {"--watch", kShipped}, "--watch needs --seconds <n>"},
        RefusedArgumentsCase{
            "SecondsWithPreload", {"--preload", kShipped, "--seconds", "1"}, "--seconds goes only with --watch"},
        RefusedArgumentsCase{"ZeroSeconds",
                             {"--watch", kShipped, "--seconds", "0"},
                             "--seconds needs a positive whole number of seconds, not '0'"},
        RefusedArgumentsCase{"NegativeSeconds",
                             {"--watch", kShipped, "--seconds", "-3"},
                             "--seconds needs a positive whole number of seconds, not '-3'"},
        RefusedArgumentsCase{"FractionalSeconds",
                             {"--watch", kShipped, "--seconds", "1.5"},
                             "--seconds needs a positive whole number of seconds, not '1.5'"},
        RefusedArgumentsCase{"WordForSeconds",
                             {"--watch", kShipped, "--seconds", "ten"},
                             "--seconds needs a positive whole number of seconds, not 'ten'"},
        RefusedArgumentsCase{"SecondsBeyondRange",
                             {"--watch", kShipped, "--seconds", "99999999999"},
                             "--seconds needs a positive whole number of seconds, not '99999999999'"}),
    [](const testing::TestParamInfo<RefusedArgumentsCase>& testInfo) { return std::string(testInfo.param.name); });

TEST(ShaderToolTest, AMissingFolderIsRefusedBeforeAnEngineIsMade)
{
    const ToolRun run = RunTool({"--preload", "/nonexistent/orle-shader-tool/Shaders/"});

    EXPECT_EQ(run.exitCode, 2);
    // The message quotes the path exactly as given, trailing slash included, and nothing else may
    // appear on standard error.
    EXPECT_EQ(run.errors, "orle-shader-tool: there is no shader folder at '/nonexistent/orle-shader-tool/Shaders/'.\n");
    EXPECT_EQ(run.output, "");
}

TEST(ShaderToolTest, HelpPrintsTheUsageAndSucceeds)
{
    const ToolRun run = RunTool({"--help"});

    EXPECT_EQ(run.exitCode, 0);
    // rfind with position 0 matches only at the start, so the usage must be the first thing on
    // standard output.
    EXPECT_EQ(run.output.rfind(kUsageLine, 0), 0u) << run.output;
    EXPECT_EQ(run.errors, "");
}

TEST(ShaderToolTest, WatchingAFolderReloadsAModuleEditedWhileItRuns)
{
    const std::unique_ptr<files_test::TemporaryFolder> folder = MakeShaderFolder(kProgramList, kTintModule);
    // Long enough that the edit, made as soon as the watch has begun, lands well before the last reload.
    std::unique_ptr<ShaderToolProcess> process =
        ShaderToolProcess::Start({"--watch", folder->GetPath(), "--seconds", "6"});
    ASSERT_NE(process, nullptr);
    // Waiting for this line ensures that the watch has begun before the edit, so the edit is seen
    // as a change. The path must appear exactly as it was passed.
    ASSERT_TRUE(process->WaitForOutput("Watching '" + folder->GetPath() + "' for 6 seconds"))
        << process->GetOutput() << process->GetErrors();

    // The bin reports a change only when the file's time moved by more than two seconds.
    folder->WriteFile("Tint.frag", kEditedTintModule);
    // A step of 10 seconds is well beyond the two-second threshold, so exactly one change is
    // reported.
    ASSERT_TRUE(SetModificationTime(*folder / "Tint.frag", kModuleTime + 10));

    // Blocks until the 6-second watch ends and both pipes close.
    EXPECT_EQ(process->Finish(), 0) << process->GetOutput() << process->GetErrors();
    const std::string& output = process->GetOutput();
    const size_t watching = output.find("Watching '");
    const size_t modules = output.find("Reloaded 1 shader modules.");
    const size_t programs = output.find("Reloaded 1 shader programs.");
    ASSERT_NE(modules, std::string::npos) << output;
    ASSERT_NE(programs, std::string::npos) << output;
    // The reload lines must come after the watching line, and the module reload must come before
    // the program reload that depends on it.
    EXPECT_LT(watching, modules);
    EXPECT_LT(modules, programs);
    // One edit, one reload: the module's new time is current from then on.
    EXPECT_EQ(output.find("Reloaded", programs + 1), std::string::npos) << output;
    // Shows that the watch ran its full time and ended normally instead of being cut short.
    EXPECT_NE(output.find("Watching ended."), std::string::npos) << output;
}

} // namespace

} // namespace orle::shader_tool_test
