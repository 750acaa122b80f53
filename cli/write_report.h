// What the writing commands report (write, write-rom, restore, restore-rom),
// and what backup and verify report: the session's record of the
// transaction, as JSON data and as text lines.
#pragma once

#include <string>
#include <vector>

#include "batch/report_json.h"
#include "session/detector_session.h"

namespace kelm9d {

// `{"backup": ..., "dryRun": ..., "changes": [{"field", "label", "from", "to",
// "unit", "fromRaw", "toRaw"}...], "preview": [...], "verified": ...,
// "differences": [{...}...], "messages": [...]}`; `messages` are what the
// session told the operator besides the preview.
[[nodiscard]] Json WriteReportJson(const WriteReport& report,
                                   const std::vector<std::string>& messages);
// "preview: ...", "backup: ...", "verified: yes|no", "difference: ...",
// "message: ...", one line each.
[[nodiscard]] std::string WriteReportText(const WriteReport& report,
                                          const std::vector<std::string>& messages);

// `{"backup": ...}` and "backup: ...".
[[nodiscard]] Json BackupReportJson(const WriteReport& report);
[[nodiscard]] std::string BackupReportText(const WriteReport& report);

// `{"backup": ..., "verified": ..., "differences": [{...}...]}` and the same
// as text lines.
[[nodiscard]] Json VerifyReportJson(const WriteReport& report);
[[nodiscard]] std::string VerifyReportText(const WriteReport& report);

}  // namespace kelm9d
