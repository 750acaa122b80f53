// The check's one-pass reading of a line against the full parse: they must
// agree on which lines are entries and on what "prev" and "backup" say, or
// a line could count as torn for one and whole for the other.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "history/entry_links.h"
#include "history/service_entry.h"

namespace kelm9d {
namespace {

// Whether the scan decided the line itself.
bool ExpectAgreement(const std::string& line) {
    EntryLinks links;
    const LinkScan scan = ScanEntryLinks(line, links);
    const std::optional<ServiceEntry> parsed = ParseEntry(line);
    if (scan == LinkScan::kUnsure) {
        return false;  // the check parses these in full
    }
    EXPECT_EQ(scan == LinkScan::kEntry, parsed.has_value()) << line;
    if (parsed && scan == LinkScan::kEntry) {
        EXPECT_EQ(links.prev, parsed->prev) << line;
        EXPECT_EQ(links.backup, parsed->backup) << line;
    }
    return true;
}

TEST(EntryLinks, AgreeWithTheFullParseOnEveryPrefixOfAnEntry) {
    ServiceEntry entry;
    entry.prev = "9d1ef4c8d3fae93dbde9ea98c3a0bef7c96374f7e91edf51501a746859f7f4a4";
    entry.command = "write-rom";
    entry.reason = "said \"no\"\n\ttab \\ slash \x01 \u03bcs \U0001F600";
    entry.backup = LoggedFile{"C:\\Users\\\u00e9ric\\KX.k9backup", "ab"};
    entry.changes = {{"integrate", "Integrate", "250", "300", "\u03bcs", {}, {}}};
    entry.verified = false;
    entry.exitCode = -5;
    const std::string line = EntryLine(entry);
    for (std::size_t length = 0; length <= line.size(); ++length) {
        EXPECT_TRUE(ExpectAgreement(line.substr(0, length)));
    }
    EntryLinks links;
    ASSERT_EQ(ScanEntryLinks(line, links), LinkScan::kEntry);
    EXPECT_EQ(links.backup->path, "C:\\Users\\\u00e9ric\\KX.k9backup");
}

TEST(EntryLinks, AgreeWithTheFullParseOnLinesNotOfOurMaking) {
    const std::vector<std::string> lines = {
        R"({"prev":""})",
        R"(  {"prev" : "a" , "backup" : null }  )",
        R"({"prev":"a","prev":"b"})",
        R"({"prev":"a","prev":1})",
        R"({"prev":1,"prev":"a"})",
        R"({"prev":"a","backup":{"path":"p","sha256":"s"},"backup":{"path":7}})",
        R"({"prev":"a","backup":{"sha256":"s","sha256":"t","x":[1,{"y":null}]}})",
        R"({"prev":"a","backup":[]})",
        R"({"prev":"\u00e9\ud83d\ude00\/"})",
        R"({"prev":"\ud83d"})",
        R"({"prev":"\ude00"})",
        R"({"prev":"\u12G4"})",
        R"({"prev":"\x"})",
        "{\"prev\":\"\xC3\"}",
        "{\"prev\":\"\xC0\x80\"}",
        "{\"prev\":\"\xED\xA0\x80\"}",
        "{\"prev\":\"\xF4\x90\x80\x80\"}",
        "{\"prev\":\"\xE2\x82\xAC\"}",
        "{\"prev\":\"a\x7F\"}",
        "{\"prev\":\"a\tb\"}",
        R"({"prev":"a","n":[0,-0,1.5,-2.25,10,1e5,1E-2]})",
        R"({"prev":"a","n":01})",
        R"({"prev":"a","n":1.})",
        R"({"prev":"a","n":-})",
        R"({"prev":"a","n":.5})",
        R"({"prev":"a","n":+1})",
        R"({"prev":"a","n":1e400})",
        R"({"prev":"a","t":[true,false,null]})",
        R"({"prev":"a","t":tru})",
        R"({"prev":"a",})",
        R"({"prev":"a"}})",
        R"({"prev":"a"} x)",
        R"([{"prev":"a"}])",
        R"("prev")",
        R"({})",
        R"({"prev":"a","x":{"a":[[[[[[]]]]]]}})",
        "\xEF\xBB\xBF{\"prev\":\"a\"}",
        std::string(300, '[') + std::string(300, ']'),
        "{\"prev\":\"a\",\"deep\":" + std::string(300, '[') + std::string(300, ']') + "}",
    };
    std::size_t decided = 0;
    for (const std::string& line : lines) {
        decided += ExpectAgreement(line) ? 1U : 0U;
    }
    // The exponents, the byte-order mark and the deep nesting are left to the full parse.
    EXPECT_EQ(decided, lines.size() - 4);
}

}  // namespace
}  // namespace kelm9d
