// The backup file: its exact text, its check, its atomic write that never
// replaces anything, its permissions, and the preview and difference lines
// the field table gives.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "backup/backup_file.h"
#include "backup/backup_store.h"
#include "params/field_changes.h"
#include "params/parameter_fields.h"
#include "tests/e2e/detector_block.h"
#include "tests/ui/window_harness.h"

namespace kelm9d {
namespace {

// Builds a block that is zero except for cfgType, productCode, the time span and a three-character
// serial, so the expected text below can be checked by hand. The span is stored low byte first:
// 0x09C4 = 2500. That is why the third block row (bytes 32 to 47) shows C4 09 in columns 6 and 7,
// and the field reads "Time Span: 2500 ms". The serial characters at 114 to 116 show as 53 4E 31
// in columns 2 to 4 of the last row (bytes 112 to 127).
ParameterBlock SmallBlock() {
    ParameterBlock block{};
    block[0] = 7;      // cfgType
    block[1] = 11;     // productCode
    block[38] = 0xC4;  // timeSpan 2500
    block[39] = 0x09;
    block[114] = 'S';
    block[115] = 'N';
    block[116] = '1';
    return block;
}

// The time, port and program strings come back in the text's "time:", "port:" and "program:"
// lines. The round-trip test compares them field by field.
const Backup kSmall{SmallBlock(), "2024-05-01T12:00:00Z", "com1", "0.1.0"};

// Written out by hand; the check is the CRC-32 of the lines above it
// (zlib's crc32 gives the same).
const std::string kSmallText =
    "kelm9dmaster backup 1\n"
    "serial: SN1\n"
    "product-code: 11\n"
    "time: 2024-05-01T12:00:00Z\n"
    "port: com1\n"
    "program: 0.1.0\n"
    "block: 07 0B 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
    "block: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
    "block: 00 00 00 00 00 00 C4 09 00 00 00 00 00 00 00 00\n"
    "block: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
    "block: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
    "block: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
    "block: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
    "block: 00 00 53 4E 31 00 00 00 00 00 00 00 00 00 00 00\n"
    "field: cfgType: 7 [CFG_TYPE]\n"
    "field: Product type: Kelm9d\n"
    "field: pixelSize: 0 [PIXEL_SIZE]\n"
    "field: pixelX: 0 [PIXEL_X]\n"
    "field: pixelY: 0 [PIXEL_Y]\n"
    "field: Processor 1: 0.0.0 [PROCESSOR1]\n"
    "field: reserved1: 0x0000\n"
    "field: Date: 2000-0-0 [TIME_YEAR TIME_MONTH TIME_DAY]\n"
    "field: timeExtra: 0x0000 0x0000 0x0000\n"
    "field: reserved2: 0x0000\n"
    "field: reserved3: 0x0000\n"
    "field: Frame Delay1: 0 [FRAME_DELAY1]\n"
    "field: Frame Delay2: 0 [FRAME_DELAY2]\n"
    "field: Row Delay1: 0 [ROW_DELAY1]\n"
    "field: Row Delay2: 0 [ROW_DELAY2]\n"
    "field: Integrate: 0 \u03bcs [INTEGRATE]\n"
    "field: reserved4: 0x0000\n"
    "field: reserved5: 0x0000\n"
    "field: Binning: off (0) [BINNING]\n"
    "field: Auto Clear / RAD signal: Auto Clear off, Low Valid (0x0000) [AUTO_CLEAR "
    "RAD_ENABLE_SIGNAL]\n"
    "field: Time Span: 2500 ms [TIME_SPAN]\n"
    "field: startCol: 0 [START_COL]\n"
    "field: endCol: 0 [END_COL]\n"
    "field: vcom: 0 [VCOM]\n"
    "field: VT: 1.22 V (code 0) [VT]\n"
    "field: FGA: 0 [PGA]\n"
    "field: reserved6: 0x0000\n"
    "field: Tube Ready Time: 0 ms [TUBE_READY_TIME]\n"
    "field: Inner refresh time: 0 ms [AUTO_CLEAR_TIME]\n"
    "field: reserved7: 0x0000\n"
    "field: Trigger: Outer [TRIGGER]\n"
    "field: Sensor: none (0) [SENSOR_SEL_1 SENSOR_SEL_2 SENSOR_SEL_3]\n"
    "field: Sensor Reset: off (0) [SENSOR_SEL_RESET]\n"
    "field: Gain: none (0x0000) [GAIN_SEL_0 GAIN_SEL_1 GAIN_SEL_2 GAIN_SEL_3]\n"
    "field: Acquire Delay: 0 ms [ACQUIRE_DELAY_TIME]\n"
    "field: Set Delay: 0 ms [SET_DELAY_TIME]\n"
    "field: reserved8: 0x0000\n"
    "field: Clear Time: 0 ms [CLEAR_TIME]\n"
    "field: EXP Window: 0 ms [EXP_TIMEOUT]\n"
    "field: reservedBlock: 0x0000 0x0000 0x0000 0x0000 0x0000 0x0000 0x0000 0x0000 0x0000 0x0000 "
    "0x0000 0x0000 0x0000 0x0000 0x0000 0x0000 0x0000 0x0000 0x0000 0x0000 0x0000 0x0000 0x0000 "
    "0x0000 0x0000 0x0000 0x0000 0x0000 0x0000 0x0000 0x0000 0x0000\n"
    "field: SN: SN1\n"
    "field: reservedTail: 0x0000\n"
    "check: crc32 5F82AC4A\n";

// Reads the whole file as bytes. A path that cannot be opened yields an empty string rather than
// an error, so a missing file shows up as a text mismatch.
std::string FileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Binary mode keeps the newlines as written. The temporary stream is flushed and closed at the end
// of the statement, so the file is complete before the next line runs.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// What is at `path`, links not followed: its kind, and where a link points
// or what a file holds.
std::string Snapshot(const std::string& path) {
    namespace fs = std::filesystem;
    // symlink_status describes a link itself, so a link is reported by the path it holds, and a
    // dangling link is still a link. Other kinds, such as a fifo or a folder, are reported only by
    // their numeric type and are never opened, because opening a fifo for reading would block with
    // no writer.
    const fs::file_status status = fs::symlink_status(path);
    switch (status.type()) {
        case fs::file_type::symlink:
            return "link to " + fs::read_symlink(path).string();
        case fs::file_type::regular:
            return "file " + FileText(path);
        default:
            return "kind " + std::to_string(static_cast<int>(status.type()));
    }
}

// The permission bits, links not followed.
unsigned ModeOf(const std::string& path) {
    struct stat info {};
    // The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
    // bits. A failed lstat gives 0, which matches none of the expected modes, so a missing path
    // fails the comparison.
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777U : 0U;
}

// directory_iterator skips only "." and "..", so hidden temporary names are listed too. Sorting
// makes the comparison independent of directory order.
std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// As an interrupted save long ago would have left it.
void MakeOld(const std::string& path) {
    // Moves the modification time one hour back. The save's cleanup removed only the aged
    // temporary files in the test below and left the fresh one alone. last_write_time follows
    // links, so for a link this ages the target.
    std::filesystem::last_write_time(
        path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
}

// Saves kSmall as `path`, stopped where a crash would stop it; returns the
// temporary file that is left.
std::string SaveInterrupted(const std::string& path) {
    // The callback receives the temporary path just before the rename, and returning false stops
    // the save there. The path is still returned after a failed EXPECT, so the caller's checks
    // run.
    std::string temporary;
    const SavedBackup saved = SaveBackupAs(path, kSmall, [&](const std::string& tmp) {
        temporary = tmp;
        return false;
    });
    EXPECT_EQ(saved.error, "interrupted before " + path + " was in place");
    return temporary;
}

// umask is process-wide and returns the previous mask. Restoring it on destruction keeps the
// changed mask from reaching other tests.
class ScopedUmask {
  public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

  private:
    mode_t old_;
};

// Where SaveBackupInFolder puts kSmall: serial, CRC-32 of the block, time.
constexpr const char* kSmallName = "SN1_7cc21f3a_20240501T120000Z";

TEST(BackupFile, HoldsTheBlockWhoWhenAndEveryFieldUnderACheck) {
    // The formatted text must equal the hand-written text byte for byte, including the check line.
    // Parsing that text must then give back the block and the who and when strings.
    EXPECT_EQ(FormatBackup(kSmall), kSmallText);
    const BackupRead read = ParseBackup(kSmallText);
    ASSERT_TRUE(read.backup) << read.error;
    EXPECT_EQ(read.backup->block, kSmall.block);
    EXPECT_EQ(read.backup->timeUtc, kSmall.timeUtc);
    EXPECT_EQ(read.backup->port, kSmall.port);
    EXPECT_EQ(read.backup->programVersion, kSmall.programVersion);
}

TEST(BackupFile, TimesAreUtcInOneFormat) {
    EXPECT_EQ(UtcTimeText(0), "1970-01-01T00:00:00Z");
    // Seconds since the epoch are printed in one fixed UTC form. 951825599 falls on 29 February,
    // which checks that 2000 is counted as a leap year.
    EXPECT_EQ(UtcTimeText(1714564800), "2024-05-01T12:00:00Z");
    EXPECT_EQ(UtcTimeText(951825599), "2000-02-29T11:59:59Z");
}

TEST(BackupFile, AnythingButAnIntactBackupIsRefused) {
    // Replaces the first occurrence of `from`, giving one precise edit to an otherwise intact
    // text.
    const auto edited = [](std::string from, std::string to) {
        std::string text = kSmallText;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const struct {
        const char* name;
        std::string text;
        const char* error;
    } cases[] = {
        {"empty", "", "no integrity check"},
        {"a block byte changed", edited("block: 07", "block: 06"), "integrity check fails"},
        {"a readable field changed", edited("Time Span: 2500", "Time Span: 2501"),
         "integrity check fails"},
        {"cut before the check", kSmallText.substr(0, kSmallText.find("check:") - 1),
         "no integrity check"},
        {"check not hex", edited("5F82AC4A", "5F82AC4G"), "malformed"},
    };
    // Every case must give no backup, and its error must contain the expected phrase. Matching a
    // substring lets the message carry more detail. The field-line case passes only because the
    // check covers every line above it, not just the block lines. In the cut case, the "- 1" also
    // drops the newline before "check:".
    for (const auto& c : cases) {
        const BackupRead read = ParseBackup(c.text);
        EXPECT_FALSE(read.backup) << c.name;
        EXPECT_NE(read.error.find(c.error), std::string::npos) << c.name << ": " << read.error;
    }
}

// Setting byte 38 to 0x08 turns the span into 0x0908 = 2312, so the second save has different
// text. Its callback returns false once the temporary file is fully written, which acts as a crash
// before the rename. The target must still hold the first save's text.
TEST(BackupStore, AWriteInterruptedBeforeItsRenameLeavesTheOldFileWhole) {
    testing::TempFolder folder;
    const std::string path = folder / "set.k9backup";
    ASSERT_EQ(SaveBackupAs(path, kSmall).error, "");
    Backup changed = kSmall;
    changed.block[38] = 0x08;
    std::string temporary;
    const SavedBackup interrupted = SaveBackupAs(path, changed, [&](const std::string& tmp) {
        temporary = tmp;
        return false;  // the crash
    });
    EXPECT_FALSE(interrupted.error.empty());
    EXPECT_EQ(FileText(path), kSmallText);
    EXPECT_EQ(FileText(temporary), FormatBackup(changed)) << "the new text was on disk in full";
}

// The second backup differs only in its time. The save finds the existing file for the same block
// and returns its path, marked reused, and the folder still holds exactly one entry.
TEST(BackupStore, AnIdenticalSetOfTheSameDetectorMakesNoSecondFile) {
    testing::TempFolder folder;
    const SavedBackup first = SaveBackupInFolder(folder.Path(), kSmall);
    ASSERT_EQ(first.error, "");
    EXPECT_FALSE(first.reused);
    Backup later = kSmall;
    later.timeUtc = "2024-05-02T08:00:00Z";
    const SavedBackup second = SaveBackupInFolder(folder.Path(), later);
    EXPECT_TRUE(second.reused);
    EXPECT_EQ(second.path, first.path);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()),
                            std::filesystem::directory_iterator()),
              1);
}

// Each case puts something at the target before a save of different content. The save must report
// that the target exists, use the exact error text, and leave the Snapshot unchanged. The closing
// checks show the link was not written through to the victim, the dangling link's target was not
// created, and no temporary file was left.
TEST(BackupStore, WhateverIsAtTheTargetIsLeftAsItIsAndTheErrorSaysSo) {
    testing::TempFolder folder;
    const std::string victim = folder / "victim";
    WriteText(victim, "keep me");
    const struct {
        const char* name;
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"backup", [](const std::string& p) { ASSERT_EQ(SaveBackupAs(p, kSmall).error, ""); }},
        {"link", [&](const std::string& p) { ASSERT_EQ(::symlink(victim.c_str(), p.c_str()), 0); }},
        {"dangling", [](const std::string& p) { ASSERT_EQ(::symlink("nowhere", p.c_str()), 0); }},
        {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"folder", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); }},
    };
    Backup changed = kSmall;
    changed.block[38] = 0x08;
    for (const auto& c : cases) {
        const std::string path = folder / c.name;
        c.make(path);
        const std::string before = Snapshot(path);
        const SavedBackup saved = SaveBackupAs(path, changed);
        EXPECT_TRUE(saved.exists) << c.name;
        EXPECT_EQ(saved.error, path + " already exists; a backup never replaces a file");
        EXPECT_EQ(Snapshot(path), before) << c.name;
    }
    EXPECT_EQ(FileText(victim), "keep me");
    EXPECT_EQ(FileText(folder / "backup"), kSmallText);
    EXPECT_EQ(NamesIn(folder.Path()),
              (std::vector<std::string>{"backup", "dangling", "fifo", "folder", "link", "victim"}))
        << "a temporary file was left";
}

