#!/usr/bin/env bash
# The serial link on real kernel drivers: a QEMU guest runs the batch host on
# Linux's own ftdi_sio (an emulated FTDI FT232 on xHCI, /dev/ttyUSB0 = com33)
# and 8250 (a second 16550, /dev/ttyS1 = com2) drivers, each adapter wired to a
# kelm9d-sim on the host. QEMU's trace says what the adapter received (line
# settings, modem-control lines, bytes written to the UART); its monitor
# unplugs and replugs the USB adapter.
#
#   bash scripts/test-adapters.sh              every scenario
#   bash scripts/test-adapters.sh SCENARIO...  only those (see `scenarios` below)
#
# Everything it builds is kept in build-adapters/: the static batch host and
# simulator (a CMake build without Qt), the guest's initramfs (rebuilt only
# when busybox, the modules, the program or the init script change) and the
# last run of each scenario (console, trace, simulator logs) for inspection.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bed=$root/build-adapters

scenarios=(full-job line-settings no-touch-before-start modem-lines writes-drain unplug)

# Modules the guest loads, in dependency order; 8250 is built into Debian's kernel.
guest_modules=(usb-common usbcore xhci-hcd xhci-pci usbserial ftdi_sio)

# The line under test is first set to this, so that a port left at the tty's
# 9600 8N1 default cannot pass unseen. 19200 keeps it apart from the console's
# 115200 in the 16550 trace, which does not say which UART it is about.
foreign_settings="19200 cs7 parenb cstopb crtscts ixon"

full_job=(start read write write-rom temperature version reset stop)

# ---------------------------------------------------------------- helpers

fail() {
    echo "FAIL [$scenario]: $*" >&2
    exit 1
}

note() { echo "  [$scenario] $*"; }

# The newest kernel that has both an image in /boot and the modules we need.
pick_kernel() {
    local v best=""
    for v in $(ls /lib/modules | sort -V); do
        if [ -f "/boot/vmlinuz-$v" ] && grep -q '/ftdi_sio\.ko' "/lib/modules/$v/modules.dep" 2>/dev/null; then
            best=$v
        fi
    done
    [ -n "$best" ] || {
        echo "no kernel with ftdi_sio in /lib/modules and /boot" >&2
        exit 1
    }
    kernel_version=$best
    kernel_image=/boot/vmlinuz-$best
}

prepare() {
    bash scripts/install-packages.sh qemu-system-x86 linux-image-amd64 busybox-static cpio
    pick_kernel
    echo "== static batch host and simulator (build-adapters/) =="
    if [ ! -f "$bed/build.ninja" ]; then
        # Static link for this folder only: the guest has no libraries at all.
        cmake -S . -B "$bed" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELM9D_BUILD_TESTS=OFF \
            -DKELM9D_BUILD_BENCHMARKS=OFF -DKELM9D_SKIP="qt;win32" \
            -DCMAKE_EXE_LINKER_FLAGS=-static >/dev/null
    fi
    cmake --build "$bed" -j "$(nproc)" --target kelm9dmaster kelm9d-sim >/dev/null
    program=$bed/app/kelm9dmaster
    sim=$bed/sim/kelm9d-sim
    make_initramfs
}

# The module file for a name ("xhci-pci" is xhci-pci.ko or xhci_pci.ko, maybe
# compressed), from the kernel's own dependency list.
module_path() {
    local pattern=${1//[-_]/[-_]}
    local rel
    rel=$(grep -oE "^[^:]*/${pattern}\.ko(\.xz|\.zst|\.gz)?:" "/lib/modules/$kernel_version/modules.dep" |
        head -1 | tr -d :)
    [ -n "$rel" ] || {
        echo "module $1 not found for $kernel_version" >&2
        exit 1
    }
    echo "/lib/modules/$kernel_version/$rel"
}

# busybox's insmod takes plain .ko files only: decompress on the host.
copy_module() {
    local src=$1 dst=$2
    case $src in
    *.xz) xz -dc "$src" >"$dst" ;;
    *.zst) zstd -qdc "$src" >"$dst" ;;
    *.gz) gzip -dc "$src" >"$dst" ;;
    *) cp "$src" "$dst" ;;
    esac
}

