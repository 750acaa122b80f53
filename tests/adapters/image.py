"""The guest's initramfs: busybox, the USB serial and network modules of the
installed kernel, the static batch host, ser2net with the libraries it loads,
and an init that runs the jobs the host sends on the console. It is named by
the hash of everything in it and rebuilt only when that changes."""
import gzip
import hashlib
import lzma
import os
import re
import shutil
import subprocess

# Modules the guest loads, in dependency order; 8250 is built into Debian's kernel.
GUEST_MODULES = ["usb-common", "usbcore", "xhci-hcd", "xhci-pci", "usbserial", "ftdi_sio", "e1000"]

# ser2net loads its gensio back ends at run time; these are the ones a
# telnet(rfc2217) accepter in front of a serial device needs.
GENSIO_PLUGINS = ["net", "telnet", "serialdev"]

INIT = r"""#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mkdir -p /tmp /var/lock /etc
dmesg -n 1
for m in $(cat /modules.order); do insmod /lib/modules/$m.ko || echo "@K9 insmod $m failed"; done
ip link set lo up
# The console carries the host's jobs; what it types must not come back.
stty -F /dev/ttyS0 -echo
echo "@K9 ready"
# A job is the lines up to "@K9 run ID"; its end is "@K9 end ID STATUS".
while :; do
    : >/tmp/job.sh
    id=
    while IFS= read -r line; do
        case $line in
        "@K9 run "*) id=${line#@K9 run }; break ;;
        esac
        printf '%s\n' "$line" >>/tmp/job.sh
    done
    [ -n "$id" ] || break
    K9_JOB=$id sh -c '. /prelude.sh; . /tmp/job.sh' </dev/null
    echo "@K9 end $id $?"
done </dev/ttyS0
poweroff -f
"""

