// Opens the program's window, when this build has one.
#pragma once

#include <string>

namespace kelm9d {

// Runs the application in its window and returns the process exit status;
// reports on standard error when there is no window or no display.
// `titleSuffix` is added to the window's title.
int RunWindow(int argc, char** argv, const std::string& titleSuffix = {});

}  // namespace kelm9d
