// The toy's command line, answered before the toy runs.
#pragma once

#include <optional>

// --help and --version answer on standard output; any other argument is refused on standard
// error. The exit status when the program ends here, or nothing when the toy is to run.
std::optional<int> answer_command_line(int argc, char** argv);

// How the toy is played, in a few words for beside the picture.
const char* toy_hint();
