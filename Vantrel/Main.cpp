#include "Core/ApplicationInfo.h"
#include "Core/Logger.h"
#include "Core/MainThread.h"
#include "Core/OutputStreamFile.h"
#include "Core/TextWriterCommandLine.h"
#include "Core/TextWriterPlainTextFile.h"

#include <memory>
#include <utility>

namespace
{

constexpr orle::Version kVantrelVersion{2, 0, 0, orle::Version::RELEASE};

} // namespace

// Start-up and shutdown of the viewer's process-wide services, in the order the rest of the viewer relies on: the
// GUI thread becomes the main thread, the application record is published, the console writer is registered, the
// log file "log.log" is opened in the local data folder (a new one each run) and its writer registered when that
// worked, and the levels information, warning and error are enabled. At the end both writers are removed before
// they are destroyed.
int main()
{
    orle::MainThread& mainThread = orle::MainThread::GetInstance();
    orle::ApplicationInfo::Publish(std::make_unique<orle::ApplicationInfo>(
        orle::ApplicationInfo{orle::String("orlend"), orle::String("Vantrel"), kVantrelVersion}));
    const orle::ApplicationInfo& info = *orle::ApplicationInfo::GetCurrent();

    orle::Logger& logger = orle::Logger::GetInstance();
    orle::TextWriterCommandLine console;
    logger.AddWriter(&console);
    // Without a log file (a folder that cannot be written) the viewer still logs to the console.
    std::unique_ptr<orle::TextWriterPlainTextFile> logFile;
    if(std::unique_ptr<orle::OutputStream> stream =
           orle::OutputStreamFile::Open(info.GetLocalDataFolder().Join("log.log")))
    {
        logFile = std::make_unique<orle::TextWriterPlainTextFile>(std::move(stream));
        logger.AddWriter(logFile.get());
    }
    logger.EnableLevels(uint8_t(orle::LogLevel::INFO) | uint8_t(orle::LogLevel::WARN) | uint8_t(orle::LogLevel::ERRR));
    logger.Log(orle::LogLevel::INFO, "Logging started for ", info.product, " v", info.version.ToString());

    // One pass of the main-thread services, as the GUI timer drives them twice a second.
    mainThread.Pump();

    logger.RemoveWriter(&console);
    if(logFile != nullptr)
    {
        logger.RemoveWriter(logFile.get());
        logFile.reset();
    }
    return 0;
}
