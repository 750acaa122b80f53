// The device control block for the line settings, built apart from the
// device so that a test can pin every member.
#pragma once

#include <windows.h>

#include "platform/serial/serial_port.h"

namespace kelm9d {

// Everything off but binary mode: no parity check, no flow control in
// either direction, DTR and RTS held low, no character replacement. False
// when the mode text is refused.
[[nodiscard]] bool BuildLineDcb(const LineSettings& settings, DCB& dcb);

}  // namespace kelm9d
