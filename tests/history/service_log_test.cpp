// The service log on the disk: its line format, appending and reading
// back, a crash's incomplete line, and the detectors a machine knows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "history/chain_check.h"
#include "history/log_text.h"
#include "history/service_log.h"
#include "platform/checksum/sha256.h"
#include "tests/support/temp_folder.h"

namespace kelm9d::testing {
namespace {

// Fixes every field except serial, command and reason, so the tests' expected lines differ only
// where they vary. verified starts true and exitCode keeps its default.
ServiceEntry Entry(const std::string& serial, const std::string& command,
                   const std::string& reason = "") {
    ServiceEntry entry;
    entry.time = "2026-12-13T09:12:00Z";
    entry.user = "anna";
    entry.host = "ws-12";
    entry.program = "0.1.0";
    entry.port = "/dev/ttyUSB0";
    entry.serial = serial;
    entry.command = command;
    entry.outcome = "succeeded";
    entry.reason = reason;
    entry.verified = true;
    return entry;
}

// Each line is copied into a std::string, because the string_views from LogLines point into text,
// which is destroyed when the function returns.
std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    const std::string text = FileText(path);
    for (const std::string_view line : LogLines(text)) {
        lines.emplace_back(line);
    }
    return lines;
}

TEST(ServiceEntryLine, IsOneCompactObjectWithPrevFirst) {
    ServiceEntry entry = Entry("KX23110500017", "write-rom", "line one\nsaid \"no\" <b>");
    entry.prev = "ab";
    entry.backup = LoggedFile{"/b/KX_1.k9backup", "cd"};
    entry.changes = {{"timeSpan", "Time Span", "2500", "1800", "ms", {2500}, {1800}}};
    entry.verified = false;
    entry.differences = {"Time Span: written 1800 ms, read back 2039 ms"};
    entry.exitCode = 5;
    entry.outcome = "verify-differs";
    const std::string line = EntryLine(entry);
    // The fields always come in this order with prev first. An unset file is written as null.
    // Changes keep only their texts, so the raw {2500} and {1800} do not appear.
    EXPECT_EQ(line,
              R"({"prev":"ab","time":"2026-12-13T09:12:00Z","user":"anna","host":"ws-12",)"
              R"("program":"0.1.0","port":"/dev/ttyUSB0","serial":"KX23110500017",)"
              R"("command":"write-rom","outcome":"verify-differs","exitCode":5,)"
              R"("reason":"line one\nsaid \"no\" <b>","backup":{"path":"/b/KX_1.k9backup",)"
              R"("sha256":"cd"},"file":null,"changes":[{"field":"timeSpan","label":"Time Span",)"
              R"("from":"2500","to":"1800","unit":"ms"}],"verified":false,)"
              R"("differences":["Time Span: written 1800 ms, read back 2039 ms"]})");

    const std::optional<ServiceEntry> back = ParseEntry(line);
    ASSERT_TRUE(back);
    // Formatting the parsed entry gives back the same bytes, so parse and format round-trip.
    EXPECT_EQ(EntryLine(*back), line);
    EXPECT_EQ(back->reason, "line one\nsaid \"no\" <b>");
    EXPECT_TRUE(back->changes[0].fromRaw.empty());  // the log keeps the texts only
}

TEST(ServiceEntryLine, WhatIsNotAnEntryIsNone) {
    // Each of these fails: an unfinished object, a non-object, an object without prev, a prev that
    // is not a string, and a line cut off mid-value.
    for (const char* line : {"", "{", "[]", "{\"time\":\"x\"}", "{\"prev\":3}", "{\"prev\":\"\"",
                             "{\"prev\":\"a\",\"time\":\"2026"}) {
        EXPECT_FALSE(ParseEntry(line)) << line;
    }
    // An object with only an empty string prev is enough to count as an entry.
    EXPECT_TRUE(ParseEntry("{\"prev\":\"\"}"));
}

// The summary is the time as "YYYY-MM-DD HH:MM UTC", then the command, then "verified" for a
// verified success or else the outcome text.
TEST(ServiceEntryLine, SummaryNamesWhenWhatAndHowItEnded) {
    struct Case {
        const char* outcome;
        std::optional<bool> verified;
        const char* summary;
    };
    const Case cases[] = {
        {"succeeded", true, "2026-12-13 09:12 UTC, write-rom, verified"},
        {"succeeded", std::nullopt, "2026-12-13 09:12 UTC, write-rom, succeeded"},
        {"verify-differs", false, "2026-12-13 09:12 UTC, write-rom, verify-differs"},
        {"refused", std::nullopt, "2026-12-13 09:12 UTC, write-rom, refused"},
    };
    for (const Case& c : cases) {
        ServiceEntry entry = Entry("S", "write-rom");
        entry.outcome = c.outcome;
        entry.verified = c.verified;
        EXPECT_EQ(ServiceSummary(entry), c.summary);
    }
}

TEST(ServiceLog, AppendsChainedLinesPerDetectorAndReadsThemBack) {
    TempFolder folder;
    const std::string logs = folder / "state/history";  // made on the first append
    // Entries for two serials are interleaved. Each serial gets its own file, so QX1's entry does
    // not break KX23110500017's chain.
    for (const auto& [serial, command] :
         std::vector<std::pair<std::string, std::string>>{{"KX23110500017", "write"},
                                                          {"QX1", "write"},
                                                          {"KX23110500017", "write-rom"},
                                                          {"KX23110500017", "restore"}}) {
        const Appended appended = AppendEntry(logs, Entry(serial, command));
        ASSERT_EQ(appended.error, "");
        EXPECT_FALSE(appended.tornLine);
    }
    const std::string path = HistoryPath(logs, "KX23110500017");
    EXPECT_EQ(std::filesystem::path(path).filename().string(), "KX23110500017.jsonl");
    const std::vector<std::string> lines = Lines(path);
    ASSERT_EQ(lines.size(), 3U);
    // The first line's prev is empty. Each later prev is the SHA-256 hex of the previous line's
    // bytes without its newline.
    EXPECT_TRUE(lines[0].starts_with(R"({"prev":"","time")"));
    EXPECT_TRUE(lines[1].starts_with(R"({"prev":")" + Sha256Hex(lines[0]) + "\""));
    EXPECT_TRUE(lines[2].starts_with(R"({"prev":")" + Sha256Hex(lines[1]) + "\""));

    const HistoryRead read = ReadHistory(logs, "KX23110500017");
    EXPECT_EQ(read.error, "");
    std::vector<std::string> commands;
    for (const ServiceEntry& entry : read.entries) {
        commands.push_back(entry.command);
    }
    EXPECT_EQ(commands, (std::vector<std::string>{"write", "write-rom", "restore"}));
    EXPECT_EQ(LastEntry(logs, "KX23110500017")->command, "restore");
    // An unknown serial has no last entry, and reading its history reports the file as missing
    // rather than as an error.
    EXPECT_FALSE(LastEntry(logs, "ZZ9"));
    EXPECT_TRUE(ReadHistory(logs, "ZZ9").missing);

    // There is one detector per log file in the folder, each with its last entry.
    const std::vector<KnownDetector> known = KnownDetectors(logs);
    ASSERT_EQ(known.size(), 2U);
    EXPECT_EQ(known[0].serial, "KX23110500017");
    EXPECT_EQ(known[0].last->command, "restore");
    EXPECT_EQ(known[1].serial, "QX1");
    EXPECT_EQ(known[1].last->command, "write");

    const ChainCheck check = CheckHistoryFile(path);
    EXPECT_TRUE(check.Holds());
    EXPECT_EQ(check.entries, 3U);
    // head is the hash of the last line, which the next append would chain to.
    EXPECT_EQ(check.head, Sha256Hex(lines[2]));
