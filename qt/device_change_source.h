// Tells the window that serial ports came or went: the port watcher's
// descriptor in Qt's event loop, and a short settling time, because one
// adapter plugged in is several events (the tty node, udev's permissions,
// the by-id link) and the listing should see them all at once.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <functional>
#include <memory>

#include "platform/serial/port_watcher.h"

namespace kelm9d {

class DeviceChangeSource {
  public:
    // `changed` runs on the window's thread once things have settled; when
    // it returns false (the window is busy) it is asked again later.
    explicit DeviceChangeSource(std::function<bool()> changed,
                                const PortListingRoots& roots = PortListingRoots{});

  private:
    PortWatcher watcher_;
    std::function<bool()> changed_;
    QTimer settle_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace kelm9d
