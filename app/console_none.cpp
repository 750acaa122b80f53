#include "app/console.h"

namespace kelm9d {

// A POSIX program always has the streams its parent gave it.
void UseParentConsole() {}

}  // namespace kelm9d
