// Text that comes from outside this program (another process's name, a
// detector's serial number) shown on a technician's terminal: a control
// character in it must not move the cursor, clear the screen or retitle the
// window, so it is shown as an escape.
#pragma once

#include <string>
#include <string_view>

namespace kelm9d {

// Each control character (C0, DEL, the C1 range U+0080..U+009F) and each
// byte that is not part of well-formed UTF-8 becomes \xHH, one per byte;
// everything else is kept as it is.
[[nodiscard]] std::string EscapeControlCharacters(std::string_view text);

}  // namespace kelm9d