# Functions every job can use. The console must stay quiet while a line is
# in use: the 16550 trace cannot tell the console from the line under test.
PRELUDE = r"""export PATH=/bin
# Backups and the service history stay in the guest's memory, one folder a job.
export XDG_STATE_HOME=/tmp/state/$K9_JOB
mark() { echo "@K9 $*"; }
# Waits up to 30 s for the node $1 to be there ($2 = 1) or gone ($2 = 0).
await_node() {
    i=0
    while [ $i -lt 300 ]; do
        if [ -c "$1" ]; then [ "$2" = 1 ] && return 0; else [ "$2" = 0 ] && return 0; fi
        sleep 0.1
        i=$((i + 1))
    done
    mark "node $1 not $2"
    return 1
}
# Whether a TCP socket on the local port $1 is in the state $2 (0A:
# listening, 01: connected), from the kernel's tables.
tcp_state() {
    cat /proc/net/tcp /proc/net/tcp6 2>/dev/null |
        awk -v p="$(printf ':%04X' $1)" -v s=$2 \
            'substr($2, length($2) - 4) == p && $4 == s { f = 1 } END { exit !f }'
}
# Waits up to 30 s for something to listen on the port $1.
await_listening() {
    i=0
    until tcp_state $1 0A; do
        [ $i -ge 300 ] && { mark "nothing listens on $1"; return 1; }
        sleep 0.1
        i=$((i + 1))
    done
}
# Waits up to 120 s for a connection to the port $1 to come and go, saying
# nothing on the console meanwhile.
await_client() {
    i=0
    seen=0
    while [ $i -lt 2400 ]; do
        if tcp_state $1 01; then seen=1; elif [ $seen = 1 ]; then return 0; fi
        sleep 0.05
        i=$((i + 1))
    done
    mark "no client came and went on $1"
    return 1
}
# Runs the program between the marks "NAME run" and "NAME done", then shows
# its output ("NAME: ..."), its exit status and its start and end (uptime).
program() {
    name=$1
    shift
    mark $name run
    t0=$(cut -d' ' -f1 /proc/uptime)
    kelm9dmaster "$@" >/tmp/$name.out 2>&1
    status=$?
    t1=$(cut -d' ' -f1 /proc/uptime)
    mark $name done
    sed "s/^/@K9 $name: /" /tmp/$name.out
    echo "@K9 $name exit $status"
    echo "@K9 $name seconds $t0 $t1"
}
batch() {
    name=$1
    shift
    program $name --batch "$@"
}
# The same in the background, marking "NAME waiting" once the program
# sleeps (it waits for its port: nothing else it does before blocks) or has
# ended.
batch_waiting() {
    name=$1
    shift
    mark $name run
    kelm9dmaster --batch "$@" >/tmp/$name.out 2>&1 </dev/null &
    pid=$!
    i=0
    until grep -q '^State:.*sleeping' /proc/$pid/status 2>/dev/null ||
        ! kill -0 $pid 2>/dev/null || [ $i -ge 300 ]; do
        sleep 0.1
        i=$((i + 1))
    done
    mark $name waiting
    wait $pid
    status=$?
    mark $name done
    sed "s/^/@K9 $name: /" /tmp/$name.out
    echo "@K9 $name exit $status"
}
# The same with the output on the console as it comes ("NAME-live: ..."),
# for the host to react to. While the program runs and the node $2 is
# missing, the program's processor time is followed: "NAME absent" once the
# node has been gone for a second, and "NAME gone ELAPSED CPU" in seconds
# when it is back. The file is looked at every 0.1 s: a pipe through tail
# and sed held lines back.
now() { cut -d' ' -f1 /proc/uptime; }
# utime + stime of the process $1 in seconds (fields 14 and 15, in 1/100 s).
cpu_of() { awk '{ print ($14 + $15) / 100 }' /proc/$1/stat 2>/dev/null; }
batch_live() {
    name=$1
    node=$2
    shift 2
    mark $name run
    : >/tmp/$name.out
    kelm9dmaster --batch "$@" >/tmp/$name.out 2>&1 </dev/null &
    pid=$!
    shown=0
    gone_at=
    while :; do
        running=0
        kill -0 $pid 2>/dev/null && running=1
        lines=$(wc -l </tmp/$name.out)
        if [ $lines -gt $shown ]; then
            sed -n "$((shown + 1)),${lines}p" /tmp/$name.out | sed "s/^/@K9 $name-live: /"
            shown=$lines
        fi
        [ $running = 1 ] || break
        if [ ! -c $node ] && [ -z "$gone_at" ]; then
            gone_at=$(now)
            gone_cpu=$(cpu_of $pid)
            told=0
        elif [ ! -c $node ] && [ $told = 0 ] &&
            awk -v a=$gone_at -v b=$(now) 'BEGIN { exit !(b - a >= 1) }'; then
            mark $name absent
            told=1
        elif [ -c $node ] && [ -n "$gone_at" ]; then
            echo "@K9 $name gone $(awk -v a=$gone_at -v b=$(now) -v c=$gone_cpu \
                -v d=$(cpu_of $pid) 'BEGIN { print b - a, d - c }')"
            gone_at=
        fi
        sleep 0.1
    done
    wait $pid
    status=$?
    mark $name done
    sed "s/^/@K9 $name: /" /tmp/$name.out
    echo "@K9 $name exit $status"
}
"""


class ImageError(Exception):
    pass


def pick_kernel(modules_root="/lib/modules", boot="/boot"):
    """The newest kernel with both an image in /boot and ftdi_sio: (version, image path)."""
    best = None
    for version in sorted(os.listdir(modules_root), key=_version_key):
        dep = os.path.join(modules_root, version, "modules.dep")
        image = os.path.join(boot, "vmlinuz-" + version)
        if os.path.isfile(image) and os.path.isfile(dep):
            with open(dep, encoding="utf-8") as f:
                if "/ftdi_sio.ko" in f.read():
                    best = (version, image)
    if best is None:
        raise ImageError(f"no kernel with ftdi_sio in {modules_root} and {boot}")
    return best


def _version_key(text):
    return [int(part) if part.isdigit() else part for part in re.split(r"(\d+)", text)]


def module_path(version, name, modules_root="/lib/modules"):
    """The module file for a name ("xhci-pci" is xhci-pci.ko or xhci_pci.ko,
    maybe compressed), from the kernel's own dependency list."""
    pattern = re.compile(r"^([^:]*/" + re.sub(r"[-_]", "[-_]", name) + r"\.ko(\.xz|\.zst|\.gz)?):",
                         re.M)
    with open(os.path.join(modules_root, version, "modules.dep"), encoding="utf-8") as f:
        found = pattern.search(f.read())
    if not found:
        raise ImageError(f"module {name} not found for {version}")
    return os.path.join(modules_root, version, found.group(1))


