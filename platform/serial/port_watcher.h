// Notices serial ports coming and going, so that a window can list them
// again. On Linux it watches /dev (where the kernel makes and removes tty
// nodes), /dev/serial/by-id and, when set, the port folder, with inotify:
// no device is opened, and it needs neither udev nor a thread. The owner
// polls Fd() for reading (a Qt socket notifier) and then calls TakeChanges.
// Windows tells its windows itself (WM_DEVICECHANGE) and has no watcher.
#pragma once

#include <string>
#include <vector>

#include "platform/serial/port_listing.h"
#include "platform/serial/posix_fd.h"

namespace kelm9d {

class PortWatcher {
  public:
    explicit PortWatcher(const PortListingRoots& roots = PortListingRoots{});

    // Readable when something happened; -1 when inotify is not available.
    [[nodiscard]] int Fd() const { return fd_.Get(); }
    // Reads what happened without blocking; true when a port may have come
    // or gone (a tty node, a by-id link, a port folder entry, or lost events).
    [[nodiscard]] bool TakeChanges();

  private:
    struct Watch {
        std::string folder;
        int descriptor = -1;
        bool everyEntry = false;  // false: only tty nodes and the serial folder count
    };
    void AddMissingWatches();

    UniqueFd fd_;
    std::vector<Watch> watches_;
};

}  // namespace kelm9d
