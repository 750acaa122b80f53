#!/usr/bin/env bash
# Builds the release artefacts (scripts/package.sh) and proves them:
#
# Debian package: desktop-file-validate, appstreamcli validate --no-net and
# lintian (no errors) on what the package ships; then apt-get install on
# this machine, the installed program's --version, ports and a batch job
# against the installed kelm9d-sim reading a parameter file from
# ~/.config/kelm9dmaster/res/, the desktop entry's Exec line started on Qt's
# offscreen platform; then apt-get purge, after which none of the files
# that dpkg -L listed may be left.
#
# Windows installer under Wine: a silent install (/S) into Program Files
# with res beside the program, the Start-menu shortcut and the uninstaller's
# entry in the list of programs; the installed program's --batch job against
# the simulated detector, its output through the console; a silent
# uninstall that leaves the program's folder gone.
#
# Runs as root or with sudo (it installs into this machine). The package
# is purged again on every way out. Packages the builds in build/ and
# build-win/ when scripts/test.sh has made them, else makes its own.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$(date +%s)

bash scripts/install-packages.sh desktop-file-utils appstream lintian dpkg-dev \
    wine wine64 procps file bsdutils
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

if [ -f build/CMakeCache.txt ] && [ -z "${KELM9D_PACKAGE_LINUX_BUILD:-}" ]; then
    export KELM9D_PACKAGE_LINUX_BUILD=build
fi
if [ -f build-win/CMakeCache.txt ] && [ -z "${KELM9D_PACKAGE_WINDOWS_BUILD:-}" ]; then
    export KELM9D_PACKAGE_WINDOWS_BUILD=build-win
fi
bash scripts/package.sh
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' \
    "${KELM9D_PACKAGE_LINUX_BUILD:-build-release}/CMakeCache.txt")
deb=$(ls dist/kelm9dmaster_"$version"_*.deb)

scratch=$(mktemp -d)
installed=""
pids=()
export WINEPREFIX="$scratch/prefix" WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    if [ -n "$installed" ]; then
        "${sudo_cmd[@]}" apt-get purge -y -qq kelm9dmaster >/dev/null 2>&1 || true
    fi
    if [ -d "$WINEPREFIX" ]; then wineserver -k 2>/dev/null || true; fi
    rm -rf "$scratch"
}
trap cleanup EXIT INT TERM

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# wait_for_file PATH: up to 10 s for PATH to appear.
wait_for_file() {
    for _ in $(seq 200); do
        [ -e "$1" ] && return 0
        sleep 0.05
    done
    return 1
}

# start_sim LINK OPTIONS...: the simulated detector SIM (the installed one
# or a build's), reachable as the symbolic link LINK.
start_sim() {
    local sim=$1 link=$2
    shift 2
    "$sim" --ignore-stdin --link "$link" "$@" >"$scratch/sim.$$.$RANDOM.out" 2>&1 &
    pids+=($!)
    wait_for_file "$link" || fail "the simulated detector did not start"
}

