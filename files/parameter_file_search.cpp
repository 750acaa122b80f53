/*
 * Returns the first folder, in the given order, whose res/orvane_<format>.ini is a regular file,
 * so earlier folders shadow later ones.
 */
#include "files/parameter_file_search.h"

#include <filesystem>
#include <system_error>

#include "files/parameter_file.h"

namespace kelm9d {

std::optional<std::string> FindParameterFile(const std::vector<std::string>& folders,
                                             std::string_view format) {
    for (const std::string& folder : folders) {
        std::string path = ParameterFilePath(folder, format);
        std::error_code error;  // unreadable counts as absent
        // A folder of that name, or any error, counts as not found.
        if (std::filesystem::is_regular_file(path, error)) {
            return path;
        }
    }
    return std::nullopt;
}

}  // namespace kelm9d
