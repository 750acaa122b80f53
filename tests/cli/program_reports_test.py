#!/usr/bin/env python3
"""The real kelm9dmaster COMMAND against the real kelm9d-sim: every JSON
object the runs print is checked against the schema in docs/schema, and
every exit status the program can reach without a write is reached.

usage: program_reports_test.py KELM9DMASTER KELM9D_SIM SCHEMA
"""
import json
import os
import subprocess
import sys
import tempfile
import time

import jsonschema

MASTER, SIM, SCHEMA = sys.argv[1:4]
DEADLINE = 30  # seconds for any one run

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what, file=sys.stderr)


class Simulator:
    """kelm9d-sim as comN of a port folder; closing its input ends it."""

    def __init__(self, folder, name, *extra):
        self.log = os.path.join(folder, name + ".log")
        self.process = subprocess.Popen(
            [SIM, "--link", os.path.join(folder, name), "--log", self.log, *extra],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.process.stdout.readline()  # the device path: the port is there

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=10)


def run(folder, *args):
    result = subprocess.run([MASTER, *args], capture_output=True, text=True, timeout=DEADLINE,
                            env=dict(os.environ, KELM9D_PORT_DIR=folder))
    return result.returncode, result.stdout, result.stderr


def check_doctor(folder, validator):
    """doctor names the program that holds the port and does not open it; a
    port that is free opens; a missing one is said to be missing."""
    rc, out, _ = run(folder, "doctor", "--port", "com3", "--json")
    data = json.loads(out)["data"]
    check(data["usable"] and not data["holders"], "doctor: a free port is not usable")
    check(any(c["check"] == "holders" and "kelm9d-sim" in c["message"] for c in data["checks"]),
          "doctor: the simulator is not named as the far end of its pseudo-terminal")
    rc, out, _ = run(folder, "doctor", "--port", "com9", "--json")
    problems = [c for c in json.loads(out)["data"]["checks"] if c["level"] == "problem"]
    check([c["check"] for c in problems] == ["port"], f"doctor com9: problems {problems}")

    held = Simulator(folder, "com6", "--no-pacing")
    fd = os.open(os.path.join(folder, "com6"), os.O_RDWR | os.O_NOCTTY)
    holder = subprocess.Popen(["sleep", "60"], stdin=fd)
    os.close(fd)
    try:
        rc, out, err = run(folder, "doctor", "--port", "com6", "--json")
        check(rc == 3, f"doctor on a held port: exit status {rc}, not 3 ({err.strip()})")
        report = json.loads(out)
        for error in validator.iter_errors(report):
            check(False, f"doctor on a held port: {error.message} at {list(error.absolute_path)}")
        check(report["data"]["holders"] == [{"pid": holder.pid, "command": "sleep"}],
              f"doctor on a held port: holders {report['data']['holders']}")
        check(not any(c["check"] == "open" and c["level"] != "note"
                      for c in report["data"]["checks"]),
              "doctor opened a port that another program holds")
        rc, out, err = run(folder, "doctor", "--port", "com6")
        check(f"pid {holder.pid} (sleep)" in out and f"kill {holder.pid}" in out,
              "doctor's text does not name the holder and the fix: " + out)
        check("com6 cannot be used yet." in out, "doctor's text gives no verdict: " + out)
    finally:
        holder.kill()
        holder.wait()
        held.close()
    with open(held.log, encoding="utf-8") as log:
        check(log.read() == "", "doctor put bytes on a held line")


def main():
    with open(SCHEMA, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)

    # The schema must turn away what the program must never print.
    for wrong in [
        {"schema": 1, "command": "read", "ok": False, "data": None},  # no error
        {"schema": 1, "command": "read", "ok": True, "data": {"temperature": {"raw": 1}}},
        {"schema": 1, "command": "reset", "ok": True, "data": {},
         "error": {"code": "usage", "message": ""}},
    ]:
        check(not validator.is_valid(wrong), "the schema accepts " + json.dumps(wrong))

    with tempfile.TemporaryDirectory() as folder:
        answering = Simulator(folder, "com3", "--no-pacing", "--temperature", "23.45")
        silent = Simulator(folder, "com4", "--no-pacing", "--silent")
        hangup = Simulator(folder, "com5", "--no-pacing", "--hangup-after-bytes", "133")
        try:
            cases = [
                # args, exit status, error code (None: ok), what data must hold
                (["read", "--port", "com3"], 0, None, "fields"),
                (["--port", "com3", "--format", "1417", "temperature"], 0, None, "temperature"),
                (["version", "--port", "com3"], 0, None, "readBoardVersion"),
                (["reset", "--port", "com3"], 0, None, None),
                (["read", "--port", "com9"], 3, "port-unavailable", None),
                (["read", "--port", "com4"], 4, "no-answer", None),
                (["temperature", "--port", "com5"], 1, "connection-lost", None),
                (["read", "--format", "1818"], 2, "usage", None),
                (["doctor", "--port", "com3"], 0, None, "checks"),
                (["doctor", "--port", "com9"], 3, "port-unavailable", "checks"),
                (["jump"], 2, "usage", None),
            ]
            for args, status, code, member in cases:
                what = " ".join(args)
                rc, out, err = run(folder, *args, "--json")
                check(rc == status, f"{what}: exit status {rc}, not {status} ({err.strip()})")
                lines = out.splitlines()
                check(len(lines) == 1, f"{what}: {len(lines)} lines, not one object")
                if not lines:
                    continue
                report = json.loads(lines[0])
                for error in validator.iter_errors(report):
                    check(False, f"{what}: {error.message} at {list(error.absolute_path)}")
                check(report["ok"] == (code is None), f"{what}: ok is {report['ok']}")
                if code is not None:
                    check(report.get("error", {}).get("code") == code,
                          f"{what}: error {report.get('error')}, not {code}")
                if member is not None:
                    check(member in (report["data"] or {}), f"{what}: no {member} in the data")

            # What the detector holds arrives by name, raw and as the window shows it.
            rc, out, _ = run(folder, "read", "--port", "com3", "--json")
            data = json.loads(out)["data"]
            check(data["fields"]["vt"].get("unit") == "V", "read: vt carries no unit V")
            check(len(data["fields"]) == 44, "read: not every field of the record")
            rc, out, _ = run(folder, "temperature", "--port", "com3", "--json")
            check(json.loads(out)["data"]["temperature"]["raw"] == 2345,
                  "temperature: raw is not 2345 hundredths")

            check_doctor(folder, validator)

            # --trace FILE alone is the window with a trace, not a command line
            # without a command: a trace that cannot be written fails before
            # any window opens.
            rc, out, err = run(folder, "--trace", os.path.join(folder, "no-such-folder", "t"))
            check(rc == 1 and "cannot write the trace" in err,
                  f"--trace FILE alone: exit status {rc}, {err.strip()}")
        finally:
            for simulator in (answering, silent, hangup):
                simulator.close()

    if failures:
        print(f"{len(failures)} failures", file=sys.stderr)
        return 1
    print("all reports valid, every exit status as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