def _copy_module(src, dst):
    """busybox's insmod takes plain .ko files only: decompress on the host."""
    if src.endswith(".xz"):
        data = lzma.open(src).read()
    elif src.endswith(".gz"):
        data = gzip.open(src).read()
    elif src.endswith(".zst"):
        data = subprocess.run(["zstd", "-qdc", src], check=True, capture_output=True).stdout
    else:
        shutil.copyfile(src, dst)
        return
    with open(dst, "wb") as f:
        f.write(data)


def _shared_libraries(binary):
    """The libraries `binary` loads, as ldd resolves them, with the loader."""
    out = subprocess.run(["ldd", binary], check=True, capture_output=True, text=True).stdout
    libs = []
    for line in out.splitlines():
        found = re.search(r"(/\S+)\s+\(0x", line)
        if found:
            libs.append(found.group(1))
    return libs


def _add_dynamic(stage, binary, into):
    """Copies `binary` to `into` (a path in the stage) and every library it
    needs to the same path as on the host."""
    dst = os.path.join(stage, into.lstrip("/"))
    os.makedirs(os.path.dirname(dst), exist_ok=True)
    shutil.copy2(binary, dst)
    for lib in _shared_libraries(binary):
        target = os.path.join(stage, lib.lstrip("/"))
        if not os.path.exists(target):
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copyfile(os.path.realpath(lib), target)
            os.chmod(target, 0o755)


def _gensio_plugin_dir():
    base = "/usr/libexec/x86_64-linux-gnu/gensio"
    versions = sorted(os.listdir(base), key=_version_key) if os.path.isdir(base) else []
    if not versions:
        raise ImageError(f"no gensio plugins in {base} (is ser2net installed?)")
    return os.path.join(base, versions[-1])


def _stage(stage, version, program):
    for sub in ("bin", "lib/modules", "proc", "sys", "dev", "tmp"):
        os.makedirs(os.path.join(stage, sub), exist_ok=True)
    shutil.copy2("/bin/busybox", os.path.join(stage, "bin/busybox"))
    shutil.copy2(program, os.path.join(stage, "bin/kelm9dmaster"))
    for name, text in (("init", INIT), ("prelude.sh", PRELUDE)):
        path = os.path.join(stage, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        os.chmod(path, 0o755)
    with open(os.path.join(stage, "modules.order"), "w", encoding="utf-8") as order:
        for name in GUEST_MODULES:
            _copy_module(module_path(version, name),
                         os.path.join(stage, "lib/modules", name + ".ko"))
            order.write(name + "\n")
    _add_dynamic(stage, shutil.which("ser2net") or "/usr/sbin/ser2net", "/bin/ser2net")
    plugins = _gensio_plugin_dir()
    for name in GENSIO_PLUGINS:
        path = os.path.join(plugins, f"libgensio_{name}.so")
        _add_dynamic(stage, path, path)


def _content_key(stage):
    digest = hashlib.sha256()
    for top, _, files in sorted(os.walk(stage)):
        for name in sorted(files):
            path = os.path.join(top, name)
            digest.update(os.path.relpath(path, stage).encode())
            with open(path, "rb") as f:
                digest.update(hashlib.sha256(f.read()).digest())
    return digest.hexdigest()[:16]


def build_initramfs(bed, version, program):
    """The guest's initramfs in `bed`, built only when its content changed."""
    stage = os.path.join(bed, "initramfs.stage")
    shutil.rmtree(stage, ignore_errors=True)
    _stage(stage, version, program)
    image = os.path.join(bed, f"initramfs-{_content_key(stage)}.cpio.gz")
    if not os.path.exists(image):
        for old in os.listdir(bed):
            if old.startswith("initramfs-") and old.endswith(".cpio.gz"):
                os.unlink(os.path.join(bed, old))
        names = subprocess.run("find . | LC_ALL=C sort", shell=True, cwd=stage, check=True,
                               capture_output=True).stdout
        archive = subprocess.run(["cpio", "-o", "-H", "newc", "--quiet"], input=names, cwd=stage,
                                 check=True, capture_output=True).stdout
        with open(image + ".tmp", "wb") as f:
            f.write(gzip.compress(archive, compresslevel=1))
        os.replace(image + ".tmp", image)
    shutil.rmtree(stage)
    return image
