// What the writing commands report (write, write-rom, restore, restore-rom),
// and what backup and verify report: the window's own record of the
// transaction, as JSON data and as text lines.
#pragma once

#include <string>
#include <vector>

#include "ui/orvane_dlg.h"

namespace kelm9d {

// `{"backup": ..., "preview": [...], "verified": ..., "differences": [...],
// "messages": [...]}`; `messages` are the boxes the window showed beside
// the preview.
[[nodiscard]] std::string WriteReportJson(const COrvaneDlg::WriteReport& report,
                                          const std::vector<std::string>& messages);
// "preview: ...", "backup: ...", "verified: yes|no", "difference: ...",
// "message: ...", one line each.
[[nodiscard]] std::string WriteReportText(const COrvaneDlg::WriteReport& report,
                                          const std::vector<std::string>& messages);

// `{"backup": ...}` and "backup: ...".
[[nodiscard]] std::string BackupReportJson(const COrvaneDlg::WriteReport& report);
[[nodiscard]] std::string BackupReportText(const COrvaneDlg::WriteReport& report);

// `{"backup": ..., "verified": ..., "differences": [...]}` and the same as
// text lines.
[[nodiscard]] std::string VerifyReportJson(const COrvaneDlg::WriteReport& report);
[[nodiscard]] std::string VerifyReportText(const COrvaneDlg::WriteReport& report);

}  // namespace kelm9d
