// The pure rules every write meets, whatever front end asked for it: the
// values the detector must not get, and which detector a block belongs to.
#pragma once

#include <optional>
#include <string>

#include "params/detector_params.h"
#include "params/parameter_block.h"

namespace kelm9d {

// The message of the first value a write must not carry (PGA above 7, an
// exposure window under 5000 ms), or nullopt. The window checks its boxes
// the same way before it collects them; a restored block meets it here.
[[nodiscard]] std::optional<std::string> CheckWriteValues(const DetectorParams& record);

// Serial-number bytes and product code: what tells two detectors apart.
inline constexpr std::size_t kSerialOffset = 114;
inline constexpr std::size_t kSerialBytes = 13;
inline constexpr std::size_t kProductCodeOffset = 1;
// The date bytes (year, month, day): the detector's own, like its serial number.
inline constexpr std::size_t kDateOffset = 10;
inline constexpr std::size_t kDateBytes = 3;

[[nodiscard]] bool SameDetector(const ParameterBlock& a, const ParameterBlock& b);
// A backup's owner: its serial number alone, since a write may change the
// product code (the factory profile sends its own).
[[nodiscard]] bool SameSerialNumber(const ParameterBlock& a, const ParameterBlock& b);

// `block` with the serial number and date of `connected`: a restore never
// gives a detector another one's.
[[nodiscard]] ParameterBlock WithIdentityOf(ParameterBlock block, const ParameterBlock& connected);

// "The detector on com1 is not the one whose parameters are shown (serial
// number A, now B). Read it first."
[[nodiscard]] std::string OtherDetectorText(const std::string& port, const ParameterBlock& shown,
                                            const ParameterBlock& now);

}  // namespace kelm9d