#ifndef _WIN32
    namespace fs = std::filesystem;
    // The log file is readable and writable by its owner only. The history folder, and the state
    // folder the append created above it, are owner-only folders.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(logs).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(folder / "state").permissions() & fs::perms::all, fs::perms::owner_all);
#endif
}

TEST(ServiceLog, SerialNumbersBecomeFileNamesAsTheBackupsMakeThem) {
    const std::pair<const char*, const char*> cases[] = {
        {"KX23110500017", "KX23110500017.jsonl"},
        {"K/../X\\x01", "K____X_x01.jsonl"},
        {"", "no-serial.jsonl"},
    };
    for (const auto& [serial, name] : cases) {
        // Each '/', '.' and '\' becomes '_'. For example, "K/../X\x01" gives K, four underscores,
        // X, an underscore and x01, so the name cannot leave the logs folder. An empty serial gets
        // the name no-serial.
        EXPECT_EQ(std::filesystem::path(HistoryPath("logs", serial)).filename().string(), name);
    }
}

// A crash in the middle of an append leaves part of a line. The next append
// keeps it byte for byte, says which line it is, starts after it and chains
// to its bytes; readers skip it, the check reports it and still holds.
TEST(ServiceLog, AnIncompleteLastLineIsReportedAndKept) {
    TempFolder folder;
    const std::string logs = folder.Path();
    for (const char* command : {"write", "write-rom", "restore"}) {
        ASSERT_EQ(AppendEntry(logs, Entry("KX1", command)).error, "");
    }
    const std::string path = HistoryPath(logs, "KX1");
    const std::string whole = FileText(path);
    const std::vector<std::string> lines = Lines(path);
    const std::string torn = lines[2].substr(0, 100);  // "prev" whole, the rest cut
    // Without a final newline, the cut third line is the file's last line and is torn.
    WriteText(path, lines[0] + "\n" + lines[1] + "\n" + torn);

    EXPECT_EQ(LastEntry(logs, "KX1")->command, "write-rom");  // back over the torn line
    ChainCheck check = CheckHistoryFile(path);
    EXPECT_TRUE(check.Holds()) << check.broken->why;
    // Torn lines are counted from 1, so the third line is 3.
    EXPECT_EQ(check.tornLines, std::vector<std::size_t>{3});

    const Appended appended = AppendEntry(logs, Entry("KX1", "verify"));
    ASSERT_EQ(appended.error, "");
    // The append reports which line it found torn before writing.
    EXPECT_EQ(appended.tornLine, std::optional<std::size_t>(3));
    const std::vector<std::string> after = Lines(path);
    ASSERT_EQ(after.size(), 4U);
    // The torn bytes are kept unchanged. The new entry starts on a line of its own after them,
    // which makes four lines.
    EXPECT_EQ(after[2], torn);
    // The new entry chains to the hash of the torn bytes, not to the last whole line.
    EXPECT_TRUE(after[3].starts_with(R"({"prev":")" + Sha256Hex(torn) + "\""));

    const HistoryRead read = ReadHistory(logs, "KX1");
    EXPECT_EQ(read.entries.size(), 3U);
    // Reading skips the torn line and returns the two whole entries and the new one.
    EXPECT_EQ(read.unreadLines, std::vector<std::size_t>{3});
    EXPECT_EQ(read.entries.back().command, "verify");
    check = CheckHistoryFile(path);
    EXPECT_TRUE(check.Holds());
    EXPECT_EQ(check.tornLines, std::vector<std::size_t>{3});
    // The next append finds a whole last line again.
    EXPECT_FALSE(AppendEntry(logs, Entry("KX1", "write")).tornLine);
}