// Plants a link to the victim at a name built from the target path and the process id. Both saves
// complete because the callback returns true. They must use two different temporary names, neither
// of them the planted one, and the victim must be untouched.
TEST(BackupStore, ALinkAtTheOldGuessableTemporaryNameIsNotWrittenThrough) {
    testing::TempFolder folder;
    const std::string victim = folder / "victim";
    WriteText(victim, "keep me");
    const std::string path = folder / "set.k9backup";
    const std::string guessable = path + "." + std::to_string(::getpid()) + ".tmp";
    ASSERT_EQ(::symlink(victim.c_str(), guessable.c_str()), 0);
    std::vector<std::string> temporaries;
    const BeforeRename note = [&](const std::string& tmp) {
        temporaries.push_back(tmp);
        return true;
    };
    ASSERT_EQ(SaveBackupAs(path, kSmall, note).error, "");
    ASSERT_EQ(SaveBackupAs(folder / "second.k9backup", kSmall, note).error, "");
    EXPECT_EQ(FileText(victim), "keep me");
    EXPECT_EQ(FileText(path), kSmallText);
    ASSERT_EQ(temporaries.size(), 2U);
    EXPECT_NE(temporaries[0], temporaries[1]);
    EXPECT_NE(temporaries[0], guessable);
}

