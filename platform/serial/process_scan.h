// Which processes hold a device, read from a /proc tree: /proc/PID/fd links
// resolved to the device, and, for a pseudo-terminal, the process that holds
// its master (its far end). Tests point `procRoot` at a tree they made.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelm9d {

struct ProcessRef {
    int pid = 0;
    std::string command;  // /proc/PID/comm, as the process set it
};

struct ProcessScan {
    std::vector<ProcessRef> holders;  // have the device open
    // Hold the master side of this pseudo-terminal: its far end, not a rival
    // (they may also keep the device itself open, as the simulator does).
    std::vector<ProcessRef> ptyPeers;
    std::optional<ProcessRef> modemManager;
    int unreadable = 0;  // processes whose open files this user may not see
};

// Linux only, as is FindPortHolder. `device`: the device path with links
// followed. The process `selfPid` is left out.
[[nodiscard]] ProcessScan ScanProcesses(const std::string& procRoot, const std::string& device,
                                        int selfPid);

// The first other process that holds `device` (any path to it) open, from
// this system's /proc; nullopt when none does or none can be seen.
[[nodiscard]] std::optional<ProcessRef> FindPortHolder(const std::string& device);

// A command name fit for a terminal: control characters and backslashes as
// \xNN and \\, so that a name cannot move the cursor or clear the screen.
[[nodiscard]] std::string EscapedCommand(std::string_view command);

// "cat (pid 1234)", escaped.
[[nodiscard]] std::string DescribeProcess(const ProcessRef& process);

}  // namespace kelm9d
