/*
 * Checks the reader of INI-style profile text. ReadProfileString looks up a section and key in
 * text already in memory, and DecodeProfileBytes turns raw file bytes, with or without a byte
 * order mark, into the text that reader takes. HasProfileSection finds a section header by the
 * same rules. GetPrivateProfileString reads a file from disk, decodes it and falls back to the
 * default. Most rules are pinned by tables of named cases run against one shared sample text.
 */
#include "platform/profile/profile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace kelm9d {
namespace {

// Sample text that every table case reads: CRLF line ends, a key before any section, a duplicate
// key, a later duplicate section in lower case, a section line without ']', 8-bit bytes in a name
// and value, and a last line with no newline. Changing a line here changes the expected result of
// every case that names it.
constexpr const char* kFile =
    "; parameter file for the 1717 panel\r\n"
    "top=before any section\r\n"
    "[CONFIG_PARAMETER]\r\n"
    "TIME_SPAN=1500\r\n"
    "  vt \t=\t 1.68  \r\n"
    "Pga=5\r\n"
    "   ; PGA=9 commented out\r\n"
    "# HUMIDITY=not a comment marker\r\n"
    "EMPTY=\r\n"
    "BLANKS=   \r\n"
    "QUOTED=\" padded \"\r\n"
    "SINGLE='one'\r\n"
    "MIXED=\"mixed'\r\n"
    "LONE=\"\r\n"
    "INNER=a \"b\" c\r\n"
    "NOTE=5 ; trailing text\r\n"
    "EQUALS=a=b\r\n"
    "just a line without equals\r\n"
    "TIME_SPAN=2000\r\n"
    "[ other ] trailing\r\n"
    "VT=9.99\r\n"
    "[config_parameter]\r\n"
    "LATER=only in the duplicate section\r\n"
    "[Broken\r\n"
    "KEY=in broken\r\n"
    "[high]\r\n"
    "\xB0\xC2=\xB6\xC8\r\n"
    "LAST=no newline at the end";

// One table row: what names the rule in the failure message, the three query arguments follow, and
// expected is the exact string that must come back.
struct Case {
    const char* what;
    const char* section;
    const char* key;
    const char* defaultValue;
    const char* expected;
};

TEST(ReadProfileString, FollowsTheProfileRules) {
    // TIME_SPAN appears twice (1500, then 2000) and the first one wins. VT appears in two
    // sections, and 9.99 is reached only through OTHER, whose header has blanks and trailing text.
    // The two 8-bit cases differ only by 0x20 in the first byte, the gap between ASCII upper and
    // lower case, so a match on the second would mean the bytes were case-folded.
    const Case cases[] = {
        {"plain value", "CONFIG_PARAMETER", "TIME_SPAN", "x", "1500"},
        {"names without regard to case", "config_parameter", "time_span", "x", "1500"},
        {"blanks around names and values", "CONFIG_PARAMETER", "VT", "x", "1.68"},
        {"query names are trimmed too", " CONFIG_PARAMETER ", " PGA\t", "x", "5"},
        {"comment line is skipped", "CONFIG_PARAMETER", "PGA", "x", "5"},
        {"only ';' starts a comment", "CONFIG_PARAMETER", "# HUMIDITY", "x",
         "not a comment marker"},
        {"empty value is not the default", "CONFIG_PARAMETER", "EMPTY", "x", ""},
        {"blank value is empty", "CONFIG_PARAMETER", "BLANKS", "x", ""},
        {"double quotes removed, inside kept", "CONFIG_PARAMETER", "QUOTED", "x", " padded "},
        {"single quotes removed", "CONFIG_PARAMETER", "SINGLE", "x", "one"},
        {"unmatched quotes kept", "CONFIG_PARAMETER", "MIXED", "x", "\"mixed'"},
        {"a lone quote is kept", "CONFIG_PARAMETER", "LONE", "x", "\""},
        {"inner quotes kept", "CONFIG_PARAMETER", "INNER", "x", "a \"b\" c"},
        {"no inline comments", "CONFIG_PARAMETER", "NOTE", "x", "5 ; trailing text"},
        {"value after the first '='", "CONFIG_PARAMETER", "EQUALS", "x", "a=b"},
        {"first of duplicate keys", "CONFIG_PARAMETER", "TIME_SPAN", "x", "1500"},
        {"line without '=' is no key", "CONFIG_PARAMETER", "just a line without equals", "x", "x"},
        {"section name trimmed, rest ignored", "OTHER", "vt", "x", "9.99"},
        {"keys before any section belong to none", "", "top", "d", "d"},
        {"missing ']' names the section to the end", "Broken", "KEY", "x", "in broken"},
        {"8-bit bytes compared as they are", "high", "\xB0\xC2", "x", "\xB6\xC8"},
        {"8-bit bytes are not case-folded", "high", "\x90\xC2", "x", "x"},
        {"last line without newline", "high", "LAST", "x", "no newline at the end"},
        {"missing section gives the default", "NOPE", "TIME_SPAN", "139", "139"},
        {"missing key gives the default", "CONFIG_PARAMETER", "PIXEL_X", "43", "43"},
        {"default loses trailing blanks only", "NOPE", "K", "  35.7 \t ", "  35.7"},
        {"empty default", "NOPE", "K", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadProfileString(kFile, c.section, c.key, c.defaultValue), c.expected) << c.what;
    }
}

TEST(ReadProfileString, LaterSectionOfTheSameNameIsNotSearched) {
    // LATER sits under a second header of the same name in lower case; the lookup ends in the
    // first section of that name, so the default comes back.
    EXPECT_EQ(ReadProfileString(kFile, "CONFIG_PARAMETER", "LATER", "default"), "default");
}

TEST(ReadProfileString, LineEndsOfEveryKind) {
    // Bare LF, CRLF with a trailing end, bare CR, and runs of blank or whitespace-only lines must
    // all split into the same two keys.
    for (const char* text : {"[s]\nk=v\nn=w", "[s]\r\nk=v\r\nn=w\r\n", "[s]\rk=v\rn=w\r",
                             "[s]\n\n\r\n  \t\nk=v\n\nn=w\n"}) {
        EXPECT_EQ(ReadProfileString(text, "s", "k", "x"), "v") << text;
        EXPECT_EQ(ReadProfileString(text, "s", "n", "x"), "w") << text;
    }
    // Empty text and a section with no keys both give the default.
    EXPECT_EQ(ReadProfileString("", "s", "k", "x"), "x");
    EXPECT_EQ(ReadProfileString("[s]", "s", "k", "x"), "x");
}

TEST(ReadProfileString, ResultsAreCutToTheBuffer) {
    // 600 bytes overflow the default size of 512, which keeps room for a terminator, so 511 bytes
    // come back; passing 512 explicitly gives the same result.
    const std::string longValue(600, 'a');
    const std::string text = "[s]\nk=" + longValue + "\nq=\"abcdef\"\n";
    EXPECT_EQ(ReadProfileString(text, "s", "k", "x"), std::string(511, 'a'));
    EXPECT_EQ(ReadProfileString(text, "s", "k", "x", 512), std::string(511, 'a'));
    EXPECT_EQ(ReadProfileString(text, "s", "q", "x", 4), "abc");  // cut after unquoting
    // Size 1 leaves room only for the terminator and size 0 for nothing, so both give an empty
    // string.
    EXPECT_EQ(ReadProfileString(text, "s", "k", "x", 1), "");
    EXPECT_EQ(ReadProfileString(text, "s", "k", "x", 0), "");
    // The default is cut by the same rule as a found value: size 3 leaves two characters of
    // "12345".
    EXPECT_EQ(ReadProfileString(text, "s", "none", longValue, 512), std::string(511, 'a'));
    EXPECT_EQ(ReadProfileString(text, "s", "none", "12345", 3), "12");
}

TEST(ReadProfileString, TakesAnyBytes) {
    // The length 19 is passed so the embedded NUL bytes stay in the string; built from the literal
    // alone, the string would end at the first NUL.
    const std::string text("[s]\nk=a\0b\n[t]\nz\0=1\n", 19);
    EXPECT_EQ(ReadProfileString(text, "s", "k", "x"), std::string("a\0b", 3));
    // The key holds a NUL too, so it is passed as a two-byte string.
    EXPECT_EQ(ReadProfileString(text, "t", std::string("z\0", 2), "x"), "1");
}

// The same INI text, as editors on Windows save it.
TEST(DecodeProfileBytes, ByteOrderMarksAreReadAsTheWindowsReaderReadsThem) {
    using namespace std::string_literals;
    // Each case pairs raw file bytes with the text expected after decoding; the s suffix keeps the
    // NULs of the UTF-16 forms. With a mark, an odd trailing byte is dropped and a mark alone
    // gives empty text. Bytes without a mark pass through unchanged, even when they look like
    // UTF-16.
    const struct {
        const char* what;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"no mark", "[s]\r\nk=v\r\n", "[s]\r\nk=v\r\n"},
        {"UTF-8 mark", "\xEF\xBB\xBF[s]\nk=v", "[s]\nk=v"},
        {"UTF-16LE", "\xFF\xFE[\0s\0]\0\n\0k\0=\0v\0"s, "[s]\nk=v"},
        {"UTF-16BE", "\xFE\xFF\0[\0s\0]\0\n\0k\0=\0v"s, "[s]\nk=v"},
        {"UTF-16LE, beyond ASCII", "\xFF\xFE\xE9\x00\x2C\x21\x3D\xD8\x00\xDE"s,
         "\xC3\xA9\xE2\x84\xAC\xF0\x9F\x98\x80"},  // é, ℬ, U+1F600 from a surrogate pair
        {"UTF-16LE, lone surrogates", "\xFF\xFE\x00\xD8\x41\x00\x00\xDC"s,
         "\xEF\xBF\xBD"
         "A"
         "\xEF\xBF\xBD"},
        {"UTF-16LE, odd last byte", "\xFF\xFEk\0="s, "k"},
        {"marks only", "\xFF\xFE", ""},
        {"UTF-16 without a mark stays bytes", "[\0s\0]\0"s, "[\0s\0]\0"s},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeProfileBytes(c.bytes), c.text) << c.what;
    }
}