// The leftover from an interrupted save is aged like the entries in the table. After the next
// save, the expected listing lacks the leftover and the "cc" file, and every other entry survives.
// That covers the fresh one, the near-miss names, and the link and folder whatever their age.
TEST(BackupStore, TheNextSaveRemovesOnlyWhatAnInterruptedSaveLeft) {
    testing::TempFolder folder;
    const std::string leftover = SaveInterrupted(folder / "first.k9backup");
    ASSERT_EQ(FileText(leftover), kSmallText);
    MakeOld(leftover);
    const std::string victim = folder / "victim";
    WriteText(victim, "keep me");
    const struct {
        const char* name;
        const char* kind;  // "file", "link" (to the victim) or "folder"
        bool old;
    } others[] = {
        {".kelm9d-00000000000000cc.tmp", "file", true},    // ours: removed
        {".kelm9d-0123456789abcdef.tmp", "file", false},   // a save still writing it
        {".kelm9d-0123456789abcdeg.tmp", "file", true},    // not a hex name
        {".kelm9d-0123456789ABCDEF.tmp", "file", true},    // not our digits
        {".kelm9d-0123456789abcde.tmp", "file", true},     // one digit short
        {"kelm9d-0123456789abcdef.tmp", "file", true},     // not our prefix
        {"notes.tmp", "file", true},                       // someone else's
        {".kelm9d-00000000000000aa.tmp", "link", true},    // a link is never ours
        {".kelm9d-00000000000000bb.tmp", "folder", true},  // nor a folder
    };
    for (const auto& o : others) {
        const std::string path = folder / o.name;
        // The kind is given as text, so it is compared as a std::string and not as a pointer.
        if (std::string(o.kind) == "file") {
            WriteText(path, "x");
        } else if (std::string(o.kind) == "link") {
            ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0);
        } else {
            ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
        }
        if (o.old) {
            MakeOld(path);  // a link's target, so that only its kind protects it
        }
    }
    ASSERT_EQ(SaveBackupAs(folder / "second.k9backup", kSmall).error, "");
    EXPECT_EQ(NamesIn(folder.Path()), (std::vector<std::string>{
                                          ".kelm9d-00000000000000aa.tmp",
                                          ".kelm9d-00000000000000bb.tmp",
                                          ".kelm9d-0123456789ABCDEF.tmp",
                                          ".kelm9d-0123456789abcde.tmp",
                                          ".kelm9d-0123456789abcdef.tmp",
                                          ".kelm9d-0123456789abcdeg.tmp",
                                          "kelm9d-0123456789abcdef.tmp",
                                          "notes.tmp",
                                          "second.k9backup",
                                          "victim",
                                      }));
    EXPECT_EQ(FileText(victim), "keep me");
}

