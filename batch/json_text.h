// Just enough JSON writing for the batch host's report lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelm9d {

// A JSON string literal, quotes included. Control characters are escaped;
// bytes that are not valid UTF-8 become U+FFFD so the line stays valid JSON.
std::string JsonString(std::string_view text);

// A JSON string literal, or null when there is no text.
std::string JsonStringOrNull(const std::optional<std::string>& text);

// A JSON array of string literals.
std::string JsonStringArray(const std::vector<std::string>& texts);

}  // namespace kelm9d
