/*
 * Hashes a byte stream with SHA-256. Update accepts bytes split in any way: it compresses each
 * full 64-byte block straight from the input and keeps the rest in buffer_. Finish builds the
 * padding and the bit length and feeds them through the same Update, then reads the state out most
 * significant byte first. Each object must get all of its Updates before its one Finish. HexOf and
 * Sha256Hex turn a digest into lower-case hex text.
 */
#include "platform/checksum/sha256.h"

#include <algorithm>
#include <bit>

namespace kelm9d {
namespace {

constexpr std::array<std::uint32_t, 64> kRound = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Reads four bytes as one word, most significant first, so message words come out the same
// whatever the host's byte order.
std::uint32_t BigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

}  // namespace

// Folds one 64-byte block into state_. It expands the 16 input words into a 64-word schedule, runs
// 64 rounds on working copies of the state, then adds the copies back. All sums wrap modulo 2^32
// because every operand is an unsigned 32-bit value.
void Sha256::Compress(const std::uint8_t* block) {
    std::array<std::uint32_t, 64> w{};
    for (std::size_t i = 0; i < 16; ++i) {
        w[i] = BigEndian32(block + 4 * i);
    }
    for (std::size_t i = 16; i < 64; ++i) {
        const std::uint32_t s0 =
            std::rotr(w[i - 15], 7) ^ std::rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 =
            std::rotr(w[i - 2], 17) ^ std::rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    auto [a, b, c, d, e, f, g, h] = state_;
    for (std::size_t i = 0; i < 64; ++i) {
        const std::uint32_t s1 = std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
        const std::uint32_t choice = (e & f) ^ (~e & g);
        const std::uint32_t t1 = h + s1 + choice + kRound[i] + w[i];
        const std::uint32_t s0 = std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
        const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        const std::uint32_t t2 = s0 + majority;
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    const std::array<std::uint32_t, 8> add{a, b, c, d, e, f, g, h};
    for (std::size_t i = 0; i < 8; ++i) {
        state_[i] += add[i];
    }
}

void Sha256::Update(std::span<const std::uint8_t> bytes) {
    // Counted up front, before any buffering, so that Finish sees the whole message length however
    // the bytes were split.
    length_ += bytes.size();
    std::size_t i = 0;
    // A partly filled buffer is topped up first. For example, with 10 bytes buffered and 100
    // given, 54 bytes fill it and it is compressed; the remaining 46 are too few for a block and
    // get buffered.
    if (buffered_ > 0) {
        const std::size_t take = std::min(bytes.size(), buffer_.size() - buffered_);
        std::copy_n(bytes.data(), take, buffer_.data() + buffered_);
        buffered_ += take;
        i = take;
        if (buffered_ < buffer_.size()) {
            return;
        }
        Compress(buffer_.data());
        buffered_ = 0;
    }
    for (; i + 64 <= bytes.size(); i += 64) {
        Compress(bytes.data() + i);
    }
    // At this point buffer_ is empty, because a top-up that did not fill it returned above. The
    // leftover is always shorter than 64 bytes.
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes.end(), buffer_.begin());
    buffered_ = bytes.size() - i;
}

void Sha256::Update(std::string_view text) {
    Update({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

Sha256::Digest Sha256::Finish() {
    // The bit length is taken before the padding goes through Update, so the padding's own bytes
    // are not counted in it.
    const std::uint64_t bits = length_ * 8;
    // 0x80, zeros up to 56 bytes into a block, then the length in bits.
    std::array<std::uint8_t, 72> tail{0x80};
    // The eight length bytes must end a block, at offset 56. With 20 bytes buffered, 56-20-1 = 35
    // zeros follow 0x80 and the tail of 44 bytes ends exactly at 64. With 60 buffered, 120-60-1 =
    // 59 zeros carry into a second block. The largest tail, for 56 buffered, is 72 bytes.
    const std::size_t zeros = (buffered_ < 56 ? 56 : 120) - buffered_ - 1;
    for (std::size_t i = 0; i < 8; ++i) {
        tail[1 + zeros + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    }
    Update(std::span<const std::uint8_t>(tail.data(), 1 + zeros + 8));
    Digest digest{};
    for (std::size_t i = 0; i < 8; ++i) {
        for (std::size_t k = 0; k < 4; ++k) {
            // Each state word is written most significant byte first.
            digest[4 * i + k] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * k));
        }
    }
    return digest;
}

std::string HexOf(const Sha256::Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * digest.size());
    for (const std::uint8_t byte : digest) {
        // High nibble first, so byte 0x3a gives "3a".
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return text;
}

std::string Sha256Hex(std::string_view text) {
    Sha256 sha;
    sha.Update(text);
    return HexOf(sha.Finish());
}

}  // namespace kelm9d
