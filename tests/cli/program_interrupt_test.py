#!/usr/bin/env python3
"""The real kelm9dmaster interrupted while the detector burns its ROM: the
command line and the batch host, each stopped by SIGINT and by SIGTERM once
the ROM frame has reached kelm9d-sim. The first signal lets the exchange
finish (the acknowledgement is on the simulator's log before the program
has ended), the report says "interrupted" and the exit status is 128 + the
signal; a second signal ends the program at once. Either way the port is
free for the next run.

usage: program_interrupt_test.py KELM9DMASTER KELM9D_SIM SCHEMA
"""
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

import jsonschema

MASTER, SIM, SCHEMA = sys.argv[1:4]
DEADLINE = 20  # seconds for anything one case waits for
ROM_FRAME = " rx EC A6 80 "
ACK = " tx 55 02 00 00 AA"

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what, file=sys.stderr)


def count(log_path, tag):
    with open(log_path, encoding="utf-8") as log:
        return sum(tag in line for line in log)


def ack_times(log_path):
    """When each acknowledgement's last byte left, on the simulator's clock,
    which is the monotonic clock time.monotonic() reads."""
    with open(log_path, encoding="utf-8") as log:
        return [float(line.split()[0]) for line in log if ACK in line]


def wait_for(condition):
    """Polls `condition` until it holds or the deadline passes."""
    end = time.monotonic() + DEADLINE
    while not condition():
        if time.monotonic() > end:
            return False
        time.sleep(0.01)
    return True


def default_signals():
    # Caught, not inherited as ignored (as under nohup or a background job):
    # the program leaves an ignored signal ignored.
    for number in (signal.SIGHUP, signal.SIGINT, signal.SIGTERM):
        signal.signal(number, signal.SIG_DFL)


def main():
    with open(SCHEMA, encoding="utf-8") as f:
        validator = jsonschema.Draft202012Validator(json.load(f))
    cases = [
        # what runs, the signals sent, the exit status, whether the ROM
        # write's exchange finishes before the end
        ("command line", ["write-rom", "--yes", "--port", "com1", "--json"],
         [signal.SIGINT], 130, True),
        ("command line", ["write-rom", "--yes", "--port", "com1", "--json"],
         [signal.SIGTERM], 143, True),
        ("batch", ["--batch", "--json", "--yes", "--port", "com1", "start", "write-rom"],
         [signal.SIGINT], 130, True),
        ("batch", ["--batch", "--json", "--yes", "--port", "com1", "start", "write-rom"],
         [signal.SIGTERM], 143, True),
        ("command line", ["write-rom", "--yes", "--port", "com1", "--json"],
         [signal.SIGINT, signal.SIGTERM], 143, False),
    ]
    with tempfile.TemporaryDirectory() as folder:
        log = os.path.join(folder, "sim.log")
        sim = subprocess.Popen(
            [SIM, "--link", os.path.join(folder, "com1"), "--log", log, "--no-pacing",
             "--burn-ms", "1500"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        sim.stdout.readline()  # the device path: the port is there
        env = dict(os.environ, KELM9D_PORT_DIR=folder, XDG_STATE_HOME=os.path.join(folder, "s"))
        try:
            for front_end, args, signals, status, finished in cases:
                what = f"{front_end}, {' then '.join(s.name for s in signals)}"
                rom_frames, acks = count(log, ROM_FRAME), count(log, ACK)
                started = time.monotonic()
                program = subprocess.Popen([MASTER, *args], env=env, stdout=subprocess.PIPE,
                                           stderr=subprocess.PIPE, text=True,
                                           preexec_fn=default_signals)
                if not wait_for(lambda: count(log, ROM_FRAME) > rom_frames):
                    program.kill()
                    program.communicate()
                    check(False, f"{what}: the ROM frame never reached the detector")
                    continue
                for number in signals:
                    program.send_signal(number)
                out, err = program.communicate(timeout=DEADLINE)
                end = time.monotonic()
                ended = end - started
                check(program.returncode == status,
                      f"{what}: exit status {program.returncode}, not {status} ({err.strip()})")
                # Whether the acknowledgement left before the program ended: the
                # simulator may log it a moment after the program took it in.
                check(wait_for(lambda: count(log, ACK) > acks), f"{what}: no acknowledgement")
                acked_before_end = ack_times(log)[acks] <= end
                check(acked_before_end == finished,
                      f"{what}: the acknowledgement was {'' if finished else 'not '}awaited")
                if finished:
                    reports = [json.loads(line) for line in out.splitlines()]
                    codes = [r.get("error", {}).get("code") for r in reports]
                    check(codes[-1] == "interrupted", f"{what}: reports {out}")
                    if front_end == "command line":
                        check(len(reports) == 1, f"{what}: not one report: {out}")
                        for error in validator.iter_errors(reports[0]):
                            check(False, f"{what}: {error.message} at {list(error.absolute_path)}")
                    else:  # the write-rom line, then the run's own
                        check(codes[-2:] == ["interrupted", "interrupted"]
                              and reports[-2]["command"] == "write-rom",
                              f"{what}: reports {out}")
                # The next run finds the port free.
                result = subprocess.run([MASTER, "read", "--port", "com1", "--json"], env=env,
                                        capture_output=True, text=True, timeout=DEADLINE)
                check(result.returncode == 0,
                      f"{what}: the next run could not read: {result.stdout} {result.stderr}")
                print(f"{what}: {ended:.2f} s until the program ended")
        finally:
            sim.stdin.close()
            sim.wait(timeout=10)

    if failures:
        print(f"{len(failures)} failures", file=sys.stderr)
        return 1
    print("every interrupted run finished its exchange or ended at once, and freed the port")
    return 0


if __name__ == "__main__":
    sys.exit(main())
