/*
 * Builds the POSIX search order: the program's folder, then at most one user folder from
 * XDG_CONFIG_HOME or HOME, then /etc/kelm9dmaster/.
 */
#include <cstdlib>
#include <utility>

#include "files/parameter_file_search.h"

namespace kelm9d {

std::vector<std::string> XdgParameterFolders(const char* xdgConfigHome, const char* home) {
    std::vector<std::string> folders;
    // Only an absolute XDG_CONFIG_HOME is used; "cfg" with HOME "/home/u" gives
    // "/home/u/.config/kelm9dmaster/".
    if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/') {
        folders.push_back(std::string(xdgConfigHome) + "/kelm9dmaster/");
    } else if (home != nullptr && home[0] != '\0') {
        folders.push_back(std::string(home) + "/.config/kelm9dmaster/");
    }
    // Added even when neither variable is set.
    folders.emplace_back("/etc/kelm9dmaster/");
    return folders;
}

std::vector<std::string> ParameterFileFolders(const std::string& programFolder) {
    std::vector<std::string> folders = {programFolder};
    for (std::string& folder :
         XdgParameterFolders(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"))) {
        folders.push_back(std::move(folder));
    }
    return folders;
}

}  // namespace kelm9d
