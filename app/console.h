// Where the command line's output goes.
#pragma once

namespace kelm9d {

// Makes standard input, output and error reach the console the program was
// started from, where the platform does not do that by itself. Output that
// the caller redirected stays redirected.
void UseParentConsole();

}  // namespace kelm9d
