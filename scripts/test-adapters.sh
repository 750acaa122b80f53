#!/usr/bin/env bash
# The serial link on real kernel drivers: a QEMU guest runs the program on
# Linux's own ftdi_sio and 8250 drivers, each adapter wired to a kelm9d-sim on
# the host (tests/adapters/, a pytest suite; its README section lists the
# scenarios).
#
#   bash scripts/test-adapters.sh              every scenario
#   bash scripts/test-adapters.sh SCENARIO...  only those (full-job, unplug, ...)
#
# Everything it builds is kept in build-adapters/: the static batch host and
# simulator (a CMake build without Qt: the guest has no libraries), the
# guest's initramfs (rebuilt only when its content changes), the session's
# console and trace (session/) and each test's simulator logs (runs/).
set -euo pipefail
cd "$(dirname "$0")/.."
bed=$PWD/build-adapters

bash scripts/install-packages.sh qemu-system-x86 linux-image-amd64 busybox-static cpio \
    libcli11-dev nlohmann-json3-dev python3-pytest ser2net

echo "== static batch host and simulator (build-adapters/) =="
if [ ! -f "$bed/build.ninja" ]; then
    cmake -S . -B "$bed" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELM9D_BUILD_TESTS=OFF \
        -DKELM9D_BUILD_BENCHMARKS=OFF -DKELM9D_SKIP="qt;win32" \
        -DCMAKE_EXE_LINKER_FLAGS=-static >/dev/null
fi
cmake --build "$bed" -j "$(nproc)" --target kelm9dmaster kelm9d-sim >/dev/null

# Scenario names select tests: full-job runs test_full_job on both drivers.
select=()
if (($#)); then
    expr=""
    for scenario in "$@"; do
        expr+="${expr:+ or }test_${scenario//-/_}"
    done
    select=(-k "$expr")
fi
echo "== adapters =="
exec pytest-3 -p no:cacheprovider -rP --durations=0 tests/adapters --bed "$bed" "${select[@]}"
