/*
 * Implements PortWatcher with one non-blocking inotify descriptor. The constructor lists the
 * folders to watch and tries a watch on each; a folder whose watch failed or was lost keeps
 * descriptor -1. TakeChanges drains every queued event, reports whether any may concern a port,
 * and after a reported change tries the missing watches again, so a folder created later is
 * watched from the next change on.
 */
#include <sys/inotify.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/serial/port_names.h"
#include "platform/serial/port_watcher.h"

namespace kelm9d {
namespace {

// Only entry events count; IN_ATTRIB adds permission changes on a node that already exists.
constexpr std::uint32_t kEntryEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB;

bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

PortWatcher::PortWatcher(const PortListingRoots& roots)
    : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    // by-id and the port folder may come into being later; they are looked
    // for again on every change. IN_ATTRIB on /dev catches udev granting
    // the dialout group access after the kernel made the node.
    watches_.push_back({roots.dev, -1, false});
    watches_.push_back({roots.dev + "/serial", -1, true});
    watches_.push_back({roots.dev + "/serial/by-id", -1, true});
    if (const char* folder = std::getenv(kPortDirVariable); folder != nullptr && *folder != '\0') {
        watches_.push_back({folder, -1, true});
    }
    AddMissingWatches();
}

void PortWatcher::AddMissingWatches() {
    if (!fd_.Valid()) {
        return;
    }
    for (Watch& watch : watches_) {
        if (watch.descriptor < 0) {
            // IN_ONLYDIR makes a path that is no directory fail, which leaves -1 for a later
            // attempt; IN_DELETE_SELF reports the folder's own removal.
            watch.descriptor = ::inotify_add_watch(fd_.Get(), watch.folder.c_str(),
                                                   kEntryEvents | IN_ONLYDIR | IN_DELETE_SELF);
        }
    }
}

bool PortWatcher::TakeChanges() {
    if (!fd_.Valid()) {
        return false;
    }
    bool changed = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd_.Get(), buffer, sizeof buffer);
        if (got <= 0) {
            break;  // EAGAIN: all read
        }
        for (ssize_t at = 0; at < got;) {
            inotify_event event;
            // Copied out rather than read in place. The name follows the header, and event.len
            // counts its padding, so at then lands on the next header.
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof event;
            at += static_cast<ssize_t>(sizeof event + event.len);
            // The queue overflowed and events were lost, so anything may have changed. This event
            // matches no watch.
            if ((event.mask & IN_Q_OVERFLOW) != 0) {
                changed = true;
                continue;
            }
            for (Watch& watch : watches_) {
                if (watch.descriptor != event.wd) {
                    continue;
                }
                // The folder went or its watch was dropped: with -1 it is added again if the
                // folder comes back.
                if ((event.mask & (IN_DELETE_SELF | IN_IGNORED)) != 0) {
                    watch.descriptor = -1;
                    changed = true;
                } else if (watch.everyEntry || (event.len > 0 && (StartsWith(name, "tty") ||
                                                                  StartsWith(name, "serial")))) {
                    changed = true;
                }
            }
        }
    }
    // Retried only after a change, since a folder that appears is itself an event on its parent.
    if (changed) {
        AddMissingWatches();
    }
    return changed;
}

}  // namespace kelm9d
