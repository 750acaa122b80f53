#!/usr/bin/env bash
# The native Windows build: cross-compiles kelm9dmaster.exe and its tests with
# MinGW-w64 (warnings as errors), runs the tests under Wine, runs the Windows
# program end to end against the simulated detector of a Linux build and
# compares its output and its bytes on the wire with the Linux program's,
# and opens the window under Xvfb (screenshot in build-win/). Installs the
# Debian packages it needs when they are missing. Exits non-zero when
# anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$(date +%s)

bash scripts/install-packages.sh cmake ninja-build g++ libcli11-dev nlohmann-json3-dev \
    g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 googletest \
    wine wine64 xvfb x11-utils imagemagick

jobs=$(nproc)
if [ "$jobs" -gt 2 ]; then jobs=2; fi

# The simulator and the Linux program to compare with: from build/ when it
# is there, else from a small Linux build of just those two.
if [ -f build/CMakeCache.txt ]; then
    linux_build=build
else
    linux_build=build-win-linux
    cmake -S . -B "$linux_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKELM9D_BUILD_TESTS=OFF -DKELM9D_SKIP="qt" >/dev/null
fi
echo "== Linux simulator and program ($linux_build) =="
cmake --build "$linux_build" -j "$jobs" --target kelm9d-sim kelm9dmaster

echo "== Windows build (MinGW-w64, warnings as errors) =="
cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELM9D_WERROR=ON \
    -DKELM9D_LINUX_SIM="$PWD/$linux_build/sim/kelm9d-sim" >/dev/null
cmake --build build-win -j "$jobs"

# A display for the window, and a Wine prefix of this run's own.
scratch=$(mktemp -d)
xvfb_pid=""
window_pid=""
export WINEPREFIX="$scratch/prefix" WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
    if [ -n "$window_pid" ]; then kill "$window_pid" 2>/dev/null || true; fi
    wineserver -k 2>/dev/null || true
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$scratch"
}
trap cleanup EXIT INT TERM

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$scratch/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
if [ ! -s "$scratch/display" ]; then
    echo "Xvfb did not start" >&2
    exit 1
fi
export DISPLAY=":$(head -n 1 "$scratch/display")"

echo "== Wine prefix =="
wineboot -i >/dev/null 2>&1 </dev/null
wineserver -w
# One server for the whole run, started here: a server or a helper process
# that a test started would hold the test's output open and hang CTest. Its
# own diagnostics (object dumps) go to a file in the scratch folder, not the log.
wineserver -p >"$scratch/wineserver.log" 2>&1 </dev/null
wine cmd /c exit >/dev/null 2>&1 </dev/null || true

echo "== tests under Wine (the profile comparison and the serial tests included) =="
ctest --test-dir build-win --output-on-failure -j "$jobs"

echo "== end to end against the simulator: Windows and Linux programs compared =="
bash tests/windows/e2e_smoke.sh "$linux_build" build-win

echo "== the window =="
wine build-win/app/kelm9dmaster.exe >"$scratch/window.out" 2>&1 </dev/null &
window_pid=$!
found=""
for _ in $(seq 240); do
    if xwininfo -root -tree 2>/dev/null | grep -q '"Kelm9dMaster"'; then
        found=yes
        break
    fi
    if ! kill -0 "$window_pid" 2>/dev/null; then break; fi
    sleep 0.25
done
if [ -z "$found" ]; then
    echo "no window titled Kelm9dMaster came up:" >&2
    cat "$scratch/window.out" >&2
    exit 1
fi
# Give the first paint its moment; the picture is for people, nothing checks it.
sleep 1
import -window root build-win/kelm9dmaster-window.png
echo "window Kelm9dMaster is up; screenshot in build-win/kelm9dmaster-window.png"
kill "$window_pid" 2>/dev/null || true
wait "$window_pid" 2>/dev/null || true
window_pid=""

echo "== Windows build passed in $(($(date +%s) - started)) s =="
