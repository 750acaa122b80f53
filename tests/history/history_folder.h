// A folder of its own under the system's temporary folder for one test,
// removed with everything in it; the same on Linux and Windows.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace kelm9d::testing {

// Creates one uniquely named folder under the temporary folder and deletes it with its contents on
// destruction. Copying is deleted so two owners never remove the same folder. If all 1000 names
// already exist, path_ stays empty and nothing is removed.
class HistoryFolder {
  public:
    HistoryFolder() {
        const std::filesystem::path root = std::filesystem::temp_directory_path();
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        for (int attempt = 0; attempt < 1000 && path_.empty(); ++attempt) {
            const std::filesystem::path candidate =
                root / ("kelm9d-history-" + std::to_string(stamp) + "-" + std::to_string(attempt));
            std::error_code error;
            // create_directory returns false when the name already exists, so the loop moves on to
            // the next attempt number.
            if (std::filesystem::create_directory(candidate, error)) {
                path_ = candidate.string();
            }
        }
    }
    ~HistoryFolder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        if (!path_.empty()) {
            std::filesystem::remove_all(path_, ignored);
        }
    }
    HistoryFolder(const HistoryFolder&) = delete;
    HistoryFolder& operator=(const HistoryFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const {
        return (std::filesystem::path(path_) / name).string();
    }

  private:
    std::string path_;
};

// Reads the whole file in binary so line endings come back byte for byte. A file that cannot be
// opened gives an empty string.
inline std::string FileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

inline void WriteText(const std::string& path, const std::string& text) {
    // trunc replaces any earlier contents instead of appending to them.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

}  // namespace kelm9d::testing
