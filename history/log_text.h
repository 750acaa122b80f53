// The log's text as the readers take it: whole, under a shared lock, and
// cut into lines. Internal to history/.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelm9d {

// Reads the log at `path` whole; an error text or empty. `missing` tells a
// log that is not there, which is no error.
[[nodiscard]] std::string ReadLogText(const std::string& path, std::string& text, bool& missing);

// The lines of a log, without their newlines; an incomplete last line (no
// newline after it) counts as a line.
[[nodiscard]] std::vector<std::string_view> LogLines(std::string_view text);

}  // namespace kelm9d
