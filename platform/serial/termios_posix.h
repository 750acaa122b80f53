// The termios side of the line settings, as plain functions over a termios
// value, so that they can be checked without a device (a pseudo-terminal
// forces 8 data bits and no parity whatever it is told). Internal to the
// serial layer's POSIX sources.
#pragma once

#include <termios.h>

#include <cstdint>
#include <optional>

#include "platform/serial/serial_port.h"

namespace kelm9d {

// Raw 8-bit input and output, the receiver on, modem-control lines ignored
// (no hang-up on a lost carrier), no RTS/CTS and no XON/XOFF, no echo. Every
// input flag that changes what a byte reads as (IGNPAR, PARMRK, INPCK among
// them) is set explicitly rather than inherited from the port's last user.
// Speed and character format are left as they are.
void MakeRaw(termios& t);

// Whether the settings a device reports after tcsetattr are the ones asked
// for: tcsetattr succeeds when any part of a change took, so the line
// settings are read back and compared field by field (speed, format, flow
// control, raw mode).
[[nodiscard]] bool SameLineSettings(const termios& wanted, const termios& got);

// The settings to give back at close: those found at open, except that echo
// stays off, so that a byte arriving before the descriptor is gone is not
// sent back to the detector.
[[nodiscard]] termios SettingsToRestore(const termios& found);

// The speed constant for a baud rate; nullopt for a rate the line cannot run at.
std::optional<speed_t> SpeedFor(std::uint32_t baudRate);

// Puts data bits, parity and stop bits of `settings` into `t`; false, with
// `t` unchanged, for values out of range.
bool SetCharacterFormat(const LineSettings& settings, termios& t);

}  // namespace kelm9d
