/*
 * These are the checks a block meets before it reaches the detector. They cover value limits on a
 * decoded record and identity comparisons over the raw serial and product-code bytes of two
 * blocks. They also copy serial and date bytes onto a block being restored, and build the message
 * naming both detectors when the one on the port is not the one shown.
 */
#include "session/write_checks.h"

#include <algorithm>

#include "params/parameter_fields.h"
#include "session/session_texts.h"

namespace kelm9d {
namespace {

constexpr std::uint16_t kPgaMax = 7;
constexpr std::uint16_t kExpWindowMin = 5000;

std::string SerialAndProduct(const ParameterBlock& block) {
    const DetectorParams record = DecodeBlock(block);
    return SerialNumberText(record) + " (product code " + std::to_string(record.productCode) + ")";
}

}  // namespace

std::optional<std::string> CheckWriteValues(const DetectorParams& record) {
    // The limits are inclusive, so PGA 7 and a window of exactly 5000 pass. PGA is tested first,
    // so a record failing both gets only the PGA message.
    if (record.pga > kPgaMax) {
        return std::string(text::kPgaError);
    }
    if (record.expTimeout < kExpWindowMin) {
        return std::string(text::kExpWindowError);
    }
    return std::nullopt;
}

bool SameSerialNumber(const ParameterBlock& a, const ParameterBlock& b) {
    // It compares the 13 raw bytes at offset 114 without decoding, so two serials that decode to
    // the same text but differ in any byte count as different.
    return std::equal(a.begin() + kSerialOffset, a.begin() + kSerialOffset + kSerialBytes,
                      b.begin() + kSerialOffset);
}

bool SameDetector(const ParameterBlock& a, const ParameterBlock& b) {
    return a[kProductCodeOffset] == b[kProductCodeOffset] && SameSerialNumber(a, b);
}

ParameterBlock WithIdentityOf(ParameterBlock block, const ParameterBlock& connected) {
    // Only the serial and date ranges are overwritten; every other byte, the product code
    // included, stays as `block` had it.
    std::copy_n(connected.begin() + kSerialOffset, kSerialBytes, block.begin() + kSerialOffset);
    std::copy_n(connected.begin() + kDateOffset, kDateBytes, block.begin() + kDateOffset);
    return block;
}

std::string OtherDetectorText(const std::string& port, const ParameterBlock& shown,
                              const ParameterBlock& now) {
    // When the serial numbers match, the two serial texts alone would look alike, so the product
    // code is added to each side to tell the detectors apart.
    const bool sameSerial = SameSerialNumber(shown, now);
    const auto describe = [&](const ParameterBlock& block) {
        return sameSerial ? SerialAndProduct(block) : SerialNumberText(DecodeBlock(block));
    };
    return std::string(text::kOtherDetectorOnPort) + port + text::kOtherDetectorOnPortMiddle +
           describe(shown) + ", now " + describe(now) + "). Read it first.";
}

}  // namespace kelm9d
