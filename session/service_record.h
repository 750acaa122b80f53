// What the service log keeps of a write, restore or verify: the session's
// result as a log entry, with the files it names hashed. The time, the user
// and the host are the caller's to add.
#pragma once

#include <string>
#include <string_view>

#include "history/service_entry.h"
#include "params/detector_params.h"
#include "params/parameter_block.h"
#include "session/detector_session.h"

namespace kelm9d {

// "write", "write-rom", "restore", "restore-rom": the command's name as the
// command line spells it.
[[nodiscard]] const char* WriteCommandName(ParamWriteMode mode, bool restore);
inline constexpr const char* kVerifyCommandName = "verify";

// The entry for `command` on the detector whose set is `target`, on `port`.
// `file` is the file the command took its set from or compared with (empty
// for a write); a verify's backup path is that file, not a backup written
// before it.
[[nodiscard]] ServiceEntry ServiceEntryFor(std::string_view command, const std::string& port,
                                           const ParameterBlock& target, const SessionWrite& result,
                                           const std::string& file);

}  // namespace kelm9d
