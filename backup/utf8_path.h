// Paths are UTF-8 texts everywhere in the program; std::filesystem needs to
// be told so, or Windows reads them in the ANSI code page.
#pragma once

#include <filesystem>
#include <string>

namespace kelm9d {

inline std::filesystem::path PathOf(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string TextOf(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace kelm9d
