#pragma once

#include <string>
#include <vector>

namespace orle
{

class EventSink;

// The viewer's command line: one option, "-t"/"--open_trace" with a path, which opens a saved session at start-up.
// The application posts the parameters as a CLICommand once its windows exist; the dispatcher applies it on the GUI
// thread, and the saved session opens through a SourceSelectionCompleted event like a choice in the source selection.

// Posts a CLICommand with the parameters (without the program path) to the sink, only when there are any.
void PostCommandLine(EventSink& sink, std::vector<std::string> arguments);

// Logs the parameters in a section "Applying command line arguments: ", one line each, and parses them. When
// "open_trace" names an existing file (not a folder path) whose extension is "vtr" in any case, posts one
// SourceSelectionCompleted with a SavedSession of that path ('\' turned into '/') to the sink; any other value posts
// nothing and shows nothing. Parameters that do not parse (an unknown option, an option without its value) log the
// warning "Ignoring malformed commandline arguments." and post nothing.
void ApplyCommandLine(const std::vector<std::string>& arguments, EventSink& sink);

} // namespace orle
