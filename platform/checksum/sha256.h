// SHA-256 (FIPS 180-4), for the service log's chain and the hashes of the
// backups it names. Small and portable: no library for it is available on
// both targets.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kelm9d {

class Sha256 {
  public:
    using Digest = std::array<std::uint8_t, 32>;

    void Update(std::span<const std::uint8_t> bytes);
    void Update(std::string_view text);
    // The digest of everything given; the object must not be updated after.
    [[nodiscard]] Digest Finish();

  private:
    void Compress(const std::uint8_t* block);

    std::array<std::uint32_t, 8> state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::array<std::uint8_t, 64> buffer_{};
    std::size_t buffered_ = 0;
    std::uint64_t length_ = 0;  // bytes given so far
};

// 64 lower-case hex digits.
[[nodiscard]] std::string HexOf(const Sha256::Digest& digest);
[[nodiscard]] std::string Sha256Hex(std::string_view text);

}  // namespace kelm9d
