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

# What a plain run covers.
scenarios=(full-job line-settings no-touch-before-start modem-lines find-port unplug write-wedged)
known_scenarios=("${scenarios[@]}")

# Modules the guest loads, in dependency order; 8250 is built into Debian's kernel.
guest_modules=(usb-common usbcore xhci-hcd xhci-pci usbserial ftdi_sio)

# The line under test is first set to this, so that a port left at the tty's
# 9600 8N1 default cannot pass unseen. 19200 keeps it apart from the console's
# 115200 in the 16550 trace, which does not say which UART it is about.
foreign_settings="19200 cs7 parenb cstopb crtscts ixon"

full_job=(--yes start read write write-rom temperature version reset stop)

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
    bash scripts/install-packages.sh qemu-system-x86 linux-image-amd64 busybox-static cpio \
        libcli11-dev nlohmann-json3-dev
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
# Backups of the jobs' writes stay in the guest's memory.
export XDG_STATE_HOME=/tmp/state
mark() { echo "@K9 \$*"; }
foreign() { stty -F "\$1" $foreign_settings; }
# Waits up to 30 s for the node \$1 to be there (\$2 = 1) or gone (\$2 = 0).
await_node() {
    i=0
    while [ \$i -lt 300 ]; do
        if [ -c "\$1" ]; then [ "\$2" = 1 ] && return 0; else [ "\$2" = 0 ] && return 0; fi
        sleep 0.1
        i=\$((i + 1))
    done
    mark "node \$1 not \$2"
}
# Runs the batch host between the marks "NAME run" and "NAME done" with the
# console silent (the 16550 trace cannot tell the console from the line under
# test), then shows its output, its exit status and its time on the console.
batch() {
    name=\$1
    shift
    program \$name --batch "\$@"
}
# The same for any command line of the program.
program() {
    name=\$1
    shift
    mark \$name run
    t0=\$(cut -d' ' -f1 /proc/uptime)
    kelm9dmaster "\$@" >/tmp/\$name.out 2>&1
    status=\$?
    t1=\$(cut -d' ' -f1 /proc/uptime)
    mark \$name done
    sed "s/^/@K9 \$name: /" /tmp/\$name.out
    echo "@K9 \$name exit \$status"
    echo "@K9 \$name seconds \$t0 \$t1"
}
# The same with the output on the console as it comes ("NAME-live: ..."),
# for the host to react to; the whole output follows once it has ended. The
# file is looked at every 0.1 s: a pipe through tail and sed held lines back.
batch_live() {
    name=\$1
    shift
    mark \$name run
    time -o /tmp/\$name.time -f "%e %U %S" kelm9dmaster --batch "\$@" >/tmp/\$name.out 2>&1 </dev/null &
    pid=\$!
    shown=0
    while :; do
        running=0
        kill -0 \$pid 2>/dev/null && running=1
        lines=\$(wc -l </tmp/\$name.out)
        if [ \$lines -gt \$shown ]; then
            sed -n "\$((shown + 1)),\${lines}p" /tmp/\$name.out | sed "s/^/@K9 \$name-live: /"
            shown=\$lines
        fi
        [ \$running = 1 ] || break
        sleep 0.1
    done
    wait \$pid
    status=\$?
    mark \$name done
    sed "s/^/@K9 \$name: /" /tmp/\$name.out
    echo "@K9 \$name exit \$status"
    echo "@K9 \$name cpu \$(tail -1 /tmp/\$name.time)"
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

# Plugs the USB adapter in again after a device_del, on the same chardev.
plug_adapter() {
    qmp '{"execute": "device_add", "arguments": {"driver": "usb-serial", "id": "adapter", "bus": "xhci.0", "chardev": "usbline"}}' >/dev/null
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

# The trace as events in order, one per line, without QEMU's time stamps:
#   usb REQUEST VALUE    a control request to the FTDI adapter (0x4001 modem
#                        lines, 0x4002 flow control, 0x4003 baud, 0x4004 format)
#   usb-baud N | usb-data PARITY BITS STOP | usb-flow N   what the adapter took
#                        (flow 0: none, 1: RTS/CTS, 2: DTR/DSR, 4: XON/XOFF)
#   usb-out              a bulk transfer of data to the FTDI adapter
#   uart-params BAUD PARITY BITS STOP   a 16550's line settings changed
#   uart-data VALUE      a byte written to a 16550's transmitter
#   uart-reg ADDR VALUE  any other 16550 register write (0x4: MCR, DTR bit 0, RTS bit 1)
#   mark-begin NAME      the guest console starts printing the line "@K9 NAME"
#   mark NAME            ... and has printed it
# The 16550 trace does not say which UART it is about: the console's text and
# the line under test tell apart only because the job keeps the console quiet
# while the line is in use.
trace_events() {
    awk '
    function hex(s,   i, n) {
        s = tolower(s); sub(/^0x/, "", s); n = 0
        for (i = 1; i <= length(s); i++) n = n * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
        return n
    }
    function field(pattern,   t) {
        if (!match($0, pattern)) return ""
        t = substr($0, RSTART, RLENGTH); sub(/.* /, "", t); sub(/.*=/, "", t); return t
    }
    function emit(e) { ev[++n] = e }
    /usb_serial_handle_control/ { emit("usb " field("control 0x[0-9a-f]+") " " field("value 0x[0-9a-f]+")); next }
    /usb_serial_set_baud/ { emit("usb-baud " field("baud rate [0-9]+")); next }
    /usb_serial_set_data/ {
        p = field("parity [A-Z]+"); b = field("data bits [0-9]+"); st = field("stop bits [0-9]+")
        emit("usb-data " p " " b " " st); next
    }
    /usb_serial_set_flow_control/ { emit("usb-flow " field("flow control [0-9]+")); next }
    /usb_xhci_xfer_start/ && /epid 4,/ { emit("usb-out"); next }
    /serial_update_parameters/ {
        b = field("baudrate=[0-9]+"); p = field("parity=.[A-Z].")
        gsub(/[^A-Z]/, "", p)
        emit("uart-params " b " " p " " field("data=[0-9]+") " " field("stop=[0-9]+")); next
    }
    /serial_write/ {
        a = hex(field("addr 0x[0-9a-f]+")); v = field("val 0x[0-9a-f]+")
        if (a == 3) lcr = hex(v)
        if (a != 0 || lcr >= 128) { emit(sprintf("uart-reg 0x%x %s", a, v)); next }
        c = hex(v)
        if (c == 64) {
            # A mark begins where the console started sending its "@", just
            # after the interrupt-enable write that starts a transmission.
            start = n + 1
            while (start > 1 && ev[start - 1] ~ /^uart-reg 0x1 /) start--
            text = ""
        }
        emit("uart-data " v)
        if (c == 10) {
            if (text ~ /^@K9 /) {
                mk[start] = mk[start] "mark-begin " substr(text, 5) "\n"
                emit("mark " substr(text, 5))
            }
            text = ""
        } else if (c >= 32 && c < 127) {
            text = text sprintf("%c", c)
        }
    }
    END { for (i = 1; i <= n + 1; i++) { if (i in mk) printf "%s", mk[i]; if (i <= n) print ev[i] } }
    ' "$run/trace"
}

# The trace events after the mark $1 and before the mark $2 began (the text
# after "@K9 ").
events_between() {
    trace_events | awk -v from="mark $1" -v to="mark-begin $2" '
        $0 == from { on = 1; next }
        $0 == to { on = 0 }
        on'
}

# The FTDI adapter's settings and modem lines at the mark $1, at the first
# modem-control request after it (the open) and at the first data sent after
# it ("mark", "open" and "first-frame" lines of baud= data= flow= dtr= rts=),
# then "requests" and the modem-control values in between.
usb_state() {
    trace_events | awk -v from="mark $1" '
    function hex(s,   i, n) {
        s = tolower(s); sub(/^0x/, "", s); n = 0
        for (i = 1; i <= length(s); i++) n = n * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
        return n
    }
    function state() { return "baud=" baud " data=" data " flow=" flow " dtr=" dtr " rts=" rts }
    done { next }  # read on to the end: an early exit would break the pipe
    $1 == "usb-baud" { baud = $2 }
    $1 == "usb-data" { data = $2 $3 $4 }
    $1 == "usb-flow" { flow = $2 }
    $1 == "usb" && $2 == "0x4001" {
        v = hex($3)
        if (int(v / 256) % 2) dtr = v % 2
        if (int(v / 512) % 2) rts = int(v / 2) % 2
        if (on) req = req " " $3
        if (on && !opened) { opened = 1; print "open " state() }
    }
    $0 == from { on = 1; print "mark " state(); next }
    on && $1 == "usb-out" { print "first-frame " state(); print "requests" req; done = 1 }
    '
}

# The same for the 16550: line settings and MCR (modem lines) at the mark $1
# and at the first byte written after it.
uart_state() {
    trace_events | awk -v from="mark $1" '
    function hex(s,   i, n) {
        s = tolower(s); sub(/^0x/, "", s); n = 0
        for (i = 1; i <= length(s); i++) n = n * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
        return n
    }
    function state() { return "baud=" baud " data=" data " dtr=" dtr " rts=" rts }
    done { next }
    $1 == "uart-params" { baud = $2; data = $3 $4 $5 }
    $1 == "uart-reg" && $2 == "0x4" {
        v = hex($3); dtr = v % 2; rts = int(v / 2) % 2
        if (on) req = req " " $3
    }
    $0 == from { on = 1; print "mark " state(); next }
    on && $1 == "uart-data" { print "first-frame " state() " byte=" $2; print "requests" req; done = 1 }
    '
}

# $3: a sed script for both sides, for what may differ between the runs.
expect_output() {
    local name=$1 expected=$2 mask=${3:-} got
    got=$(output_of "$name")
    if [ -n "$mask" ]; then
        got=$(echo "$got" | sed "$mask")
        expected=$(echo "$expected" | sed "$mask")
    fi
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
    # Its backups go to the run folder, not the user's.
    XDG_STATE_HOME=$run/state KELM9D_PORT_DIR=$pty_dir "$program" --batch --port com1 "${full_job[@]}" >"$run/pty.out" 2>&1 ||
        fail "the job over a pty failed: $(cat "$run/pty.out")"
    kill "$pty_sim"
    wait "$pty_sim" || true
    finish
    local line
    for line in usb uart; do
        [ "$(exit_of $line)" = 0 ] || fail "the job over $line exited $(exit_of $line): $(output_of $line)"
        # Backup files are named by their time and live where HOME says.
        expect_output "$line" "$(cat "$run/pty.out")" 's|^backup: .*/backups/\([^_]*_[^_]*\)_.*|backup: \1|'
        diff <(wire_of "$run/pty.wire") <(wire_of "$run/$line.wire") >"$run/$line.wire.diff" ||
            fail "the $line wire differs from the pty's: $run/$line.wire.diff"
        note "$line: $(wc -l <"$run/$line.wire") frames on the wire, the same as over a pty"
    done
}

# Both adapters are set to a foreign line first; at the first command frame
# each is at 9600 8N1 with no flow control, whatever it was before.
scenario_line-settings() {
    begin
    boot <<EOF
foreign /dev/ttyUSB0
foreign /dev/ttyS1
batch usb --port com33 start stop
batch uart --port com2 start stop
EOF
    finish
    local usb uart
    usb=$(events_between "usb run" "usb done" | grep -c . || true)
    ((usb > 0)) || fail "no trace between the marks"
    usb=$(usb_state "usb run")
    uart=$(uart_state "uart run")
    echo "$usb" >"$run/usb.state"
    echo "$uart" >"$run/uart.state"
    [[ $usb == *"open baud=19200 data=E72 flow=1 "* ]] ||
        fail "the FTDI adapter was not on the foreign line when the program opened it: $usb"
    [[ $usb == *"first-frame baud=9600 data=N81 flow=0 "* ]] ||
        fail "the FTDI adapter at the first command frame: $usb"
    [[ $uart == *"mark baud=19200 data=E72 "* ]] ||
        fail "the 16550 was not on the foreign line before Start: $uart"
    [[ $uart == *"first-frame baud=9600 data=N81 "*"byte=0x55"* ]] ||
        fail "the 16550 at the first command frame: $uart"
    for line in usb uart; do
        [ "$(exit_of $line)" = 0 ] || fail "$line: $(output_of $line)"
    done
    note "ftdi_sio: $(echo "$usb" | sed -n 's/^open /at open: /p; s/^first-frame /at the first frame: /p' | tr '\n' ';')"
    note "8250: $(echo "$uart" | sed -n 's/^mark /before Start: /p; s/^first-frame /at the first frame: /p' | tr '\n' ';')"
}

# Listing the ports and waiting for one opens nothing: no request reaches
# either adapter until Start.
scenario_no-touch-before-start() {
    begin
    boot <<EOF
batch list-usb --port com33 wait-port show
batch list-uart --port com2 wait-port show
batch start --port com33 start stop
EOF
    finish
    local name touched
    for name in list-usb list-uart; do
        [ "$(exit_of $name)" = 0 ] || fail "$name: $(output_of $name)"
        touched=$(events_between "$name run" "$name done" | grep -E '^(usb|uart-params|uart-reg)' || true)
        [ -z "$touched" ] || fail "$name reached a device before Start:
$touched"
    done
    # The check sees requests at all: Start's own show up.
    events_between "start run" "start done" | grep -q '^usb 0x4001' ||
        fail "no request seen at Start: the trace does not show the adapter"
    note "no request to either adapter while listing and waiting; Start's requests seen"
}

# DTR and RTS: what the adapters receive at Start, and that both stay cleared
# from the line settings to Stop.
scenario_modem-lines() {
    begin
    boot <<EOF
batch usb --port com33 ${full_job[*]}
batch uart --port com2 ${full_job[*]}
EOF
    finish
    local usb uart raised
    usb=$(usb_state "usb run")
    uart=$(uart_state "uart run")
    [[ $usb == *"first-frame "*"dtr=0 rts=0"* ]] || fail "FTDI modem lines at the first frame: $usb"
    [[ $uart == *"first-frame "*"dtr=0 rts=0"* ]] || fail "16550 modem lines at the first frame: $uart"
    # From the first frame to the end of the run no request raises either line.
    raised=$(events_between "usb run" "usb done" | awk '$1 == "usb-out" { on = 1 }
        on && $1 == "usb" && $2 == "0x4001" && $3 != "0x300" && $3 != "0x100" && $3 != "0x200"' || true)
    [ -z "$raised" ] || fail "the FTDI lines were raised after the first frame: $raised"
    raised=$(events_between "uart run" "uart done" | awk '$1 == "uart-data" { on = 1 }
        on && $1 == "uart-reg" && $2 == "0x4" { v = $3; if (v ~ /[13579bdf]$/ || v ~ /[2367abef]$/) print }' || true)
    [ -z "$raised" ] || fail "the 16550 lines were raised after the first frame: $raised"
    note "ftdi_sio, SET_MODEM_CTRL values from open to the first frame:$(echo "$usb" | sed -n 's/^requests//p')"
    note "8250, MCR values from open to the first frame:$(echo "$uart" | sed -n 's/^requests//p')"
}

# Finding the port: the listing names both adapters from sysfs without a
# request to either, a usb: name runs a job, a pulled adapter leaves the
# listing, and a job waiting for it runs once it is plugged in again.
scenario_find-port() {
    begin
    boot <<EOF
program list --list-ports --json
program list-text --list-ports
batch by-usb --port usb:0403:6001 start read stop
mark pull
await_node /dev/ttyUSB0 0
program gone --list-ports
mark waiting
batch wait-port --port usb:0403:6001 --wait-port 10 start stop
EOF
    await_console '^@K9 pull[[:space:]]*$' 120
    qmp '{"execute": "device_del", "arguments": {"id": "adapter"}}' >/dev/null
    await_console '^@K9 waiting[[:space:]]*$' 60
    # The waiting job is under way before the adapter comes back.
    sleep 2
    plug_adapter
    finish
    local json
    json=$(output_of list)
    echo "$json" >"$run/list.json"
    [ "$(exit_of list)" = 0 ] || fail "--list-ports --json exited $(exit_of list): $json"
    # One line per port, "name device driver vid pid serial product", from the JSON array.
    local ports usb
    ports=$(echo "$json" | python3 -c '
import json, sys
for p in json.load(sys.stdin):
    print(p["name"], p["device"], p["driver"], p["vid"], p["pid"], p["serial"], p["product"])') ||
        fail "--list-ports --json is no JSON array: $json"
    usb=$(echo "$ports" | grep '^com33 ' || true)
    [[ $usb == 'com33 /dev/ttyUSB0 '* ]] || fail "com33 is not listed as /dev/ttyUSB0: $json"
    [[ $usb == 'com33 /dev/ttyUSB0 ftdi_sio 0403 6001 '* ]] ||
        fail "com33 is not listed with ftdi_sio, vid 0403 and pid 6001: $usb"
    [[ $usb == *' QEMU USB SERIAL' ]] || fail "com33 has not QEMU's product name: $usb"
    [[ $usb != 'com33 /dev/ttyUSB0 ftdi_sio 0403 6001 None '* ]] ||
        fail "com33 has no serial number: $usb"
    echo "$ports" | grep -q '^com2 /dev/ttyS1 ' || fail "com2 is not listed as /dev/ttyS1: $json"
    # Only ttyS0 (the console) and ttyS1 have a UART behind them.
    ! echo "$ports" | grep -Eq '^[^ ]+ /dev/ttyS([2-9]|[1-9][0-9]) ' ||
        fail "placeholder ttyS ports are listed: $json"
    output_of list-text | grep -q '^com33: /dev/ttyUSB0, QEMU USB SERIAL (0403:6001)' ||
        fail "the text listing: $(output_of list-text)"
    local name touched
    for name in list list-text; do
        touched=$(events_between "$name run" "$name done" | grep -E '^(usb|uart-params|uart-reg)' || true)
        [ -z "$touched" ] || fail "$name sent requests to a device:
$touched"
    done
    [ "$(exit_of by-usb)" = 0 ] || fail "the job on usb:0403:6001: $(output_of by-usb)"
    if output_of gone | grep -q '^com33:'; then
        fail "com33 is still listed after device_del: $(output_of gone)"
    fi
    [ "$(exit_of wait-port)" = 0 ] || fail "the job waiting for the adapter: $(output_of wait-port)"
    output_of wait-port | head -1 | grep -q '^status: Read parameters is successful' ||
        fail "the waiting job's Start: $(output_of wait-port)"
    note "com33 listed as: $usb; com2 as /dev/ttyS1, no placeholder, no request while listing"
    note "usb:0403:6001 ran a job; com33 left the listing when pulled; the waiting job ran once it was back"
}

# Pulls the USB adapter once the simulator has received its Nth read
# request ($1), that is while it sends the answer.
pull_during_answer() {
    local deadline=$((SECONDS + 120))
    until [ "$(grep -c ' rx 55 03 ' "$run/usb.wire" 2>/dev/null)" -ge "$1" ]; do
        kill -0 "$qemu_pid" 2>/dev/null || fail "the guest ended before read $1"
        ((SECONDS < deadline)) || fail "read $1 never reached the simulator"
        sleep 0.02
    done
    qmp '{"execute": "device_del", "arguments": {"id": "adapter"}}' >/dev/null
}

# The USB adapter is pulled while the detector answers a read, twice: a
# command after the loss fails with it; and after the adapter is back, Start
# works again on the same node in the same run. The program must not spin
# while the adapter is gone.
scenario_unplug() {
    begin
    boot <<EOF
batch_live after-loss --keep-going --port com33 start read read
await_node /dev/ttyUSB0 1
batch_live unplug --keep-going --port com33 start read wait-port start read stop
ls /dev/ttyUSB* | sed 's/^/@K9 nodes: /'
EOF
    # Start's read is the first the simulator sees.
    pull_during_answer 2
    await_console '^@K9 after-loss-live: status: The connection to the detector was lost\.' 60
    plug_adapter
    pull_during_answer 4
    await_console '^@K9 unplug-live: status: The connection to the detector was lost\.' 60
    plug_adapter
    finish
    expect_output after-loss "status: Read parameters is successful.
status: The connection to the detector was lost.
read: not connected: The connection to the detector was lost."
    [ "$(exit_of after-loss)" = 1 ] || fail "a run with a lost connection exited $(exit_of after-loss)"
    expect_output unplug "status: Read parameters is successful.
status: The connection to the detector was lost.
wait-port: com33 is present
status: Read parameters is successful.
status: Read parameters is successful.
status: "
    [ "$(exit_of unplug)" = 1 ] || fail "a run with a lost connection exited $(exit_of unplug)"
    [ "$(output_of nodes)" = /dev/ttyUSB0 ] || fail "the adapter came back as $(output_of nodes)"
    # Elapsed, user and system seconds: a program that spun on the hung-up
    # line would use about as much processor time as it waited.
    local cpu
    cpu=$(sed -n 's/^@K9 unplug cpu //p' "$run/console" | tr -d '\r')
    awk -v c="$cpu" 'BEGIN { split(c, t, " "); exit !(t[1] > 0 && t[2] + t[3] < 0.25 * t[1]) }' ||
        fail "the program used too much processor time while the adapter was gone (elapsed, user, system: $cpu)"
    note "a read after the loss: $(output_of after-loss | tail -1)"
    note "lost during the answer, released, back as /dev/ttyUSB0, Start worked again (elapsed, user, system s: $cpu)"
}

# Stops the output of the host end of a line ($1, the tty QEMU writes to):
# like a far side that holds off flow control, the UART can send no further.
stop_output() {
    perl -MPOSIX -e 'sysopen(my $fh, $ARGV[0], O_RDWR | O_NOCTTY | O_NONBLOCK) or die "$ARGV[0]: $!\n";
        POSIX::tcflow(fileno($fh), TCOOFF) or die "tcflow: $!\n"' "$1"
}

# The 16550 is wedged after Start (its host end takes no more output). Every
# write first reads the detector afresh: that read command stays in the
# UART and no answer comes, so Write fails without a write frame ever being
# tried (status 4: the detector did not answer), nothing but Start's read
# reaches the simulator, and Stop still returns at once.
scenario_write-wedged() {
    begin
    boot <<EOF
batch wedged --keep-going --port com2 start write stop
EOF
    local deadline=$((SECONDS + 120))
    until grep -q ' rx 55 03 ' "$run/uart.wire" 2>/dev/null; do
        kill -0 "$qemu_pid" 2>/dev/null || fail "the guest ended before Start"
        ((SECONDS < deadline)) || fail "Start's read never reached the simulator"
        sleep 0.02
    done
    # Start's answer still comes in: only the guest's output is held.
    stop_output "$uart_pty"
    finish
    local out seconds
    out=$(output_of wedged)
    [[ $(echo "$out" | sed -n 1p) == "status: Read parameters is successful." ]] || fail "Start: $out"
    [[ $(echo "$out" | sed -n 2p) == "status: Write parameters failed." ]] ||
        fail "a write that never left was not reported as failed: $out"
    [ "$(exit_of wedged)" = 4 ] || fail "the wedged job exited $(exit_of wedged): $out"
    [ "$(grep -c ' rx ' "$run/uart.wire")" = 1 ] || fail "the simulator received more than Start's read"
    seconds=$(sed -n 's/^@K9 wedged seconds //p' "$run/console" | tr -d '\r' | awk '{ print $2 - $1 }')
    awk -v s="$seconds" 'BEGIN { exit !(s < 8) }' ||
        fail "the wedged job took $seconds s: a write's waits end within 5.5 s, and Stop must not wait"
    note "the fresh read's command stayed in the 16550: \"$(echo "$out" | sed -n 2p | cut -d' ' -f2-)\"; the job with Start and Stop took $seconds s"
}

scenarios_help() {
    echo "scenarios: ${known_scenarios[*]}"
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