TEST(HasProfileSection, FindsTheSectionAsTheReaderDoes) {
    // A section counts only as a header line. It is trimmed, compared without regard to case, and
    // any text after ']' is ignored; a missing ']' runs to the line end. A key named like the
    // section, or a header behind ';', does not count.
    const struct {
        const char* text;
        bool has;
    } cases[] = {
        {"[CONFIG_PARAMETER]\nVT=1", true},
        {"; note\n  [ config_parameter ] rest\n", true},
        {"[OTHER]\n[CONFIG_PARAMETER", true},  // a missing ']' ends at the line end
        {"VT=1\n[OTHER]\nCONFIG_PARAMETER=1\n", false},
        {"; [CONFIG_PARAMETER]\n", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HasProfileSection(c.text, "CONFIG_PARAMETER"), c.has) << c.text;
    }
}

// Gives each test its own temporary folder, named by the run's random seed and the test name, so
// tests never share files.
class ProfileFile : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ =
            std::filesystem::temp_directory_path() /
            ("kelm9d_profile_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left by an earlier run with the same seed before creating the folder.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string Write(const std::string& name, const std::string& content) {
        const std::filesystem::path path = folder_ / name;
        // Binary mode keeps CR and NUL bytes as given. The temporary stream is closed at the end
        // of this statement, so the file is complete before the path is returned.
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    std::filesystem::path folder_;
};