TEST(BackupStore, BackupsAndTheFoldersMadeForThemArePrivateWhateverTheUmask) {
    // With a umask of 0, any mode the save does not set itself would come out open to all. Folder
    // and file modes are therefore checked against fixed values. The test folder is set to 0755
    // first, to show that a folder that was already there keeps its mode.
    const ScopedUmask everyone(0);
    testing::TempFolder folder;
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0755), 0);
    const std::string state = folder / "state";
    const std::string backups = state + "/kelm9dmaster/backups";
    // SaveBackupInFolder creates state, state/kelm9dmaster and the backups folder. All three must
    // end up 0700, next to the 0600 files, the interrupted temporary included.
    const SavedBackup inFolder = SaveBackupInFolder(backups, kSmall);
    ASSERT_EQ(inFolder.error, "");
    const SavedBackup as = SaveBackupAs(folder / "as.k9backup", kSmall);
    ASSERT_EQ(as.error, "");
    const std::string temporary = SaveInterrupted(folder / "never.k9backup");
    const struct {
        std::string path;
        unsigned mode;
    } expected[] = {
        {folder.Path(), 0755},  // was there: left as the user set it
        {state, 0700},         {state + "/kelm9dmaster", 0700},
        {backups, 0700},       {inFolder.path, 0600},
        {as.path, 0600},       {temporary, 0600},
    };
    for (const auto& e : expected) {
        EXPECT_EQ(ModeOf(e.path), e.mode) << e.path;
    }
}

