// The backup files a command names, judged before any port is opened.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "session/file_arguments.h"
#include "tests/support/temp_folder.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kelm9d {
namespace {

// Gives every test a fresh temporary folder holding a regular file named backup and an empty
// subfolder named folder.
class FileArguments : public ::testing::Test {
  protected:
    void SetUp() override {
        // The unnamed stream is destroyed at the end of the statement, so the file is closed and
        // complete before any check runs.
        std::ofstream(At("backup")) << "block: 00\n";
        std::filesystem::create_directory(At("folder"));
    }
    std::string At(const std::string& name) const { return folder_.Path() + "/" + name; }

    kelm9d::testing::TempFolder folder_;
};

TEST_F(FileArguments, ABackupToReadMustBeAReadableRegularFile) {
    const struct {
        std::string path;
        std::optional<std::string> problem;
    } cases[] = {
        {At("backup"), std::nullopt},
        {At("missing"), "cannot read " + At("missing") + ": No such file or directory"},
        {At("folder"), At("folder") + " is a folder, not a backup file"},
        {At("backup/inside"), "cannot read " + At("backup/inside") + ": Not a directory"},
    };
    for (const auto& c : cases) {
        // nullopt means the path is acceptable. Otherwise the message names the path and, for
        // system errors, the system's own text; e.g. a path through the regular file backup fails
        // with Not a directory.
        EXPECT_EQ(CheckBackupToRead(c.path), c.problem) << c.path;
    }
#ifndef _WIN32
    // A FIFO would hang the read that follows.
    ASSERT_EQ(mkfifo(At("fifo").c_str(), 0600), 0);
    EXPECT_EQ(CheckBackupToRead(At("fifo")),
              At("fifo") + " is not a regular file, so it cannot be a backup");
    if (geteuid() != 0) {  // root reads whatever the mode says
        std::filesystem::permissions(At("backup"), std::filesystem::perms::none);
        // With every permission bit removed the file still exists and is regular, so only the
        // readability check can refuse it.
        EXPECT_EQ(CheckBackupToRead(At("backup")),
                  "cannot read " + At("backup") + ": Permission denied");
    }
#endif
}

TEST_F(FileArguments, ABackupToWriteMustBeNewInAWritableFolder) {
    const struct {
        std::string path;
        std::optional<std::string> problem;
    } cases[] = {
        {At("new.k9backup"), std::nullopt},
        {At("folder/new.k9backup"), std::nullopt},
        {At("backup"), At("backup") + " already exists; a backup never replaces a file"},
        {At("folder"), At("folder") + " already exists; a backup never replaces a file"},
        {At("missing/new"), "cannot save " + At("missing/new") + ": the folder " + At("missing") +
                                ": No such file or directory"},
        {At("backup/new"),
         "cannot save " + At("backup/new") + ": " + At("backup") + " is not a folder"},
    };
    for (const auto& c : cases) {
        // A path is refused if anything already has its name, a folder included. A missing parent
        // is reported with the system's error, and a parent that is a regular file as not a
        // folder.
        EXPECT_EQ(CheckBackupToWrite(c.path), c.problem) << c.path;
    }
#ifndef _WIN32
    // A dangling link is a name taken: saving through it would write elsewhere.
    std::filesystem::create_symlink(At("nowhere"), At("link"));
    // The link's target does not exist, yet the name is still refused, so the check must look at
    // the link itself rather than follow it.
    EXPECT_EQ(CheckBackupToWrite(At("link")),
              At("link") + " already exists; a backup never replaces a file");
    if (geteuid() != 0) {
        // Read and search but no write on the folder: it can be entered but nothing created in it,
        // so the error names the folder rather than the new file.
        std::filesystem::permissions(
            At("folder"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        EXPECT_EQ(CheckBackupToWrite(At("folder/new")), "cannot save " + At("folder/new") +
                                                            ": the folder " + At("folder") +
                                                            ": Permission denied");
    }
#endif
}

}  // namespace
}  // namespace kelm9d
