// make-hicolor-icons FOLDER: writes the program's icon into an icon-theme
// tree, FOLDER/<N>x<N>/apps/kelm9dmaster.png for each size the desktop asks
// for. A build tool: the package installs the tree under
// /usr/share/icons/hicolor.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "icon/icon_scaling.h"
#include "icon/png_image.h"
#include "icon/write_bytes.h"

namespace {

constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-hicolor-icons FOLDER\n");
        return 2;
    }
    const kelm9d::WindowIconPixels pixels = kelm9d::DrawWindowIconPixels();
    for (const int size : kSizes) {
        const std::string name = std::to_string(size) + "x" + std::to_string(size);
        const std::filesystem::path folder = std::filesystem::path(argv[1]) / name / "apps";
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) {
            std::fprintf(stderr, "%s: %s\n", folder.string().c_str(), error.message().c_str());
            return 1;
        }
        const std::vector<std::uint8_t> png =
            kelm9d::EncodePng(size, size, kelm9d::ScaleIcon(pixels, size));
        if (!kelm9d::WriteBytesToFile((folder / "kelm9dmaster.png").string().c_str(), png)) {
            return 1;
        }
    }
    return 0;
}
