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
