/*
 * A JSON scanner that pulls only "prev" and the "backup" path and hash out of a log line, checking
 * the rest of the syntax without building values. Entry reads the top-level object, Backup reads
 * the nested backup object, and Value, Container, String and Number check everything else through
 * one forward-moving cursor. The answer is kUnsure whenever the full parser's verdict cannot be
 * matched with certainty. This covers nesting past kDeepest, any exponent, very long numbers and a
 * leading byte-order mark. The caller then parses the line fully. Once set, unsure_ stays set and
 * overrides every other answer.
 */
#include "history/entry_links.h"

#include <cstdint>

namespace kelm9d {
namespace {

// Value nests at most this deep. Past it, Value marks the scan unsure and fails instead of
// recursing further.
constexpr int kDeepest = 256;
// A number longer than this many characters marks the scan unsure, leaving its acceptance to the
// full parse.
constexpr std::size_t kLongestNumber = 300;

class Scanner {
  public:
    explicit Scanner(std::string_view text) : text_(text) {}

    // A duplicate "prev" or "backup" key is read again, and the last one wins, for both the value
    // and hasPrev.
    LinkScan Entry(EntryLinks& links) {
        SkipSpace();
        if (!Peek('{')) {
            return Finish(false);
        }
        ++at_;
        bool hasPrev = false;
        SkipSpace();
        if (Peek('}')) {
            ++at_;
        } else {
            for (;;) {
                std::string key;
                if (!String(&key) || !Colon()) {
                    return Finish(false);
                }
                if (key == "prev") {
                    // A non-string prev is still checked as a value but leaves hasPrev false, so
                    // the line is not an entry unless a later "prev" is a string.
                    hasPrev = Peek('"');
                    if (!(hasPrev ? String(&links.prev) : Value(1))) {
                        return Finish(false);
                    }
                } else if (key == "backup") {
                    if (!Backup(links.backup)) {
                        return Finish(false);
                    }
                } else if (!Value(1)) {
                    return Finish(false);
                }
                SkipSpace();
                if (Peek(',')) {
                    ++at_;
                    SkipSpace();
                    continue;
                }
                if (!Peek('}')) {
                    return Finish(false);
                }
                ++at_;
                break;
            }
        }
        SkipSpace();
        // The object must end the text, apart from whitespace, and carry a string prev. For
        // example, `{"prev":""}` is an entry with an empty prev, while `{"prev":""}x` is not.
        return Finish(at_ == text_.size() && hasPrev);
    }

  private:
    LinkScan Finish(bool entry) const {
        // Unsure wins over both answers. A failure caused by depth therefore comes back kUnsure,
        // not kNotEntry.
        return unsure_ ? LinkScan::kUnsure : entry ? LinkScan::kEntry : LinkScan::kNotEntry;
    }

    bool Peek(char c) const { return at_ < text_.size() && text_[at_] == c; }