guest_init() {
    cat <<'EOF'
#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mkdir -p /tmp
dmesg -n 1
for m in $(cat /modules.order); do insmod /lib/modules/$m.ko || echo "@K9 insmod $m failed"; done
i=0
while [ ! -c /dev/ttyUSB0 ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
echo "@K9 ready"
sh /job.sh
echo "@K9 end $?"
poweroff -f
EOF
}

# The guest's base initramfs, named by the hash of everything in it.
make_initramfs() {
    local stage=$bed/initramfs.stage
    rm -rf "$stage"
    mkdir -p "$stage"/{bin,lib/modules,proc,sys,dev,tmp}
    cp /bin/busybox "$stage/bin/busybox"
    cp "$program" "$stage/bin/kelm9dmaster"
    guest_init >"$stage/init"
    chmod +x "$stage/init"
    local m
    : >"$stage/modules.order"
    for m in "${guest_modules[@]}"; do
        copy_module "$(module_path "$m")" "$stage/lib/modules/$m.ko"
        echo "$m" >>"$stage/modules.order"
    done
    local key
    key=$( (cd "$stage" && find . -type f | LC_ALL=C sort | xargs sha256sum) | sha256sum | cut -c1-16)
    initramfs=$bed/initramfs-$key.cpio.gz
    if [ ! -f "$initramfs" ]; then
        rm -f "$bed"/initramfs-*.cpio.gz
        (cd "$stage" && find . | LC_ALL=C sort | cpio -o -H newc --quiet) | gzip -1 >"$initramfs.tmp"
        mv "$initramfs.tmp" "$initramfs"
        echo "  guest initramfs built: $(basename "$initramfs")"
    fi
    rm -rf "$stage"
}

# Starts a simulator with its wire log; sets sim_pty. $1: a name for its files.
start_sim() {
    local name=$1
    shift
    "$sim" --ignore-stdin --log "$run/$name.wire" "$@" >"$run/$name.out" 2>&1 &
    sim_pids+=($!)
    local deadline=$((SECONDS + 10))
    until [ -s "$run/$name.out" ]; do
        ((SECONDS < deadline)) || fail "simulator $name did not start"
        sleep 0.05
    done
    sim_pty=$(head -1 "$run/$name.out")
}

stop_all() {
    local pid
    for pid in ${qemu_pid:-} "${sim_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in ${qemu_pid:-} "${sim_pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    qemu_pid=
    sim_pids=()
}

# A fresh run folder for the scenario, with simulators for both adapters.
begin() {
    run=$bed/runs/$scenario
    rm -rf "$run"
    mkdir -p "$run"
    sim_pids=()
    start_sim usb "$@"
    usb_pty=$sim_pty
    start_sim uart "$@"
    uart_pty=$sim_pty
}

# What every guest job starts with: functions the job scripts use.
job_prelude() {
    cat <<EOF
mark() { echo "@K9 \$*"; }
foreign() { stty -F "\$1" $foreign_settings; }
# Runs the batch host quietly (the console stays silent while the line is
# under test), then shows its output and exit status on the console.
batch() {
    name=\$1
    shift
    kelm9dmaster --batch "\$@" >/tmp/\$name.out 2>&1
    status=\$?
    sed "s/^/@K9 \$name: /" /tmp/\$name.out
    echo "@K9 \$name exit \$status"
}
EOF
}

# Boots the guest with a job (shell text on stdin) in the background.
boot() {
    local jobdir=$run/job
    mkdir -p "$jobdir"
    {
        job_prelude
        cat
    } >"$jobdir/job.sh"
    (cd "$jobdir" && echo job.sh | cpio -o -H newc --quiet) | gzip -1 >"$run/job.cpio.gz"
    # The kernel unpacks concatenated archives in order: the job joins the base.
    cat "$initramfs" "$run/job.cpio.gz" >"$run/initrd"
    rm -f "$run/qmp.in" "$run/qmp.out"
    mkfifo "$run/qmp.in" "$run/qmp.out"
    qemu-system-x86_64 -accel tcg -m 256 -nodefaults -display none -no-reboot \
        -kernel "$kernel_image" -initrd "$run/initrd" \
        -append "console=ttyS0,115200 quiet loglevel=1 panic=-1" \
        -serial mon:stdio \
        -chardev serial,id=uart,path="$uart_pty" -serial chardev:uart \
        -device qemu-xhci,id=xhci \
        -chardev serial,id=usbline,path="$usb_pty" \
        -device usb-serial,id=adapter,bus=xhci.0,chardev=usbline \
        -chardev pipe,id=qmp,path="$run/qmp" -mon chardev=qmp,mode=control \
        -msg timestamp=on -D "$run/trace" \
        -trace 'usb_serial_*' -trace 'serial_*' -trace usb_xhci_xfer_start \
        </dev/null >"$run/console" 2>"$run/qemu.err" &
    qemu_pid=$!
    # Read-write opens of the FIFOs never block on a missing peer.
    exec {qmp_in}<>"$run/qmp.in" {qmp_out}<>"$run/qmp.out"
    qmp '{"execute": "qmp_capabilities"}' >/dev/null
}

# Sends one QMP command and prints its answer; events on the way are skipped.
qmp() {
    local line
    echo "$1" >&"$qmp_in"
    while IFS= read -r -t 30 line <&"$qmp_out"; do
        case $line in
        *'"return"'* | *'"error"'*)
            echo "$line"
            [[ $line == *'"error"'* ]] && fail "QMP $1: $line"
            return 0
            ;;
        esac
    done
    fail "QMP $1: no answer"
}

# Waits until the console shows a line matching $1 (an extended regex).
await_console() {
    local deadline=$((SECONDS + ${2:-120}))
    until grep -qE "$1" "$run/console" 2>/dev/null; do
        kill -0 "$qemu_pid" 2>/dev/null || fail "the guest ended before '$1'"
        ((SECONDS < deadline)) || fail "no '$1' on the guest console"
        sleep 0.1
    done
}

# Waits for the guest to finish its job and power off.
finish() {
    await_console '^@K9 end' 180
    wait "$qemu_pid" || true
    qemu_pid=
    exec {qmp_in}>&- {qmp_out}>&-
    stop_all
    grep -q '^@K9 insmod' "$run/console" && fail "a module did not load: $(grep '^@K9 insmod' "$run/console")"
    return 0
}

# The program's output lines for one batch run of the job ($1: its name).
output_of() { sed -n "s/^@K9 $1: //p" "$run/console" | tr -d '\r'; }
exit_of() { sed -n "s/^@K9 $1 exit //p" "$run/console" | tr -d '\r'; }

# A simulator's wire log without its clock: tag and bytes, one frame a line.
wire_of() { cut -d' ' -f2- "$1"; }

# The trace as events in order, one per line, without QEMU's time stamps and
# with the guest's console text folded into "mark NAME" lines. The 16550 trace
# does not say which UART a register access is for; the job keeps the console
# quiet while a line is under test, so bytes written to a data register then
# are the line's, and outside that the console's own text carries the marks.
#   usb REQUEST VALUE   a control request to the FTDI adapter
#   usb-out             a bulk transfer to the FTDI adapter (data)
#   uart-params TEXT    the 16550's line settings changed
#   uart-reg ADDR VALUE a register write to a 16550 (data, MCR ...)
#   mark NAME           the console printed "@K9 NAME"
trace_events() {
    awk '
    function flush_text(   m) {
        if (text ~ /@K9 /) { m = text; sub(/.*@K9 /, "", m); print "mark " m }
        text = ""
    }
    /usb_serial_handle_control/ {
        match($0, /request 0x[0-9a-f]+/); r = substr($0, RSTART + 8, RLENGTH - 8)
        match($0, /value 0x[0-9a-f]+/); v = substr($0, RSTART + 6, RLENGTH - 6)
        print "usb " r " " v; next
    }
    /usb_xhci_xfer_start/ && / epid 4/ { print "usb-out"; next }
    /serial_update_parameters/ { s = $0; sub(/.*serial_update_parameters /, "", s); print "uart-params " s; next }
    /serial_write/ {
        match($0, /addr 0x[0-9a-f]+/); a = substr($0, RSTART + 5, RLENGTH - 5)
        match($0, /val(ue)? 0x[0-9a-f]+/); s = substr($0, RSTART, RLENGTH); sub(/.* /, "", s)
        if (a + 0 == 0 || a == "0x00") {
            c = strtonum(s)
            if (c == 10) { flush_text(); next }
            if (c >= 32 && c < 127) { text = text sprintf("%c", c) }
        }
        print "uart-reg " a " " s
    }
    ' "$run/trace"
}

# The trace events between two marks ($1 and $2, the text after "@K9 ").
events_between() {
    trace_events | awk -v from="mark $1" -v to="mark $2" '
        $0 == from { on = 1; next }
        $0 == to { on = 0 }
        on'
}

# The 16550 events with the console's own text left out.
uart_line_events() { grep -vE '^(usb|mark)' | grep -v '^uart-reg 0x0*0 0x' || true; }

expect_output() {
    local name=$1 expected=$2 got
    got=$(output_of "$name")
    [ "$got" = "$expected" ] || fail "$name printed:
$got
expected:
$expected"
}

# ---------------------------------------------------------------- scenarios

# The full job over com33 (ftdi_sio) and com2 (8250): the same output and the
# same bytes on the wire as over a pseudo-terminal.
scenario_full-job() {
    begin
    boot <<EOF
batch usb --port com33 ${full_job[*]}
batch uart --port com2 ${full_job[*]}
EOF
    # The reference run: the same job over a pty on the host.
    local pty_dir=$run/pty
    mkdir -p "$pty_dir"
    "$sim" --ignore-stdin --link "$pty_dir/com1" --log "$run/pty.wire" >"$run/pty.sim" 2>&1 &
    local pty_sim=$!
    local deadline=$((SECONDS + 10))
    until [ -L "$pty_dir/com1" ]; do
        ((SECONDS < deadline)) || fail "the pty simulator did not start"
        sleep 0.05
    done
    KELM9D_PORT_DIR=$pty_dir "$program" --batch --port com1 "${full_job[@]}" >"$run/pty.out" 2>&1 ||
        fail "the job over a pty failed: $(cat "$run/pty.out")"
    kill "$pty_sim"
    wait "$pty_sim" || true
    finish
    local line
    for line in usb uart; do
        [ "$(exit_of $line)" = 0 ] || fail "the job over $line exited $(exit_of $line): $(output_of $line)"
        expect_output "$line" "$(cat "$run/pty.out")"
        diff <(wire_of "$run/pty.wire") <(wire_of "$run/$line.wire") >"$run/$line.wire.diff" ||
            fail "the $line wire differs from the pty's: $run/$line.wire.diff"
        note "$line: $(wc -l <"$run/$line.wire") frames on the wire, the same as over a pty"
    done
}

scenarios_help() {
    echo "scenarios: ${scenarios[*]}"
}

main() {
    local chosen=("$@")
    ((${#chosen[@]})) || chosen=("${scenarios[@]}")
    for scenario in "${chosen[@]}"; do
        declare -F "scenario_$scenario" >/dev/null || {
            echo "unknown scenario: $scenario" >&2
            scenarios_help >&2
            exit 2
        }
    done
    local started=$SECONDS
    scenario=prepare
    prepare
    trap stop_all EXIT
    for scenario in "${chosen[@]}"; do
        local t0=$SECONDS
        echo "== adapters: $scenario =="
        "scenario_$scenario"
        echo "  [$scenario] passed in $((SECONDS - t0)) s"
    done
    echo "== adapters: ${#chosen[@]} scenario(s) passed in $((SECONDS - started)) s =="
}

main "$@"
