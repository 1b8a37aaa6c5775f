#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace orle::render_tool
{

// The render command from arguments to picture: checks the command line and every input before the GPU is touched,
// opens the engine and the session, lays the session out as asked, draws the frames (playing the input script
// before the last one), and writes the last frame's picture only when everything, validation included, succeeded.
//
// Stateless; called on the main thread (the engine is made and destroyed there). Installs the tool's theme for
// the run and removes it afterwards.
class RenderTool
{
public:
    // The picture was written; the input could not be read or drawn; the command line was wrong.
    static constexpr int kExitSuccess = 0;
    static constexpr int kExitFailure = 1;
    static constexpr int kExitUsage = 2;

    // Runs the command for the arguments after the program's name. Usage and results go to out, complaints (one
    // line, "vantrel-render: <reason>.") to err. The exit status.
    [[nodiscard]] static int Run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
};

} // namespace orle::render_tool