    void SkipSpace() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                      text_[at_] == '\n' || text_[at_] == '\r')) {
            ++at_;
        }
    }

    bool Colon() {
        SkipSpace();
        if (!Peek(':')) {
            return false;
        }
        ++at_;
        SkipSpace();
        return true;
    }

    // The backup's path and SHA-256 when it is an object, as ParseEntry
    // reads them: a missing or other value gives an empty text.
    bool Backup(std::optional<LoggedFile>& backup) {
        // A backup that is not an object leaves nullopt. Any object, even `{}`, yields a
        // LoggedFile with whatever fields it held.
        backup.reset();
        if (!Peek('{')) {
            return Value(1);
        }
        ++at_;
        LoggedFile file;
        SkipSpace();
        if (Peek('}')) {
            ++at_;
            backup = file;
            return true;
        }
        for (;;) {
            std::string key;
            if (!String(&key) || !Colon()) {
                return false;
            }
            std::string* text = key == "path"     ? &file.path
                                : key == "sha256" ? &file.sha256
                                                  : nullptr;
            if (text != nullptr && Peek('"')) {
                if (!String(text)) {
                    return false;
                }
            } else {
                // A non-string path or sha256 is cleared, so `{"path":1}` gives an empty path. A
                // later string under the same key overwrites it.
                if (text != nullptr) {
                    text->clear();
                }
                // The members of the backup object sit one level below the top object's values.
                if (!Value(2)) {
                    return false;
                }
            }
            SkipSpace();
            if (Peek(',')) {
                ++at_;
                SkipSpace();
                continue;
            }
            if (!Peek('}')) {
                return false;
            }
            ++at_;
            backup = file;
            return true;
        }
    }

    bool Value(int depth) {
        // Depth 1 is a value of the top object, and each Container adds one for its members.
        if (depth > kDeepest) {
            unsure_ = true;
            return false;
        }
        if (at_ >= text_.size()) {
            return false;
        }
        switch (text_[at_]) {
            case '"':
                return String(nullptr);
            case '{':
                return Container('}', depth, true);
            case '[':
                return Container(']', depth, false);
            case 't':
                return Literal("true");
            case 'f':
                return Literal("false");
            case 'n':
                return Literal("null");
            default:
                // Any other leading character goes to Number, which fails unless a digit or minus
                // starts it.
                return Number();
        }
    }

    bool Container(char close, int depth, bool object) {
        ++at_;
        SkipSpace();
        if (Peek(close)) {
            ++at_;
            return true;
        }
        for (;;) {
            // Object members need a string key and a colon before their value. Array members need
            // only the value.
            if (object && (!String(nullptr) || !Colon())) {
                return false;
            }
            if (!Value(depth + 1)) {
                return false;
            }
            SkipSpace();
            if (Peek(',')) {
                ++at_;
                SkipSpace();
                continue;
            }
            if (!Peek(close)) {
                return false;
            }
            ++at_;
            return true;
        }
    }

    bool Literal(std::string_view word) {
        // Substr stops at the end of the text, so a truncated word such as "tru" compares unequal
        // and fails.
        if (text_.substr(at_, word.size()) != word) {
            return false;
        }
        at_ += word.size();
        return true;
    }

    bool Digits() {
        const std::size_t start = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            ++at_;
        }
        return at_ > start;
    }

    bool Number() {
        const std::size_t start = at_;
        if (Peek('-')) {
            ++at_;
        }
        // A leading zero is taken alone. In "012" the scan stops after the 0, and the caller then
        // fails on the unexpected 1.
        if (Peek('0')) {
            ++at_;
        } else if (!Digits()) {
            return false;
        }
        if (Peek('.')) {
            ++at_;
            if (!Digits()) {
                return false;
            }
        }
        // Every exponent marks the scan unsure, even one that parses.
        if (Peek('e') || Peek('E')) {
            ++at_;
            if (Peek('+') || Peek('-')) {
                ++at_;
            }
            if (!Digits()) {
                return false;
            }
            // Whether it overflows a double, as the full parse refuses, is
            // left to that.
            unsure_ = true;
        }
        unsure_ = unsure_ || at_ - start > kLongestNumber;
        return true;
    }

    bool Hex4(std::uint32_t& value) {
        // Exactly four hex digits must remain. Upper and lower case are both accepted.
        if (at_ + 4 > text_.size()) {
            return false;
        }
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_++];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) {
                return false;
            }
            value = value * 16 + static_cast<std::uint32_t>(digit);
        }
        return true;
    }

    // Encodes in one to four bytes by range. Escaped only passes code points up to U+10FFFF.
    static void AppendUtf8(std::string& out, std::uint32_t code) {
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }

    // \uXXXX, with a surrogate pair as one character.
    bool Escaped(std::string* out) {
        std::uint32_t code = 0;
        // A lone low surrogate is refused. A high surrogate must be followed at once by an escaped
        // low one.
        if (!Hex4(code) || (code >= 0xDC00 && code <= 0xDFFF)) {
            return false;
        }
        if (code >= 0xD800 && code <= 0xDBFF) {
            std::uint32_t low = 0;
            if (!Literal("\\u") || !Hex4(low) || low < 0xDC00 || low > 0xDFFF) {
                return false;
            }
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        if (out != nullptr) {
            AppendUtf8(*out, code);
        }
        return true;
    }

    // One UTF-8 character of two to four bytes, shortest form, no surrogates.
    bool Multibyte(std::string* out) {
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text_[i]); };
        const unsigned lead = byte(at_);
        std::size_t length = 0;
        unsigned low = 0x80;
        unsigned high = 0xBF;
        // The leads C0, C1 and F5 to FF are refused. The bounds on the second byte refuse overlong
        // forms after E0 and F0, surrogates after ED, and code points above U+10FFFF after F4.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text fails.
        if (at_ + length > text_.size()) {
            return false;
        }
        // Only the second byte has the narrowed range. The later bytes just need to be
        // continuation bytes from 0x80 to 0xBF.
        for (std::size_t i = 1; i < length; ++i) {
            const unsigned next = byte(at_ + i);
            if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) {
                return false;
            }
        }
        if (out != nullptr) {
            out->append(text_.substr(at_, length));
        }
        at_ += length;
        return true;
    }

    // Plain covers printable ASCII except the quote and the backslash, which need handling.
    static bool Plain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

    bool String(std::string* out) {
        if (!Peek('"')) {
            return false;
        }
        ++at_;
        if (out != nullptr) {
            out->clear();
        }
        while (at_ < text_.size()) {
            // A run of plain characters at once.
            const std::size_t start = at_;
            while (at_ < text_.size() && Plain(static_cast<unsigned char>(text_[at_]))) {
                ++at_;
            }
            if (out != nullptr) {
                out->append(text_.substr(start, at_ - start));
            }
            // Running out of text before a closing quote falls through to the final false.
            if (at_ >= text_.size()) {
                break;
            }
            const auto c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                ++at_;
                return true;
            }
            // Raw control characters must be escaped in JSON, so they fail here.
            if (c < 0x20) {
                return false;
            }
            if (c >= 0x80) {
                if (!Multibyte(out)) {
                    return false;
                }
                continue;
            }
            ++at_;
            if (c != '\\') {
                if (out != nullptr) {
                    out->push_back(static_cast<char>(c));
                }
                continue;
            }
            if (at_ >= text_.size()) {
                return false;
            }
            const char e = text_[at_++];
            // An unknown escape letter maps to '\0' and fails. The letter 'u' also maps to '\0',
            // but it is checked first.
            const char plain = e == '"'    ? '"'
                               : e == '\\' ? '\\'
                               : e == '/'  ? '/'
                               : e == 'b'  ? '\b'
                               : e == 'f'  ? '\f'
                               : e == 'n'  ? '\n'
                               : e == 'r'  ? '\r'
                               : e == 't'  ? '\t'
                                           : '\0';
            if (e == 'u') {
                if (!Escaped(out)) {
                    return false;
                }
            } else if (plain == '\0') {
                return false;
            } else if (out != nullptr) {
                out->push_back(plain);
            }
        }
        return false;
    }

    std::string_view text_;
    std::size_t at_ = 0;
    bool unsure_ = false;
};

}  // namespace

LinkScan ScanEntryLinks(std::string_view line, EntryLinks& links) {
    // The links are cleared first, so nothing from an earlier line survives a kNotEntry or
    // kUnsure.
    links = {};
    // A byte-order mark is skipped by the full parse; leave it that to decide.
    if (line.starts_with("\xEF\xBB\xBF")) {
        return LinkScan::kUnsure;
    }
    return Scanner(line).Entry(links);
}

}  // namespace kelm9d
