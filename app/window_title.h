// What the window's title adds while the wire is traced, so that the
// operator sees that every byte goes to a file, and which.
#pragma once

#include <string>

namespace kelm9d {

// " — trace: FILE"; "-" is standard error.
[[nodiscard]] std::string TraceTitleSuffix(const std::string& target);

}  // namespace kelm9d
