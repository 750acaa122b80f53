// What WaitForInterrupt needs of each platform. Internal to this folder.
#pragma once

#include <chrono>

namespace kelm9d {

// Blocks until the wake object is set or `limit` (no more than a day) has
// passed; may return early. Before the first guard there is no wake object,
// and it waits the whole limit.
void WaitForWake(std::chrono::milliseconds limit);

}  // namespace kelm9d
