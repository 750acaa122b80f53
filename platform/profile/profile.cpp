/*
 * Looks keys up in INI text held in memory: ForEachLine cuts it at CR or LF, each trimmed line is
 * read as a comment, a section header or a key line, and ReadProfileString tracks whether it is
 * inside the wanted section until the key turns up or that section ends. DecodeProfileBytes first
 * turns raw bytes with a UTF-16 byte-order mark into UTF-8.
 */
#include "platform/profile/profile.h"

#include <optional>

namespace kelm9d {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Only spaces and tabs count as blanks; lines from ForEachLine never hold CR or LF.
std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Folds only ASCII A to Z; other bytes compare exactly, so non-ASCII names differing in case never
// match.
char FoldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// Needs two or more characters and the same quote at both ends; a lone quote or a mismatched pair
// stays.
std::string_view Unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// With bufferSize 4, "hello" becomes "hel"; the default 512 keeps up to 511 bytes.
std::string CutToBuffer(std::string_view value, std::size_t bufferSize) {
    if (bufferSize == 0) {
        return std::string();
    }
    return std::string(value.substr(0, bufferSize - 1));
}

// Calls `visit` with each line, without its line end; stops when it returns
// true.
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
    while (!text.empty()) {
        // CR and LF each end a line, so CRLF yields an extra empty line, which every caller skips;
        // a final line end leaves no empty line behind.
        const std::size_t end = text.find_first_of("\r\n");
        const std::string_view line = text.substr(0, end);
        if (visit(line)) {
            return;
        }
        if (end == std::string_view::npos) {
            return;
        }
        text.remove_prefix(end + 1);
    }
}

// The trimmed name of a section line ("[ name ] rest"); nullopt for any
// other line. `line` is trimmed already.
std::optional<std::string_view> SectionName(std::string_view line) {
    if (line.empty() || line.front() != '[') {
        return std::nullopt;
    }
    std::string_view name = line.substr(1);
    // Without a ']' find gives npos and the name runs to the line's end; "[ Main ] x" gives
    // "Main".
    return TrimBlanks(name.substr(0, name.find(']')));
}

void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    constexpr char32_t kReplacement = 0xFFFD;
    const auto unitAt = [&](std::size_t i) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char32_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
    };
    std::string out;
    out.reserve(bytes.size());
    const std::size_t units = bytes.size() / 2;
    for (std::size_t u = 0; u < units; ++u) {
        const char32_t unit = unitAt(2 * u);
        // A high surrogate joins a following low one: 0xD83D, 0xDE00 give 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600, four UTF-8 bytes.
        if (unit >= 0xD800 && unit <= 0xDBFF && u + 1 < units) {
            const char32_t low = unitAt(2 * (u + 1));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++u;
                continue;
            }
        }
        // An unpaired surrogate, including a high one in the last unit, becomes U+FFFD; an odd
        // last byte was already dropped by the division above.
        AppendUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : unit);
    }
    return out;
}

}  // namespace

std::string DecodeProfileBytes(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        return std::string(bytes.substr(3));
    }
    if (bytes.starts_with("\xFF\xFE")) {
        return Utf16ToUtf8(bytes.substr(2), false);
    }
    if (bytes.starts_with("\xFE\xFF")) {
        return Utf16ToUtf8(bytes.substr(2), true);
    }
    return std::string(bytes);
}

bool HasProfileSection(std::string_view fileText, std::string_view section) {
    const std::string_view wanted = TrimBlanks(section);
    bool found = false;
    ForEachLine(fileText, [&](std::string_view rawLine) {
        const std::optional<std::string_view> name = SectionName(TrimBlanks(rawLine));
        // Overwritten on each line, so it ends true only when the line that stopped the scan
        // matched.
        found = name && EqualNoCase(*name, wanted);
        return found;
    });
    return found;
}

std::string ReadProfileString(std::string_view fileText, std::string_view section,
                              std::string_view key, std::string_view defaultValue,
                              std::size_t bufferSize) {
    const std::string_view wantedSection = TrimBlanks(section);
    const std::string_view wantedKey = TrimBlanks(key);
    bool inSection = false;
    bool found = false;
    std::string_view value;

    ForEachLine(fileText, [&](std::string_view rawLine) {
        const std::string_view line = TrimBlanks(rawLine);
        // Skipped everywhere, inside the wanted section too.
        if (line.empty() || line.front() == ';') {
            return false;
        }
        if (const std::optional<std::string_view> name = SectionName(line)) {
            // Any header after the matching one ends the search, so a later section of that name
            // is never reached.
            if (inSection) {
                return true;  // the first matching section ended without the key
            }
            inSection = EqualNoCase(*name, wantedSection);
            return false;
        }
        if (!inSection) {
            return false;
        }
        // The first '=' splits the line: "k = a=b" gives key k and value a=b.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos ||
            !EqualNoCase(TrimBlanks(line.substr(0, equals)), wantedKey)) {
            return false;
        }
        // Trimmed before unquoting, so blanks inside quotes survive: k = " x " gives " x ".
        value = Unquote(TrimBlanks(line.substr(equals + 1)));
        found = true;
        return true;
    });

    if (found) {
        return CutToBuffer(value, bufferSize);
    }
    // Only trailing blanks leave the default; leading ones stay.
    std::string_view fallback = defaultValue;
    while (!fallback.empty() && IsBlank(fallback.back())) {
        fallback.remove_suffix(1);
    }
    return CutToBuffer(fallback, bufferSize);
}

}  // namespace kelm9d
