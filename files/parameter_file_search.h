// Where the parameter file is looked for. Beside the program first, as it
// always was; an installed program's folder is not the technician's to
// write into, so then the user's configuration folder and the system's.
// Each place holds res/orvane_<format>.ini; the first file found is read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelm9d {

// The folders to look in, in order, each ending in a separator: the
// program's folder, then the user's and the system's folders for this
// program (on Linux $XDG_CONFIG_HOME/kelm9dmaster/, by default
// ~/.config/kelm9dmaster/, then /etc/kelm9dmaster/; on Windows
// %APPDATA%\kelm9dmaster\).
std::vector<std::string> ParameterFileFolders(const std::string& programFolder);

#ifndef _WIN32
// The user's and the system's folders from the environment's values (null
// when unset). A relative XDG_CONFIG_HOME is ignored, as the base directory
// rules say; without HOME there is no user folder.
std::vector<std::string> XdgParameterFolders(const char* xdgConfigHome, const char* home);
#endif

// The first of <folder>res/orvane_<format>.ini that is a file.
std::optional<std::string> FindParameterFile(const std::vector<std::string>& folders,
                                             std::string_view format);

}  // namespace kelm9d
