#!/usr/bin/env python3
"""The files and ports the real kelm9dmaster touches, against the real
kelm9d-sim: where a trace may go and what happens when it cannot be written
whole, a port that another program holds open, and parameter files in the
encodings Windows editors save, without their section, or too large.

usage: program_files_test.py KELM9DMASTER KELM9D_SIM
"""
import os
import subprocess
import sys
import tempfile
import time

MASTER, SIM = sys.argv[1:3]
DEADLINE = 30  # seconds for any one run; a run that hangs fails here

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what, file=sys.stderr)


def run(folder, args, prefix=(), **env):
    environment = dict(os.environ, KELM9D_PORT_DIR=folder,
                       XDG_STATE_HOME=os.path.join(folder, "state"), **env)
    try:
        result = subprocess.run([*prefix, MASTER, *args], capture_output=True, text=True,
                                timeout=DEADLINE, env=environment, stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        return None, "", "timed out"
    return result.returncode, result.stdout, result.stderr


def check_traces(folder):
    """Only a regular file, a terminal or - takes a trace; a trace that could
    not be written whole is said once and fails a run that went well."""
    fifo = os.path.join(folder, "fifo")
    os.mkfifo(fifo)
    refused = [
        (fifo, "a FIFO"),
        (folder, "a folder"),
        ("/dev/null", "a device that is no terminal"),
    ]
    for path, kind in refused:
        rc, _, err = run(folder, ["read", "--port", "com3", "--trace", path])
        check(rc == 1 and f"cannot write the trace: {path}: {kind}" in err,
              f"--trace {path}: exit status {rc}, {err.strip()}")

    # Every write past 0 bytes fails with EFBIG; the signal that would
    # otherwise end the program is ignored.
    trace = os.path.join(folder, "wire.trace")
    no_room = ("sh", "-c", "trap '' XFSZ; ulimit -f 0; exec \"$@\"", "sh")
    incomplete = f"the trace {trace} is incomplete: File too large"
    # No com9: the worse code stays. The report comes all the same.
    for port, status, report in (("com3", 1, "timeSpan: "), ("com9", 3, "")):
        rc, out, err = run(folder, ["read", "--port", port, "--trace", trace], prefix=no_room)
        check(rc == status, f"read --port {port}, trace failing: exit status {rc}, {err.strip()}")
        check(err.count(incomplete) == 1,
              f"read --port {port}, trace failing: said {err!r}")
        check(report in out, f"read --port {port}, trace failing: printed {out!r}")
    rc, _, err = run(folder, ["--batch", "--port", "com3", "--trace", trace, "start", "read"],
                     prefix=no_room)
    check(rc == 1 and err.count(incomplete) == 1,
          f"--batch, trace failing: exit status {rc}, {err.strip()}")


def check_held_port(folder):
    """A program that reads the port without a lock would take the
    detector's answers: Start refuses the port and names it."""
    device = os.path.realpath(os.path.join(folder, "com3"))
    holder = subprocess.Popen(["cat", device], stdout=subprocess.DEVNULL)
    try:
        # cat has it open once /proc says so.
        fd_folder = f"/proc/{holder.pid}/fd"
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and not any(
                os.path.realpath(os.path.join(fd_folder, fd)) == device
                for fd in os.listdir(fd_folder)):
            time.sleep(0.01)
        rc, _, err = run(folder, ["read", "--port", "com3"])
        check(rc == 3 and f"com3 is open in cat (pid {holder.pid})" in err,
              f"read on a port cat holds: exit status {rc}, {err.strip()}")
    finally:
        holder.kill()
        holder.wait()
    rc, _, err = run(folder, ["read", "--port", "com3"])
    check(rc == 0, f"read once cat is gone: exit status {rc}, {err.strip()}")


def utf16(text, order):
    mark = b"\xff\xfe" if order == "little" else b"\xfe\xff"
    return mark + text.encode("utf-16-le" if order == "little" else "utf-16-be")


def check_parameter_files(folder):
    """What the batch host's read-file makes of the file it finds."""
    config = os.path.join(folder, "config")
    ini = os.path.join(config, "kelm9dmaster", "res", "orvane_1717.ini")
    os.makedirs(os.path.dirname(ini))
    section = "[CONFIG_PARAMETER]\r\nTIME_SPAN=1234\r\n"
    too_large = (section + ";" + "x" * (1 << 20)).encode()
    cases = [
        # bytes, exit status, what the output holds
        (b"\xef\xbb\xbf" + section.encode(), 0, ["Time Span: 1234 ms\n"]),
        (utf16(section, "little"), 0, ["Time Span: 1234 ms\n"]),
        (utf16(section, "big"), 0, ["Time Span: 1234 ms\n"]),
        (b"[CONFIG]\nTIME_SPAN=1234\n", 0,
         [f"trace: parameter file: {ini} has no [CONFIG_PARAMETER] section; "
          "the built-in defaults stand\n", "Time Span: 1500 ms\n"]),
        (too_large, 1,
         ["status: Read file parameters failed.\n",
          f"{ini} is larger than 1 MiB (1048576 bytes)"]),
    ]
    for content, status, wanted in cases:
        with open(ini, "wb") as f:
            f.write(content)
        rc, out, err = run(folder, ["--batch", "--port", "com3", "start", "read-file", "show"],
                           XDG_CONFIG_HOME=config)
        what = f"read-file of {content[:24]!r}"
        check(rc == status, f"{what}: exit status {rc}, {err.strip()}")
        for text in wanted:
            check(text in out + err, f"{what}: no {text!r} in {out + err!r}")


def main():
    with tempfile.TemporaryDirectory(prefix="kelm9d-files-") as folder:
        sim = subprocess.Popen(
            [SIM, "--link", os.path.join(folder, "com3"), "--no-pacing"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        sim.stdout.readline()  # the device path: the port is there
        try:
            check_traces(folder)
            check_held_port(folder)
            check_parameter_files(folder)
        finally:
            sim.stdin.close()
            sim.wait(timeout=10)
    if failures:
        print(f"{len(failures)} failures", file=sys.stderr)
        return 1
    print("traces, held ports and parameter files as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
