#include <cstdlib>

#include "files/parameter_file_search.h"

namespace kelm9d {

// Windows has no XDG folders: the roaming application data folder stands in
// for the user's, and the installer's res folder beside the program is the
// system's.
std::vector<std::string> ParameterFileFolders(const std::string& programFolder) {
    std::vector<std::string> folders = {programFolder};
    const char* appData = std::getenv("APPDATA");
    if (appData != nullptr && appData[0] != '\0') {
        folders.push_back(std::string(appData) + "\\kelm9dmaster\\");
    }
    return folders;
}

}  // namespace kelm9d
