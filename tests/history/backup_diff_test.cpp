// Two backups compared field by field, as objects and as JSON.
#include <gtest/gtest.h>

#include "backup/atomic_file.h"
#include "backup/backup_file.h"
#include "history/backup_diff.h"
#include "tests/e2e/detector_block.h"
#include "tests/support/temp_folder.h"

namespace kelm9d::testing {
namespace {

struct Pair {
    // Declared before first and second so it is built first, because their initialisers use it.
    TempFolder folder;
    std::string first = folder / "first.k9backup";
    std::string second = folder / "second.k9backup";

    Pair(const ParameterBlock& a, const ParameterBlock& b) {
        // The two backups differ in time and port, so the diff's metadata shows which file each
        // side came from. Each write must report no error.
        EXPECT_EQ(WriteNewFileAtomically(first,
                                         FormatBackup({a, "2026-01-02T03:04:05Z", "com1", "0.1.0"}))
                      .error,
                  "");
        EXPECT_EQ(WriteNewFileAtomically(second,
                                         FormatBackup({b, "2026-02-03T04:05:06Z", "com2", "0.1.0"}))
                      .error,
                  "");
    }
};

// Copies the detector block and overwrites the byte at each offset. If an offset repeats, the
// later pair wins.
ParameterBlock Changed(std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes) {
    ParameterBlock block = kDetectorBlock;
    for (const auto& [offset, value] : bytes) {
        block[offset] = value;
    }
    return block;
}

// Bytes 28 and 29 set to 0x2C and 0x01 read low byte first as 0x012C, which is 300. Bytes 38 and
// 39 give 0x0708, which is 1800. So each changed field is stored as two little-endian bytes.
TEST(DiffBackups, GivesEachChangedFieldAsAnObject) {
    // Integrate 250 -> 300 us, Time Span 2500 -> 1800 ms.
    const Pair files(kDetectorBlock, Changed({{28, 0x2C}, {29, 0x01}, {38, 0x08}, {39, 0x07}}));
    const BackupDiff diff = DiffBackups(files.first, files.second);
    EXPECT_EQ(diff.error, "");
    EXPECT_FALSE(diff.Equal());
    // sameBlock is false because the stored bytes differ, and Equal is false because carried
    // fields changed.
    EXPECT_FALSE(diff.sameBlock);
    ASSERT_TRUE(diff.first && diff.second);
    EXPECT_EQ(diff.first->timeUtc, "2026-01-02T03:04:05Z");
    EXPECT_EQ(diff.second->port, "com2");
    // Changes appear in block order, each with its label, display texts, unit and raw values.
    EXPECT_EQ(FieldChangesJson(diff.changes).dump(),
              "[{\"field\":\"integrate\",\"label\":\"Integrate\",\"from\":\"250\",\"to\":\"300\","
              "\"unit\":\"\u03bcs\",\"fromRaw\":[250],\"toRaw\":[300]},"
              "{\"field\":\"timeSpan\",\"label\":\"Time Span\",\"from\":\"2500\",\"to\":\"1800\","
              "\"unit\":\"ms\",\"fromRaw\":[2500],\"toRaw\":[1800]}]");
}

TEST(DiffBackups, EqualSetsAndFilesThatAreNoBackups) {
    {
        const Pair files(kDetectorBlock, kDetectorBlock);
        const BackupDiff diff = DiffBackups(files.first, files.second);
        EXPECT_TRUE(diff.Equal());
        EXPECT_TRUE(diff.sameBlock);
        EXPECT_EQ(FieldChangesJson(diff.changes).dump(), "[]");
    }
    {
        // reserved6 differs: no field a write carries, but not the same block.
        const Pair files(kDetectorBlock, Changed({{50, 0x00}}));
        const BackupDiff diff = DiffBackups(files.first, files.second);
        // Equal looks only at the fields a write carries, so it holds here. sameBlock compares the
        // whole block and sees the changed byte.
        EXPECT_TRUE(diff.Equal());
        EXPECT_FALSE(diff.sameBlock);
    }
    const Pair files(kDetectorBlock, kDetectorBlock);
    const std::string missing = files.folder / "missing.k9backup";
    // A missing file on either side makes the diff unequal, and the error must name the missing
    // path.
    for (const auto& [a, b] : {std::pair{missing, files.second}, std::pair{files.first, missing}}) {
        const BackupDiff diff = DiffBackups(a, b);
        EXPECT_FALSE(diff.Equal());
        EXPECT_NE(diff.error.find(missing), std::string::npos) << diff.error;
    }
}

}  // namespace
}  // namespace kelm9d::testing