TEST_F(ProfileFile, ReadsTheFile) {
    const std::string path = Write("orvane_1717.ini", kFile);
    EXPECT_EQ(GetPrivateProfileString("CONFIG_PARAMETER", "VT", "0", path), "1.68");
    EXPECT_EQ(GetPrivateProfileString("CONFIG_PARAMETER", "EMPTY", "0", path), "");
    // The default "43 " loses its trailing blank, as in ReadProfileString.
    EXPECT_EQ(GetPrivateProfileString("CONFIG_PARAMETER", "PIXEL_X", "43 ", path), "43");
}

TEST_F(ProfileFile, ReadsAFileSavedAsUtf16) {
    using namespace std::string_literals;
    // UTF-16LE with a byte order mark and CRLF ends; the file must be decoded before parsing for S
    // and VT to be found.
    const std::string path = Write("utf16.ini", "\xFF\xFE[\0S\0]\0\r\0\n\0V\0T\0=\0\x33\0"s);
    EXPECT_EQ(GetPrivateProfileString("S", "VT", "d", path), "3");
}

TEST_F(ProfileFile, MissingOrUnreadableFileGivesTheDefault) {
    // A file under a folder that does not exist, a directory, an empty path and an empty file all
    // give the default, trimmed the same way.
    EXPECT_EQ(GetPrivateProfileString("CONFIG_PARAMETER", "VT", "1.68 ",
                                      (folder_ / "res" / "orvane_1417.ini").string()),
              "1.68");
    EXPECT_EQ(GetPrivateProfileString("CONFIG_PARAMETER", "VT", "d", folder_.string()), "d");
    EXPECT_EQ(GetPrivateProfileString("CONFIG_PARAMETER", "VT", "d", ""), "d");
    EXPECT_EQ(GetPrivateProfileString("CONFIG_PARAMETER", "VT", "d", Write("empty.ini", "")), "d");
}

}  // namespace
}  // namespace kelm9d
