#!/usr/bin/env bash
# Builds the release artefacts into dist/: the Debian package
# (kelm9dmaster_<version>_<arch>.deb, made by CPack), the Windows installer
# (kelm9dmaster-<version>-setup.exe, made by NSIS) and the portable Windows
# zip (kelm9dmaster-<version>-windows-x64.zip). Installs the Debian packages
# it needs when they are missing.
#
#   bash scripts/package.sh
#
# By default it makes release builds of its own (build-release/,
# build-release-win/). KELM9D_PACKAGE_LINUX_BUILD and
# KELM9D_PACKAGE_WINDOWS_BUILD name existing build folders to package
# instead (the CI packages the builds it has just tested).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-packages.sh cmake ninja-build g++ pkg-config qt6-base-dev dpkg-dev file \
    libcli11-dev nlohmann-json3-dev \
    g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 nsis zip

jobs=$(nproc)
if [ "$jobs" -gt 2 ]; then jobs=2; fi
linux_build=${KELM9D_PACKAGE_LINUX_BUILD:-build-release}
windows_build=${KELM9D_PACKAGE_WINDOWS_BUILD:-build-release-win}

if [ ! -f "$linux_build/CMakeCache.txt" ]; then
    # Debian's hardening flags, as a Debian package is built with.
    CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
        cmake -S . -B "$linux_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DKELM9D_BUILD_TESTS=OFF -DKELM9D_BUILD_BENCHMARKS=OFF >/dev/null
fi
if [ ! -f "$windows_build/CMakeCache.txt" ]; then
    cmake -S . -B "$windows_build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
        -DCMAKE_BUILD_TYPE=Release -DKELM9D_BUILD_TESTS=OFF >/dev/null
fi

echo "== Linux: the program and its package files ($linux_build) =="
cmake --build "$linux_build" -j "$jobs" --target kelm9dmaster kelm9d-sim kelm9d_hicolor_icons \
    kelm9d_compressed_docs kelm9d_completions
echo "== Windows: the program ($windows_build) =="
cmake --build "$windows_build" -j "$jobs" --target kelm9dmaster

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$linux_build/CMakeCache.txt")
windows_version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$windows_build/CMakeCache.txt")
if [ -z "$version" ] || [ "$version" != "$windows_version" ]; then
    echo "the two builds disagree on the version ('$version', '$windows_version'):" \
        "configure them again" >&2
    exit 1
fi

mkdir -p dist
rm -f dist/kelm9dmaster_*.deb dist/kelm9dmaster-*-setup.exe dist/kelm9dmaster-*-windows-x64.zip

echo "== the Debian package =="
rm -rf "$linux_build/packages"
(cd "$linux_build" && cpack -G DEB >/dev/null)
cp "$linux_build"/packages/kelm9dmaster_"$version"_*.deb dist/

exe="$windows_build/app/kelm9dmaster.exe"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
# The shipped program carries no debugging information.
x86_64-w64-mingw32-strip -o "$stage/kelm9dmaster.exe" "$exe"

echo "== the Windows installer =="
makensis -V2 -DVERSION="$version" -DPROGRAM="$stage/kelm9dmaster.exe" -DREADME="$PWD/README.md" \
    -DOUTFILE="$PWD/dist/kelm9dmaster-$version-setup.exe" packaging/windows/kelm9dmaster.nsi

echo "== the portable zip =="
portable="$stage/kelm9dmaster-$version"
mkdir -p "$portable/res"
cp "$stage/kelm9dmaster.exe" "$portable/"
cp README.md "$portable/"
(cd "$stage" && zip -q -r -X portable.zip "kelm9dmaster-$version")
mv "$stage/portable.zip" "dist/kelm9dmaster-$version-windows-x64.zip"

ls -l dist/
