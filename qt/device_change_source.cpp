/*
 * Turns the port watcher's inotify events into one delayed call to `changed`. Each readable burst
 * restarts a single-shot settle timer, so `changed` runs 200 ms after the last event. While it
 * returns false, the timer is rearmed and it is asked again.
 */
#include "qt/device_change_source.h"

#include <chrono>

namespace kelm9d {
namespace {

constexpr std::chrono::milliseconds kSettleTime{200};

}  // namespace

DeviceChangeSource::DeviceChangeSource(std::function<bool()> changed, const PortListingRoots& roots)
    : watcher_(roots), changed_(std::move(changed)) {
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleTime);
    QObject::connect(&settle_, &QTimer::timeout, [this] {
        if (!changed_()) {
            settle_.start();
        }
    });
    if (watcher_.Fd() < 0) {
        return;  // no inotify: the list is still listed again when it drops down
    }
    notifier_ = std::make_unique<QSocketNotifier>(watcher_.Fd(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
        // Restarting a running single-shot timer pushes the deadline back.
        if (watcher_.TakeChanges()) {
            settle_.start();
        }
    });
}

}  // namespace kelm9d