TEST(BackupStore, AFolderSaveNeverReplacesAFileThatHasItsName) {
    // Planted before the save, the name gives way to the next one; the same
    // set saved by another process meanwhile is that process's backup.
    const struct {
        const char* name;
        bool meanwhile;
        std::string path;
        bool reused;
    } cases[] = {
        {"another file", false, std::string(kSmallName) + "-2.k9backup", false},
        {"the same set, saved meanwhile", true, std::string(kSmallName) + ".k9backup", true},
    };
    // Each case uses a fresh folder. With an unrelated file planted first, the save moves to the
    // "-2" name and is not reused. When the callback writes the same set under the name mid-save,
    // the result is that file, marked reused. In both cases the file under the taken name keeps
    // its text.
    for (const auto& c : cases) {
        testing::TempFolder folder;
        const std::string taken = folder / (std::string(kSmallName) + ".k9backup");
        const std::string text = c.meanwhile ? kSmallText : "not a backup";
        if (!c.meanwhile) {
            WriteText(taken, text);
        }
        const SavedBackup saved =
            SaveBackupInFolder(folder.Path(), kSmall, [&](const std::string&) {
                // The existence check writes the concurrent copy only once, even if the callback
                // runs more than once.
                if (c.meanwhile && !std::filesystem::exists(taken)) {
                    WriteText(taken, text);
                }
                return true;
            });
        EXPECT_EQ(saved.error, "") << c.name;
        EXPECT_EQ(saved.path, folder / c.path) << c.name;
        EXPECT_EQ(saved.reused, c.reused) << c.name;
        EXPECT_EQ(FileText(taken), text) << c.name;
        EXPECT_EQ(FileText(saved.path), kSmallText) << c.name;
    }
}