echo "== what the Debian package ships: desktop entry, metadata, lintian =="
mkdir "$scratch/deb"
dpkg-deb -x "$deb" "$scratch/deb"
desktop_files=("$scratch"/deb/usr/share/applications/*.desktop)
metainfo_files=("$scratch"/deb/usr/share/metainfo/*.metainfo.xml)
desktop-file-validate "${desktop_files[@]}"
appstreamcli validate --no-net "${metainfo_files[@]}"
for size in 16 22 24 32 48 64 128 256; do
    icon="$scratch/deb/usr/share/icons/hicolor/${size}x${size}/apps/kelm9dmaster.png"
    file "$icon" | grep -q "PNG image data, $size x $size, 8-bit/color RGBA" ||
        fail "no ${size}x$size icon: $(file "$icon")"
done
# The completions where each shell looks, as the program writes them, and the
# schema the manual page names.
for shell_file in bash:bash-completion/completions/kelm9dmaster \
    zsh:zsh/vendor-completions/_kelm9dmaster fish:fish/vendor_completions.d/kelm9dmaster.fish; do
    shell=${shell_file%%:*}
    file="$scratch/deb/usr/share/${shell_file#*:}"
    [ -s "$file" ] || fail "no $shell completion at /usr/share/${shell_file#*:}"
    if command -v "$shell" >/dev/null; then "$shell" -n "$file" || fail "the $shell completion does not parse"; fi
done
python3 -m json.tool "$scratch/deb/usr/share/kelm9dmaster/kelm9dmaster-report.schema.json" >/dev/null ||
    fail "no JSON schema at /usr/share/kelm9dmaster/"
# No errors. The tags shown are those at warning or above; every warning is
# explained in the README ("Install").
lintian --fail-on error --display-level ">=warning" "$deb" 2>&1 | grep -v '^running with root' || true
lintian --fail-on error "$deb" >/dev/null 2>&1 || fail "lintian reports errors on $deb"

echo "== apt-get install $deb =="
if dpkg-query -W -f='${Status}' kelm9dmaster 2>/dev/null | grep -q 'install ok installed'; then
    fail "kelm9dmaster is already installed here; remove it first (apt-get purge kelm9dmaster)"
fi
installed=yes
if ! DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "./$deb" >/dev/null; then
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "./$deb" >/dev/null
fi
dpkg -L kelm9dmaster >"$scratch/files"

echo "== the installed program =="
[ "$(command -v kelm9dmaster)" = /usr/bin/kelm9dmaster ] || fail "kelm9dmaster is not /usr/bin/kelm9dmaster"
[ "$(kelm9dmaster --version)" = "kelm9dmaster $version" ] ||
    fail "--version says '$(kelm9dmaster --version)', not 'kelm9dmaster $version'"
[ "$(kelm9d-sim --version)" = "kelm9d-sim $version" ] ||
    fail "kelm9d-sim --version says '$(kelm9d-sim --version)', not 'kelm9d-sim $version'"
cmp -s <(kelm9dmaster completion bash) /usr/share/bash-completion/completions/kelm9dmaster ||
    fail "the installed bash completion is not what the installed program writes"
if kelm9dmaster --help | grep -qw ports; then
    kelm9dmaster ports >"$scratch/ports.out" || fail "kelm9dmaster ports failed"
    echo "ports: $(wc -l <"$scratch/ports.out") lines"
else
    echo "note: this kelm9dmaster has no 'ports' command yet; that check is skipped"
fi

# A home of its own, so that nothing of the user's is read or left behind.
home="$scratch/home"
mkdir -p "$home/.config/kelm9dmaster/res" "$scratch/ports"
printf '[CONFIG_PARAMETER]\nTIME_SPAN=1818\nVT=2.5\n' >"$home/.config/kelm9dmaster/res/orvane_1717.ini"
start_sim /usr/bin/kelm9d-sim "$scratch/ports/com1" --no-pacing
env -u XDG_CONFIG_HOME HOME="$home" KELM9D_PORT_DIR="$scratch/ports" \
    kelm9dmaster --batch --port com1 start read read-file show stop >"$scratch/batch.out" ||
    { cat "$scratch/batch.out" >&2; fail "the installed program's batch job failed"; }
for line in "status: Read parameters is successful." \
    "trace: parameter file: $home/.config/kelm9dmaster/res/orvane_1717.ini" \
    "Time Span: 1818 ms" "VT: 2.5 V"; do
    grep -qxF "$line" "$scratch/batch.out" || { cat "$scratch/batch.out" >&2; fail "no line '$line'"; }
done
echo "batch job against the installed kelm9d-sim: parameter file read from ~/.config"

echo "== the desktop entry starts the window (offscreen) =="
desktop=$(grep -l '^Exec=' /usr/share/applications/*kelm9dmaster*.desktop)
exec_line=$(sed -n 's/^Exec=//p' "$desktop" | sed 's/ %[fFuUdDnNickvm]//g')
read -r -a exec_words <<<"$exec_line"
env HOME="$home" QT_QPA_PLATFORM=offscreen KELM9D_PORT_DIR="$scratch/ports" \
    "${exec_words[@]}" >"$scratch/window.out" 2>&1 &
window_pid=$!
pids+=("$window_pid")
# Up: Qt's offscreen platform loaded and the process asleep in its event loop.
up=""
for _ in $(seq 200); do
    kill -0 "$window_pid" 2>/dev/null || break
    if grep -q libqoffscreen "/proc/$window_pid/maps" 2>/dev/null &&
        [ "$(ps -o stat= -p "$window_pid" | cut -c1)" = S ]; then
        up=yes
        break
    fi
    sleep 0.05
done
[ -n "$up" ] || { cat "$scratch/window.out" >&2; fail "'$exec_line' did not open the window"; }
kill "$window_pid"
wait "$window_pid" 2>/dev/null || true
echo "'$exec_line' opened the window"

echo "== apt-get purge leaves nothing behind =="
for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
"${sudo_cmd[@]}" apt-get purge -y -qq kelm9dmaster >/dev/null
installed=""
left=()
while IFS= read -r path; do
    if [ -d "$path" ]; then
        # A folder may stay when another package owns it too.
        dpkg -S "$path" >/dev/null 2>&1 || left+=("$path")
    elif [ -e "$path" ] || [ -L "$path" ]; then
        left+=("$path")
    fi
done <"$scratch/files"
if ((${#left[@]})); then
    printf '  %s\n' "${left[@]}" >&2
    fail "apt-get purge left these behind"
fi
echo "purged: none of the $(wc -l <"$scratch/files") paths dpkg listed is left"

echo "== the Windows installer under Wine =="
setup=dist/kelm9dmaster-$version-setup.exe
wineboot -i >/dev/null 2>&1 </dev/null
wineserver -w
program_dir="$WINEPREFIX/drive_c/Program Files/Kelm9dMaster"
shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Kelm9dMaster.lnk"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\kelm9dmaster'
wine "$setup" /S </dev/null
wineserver -w
[ -f "$program_dir/kelm9dmaster.exe" ] || fail "no kelm9dmaster.exe in Program Files"
[ -d "$program_dir/res" ] || fail "no res folder beside the installed program"
[ -f "$shortcut" ] || fail "no Start-menu shortcut"
wine reg query "$uninstall_key" /v DisplayVersion 2>/dev/null </dev/null | grep -q "$version" ||
    fail "no uninstaller entry for $version in the list of programs"
echo "installed silently: program, res, Start-menu shortcut, uninstaller entry"

# The installed program's job, started by cmd as a technician would. First
# with the output redirected, which the program must keep (exit status and
# every line exact); then with cmd on a terminal of its own (script gives it
# a pseudo-terminal), where the output can only arrive through the console:
# Wine draws it there, cursor moves for blanks, so the words are compared
# (in ASCII: Wine's console renders the UTF-8 "\u03bcs" in its own code page).
linux_sim=${KELM9D_PACKAGE_LINUX_BUILD:-build-release}/sim/kelm9d-sim
if [ ! -x "$linux_sim" ]; then
    cmake --build "${KELM9D_PACKAGE_LINUX_BUILD:-build-release}" --target kelm9d-sim >/dev/null
fi
start_sim "$linux_sim" "$WINEPREFIX/dosdevices/com7" --no-pacing
installed_exe='C:\Program Files\Kelm9dMaster\kelm9dmaster.exe'
job=(--batch --port com7 start read show stop)
status=0
wine cmd /c "$installed_exe" "${job[@]}" </dev/null >"$scratch/wine.raw" 2>&1 || status=$?
tr -d '\r' <"$scratch/wine.raw" >"$scratch/wine.out"
[ "$status" -eq 0 ] || { cat "$scratch/wine.out" >&2; fail "the installed program's job exited $status"; }
grep -qx "status: Read parameters is successful." "$scratch/wine.out" ||
    { cat "$scratch/wine.out" >&2; fail "the installed program printed no status"; }
printf 'exec wine cmd /c %q' "$installed_exe" >"$scratch/console-job.sh"
printf ' %q' "${job[@]}" >>"$scratch/console-job.sh"
script -qec "bash $scratch/console-job.sh" /dev/null </dev/null >"$scratch/console.raw" 2>&1 ||
    fail "the installed program's job on the console exited non-zero"
words() { sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$1" | LC_ALL=C tr -d ' \r\n\200-\377'; }
[ "$(words "$scratch/console.raw")" = "$(words "$scratch/wine.out")" ] || {
    cat -v "$scratch/console.raw" >&2
    fail "the installed program's output did not reach cmd's console"
}
echo "the installed program's batch job: $(wc -l <"$scratch/wine.out") lines, redirected and on the console"

wine "$program_dir/uninstall.exe" /S </dev/null
# The uninstaller runs on from a copy of itself: wait for Wine to be idle.
wineserver -w
[ ! -e "$program_dir" ] || { ls -la "$program_dir" >&2; fail "the silent uninstall left the program's folder"; }
[ ! -e "$shortcut" ] || fail "the silent uninstall left the Start-menu shortcut"
if wine reg query "$uninstall_key" >/dev/null 2>&1 </dev/null; then
    fail "the silent uninstall left its entry in the list of programs"
fi
echo "uninstalled silently: folder, shortcut and entry gone"

echo "== packages passed in $(($(date +%s) - started)) s =="
