/*
 * Builds the path of the per-format parameter file, reads it, parses it and maps key names to
 * ParameterFileKey. ReadParameterFile opens the file, refuses it past kParameterFileSizeLimit and
 * hands the bytes to ParseParameterFile. That function decodes them as the profile reader does and
 * looks up each entry of kParameterFileEntries in the CONFIG_PARAMETER section, so values line up
 * index for index with the enum. DefaultParameterFileValues fills the same array when there is no
 * file.
 */
#include "files/parameter_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/module_path/module_path.h"
#include "platform/profile/profile.h"

namespace kelm9d {

std::string ParameterFilePath(std::string_view programFolder, std::string_view format) {
    // No separator is added before "res", so programFolder must already end in one; "/opt/app/"
    // with "1717" gives "/opt/app/res/orvane_1717.ini" where the separator is '/'.
    std::string path(programFolder);
    path += "res";
    path += kPathSeparator;
    path += "orvane_";
    path += format;
    path += ".ini";
    return path;
}

ParameterFileContents ParseParameterFile(std::string_view bytes) {
    const std::string text = DecodeProfileBytes(bytes);
    ParameterFileContents contents;
    // Kept on its own because a missing section still yields every default, which the values alone
    // cannot show.
    contents.hasSection = HasProfileSection(text, kParameterFileSection);
    // Index i is also the enum value, because the array is sized by kParameterFileKeyCount in enum
    // order.
    for (std::size_t i = 0; i < kParameterFileEntries.size(); ++i) {
        contents.values[i] =
            ReadProfileString(text, kParameterFileSection, kParameterFileEntries[i].key,
                              kParameterFileEntries[i].defaultValue);
    }
    return contents;
}

ParameterFileRead ReadParameterFile(const std::string& path) {
    // C streams rather than iostreams: reading a folder fails quietly here,
    // where a file stream throws.
    struct CloseFile {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    const std::unique_ptr<std::FILE, CloseFile> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        return {std::nullopt, "cannot read " + path + ": " + std::strerror(errno)};
    }
    // One byte past the limit tells a file at the limit from a larger one.
    std::string bytes(kParameterFileSizeLimit + 1, '\0');
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file.get());
    if (std::ferror(file.get()) != 0) {
        return {std::nullopt, "cannot read " + path + ": " + std::strerror(errno)};
    }
    // Only a full buffer of 1048577 bytes trips this; a file of exactly 1048576 bytes is accepted.
    if (got > kParameterFileSizeLimit) {
        return {std::nullopt, path + " is larger than 1 MiB (" +
                                  std::to_string(kParameterFileSizeLimit) +
                                  " bytes), the most a parameter file may hold; it was not read"};
    }
    // Cuts off the unused zero fill, so the parser sees only the bytes read.
    bytes.resize(got);
    return {ParseParameterFile(bytes), ""};
}

ParameterFileKey ParameterFileKeyNamed(std::string_view name) {
    for (std::size_t i = 0; i < kParameterFileEntries.size(); ++i) {
        // The match is exact and case-sensitive, so "cfg_type" finds nothing.
        if (name == kParameterFileEntries[i].key) {
            return static_cast<ParameterFileKey>(i);
        }
    }
    // The count acts as the "no such key" value.
    return kParameterFileKeyCount;
}

ParameterFileValues DefaultParameterFileValues() {
    ParameterFileValues values;
    for (std::size_t i = 0; i < kParameterFileEntries.size(); ++i) {
        values[i] = kParameterFileEntries[i].defaultValue;
    }
    return values;
}

}  // namespace kelm9d
