/*
 * Tests the two steps that locate a parameter file. XdgParameterFolders turns an XDG_CONFIG_HOME
 * value and a HOME value into an ordered list of folders. Each expected list ends with
 * /etc/kelm9dmaster/. FindParameterFile then walks such a list in order and returns the path of
 * the first res/orvane_<format>.ini that exists as a file. It returns nothing if no folder holds
 * one.
 */
#include "files/parameter_file_search.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/ui/window_harness.h"

namespace kelm9d {
namespace {

using testing::TempFolder;

// Each case pairs the two environment values with the folders expected. A null pointer is an unset
// variable, which is a different case from an empty string.
TEST(XdgParameterFolders, UserFolderFromTheEnvironmentThenTheSystemFolder) {
    const struct {
        const char* xdg;
        const char* home;
        std::vector<std::string> folders;
    } cases[] = {
        {"/cfg", "/home/tech", {"/cfg/kelm9dmaster/", "/etc/kelm9dmaster/"}},
        {nullptr, "/home/tech", {"/home/tech/.config/kelm9dmaster/", "/etc/kelm9dmaster/"}},
        {"", "/home/tech", {"/home/tech/.config/kelm9dmaster/", "/etc/kelm9dmaster/"}},
        // A relative XDG_CONFIG_HOME is invalid and ignored.
        {"cfg", "/home/tech", {"/home/tech/.config/kelm9dmaster/", "/etc/kelm9dmaster/"}},
        {"/cfg", nullptr, {"/cfg/kelm9dmaster/", "/etc/kelm9dmaster/"}},
        {nullptr, nullptr, {"/etc/kelm9dmaster/"}},
        {nullptr, "", {"/etc/kelm9dmaster/"}},
    };
    for (const auto& c : cases) {
        // Null pointers are printed as "(unset)", because building a std::string from a null
        // pointer is undefined.
        SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + " " + (c.home ? c.home : "(unset)"));
        EXPECT_EQ(XdgParameterFolders(c.xdg, c.home), c.folders);
    }
}

TEST(FindParameterFile, TheFirstFolderHoldingTheFormatsFileWins) {
    TempFolder root;
    // Each folder ends with a slash, because put and the expected paths append "res/..." to it
    // directly.
    const std::string a = root / "a/", b = root / "b/", c = root / "c/";
    const auto put = [](const std::string& folder, const std::string& name) {
        std::filesystem::create_directories(folder + "res");
        std::ofstream(folder + "res/" + name) << "[CONFIG_PARAMETER]\n";
    };
    const std::vector<std::string> folders = {a, b, c};
    // With no res folder anywhere, the search finds nothing.
    EXPECT_EQ(FindParameterFile(folders, "1717"), std::nullopt);

    put(c, "orvane_1717.ini");
    put(b, "orvane_1417.ini");  // another format's file does not count
    EXPECT_EQ(FindParameterFile(folders, "1717"), c + "res/orvane_1717.ini");
    put(b, "orvane_1717.ini");
    // Once b also holds the file, b wins over c only because it comes earlier in the list.
    EXPECT_EQ(FindParameterFile(folders, "1717"), b + "res/orvane_1717.ini");
    // A folder of that name is no file.
    std::filesystem::create_directories(a + "res/orvane_1717.ini");
    EXPECT_EQ(FindParameterFile(folders, "1717"), b + "res/orvane_1717.ini");
    EXPECT_EQ(FindParameterFile(folders, "1417"), b + "res/orvane_1417.ini");
    // An empty folder list has nothing to search.
    EXPECT_EQ(FindParameterFile({}, "1717"), std::nullopt);
}

}  // namespace
}  // namespace kelm9d
