// The name a mistyped one was most likely meant to be: "--prot" for
// "--port", "raed" for "read".
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace kelm9d {

// The name in `names` fewest edits away from `typed` (a letter added, left
// out, changed, or two neighbours swapped), leading dashes aside; nullopt
// when none is near enough to be a slip: more than one edit for a name of up
// to 7 letters, more than two for a longer one.
[[nodiscard]] std::optional<std::string_view> NearestName(std::string_view typed,
                                                          std::span<const std::string_view> names);

}  // namespace kelm9d
