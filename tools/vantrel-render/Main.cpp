#include "RenderTool.h"

#include "Core/LogLevel.h"
#include "Core/Logger.h"
#include "Core/MainThread.h"
#include "Core/TextWriterCommandLine.h"

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

// Draws a session into a picture without a window; see RenderTool and the usage text. The log's warnings and errors
// go to standard output, the tool's own complaints to standard error.
int main(int argc, char** argv)
{
    // The engine must be destroyed on the main thread, and the first caller of the main-thread context becomes it.
    (void)orle::MainThread::GetInstance();
    // Without a driver named in the environment, the software GPU the build knows, so pictures match the tests'.
    setenv("VK_ICD_FILENAMES", VANTREL_RENDER_DEFAULT_ICD, 0);

    orle::Logger& logger = orle::Logger::GetInstance();
    orle::TextWriterCommandLine console;
    logger.AddWriter(&console);
    logger.EnableLevels(uint8_t(orle::LogLevel::WARN) | uint8_t(orle::LogLevel::ERRR));
    const int result =
        orle::render_tool::RenderTool::Run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
    logger.RemoveWriter(&console);
    return result;
}
