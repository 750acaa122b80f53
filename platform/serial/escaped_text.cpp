#include "platform/serial/escaped_text.h"

#include <cstddef>

namespace kelm9d {
namespace {

void AppendEscaped(std::string& out, unsigned char byte) {
    constexpr std::string_view kHex = "0123456789abcdef";
    out += "\\x";
    out += kHex[byte >> 4U];
    out += kHex[byte & 0xFU];
}

// The length of the well-formed UTF-8 sequence at `at` that is no control
// character; 0 when the byte there must be escaped.
std::size_t PrintableSequence(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x20U || lead == 0x7FU) {
        return 0;
    }
    if (lead < 0x80U) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80U;   // the second byte's range, narrowed against overlong
    unsigned char high = 0xBFU;  // forms and surrogates
    if (lead >= 0xC2U && lead <= 0xDFU) {
        length = 2;
        if (lead == 0xC2U) {
            low = 0xA0U;  // U+0080..U+009F are the C1 controls
        }
    } else if (lead >= 0xE0U && lead <= 0xEFU) {
        length = 3;
        low = lead == 0xE0U ? 0xA0U : 0x80U;
        high = lead == 0xEDU ? 0x9FU : 0xBFU;
    } else if (lead >= 0xF0U && lead <= 0xF4U) {
        length = 4;
        low = lead == 0xF0U ? 0x90U : 0x80U;
        high = lead == 0xF4U ? 0x8FU : 0xBFU;
    } else {
        return 0;
    }
    if (at + length > text.size() || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80U || byte(i) > 0xBFU) {
            return 0;
        }
    }
    return length;
}

}  // namespace

std::string EscapeControlCharacters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        if (const std::size_t length = PrintableSequence(text, at); length > 0) {
            out.append(text.substr(at, length));
            at += length;
        } else {
            AppendEscaped(out, static_cast<unsigned char>(text[at]));
            ++at;
        }
    }
    return out;
}

}  // namespace kelm9d
