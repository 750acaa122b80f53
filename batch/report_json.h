// What the command line and the batch host print as JSON, built with
// nlohmann-json: the head every report object starts with, the values that
// the two share, and the text that goes out.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "history/backup_diff.h"
#include "params/field_changes.h"
#include "session/command_outcome.h"
#include "session/detector_session.h"

namespace kelm9d {

// Members in the order written, so that a person reading the output finds
// "schema", "command" and "ok" first.
using Json = nlohmann::ordered_json;

// The version of docs/schema/kelm9dmaster-report.schema.json that every
// object follows.
inline constexpr int kReportSchemaVersion = 2;

// One line of JSON text. Bytes that are not valid UTF-8 become U+FFFD, so the
// line stays valid whatever a device or a file named itself.
[[nodiscard]] std::string JsonLine(const Json& value);

// A string, or null when there is none.
[[nodiscard]] Json TextOrNull(const std::optional<std::string>& text);

// `{"schema": 2, "command": ..., "ok": ..., "error": {"code", "message"}}`,
// the error only when the outcome failed, its code ErrorCodeFor(kind) unless
// `errorCode` names another; `command` null when there is none.
[[nodiscard]] Json ReportHead(const std::optional<std::string>& command,
                              const CommandOutcome& outcome, std::string_view errorCode = {});

// What a write, restore, backup or verify showed and found: `{"backup",
// "dryRun", "changes", "preview", "verified", "differences"}`, the backup and
// `verified` null where there is none.
[[nodiscard]] Json TransactionJson(const WriteReport& report);

}  // namespace kelm9d
