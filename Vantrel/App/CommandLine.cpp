#include "App/CommandLine.h"

#include "App/AvailableDataSource.h"
#include "App/EventSink.h"
#include "App/UIEvents.h"
#include "Core/File.h"
#include "Core/LogScope.h"
#include "Core/Logger.h"

#include <cxxopts.hpp>

#include <memory>
#include <utility>

namespace orle
{
namespace
{

constexpr const char* kOpenTraceOption = "open_trace";
constexpr const char* kSavedSessionExtension = "vtr";

// The saved session the parameters name, or the empty text when they name none. Throws what cxxopts throws for
// parameters that do not parse.
[[nodiscard]] std::string FindSavedSessionToOpen(const std::vector<std::string>& arguments)
{
    cxxopts::Options options("Vantrel", "Vantrel is a UI based real-time profiler.");
    options.add_options()("t,open_trace", "Open a previously saved trace file.", cxxopts::value<std::string>());

    // The parser expects the program path first, as the system hands it to main.
    const std::string programPath = File::GetSpecialLocation(SpecialLocation::CurrentExecutableFile).GetPath();
    std::vector<const char*> argv;
    argv.reserve(arguments.size() + 1);
    argv.push_back(programPath.c_str());
    for(const std::string& argument : arguments)
    {
        argv.push_back(argument.c_str());
    }
    const cxxopts::ParseResult result = options.parse(int(argv.size()), argv.data());
    if(result.count(kOpenTraceOption) == 0)
    {
        return {};
    }

    // Only an existing archive opens: a session folder or a trace file is not opened from the command line.
    const File path(File::NormalizeSeparators(result[kOpenTraceOption].as<std::string>()));
    if(!path.Exists() || path.IsDirectoryPath() || path.GetExtension() != kSavedSessionExtension)
    {
        return {};
    }
    return path.GetPath();
}

} // namespace

void PostCommandLine(EventSink& sink, std::vector<std::string> arguments)
{
    if(!arguments.empty())
    {
        sink.Post(std::make_unique<CLICommand>(std::move(arguments)));
    }
}

void ApplyCommandLine(const std::vector<std::string>& arguments, EventSink& sink)
{
    Logger& logger = Logger::GetInstance();
    const LogScope section(logger, LogLevel::INFO, "Applying command line arguments: ");
    for(const std::string& argument : arguments)
    {
        logger.Log(LogLevel::INFO, argument);
    }

    std::string savedSession;
    try
    {
        savedSession = FindSavedSessionToOpen(arguments);
    }
    catch(...)
    {
        // The parser reports what it cannot read by throwing; whatever it threw, the command line is ignored.
        logger.Log(LogLevel::WARN, "Ignoring malformed commandline arguments.");
        return;
    }
    if(!savedSession.empty())
    {
        sink.Post(std::make_unique<SourceSelectionCompleted>(
            AvailableDataSource(AvailableDataSource::Kind::SavedSession, std::move(savedSession))));
    }
}

} // namespace orle