// A torn line whose "prev" survived is still held to it; one cut before
// its "prev" ended cannot be, and only the line after it tells.
TEST(ServiceLog, TheCheckHoldsTornLinesToTheLinkTheyKept) {
    // Builds the lines in memory and checks them with CheckChain directly, with no log file. none
    // is its second argument and returns an empty string for whatever it is given.
    const std::string first = EntryLine(Entry("KX1", "write"));
    ServiceEntry second = Entry("KX1", "write-rom");
    second.prev = Sha256Hex(first);
    const std::string line2 = EntryLine(second);
    ServiceEntry wrong = second;
    wrong.prev = Sha256Hex("another line");
    const auto none = [](const std::string&) { return std::string(); };
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::size_t> brokenAt;
    };
    const Case cases[] = {
        {"torn last line", first + "\n" + line2.substr(0, 90), std::nullopt},
        {"torn line with a foreign prev", first + "\n" + EntryLine(wrong).substr(0, 90), 2},
        {"torn before its prev ended", first + "\n" + line2.substr(0, 20), std::nullopt},
        {"a line of garbage inserted", first + "\nxyz\n" + line2 + "\n", 3},
    };
    for (const Case& c : cases) {
        const ChainCheck check = CheckChain(c.text, none);
        EXPECT_EQ(check.broken ? std::optional<std::size_t>(check.broken->line) : std::nullopt,
                  c.brokenAt)
            << c.name;
    }
}

}  // namespace
}  // namespace kelm9d::testing
