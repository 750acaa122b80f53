// The ports this process has open, each with the settings to give back, kept
// where a signal handler can reach them: the handler that ends the process on
// a second interrupt may take no lock and allocate nothing, yet must not leave
// a port raw and exclusive behind it. Internal to the serial layer's POSIX
// sources and the interrupt handler.
#pragma once

#include <termios.h>

namespace kelm9d {

// Lists one open port for as long as it lives. Made once the settings found
// at open are saved, gone before the descriptor closes. With every slot taken
// the port works all the same; only an abrupt end leaves it as it is.
class OpenPortEntry {
  public:
    OpenPortEntry(int fd, const termios& restore);
    ~OpenPortEntry();
    OpenPortEntry(const OpenPortEntry&) = delete;
    OpenPortEntry& operator=(const OpenPortEntry&) = delete;

    [[nodiscard]] bool Listed() const { return slot_ >= 0; }

  private:
    int slot_ = -1;
};

// Async-signal-safe. For every listed port: discards what is queued, gives
// back its settings and drops the exclusive flag. Keeps the ports it took
// for good, so only for a path that ends the process right after.
void RestoreOpenPortsBeforeExit();

}  // namespace kelm9d
