#include "ShaderTool.h"

#include "Core/File.h"
#include "Core/LogLevel.h"
#include "Core/Logger.h"
#include "Core/MainThread.h"
#include "Core/TextWriterCommandLine.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace
{

// Exit codes: everything loaded; something failed to load or the GPU reported validation errors; the command line
// was wrong.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "Usage: orle-shader-tool --preload <folder>\n"
    "       orle-shader-tool --watch <folder> --seconds <n>\n"
    "       orle-shader-tool --help\n"
    "\n"
    "Sets up a shader folder as the viewer does at start-up, on the software GPU with the validation layer: the\n"
    "built-in shaders first, then the folder with its ShaderPrograms.xml, and loads every program they define.\n"
    "Prints the log and the loaded module and program counts.\n"
    "\n"
    "  --preload <folder>            load every program once\n"
    "  --watch <folder> --seconds <n>\n"
    "                                load every program, then reload the modules whose files change, twice a\n"
    "                                second for n seconds (n a positive whole number)\n"
    "  --help                        print this text\n"
    "\n"
    "Exits with 0 when every program loaded without a validation error, 1 when one did not, 2 for a wrong command\n"
    "line or a missing folder. The driver is the one VK_ICD_FILENAMES names, else the software GPU.\n";

enum class Mode
{
    Help,
    Preload,
    Watch,
};

struct Command
{
    Mode mode = Mode::Help;
    std::string folder;
    uint32_t seconds = 0;
};

// The command, or the reason the arguments are refused in `error`.
std::optional<Command> ParseArguments(const std::vector<std::string_view>& arguments, std::string& error)
{
    Command command;
    std::optional<std::string_view> preload;
    std::optional<std::string_view> watch;
    std::optional<std::string_view> seconds;
    for(size_t index = 0; index < arguments.size(); ++index)
    {
        const std::string_view argument = arguments[index];
        if(argument == "--help" || argument == "-h")
        {
            return command;
        }
        std::optional<std::string_view>* target = nullptr;
        if(argument == "--preload")
        {
            target = &preload;
        }
        else if(argument == "--watch")
        {
            target = &watch;
        }
        else if(argument == "--seconds")
        {
            target = &seconds;
        }
        else
        {
            error = "unknown argument '" + std::string(argument) + "'";
            return std::nullopt;
        }
        if(target->has_value())
        {
            error = std::string(argument) + " is given twice";
            return std::nullopt;
        }
        if(index + 1 == arguments.size())
        {
            error = std::string(argument) + " needs a value";
            return std::nullopt;
        }
        *target = arguments[++index];
    }

    if(preload.has_value() == watch.has_value())
    {
        error = "give either --preload or --watch";
        return std::nullopt;
    }
    if(preload.has_value())
    {
        if(seconds.has_value())
        {
            error = "--seconds goes only with --watch";
            return std::nullopt;
        }
        command.mode = Mode::Preload;
        command.folder = std::string(*preload);
        return command;
    }
    if(!seconds.has_value())
    {
        error = "--watch needs --seconds <n>";
        return std::nullopt;
    }
    // A whole number in decimal digits and nothing else: no sign, no fraction, no blanks, no overflow.
    const char* end = seconds->data() + seconds->size();
    const std::from_chars_result parsed = std::from_chars(seconds->data(), end, command.seconds);
    if(parsed.ec != std::errc() || parsed.ptr != end || command.seconds == 0)
    {
        error = "--seconds needs a positive whole number of seconds, not '" + std::string(*seconds) + "'";
        return std::nullopt;
    }
    command.mode = Mode::Watch;
    command.folder = std::string(*watch);
    return command;
}

// The folder as an absolute folder path (ending in '/'), or no value when no folder exists there.
std::optional<orle::File> FindFolder(const std::string& folder)
{
    std::error_code error;
    if(folder.empty() || !std::filesystem::is_directory(folder, error))
    {
        return std::nullopt;
    }
    std::string path = std::filesystem::absolute(folder, error).lexically_normal().string();
    if(error || path.empty())
    {
        return std::nullopt;
    }
    if(path.back() != '/')
    {
        path += '/';
    }
    return orle::File(path);
}

void PrintLine(const std::string& text)
{
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int Run(const Command& command, const orle::File& folder)
{
    std::unique_ptr<orle::shader_tool::ShaderTool> tool = orle::shader_tool::ShaderTool::Open();
    if(tool == nullptr)
    {
        std::fputs("orle-shader-tool: no engine could be made on a Vulkan device with the validation layer (see the "
                   "log above).\n",
                   stderr);
        return kExitFailure;
    }
    // The engine's start-up describes the whole Vulkan environment at information level; a shader author needs only
    // its warnings and errors, so information lines are shown from the shaders on.
    orle::Logger::GetInstance().EnableLevels(uint8_t(orle::LogLevel::INFO));
    tool->AddBins(folder);
    const bool loaded = tool->PreloadPrograms();
    PrintLine(tool->GetStatisticsText());
    if(!loaded)
    {
        // Reloading only revisits modules that compiled once, so a watch would never see the failed ones recover;
        // the viewer, too, stops when its preload fails.
        std::fprintf(stderr, "orle-shader-tool: not every program loaded (see the log above)%s.\n",
                     command.mode == Mode::Watch ? ", so the folder is not watched" : "");
    }
    else if(command.mode == Mode::Watch)
    {
        PrintLine("Watching '" + folder.GetPath() + "' for " + std::to_string(command.seconds) +
                  " seconds, reloading changed modules twice a second.");
        tool->ReloadChangedModules(command.seconds);
        PrintLine("Watching ended.");
    }
    const size_t validationErrors = tool->Close();
    if(validationErrors != 0)
    {
        std::fprintf(stderr, "orle-shader-tool: the validation layer reported %zu errors (see above).\n",
                     validationErrors);
        return kExitFailure;
    }
    return loaded ? kExitSuccess : kExitFailure;
}

} // namespace

// Preloads, and optionally watches, a shader folder on a headless engine and reports through the exit code whether
// every program loaded cleanly. The log goes to standard output; the tool's own complaints to standard error.
int main(int argc, char** argv)
{
    // The engine must be destroyed on the main thread (its output manager checks that), and the first caller of the
    // main-thread context becomes the main thread, as the viewer's GUI thread does.
    (void)orle::MainThread::GetInstance();

    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    std::string error;
    const std::optional<Command> command = ParseArguments(arguments, error);
    if(!command.has_value())
    {
        std::fprintf(stderr, "orle-shader-tool: %s.\n\n%s", error.c_str(), kUsage);
        return kExitUsage;
    }
    if(command->mode == Mode::Help)
    {
        std::fputs(kUsage, stdout);
        return kExitSuccess;
    }
    const std::optional<orle::File> folder = FindFolder(command->folder);
    if(!folder.has_value())
    {
        std::fprintf(stderr, "orle-shader-tool: there is no shader folder at '%s'.\n", command->folder.c_str());
        return kExitUsage;
    }

    // Without a driver named in the environment, the software GPU the build knows, so the results match the tests'.
    setenv("VK_ICD_FILENAMES", ORLE_SHADER_TOOL_DEFAULT_ICD, 0);

    orle::Logger& logger = orle::Logger::GetInstance();
    orle::TextWriterCommandLine console;
    logger.AddWriter(&console);
    logger.EnableLevels(uint8_t(orle::LogLevel::WARN) | uint8_t(orle::LogLevel::ERRR));
    const int result = Run(*command, *folder);
    logger.RemoveWriter(&console);
    return result;
}
