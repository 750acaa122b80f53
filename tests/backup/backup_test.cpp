// The backup file: its exact text, its check, its atomic write, and the
// preview and difference lines the field table gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "backup/backup_file.h"
#include "backup/backup_store.h"
#include "params/parameter_fields.h"
#include "tests/e2e/detector_block.h"
#include "tests/ui/window_harness.h"

namespace kelm9d {
namespace {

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

std::string FileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(BackupFile, HoldsTheBlockWhoWhenAndEveryFieldUnderACheck) {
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
    EXPECT_EQ(UtcTimeText(1714564800), "2024-05-01T12:00:00Z");
    EXPECT_EQ(UtcTimeText(951825599), "2000-02-29T11:59:59Z");
}

TEST(BackupFile, AnythingButAnIntactBackupIsRefused) {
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
    for (const auto& c : cases) {
        const BackupRead read = ParseBackup(c.text);
        EXPECT_FALSE(read.backup) << c.name;
        EXPECT_NE(read.error.find(c.error), std::string::npos) << c.name << ": " << read.error;
    }
}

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

TEST(ParameterFields, ThePreviewOfTheFirstWriteAfterStart) {
    ParameterBlock written{};
    std::copy(testing::kWriteAfterStart.begin() + 3, testing::kWriteAfterStart.begin() + 131,
              written.begin());
    EXPECT_EQ(PreviewLines(testing::kDetectorBlock, written),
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
    for (const std::size_t i : {50U, 51U, 75U, 77U}) {
        unsent[i] = 0x5A;
    }
    EXPECT_TRUE(DifferenceLines(written, unsent).empty());
    ParameterBlock serial = written;
    serial[116] = 0x00;
    EXPECT_EQ(DifferenceLines(written, serial),
              std::vector<std::string>{"SN: written KX23110500017, read back KX\\x003110500017"});
    // Comparing a backup with the detector leaves out the same bytes and
    // names the two sides for what they are.
    EXPECT_TRUE(BackupDifferenceLines(written, unsent).empty());
    EXPECT_EQ(BackupDifferenceLines(written, serial),
              std::vector<std::string>{"SN: backup KX23110500017, detector KX\\x003110500017"});
}

}  // namespace
}  // namespace kelm9d
