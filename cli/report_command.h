// report SERIAL [--html FILE]: the printable service report of one
// detector, written to FILE or printed.
#pragma once

#include <optional>
#include <string>

#include "cli/command_result.h"

namespace kelm9d {

// The report of the log of `serial` in `folder`, made at `generatedUtc`.
// FILE is replaced as a whole or left as it was; without one the page is
// the text printed. A report of a log whose chain breaks is still written:
// the page says where it breaks.
[[nodiscard]] CliResult RunReport(const std::string& folder, const std::string& serial,
                                  const std::optional<std::string>& html, std::string generatedUtc);

}  // namespace kelm9d
