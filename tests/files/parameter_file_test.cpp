// The parameter file read once: its text decoded as the Windows reader
// decodes it, a file without the section told apart from one with it, and a
// file too large to be a parameter file refused.
#include "files/parameter_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/ui/window_harness.h"

namespace kelm9d {
namespace {

using namespace std::string_literals;
using testing::TempFolder;

TEST(ParseParameterFile, ReadsEveryEncodingAndSaysWhetherTheSectionIsThere) {
    const struct {
        const char* what;
        // The field is a std::string, and the UTF-16 literals carry the s suffix, so their zero
        // bytes stay in the text instead of ending it at the first \0.
        std::string bytes;
        bool hasSection;
        std::string timeSpan;
        std::string vt;
    } cases[] = {
        {"plain", "[CONFIG_PARAMETER]\r\nTIME_SPAN=1800\r\nVT=1.75\r\n", true, "1800", "1.75"},
        {"UTF-8 mark", "\xEF\xBB\xBF[CONFIG_PARAMETER]\nTIME_SPAN=1800\n", true, "1800", "1.68"},
        {"UTF-16LE",
         "\xFF\xFE[\0C\0O\0N\0F\0I\0G\0_\0P\0A\0R\0A\0M\0E\0T\0E\0R\0]\0\n\0V\0T\0=\0\x32\0"s, true,
         "1500", "2"},
        {"UTF-16BE",
         "\xFE\xFF\0[\0C\0O\0N\0F\0I\0G\0_\0P\0A\0R\0A\0M\0E\0T\0E\0R\0]\0\n\0V\0T\0=\0\x32"s, true,
         "1500", "2"},
        {"section without keys", "[CONFIG_PARAMETER]\n", true, "1500", "1.68"},
        {"keys in another section", "[CONFIG]\nTIME_SPAN=1800\n", false, "1500", "1.68"},
        {"keys before any section", "TIME_SPAN=1800\n", false, "1500", "1.68"},
        {"empty", "", false, "1500", "1.68"},
    };
    for (const auto& c : cases) {
        const ParameterFileContents contents = ParseParameterFile(c.bytes);
        EXPECT_EQ(contents.hasSection, c.hasSection) << c.what;
        EXPECT_EQ(contents.values[kTimeSpanKey], c.timeSpan) << c.what;
        EXPECT_EQ(contents.values[kVtKey], c.vt) << c.what;
        EXPECT_EQ(contents.values[kPgaKey], "5") << c.what;  // a default in every case
    }
}

// Padded with a comment to `size` bytes.
std::string FileOfSize(std::size_t size) {
    std::string text = "[CONFIG_PARAMETER]\nTIME_SPAN=1800\n;";
    // The text ends with ';', so resize's 'x' padding extends that comment line and leaves the
    // parsed values alone. A size below the header's own length would cut the text instead.
    text.resize(size, 'x');
    return text;
}

TEST(ReadParameterFile, ReadsUpToTheLimitAndRefusesMore) {
    const TempFolder folder;
    const std::string atLimit = folder / "at-limit.ini";
    const std::string past = folder / "past.ini";
    // Binary mode keeps the byte counts exact. 1048576 is exactly 1 MiB and must still be read,
    // while 1048577 is one byte over, so the limit is inclusive.
    std::ofstream(atLimit, std::ios::binary) << FileOfSize(1048576);
    std::ofstream(past, std::ios::binary) << FileOfSize(1048577);

    const ParameterFileRead read = ReadParameterFile(atLimit);
    ASSERT_TRUE(read.contents) << read.problem;
    EXPECT_EQ(read.contents->values[kTimeSpanKey], "1800");

    const ParameterFileRead refused = ReadParameterFile(past);
    EXPECT_FALSE(refused.contents);
    // The refusal names the path and the limit in bytes, and no contents are returned.
    EXPECT_EQ(refused.problem, past +
                                   " is larger than 1 MiB (1048576 bytes), the most a parameter "
                                   "file may hold; it was not read");
}

TEST(ReadParameterFile, AFileThatCannotBeReadIsNamed) {
    const TempFolder folder;
    const struct {
        std::string path;
        std::string problem;
    } cases[] = {
        {folder / "absent.ini",
         "cannot read " + (folder / "absent.ini") + ": No such file or directory"},
        {folder.Path(), "cannot read " + folder.Path() + ": Is a directory"},
    };
    for (const auto& c : cases) {
        const ParameterFileRead read = ReadParameterFile(c.path);
        EXPECT_FALSE(read.contents) << c.path;
        EXPECT_EQ(read.problem, c.problem);
    }
}

}  // namespace
}  // namespace kelm9d