TEST(BackupStore, ARelativeStateFolderIsIgnored) {
    const testing::ScopedEnv home{"HOME", "/home/op"};
    const struct {
        const char* stateHome;
        const char* folder;
    } cases[] = {
        {"/var/state", "/var/state/kelm9dmaster/backups"},
        {"state", "/home/op/.local/state/kelm9dmaster/backups"},
        {"./state", "/home/op/.local/state/kelm9dmaster/backups"},
        {"", "/home/op/.local/state/kelm9dmaster/backups"},
    };
    // An absolute XDG_STATE_HOME is used as given. A relative or empty value falls back to HOME's
    // .local/state, as the XDG base directory rules require.
    for (const auto& c : cases) {
        const testing::ScopedEnv stateHome{"XDG_STATE_HOME", c.stateHome};
        EXPECT_EQ(DefaultBackupFolder(), c.folder) << '"' << c.stateHome << '"';
    }
}

TEST(ParameterFields, ThePreviewOfTheFirstWriteAfterStart) {
    ParameterBlock written{};
    // Copies offsets 3 to 130 of the write frame, 128 bytes, which fills the block.
    std::copy(testing::kWriteAfterStart.begin() + 3, testing::kWriteAfterStart.begin() + 131,
              written.begin());
    EXPECT_EQ(ChangeLines(FieldChanges(testing::kDetectorBlock, written)),
              (std::vector<std::string>{
                  "Product type: Unknown (12) \u2192 Kelm9d",
                  "Processor 1: 3.2.9 \u2192 4.1.4",
                  "timeExtra: 0x00E1 0x00E2 0x00E3 \u2192 0x0000 0x0000 0x0000",
                  "Frame Delay1: 300 \u2192 0",
                  "Frame Delay2: 40 \u2192 0",
                  "Row Delay1: 7 \u2192 5",
                  "Row Delay2: 9 \u2192 5",
                  "Integrate: 250 \u2192 100 \u03bcs",
                  "Auto Clear / RAD signal: Auto Clear off, High Valid (0x00F2) \u2192 Auto Clear "
                  "on, High Valid (0x0003)",
                  "Time Span: 2500 \u2192 1800 ms",
                  "VT: 4.80 V (code 1000) \u2192 1.68 V (code 128)",
                  "FGA: 3 \u2192 6",
                  "Tube Ready Time: 900 \u2192 800 ms",
                  "Inner refresh time: 4000 \u2192 2000 ms",
                  "Trigger: PREP \u2192 Inner",
                  "Acquire Delay: 1200 \u2192 1500 ms",
                  "Set Delay: 750 \u2192 1000 ms",
                  "Clear Time: 1600 \u2192 1500 ms",
                  "EXP Window: 30000 \u2192 28000 ms",
              }));
    // Bytes the write frame never carries are no difference.
    ParameterBlock unsent = written;
    // Any value in these four offsets must give no change, so FieldChanges has to leave them out
    // of the comparison.
    for (const std::size_t i : {50U, 51U, 75U, 77U}) {
        unsent[i] = 0x5A;
    }
    EXPECT_TRUE(FieldChanges(written, unsent).empty());
    ParameterBlock serial = written;
    // The serial starts at offset 114, so offset 116 is its third character, index 2 of toRaw.
    // That zero byte is shown as the escape "\x00", so "KX23110500017" becomes "KX\x003110500017".
    // The field is named "serialNumber", but its line label is "SN".
    serial[116] = 0x00;
    const std::vector<FieldChange> differences = FieldChanges(written, serial);
    ASSERT_EQ(differences.size(), 1U);
    EXPECT_EQ(differences[0].field, "serialNumber");
    EXPECT_EQ(differences[0].to, "KX\\x003110500017");
    EXPECT_EQ(differences[0].toRaw[2], 0x00);
    // The same differences give different side labels depending on the Compared value: written and
    // read back here, backup and detector below.
    EXPECT_EQ(DifferenceLines(differences, Compared::kWrittenAndReadBack),
              std::vector<std::string>{"SN: written KX23110500017, read back KX\\x003110500017"});
    // Comparing a backup with the detector names the two sides for what they are.
    EXPECT_EQ(DifferenceLines(differences, Compared::kBackupAndDetector),
              std::vector<std::string>{"SN: backup KX23110500017, detector KX\\x003110500017"});
}

}  // namespace
}  // namespace kelm9d
