// The scripted host: the main window's logic with no window. It runs the
// set-up, fills in the port and the panel format, clicks each command's
// button in order, reports after every command, and ends as Exit does.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "batch/batch_options.h"
#include "link/wire_trace.h"
#include "platform/dialog/dialog.h"

namespace kelm9d {

// Starts the application on the given host: the application object's start
// hook, which runs the main window modally.
using RunApplication = std::function<void(DialogHost& host)>;

// Types the port name into the port selector and picks the panel format,
// as an operator would before Start; nullopt leaves what set-up chose.
void FillPortAndFormat(Dialog& dialog, const std::optional<std::string>& port,
                       const std::optional<std::string>& format);

// Runs `options` and returns the exit status: the code (ui/outcome_codes.h)
// of the first command that failed or found its button disabled, else 0.
// Hands the window the wire trace for the run (nullptr: none).
using UseTrace = std::function<void(WireTrace* trace)>;

int RunBatch(const RunApplication& run, const BatchOptions& options, std::ostream& out,
             std::ostream& err, const UseTrace& useTrace = {});

}  // namespace kelm9d
