#!/usr/bin/env python3
"""The real kelm9dmaster against the real kelm9d-sim: every kind of JSON the
program prints (each command's object, a usage error, each object of a batch
run, the port listing) is checked against the schema in docs/schema, and
every exit status the program gives is reached, the writes' included.
Backups go to a state folder of the test's own, never the user's.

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


def run(folder, *args, state=None):
    env = dict(os.environ, KELM9D_PORT_DIR=folder,
               XDG_STATE_HOME=state or os.path.join(folder, "state"))
    result = subprocess.run([MASTER, *args], capture_output=True, text=True, timeout=DEADLINE,
                            env=env)
    return result.returncode, result.stdout, result.stderr


def validate(validator, what, value):
    """Every way `value` breaks the schema, as failures."""
    for error in validator.iter_errors(value):
        check(False, f"{what}: {error.message} at {list(error.absolute_path)}")


def time_span(fr, to):
    """Time Span from one value to another, as a change or a difference."""
    return {"field": "timeSpan", "label": "Time Span", "from": str(fr), "to": str(to),
            "unit": "ms", "fromRaw": [fr], "toRaw": [to]}


def run_json(validator, folder, *args, status, code=None, state=None):
    """One run with --json: its exit status, error code and schema; the report."""
    what = " ".join(args)
    rc, out, err = run(folder, *args, "--json", state=state)
    check(rc == status, f"{what}: exit status {rc}, not {status} ({err.strip()})")
    try:
        report = json.loads(out)
    except ValueError:
        check(False, f"{what}: not one JSON object: {out!r}")
        return {"ok": False, "data": None}
    validate(validator, what, report)
    actual = report.get("error", {}).get("code")
    check(actual == code, f"{what}: error code {actual}, not {code}")
    return report


def written_frames(log_path):
    """The write frames (working memory or ROM) the simulator received."""
    with open(log_path, encoding="utf-8") as log:
        return [line for line in log
                if " rx " in line and len(line.split(" rx ")[1].split()) == 133]


def block_of_backup(path):
    """The 128 block bytes a backup file holds."""
    block = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("block: "):
                block += [int(b, 16) for b in line[len("block: "):].split()]
    return block


def check_writes(folder, validator):
    """The writing commands, backup and verify: backups, preview, read-back,
    refusals, the options that answer the questions, and the exit statuses
    5 and 6."""
    sim = Simulator(folder, "com7", "--no-pacing")
    corrupting = Simulator(folder, "com8", "--no-pacing", "--corrupt-write", "30")
    saved = os.path.join(folder, "com7.k9backup")
    try:
        report = run_json(validator, folder, "backup", saved, "--port", "com7", status=0)
        check(report["data"] == {"backup": saved}, f"backup FILE: {report['data']}")

        # A dry run reads the detector, shows what would change and writes
        # nothing; without a terminal a ROM write needs --yes.
        frames = len(written_frames(sim.log))
        report = run_json(validator, folder, "write-rom", "--dry-run", "--port", "com7",
                          status=0)
        data = report["data"]
        check(data["dryRun"] is True and data["backup"] is None and data["verified"] is None,
              f"write-rom --dry-run: {data}")
        changed = [c for c in data["changes"] if c["field"] == "timeSpan"]
        check(changed == [time_span(2000, 1800)],
              f"write-rom --dry-run: the changes: {data['changes']}")
        # The profile is collected as the window's Write collects it, its
        # trigger mode included.
        trigger = [c for c in data["changes"] if c["field"] == "trigger"]
        check(trigger == [{"field": "trigger", "label": "Trigger", "from": "PREP", "to": "Inner",
                           "unit": "", "fromRaw": [3], "toRaw": [1]}],
              f"write-rom --dry-run: the trigger: {trigger}")
        report = run_json(validator, folder, "write-rom", "--port", "com7", status=6,
                          code="refused")
        check("--yes" in report["error"]["message"],
              f"write-rom without --yes: {report['error']['message']}")
        check(len(written_frames(sim.log)) == frames, "a dry run or an unconfirmed ROM write wrote")

        # A ROM write prints its preview, its backup and its read-back.
        report = run_json(validator, folder, "write-rom", "--yes", "--port", "com7", status=0)
        data = report["data"]
        check("Time Span: 2000 \u2192 1800 ms" in data["preview"],
              f"write-rom: the preview lacks Time Span: {data['preview']}")
        check(data["verified"] is True and data["differences"] == [], f"write-rom: {data}")
        check(data["backup"].startswith(os.path.join(folder, "state", "kelm9dmaster", "backups")),
              f"write-rom: backup outside the state folder: {data['backup']}")
        check(block_of_backup(data["backup"]) == block_of_backup(saved),
              "write-rom: the backup does not hold what the detector held")
        rc, out, _ = run(folder, "write-rom", "-y", "--port", "com7")
        check(rc == 0 and "verified: yes" in out.splitlines() and "backup: " in out,
              f"write-rom in text: {rc} {out}")

        # The detector now holds the profile, not the backup's set.
        report = run_json(validator, folder, "verify", saved, "--port", "com7", status=5,
                          code="verify-differs")
        check(time_span(2000, 1800) in report["data"]["differences"], f"verify: {report['data']}")
        rc, out, _ = run(folder, "verify", saved, "--port", "com7")
        check(rc == 5 and "difference: Time Span: backup 2000 ms, detector 1800 ms" in out,
              f"verify in text: {rc} {out}")

        report = run_json(validator, folder, "restore-rom", saved, "--yes", "--port", "com7",
                          status=0)
        check("Time Span: 1800 \u2192 2000 ms" in report["data"]["preview"],
              f"restore-rom: preview {report['data']['preview']}")
        report = run_json(validator, folder, "verify", saved, "--port", "com7", status=0)
        check(report["data"] == {"backup": saved, "verified": True, "differences": []},
              f"verify after restore-rom: {report['data']}")

        # A byte stored wrongly is caught by the read-back.
        report = run_json(validator, folder, "write", "--port", "com8", status=5,
                          code="verify-differs")
        check(report["data"]["verified"] is False and report["data"]["differences"],
              f"write with a corrupted byte: {report['data']}")

        # A detector that does not answer: nothing is written, nothing is saved,
        # and the run says the detector did not answer.
        for command in (["write"], ["write-rom", "--yes"], ["backup"], ["restore", saved],
                        ["restore-rom", saved, "--yes"], ["verify", saved]):
            report = run_json(validator, folder, *command, "--port", "com4", status=4,
                              code="no-answer")
            check(report["data"] is None, f"{command} on a silent detector: {report['data']}")

        # A backup whose check fails is refused, whatever the options.
        corrupted = os.path.join(folder, "corrupted.k9backup")
        with open(saved, encoding="utf-8") as f:
            text = f.read()
        with open(corrupted, "w", encoding="utf-8") as f:
            f.write(text.replace("Time Span: 2000", "Time Span: 2001"))
        frames = len(written_frames(sim.log))
        for command, every in (("restore", ["--other-detector", "--dry-run"]),
                               ("restore-rom", ["--other-detector", "--yes", "--no-backup"]),
                               ("verify", ["--other-detector"])):
            for options in ([], every):
                run_json(validator, folder, command, corrupted, "--port", "com7", *options,
                         status=6, code="refused")
        check(len(written_frames(sim.log)) == frames, "a corrupted backup was written")

        # Another detector's backup: refused, unless --other-detector; the
        # detector keeps its own serial number.
        foreign_block = block_of_backup(saved)
        foreign_block[116] = ord("Z")
        block_file = os.path.join(folder, "foreign.block")
        with open(block_file, "w", encoding="utf-8") as f:
            f.write(" ".join(f"{b:02X}" for b in foreign_block))
        foreign = Simulator(folder, "com10", "--no-pacing", "--block", block_file)
        try:
            report = run_json(validator, folder, "restore", saved, "--port", "com10", status=6,
                              code="refused")
            message = report["error"]["message"]
            serial = bytes(foreign_block[114:127]).decode("ascii")
            check(serial in message and bytes(block_of_backup(saved)[114:127]).decode() in message,
                  f"the refusal does not name both serial numbers: {message}")
            check(written_frames(foreign.log) == [], "another detector's backup was written")
            run_json(validator, folder, "verify", saved, "--port", "com10", status=6,
                     code="refused")
            report = run_json(validator, folder, "verify", saved, "--port", "com10",
                              "--other-detector", status=5, code="verify-differs")
            check(any(d["field"] == "serialNumber" for d in report["data"]["differences"]),
                  f"verify --other-detector: the serial number is no difference: {report['data']}")
            report = run_json(validator, folder, "restore", saved, "--port", "com10",
                              "--other-detector", status=0)
            check(report["data"]["verified"] is True, f"restore --other-detector: {report['data']}")
            written = written_frames(foreign.log)
            sent = [int(b, 16) for b in written[0].split(" rx ")[1].split()] if written else []
            check(len(written) == 1 and bytes(sent[3 + 114:3 + 127]).decode() == serial,
                  f"restore --other-detector gave the detector another serial number: {written}")

            # Into the ROM the same: refused without --other-detector, and
            # with it the ROM frame carries the connected detector's number.
            run_json(validator, folder, "restore-rom", saved, "--yes", "--port", "com10",
                     status=6, code="refused")
            check(len(written_frames(foreign.log)) == 1, "restore-rom wrote another's backup")
            run_json(validator, folder, "restore-rom", saved, "--yes", "--other-detector",
                     "--port", "com10", status=0)
            written = written_frames(foreign.log)
            sent = [int(b, 16) for b in written[-1].split(" rx ")[1].split()]
            check(len(written) == 2 and sent[:3] == [0xEC, 0xA6, 0x80]
                  and bytes(sent[3 + 114:3 + 127]).decode() == serial,
                  f"restore-rom --other-detector gave the ROM another serial number: {written}")
        finally:
            foreign.close()

        # Without a backup a ROM write waits for someone to say so.
        not_a_folder = os.path.join(folder, "state-file")
        open(not_a_folder, "w", encoding="utf-8").close()
        frames = len(written_frames(sim.log))
        report = run_json(validator, folder, "write-rom", "--yes", "--port", "com7", status=6,
                          code="refused", state=not_a_folder)
        check("--no-backup" in report["error"]["message"],
              f"write-rom without a backup: {report['error']['message']}")
        check(len(written_frames(sim.log)) == frames, "a ROM write went out without a backup")
        report = run_json(validator, folder, "write-rom", "--yes", "--port", "com7",
                          "--no-backup", status=0, state=not_a_folder)
        check(len(written_frames(sim.log)) == frames + 1, "write-rom --no-backup wrote nothing")
    finally:
        sim.close()
        corrupting.close()


def check_expected_serial(folder, validator):
    """--expect-serial: the program's own read must find the serial number
    named, or the command writes and saves nothing (exit 6)."""
    rom = os.path.join(folder, "com12.rom")
    state = os.path.join(folder, "expect-serial-state")
    sim = Simulator(folder, "com12", "--no-pacing", "--rom", rom)
    wrong = ("The detector on com12 has the serial number KD17140400231, not KD17140400299. "
             "Nothing was written.")
    try:
        source = os.path.join(folder, "com12.k9backup")
        run_json(validator, folder, "backup", source, "--port", "com12", status=0, state=state)
        saved = os.path.join(folder, "expected.k9backup")
        for command in (["write-rom", "--yes"], ["write"], ["restore-rom", source, "--yes"],
                        ["verify", source], ["backup", saved], ["read"]):
            report = run_json(validator, folder, *command, "--port", "com12",
                              "--expect-serial", "KD17140400299", status=6, code="wrong-detector",
                              state=state)
            check(report["error"]["message"] == wrong,
                  f"{command} --expect-serial another: {report['error']['message']}")
        check(written_frames(sim.log) == [], "a write went out to a detector not expected")
        check(not os.path.exists(rom), "the ROM was written on a detector not expected")
        kept = [name for _, _, names in os.walk(state) for name in names
                if name.endswith(".k9backup")]
        check(not os.path.exists(saved) and kept == [],
              f"a backup was saved of a detector not expected: {kept}")

        run_json(validator, folder, "write-rom", "--yes", "--port", "com12",
                 "--expect-serial", "KD17140400231", status=0, state=state)
        check(os.path.exists(rom), "write-rom --expect-serial its own serial number wrote nothing")
    finally:
        sim.close()


def check_messages(folder):
    """In text, results go to standard output and errors to standard error; a
    silent detector's error says where, how long, what to check and which
    doctor line to run; a FILE that cannot serve fails before the port opens."""
    saved = os.path.join(folder, "messages.k9backup")
    rc, out, err = run(folder, "backup", saved, "--port", "com3")
    check(rc == 0 and out == f"backup: {saved}\n" and err == "",
          f"backup in text: {rc} {out!r} {err!r}")
    device = os.path.realpath(os.path.join(folder, "com4"))
    for command in (["read"], ["write-rom", "--yes"], ["backup"], ["verify", saved]):
        rc, out, err = run(folder, *command, "--port", "com4")
        lines = err.splitlines()
        what = " ".join(command)
        check(rc == 4 and out == "", f"{what} on a silent detector: {rc} {out!r}")
        check(lines[:1] == [f"kelm9dmaster: {command[0]}: The detector on com4 ({device}) did not "
                            "answer the parameter read within 500 ms (no-answer)"],
              f"{what}: the first line of the error: {lines[:1]}")
        check(len(lines) == 3 and "switched on" in lines[1] and "cable" in lines[1]
              and "com4 is the port" in lines[1],
              f"{what}: what to check: {lines}")
        check(lines[-1:] == ["Run: kelm9dmaster doctor --port com4"],
              f"{what}: the error does not end with the doctor line: {lines}")

    # com9 is missing: a FILE checked after opening the port would fail with 3.
    missing = os.path.join(folder, "missing.k9backup")
    for command, reason in (
            (["restore", missing], f"cannot read {missing}: No such file or directory"),
            (["restore-rom", folder, "--yes"], f"{folder} is a folder, not a backup file"),
            (["verify", "/dev/null"], "/dev/null is not a regular file, so it cannot be a backup"),
            (["backup", saved], f"{saved} already exists; a backup never replaces a file"),
            (["backup", os.path.join(missing, "b")],
             f"cannot save {os.path.join(missing, 'b')}: the folder {missing}: "
             "No such file or directory")):
        rc, out, err = run(folder, *command, "--port", "com9")
        check(rc == 1 and out == "" and err == f"kelm9dmaster: {command[0]}: {reason} (failed)\n",
              f"{' '.join(command)}: {rc} {out!r} {err!r}")

    # The batch host: the same check before anything runs, and a run that
    # stops at its first failure unless told to keep going.
    with open(os.path.join(folder, "com4.log"), encoding="utf-8") as log:
        before = log.read()
    rc, out, err = run(folder, "--batch", "--port", "com4", "start", "backup",
                       os.path.join(missing, "x"), "write-rom")
    check(rc == 1 and out == "" and err.startswith("kelm9dmaster: backup: cannot save "),
          f"--batch with a backup it cannot save: {rc} {out!r} {err!r}")
    with open(os.path.join(folder, "com4.log"), encoding="utf-8") as log:
        check(log.read() == before, "--batch sent something before refusing its backup file")
    rc, out, err = run(folder, "--batch", "--port", "com4", "start", "show")
    check(rc == 4 and out == "" and err.splitlines()[-1] ==
          "kelm9dmaster: stopped after start failed; not run: show (--keep-going runs them)",
          f"--batch on a silent detector: {rc} {out!r} {err!r}")
    rc, out, err = run(folder, "--batch", "--keep-going", "--port", "com4", "start", "show")
    check(rc == 4 and "Time Span:" in out and "Run: kelm9dmaster doctor --port com4" in err,
          f"--batch --keep-going on a silent detector: {rc} {out!r} {err!r}")
    # Both streams into one file keep the order the lines were written in:
    # an unconfirmed ROM write's preview (a result), its status (an error),
    # its backup (a result), the box that says why (an error).
    env = dict(os.environ, KELM9D_PORT_DIR=folder, XDG_STATE_HOME=os.path.join(folder, "state"))
    both = subprocess.run([MASTER, "--batch", "--port", "com3", "start", "write-rom"],
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, timeout=DEADLINE,
                          env=env).stdout.splitlines()
    kinds = [line.split(":")[0] for line in both]
    check(kinds[0] == "status" and kinds[-4:] == ["note", "status", "backup", "message"]
          and set(kinds[1:-4]) == {"preview"}
          and both[-3] == "status: Write ROM parameters failed.",
          f"--batch into one file: the lines out of order: {both}")


def check_doctor(folder, validator):
    """doctor names the program that holds the port and does not open it; a
    port that is free opens, and is ready only when the detector answers
    there; a missing one is said to be missing."""
    rc, out, _ = run(folder, "doctor", "--port", "com3", "--json")
    data = json.loads(out)["data"]
    check(data["usable"] and not data["holders"], "doctor: a free port is not usable")
    check(data["ready"] and data["detector"] == {"serialNumber": "KD17140400231",
                                                 "product": "Kelm9d", "date": "2014-4-4"},
          f"doctor: the detector that answered: {data['ready']} {data['detector']}")
    rc, out, _ = run(folder, "doctor", "--port", "com3")
    check(rc == 0 and "serial number KD17140400231, product Kelm9d" in out
          and out.endswith("com3 is ready: detector KD17140400231 answered.\n"),
          f"doctor in text: {rc} {out}")
    rc, out, err = run(folder, "doctor", "--port", "com4")
    check(rc == 4 and "ready" not in out and "the detector did not answer" in err
          and "powered" in out and "com4 opens, but no detector answered on it." in out,
          f"doctor on a silent detector: {rc} {out} {err}")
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
        validate(validator, "doctor on a held port", report)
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


def check_batch(folder, validator):
    """Every object of batch runs, the port listing and a batch usage error
    against the schema; the named values beside the controls; a backup that
    was not made is null."""
    sim = Simulator(folder, "com11", "--no-pacing", "--temperature", "23.45")
    saved = os.path.join(folder, "com11.k9backup")
    try:
        runs = [
            (["--port", "com11", "start", "show", "read", "temperature", "version", "read-file",
              "stop"], 0),
            (["--port", "com11", "--yes", "start", "backup", saved, "write", "write-rom",
              "restore-rom", saved, "restore", saved], 0),
            (["--port", "com11", "--dry-run", "start", "write"], 0),
            (["--port", "com9", "start", "read"], 3),
            (["--port", "com4", "start", "write"], 4),
            (["--port", "com11", "start", "restore", os.path.join(folder, "missing")], 1),
        ]
        reports = []
        for args, status in runs:
            what = "--batch " + " ".join(args)
            rc, out, err = run(folder, "--batch", "--json", *args)
            check(rc == status, f"{what}: exit status {rc}, not {status} ({err.strip()})")
            for line in out.splitlines():
                report = json.loads(line)
                validate(validator, what, report)
                reports.append(report)
        by_command = {}
        for report in reports:
            by_command.setdefault(report["command"], report)
        check(by_command["temperature"]["temperature"] == {"text": "23.5", "unit": "\u2103"},
              f"--batch temperature: {by_command['temperature']['temperature']}")
        check(by_command["start"]["fields"]["timeSpan"]["unit"] == "ms",
              f"--batch start: fields {by_command['start']['fields']}")
        check(by_command["backup"]["backup"] == saved, f"--batch backup: {by_command['backup']}")
        check(by_command["write-rom"]["verified"] is True
              and by_command["write-rom"]["backup"].endswith(".k9backup"),
              f"--batch write-rom: {by_command['write-rom']}")
        dry = [r for r in reports if r["command"] == "write" and r.get("dryRun")]
        check(dry and dry[0]["backup"] is None and dry[0]["verified"] is None
              and time_span(2000, 1800) in dry[0]["changes"],
              f"--batch --dry-run write: {dry}")

        rc, out, _ = run(folder, "--batch", "--json", "strat")
        report = json.loads(out)
        validate(validator, "--batch strat", report)
        check(rc == 2 and report["error"]["message"] == "unknown command: strat (did you mean "
              "start?)", f"--batch strat: {rc} {report}")

        rc, out, _ = run(folder, "--list-ports", "--json")
        listing = json.loads(out)
        validate(validator, "--list-ports", listing)
        check(rc == 0 and "com11" in [p["name"] for p in listing], f"--list-ports: {listing}")
    finally:
        sim.close()


def main():
    with open(SCHEMA, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)

    # The schema must turn away what the program must never print.
    vt = {"field": "vt", "label": "VT", "from": "1.68", "to": "1.70", "unit": "V",
          "fromRaw": [128], "toRaw": [130]}
    batch_read = {"schema": 2, "command": "read", "ok": True, "status": "", "messages": [],
                  "fields": {}, "temperature": None, "readBoardVersion": None, "controls": {}}
    for wrong in [
        {"schema": 2, "command": "read", "ok": False, "data": None},  # no error
        {"schema": 1, "command": "reset", "ok": True, "data": {}},  # the earlier schema
        {"schema": 2, "command": "read", "ok": True, "data": {"temperature": {"raw": 1}}},
        {"schema": 2, "command": "reset", "ok": True, "data": {},
         "error": {"code": "usage", "message": ""}},
        # A write that succeeded was read back the same.
        {"schema": 2, "command": "write-rom", "ok": True,
         "data": {"backup": None, "dryRun": False, "changes": [], "preview": [],
                  "verified": False, "differences": [vt], "messages": []}},
        {"schema": 2, "command": "verify", "ok": True,
         "data": {"backup": "b", "verified": False, "differences": [vt]}},
        # Differences are objects, no longer text lines.
        {"schema": 2, "command": "verify", "ok": False,
         "error": {"code": "verify-differs", "message": "m"},
         "data": {"backup": "b", "verified": False,
                  "differences": ["VT: backup 1.68 V, detector 1.70 V"]}},
        {"schema": 2, "command": "backup", "ok": True, "data": None},
        {**batch_read, "controls": {"1015": {"text": "1", "enabled": True}}},  # no visible
        {**batch_read, "temperature": {"raw": 2345}},
        {**batch_read, "backup": None},  # a transaction's other keys missing
        {**batch_read, "ok": False},
        [{"name": "com1", "device": "/dev/ttyS0"}],
    ]:
        check(not validator.is_valid(wrong), "the schema accepts " + json.dumps(wrong))
    check(validator.is_valid(batch_read), "the schema turns away a batch report")

    with tempfile.TemporaryDirectory() as folder:
        answering = Simulator(folder, "com3", "--no-pacing", "--temperature", "23.45")
        silent = Simulator(folder, "com4", "--no-pacing", "--silent")
        hangup = Simulator(folder, "com5", "--no-pacing", "--hangup-after-bytes", "133")
        hangup_status = Simulator(folder, "com12", "--no-pacing", "--hangup-after-bytes", "133")
        try:
            cases = [
                # args, exit status, error code (None: ok), what data must hold
                (["read", "--port", "com3"], 0, None, "fields"),
                (["--port=com3", "temperature"], 0, None, "temperature"),
                (["version", "--port", "com3"], 0, None, "readBoardVersion"),
                (["reset", "--port", "com3"], 0, None, None),
                (["read", "--port", "com9"], 3, "port-unavailable", None),
                (["read", "--port", "com4"], 4, "no-answer", None),
                (["read", "--status", "--port", "com3"], 0, None, "status"),
                # The set was read before the line went: it is still shown.
                (["read", "--status", "--port", "com12"], 1, "connection-lost", "status"),
                (["temperature", "--status", "--port", "com3"], 2, "usage", None),
                (["temperature", "--port", "com5"], 1, "connection-lost", None),
                (["read", "--format", "1818"], 2, "usage", None),
                (["read", "--format", "1417", "--port", "com3"], 2, "usage", None),
                (["read", "--yes", "--port", "com3"], 2, "usage", None),
                (["ports", "--port", "com3"], 2, "usage", None),
                (["read", "--prot", "com3"], 2, "usage", None),
                (["ports"], 0, None, "ports"),
                (["doctor", "--port", "com3"], 0, None, "checks"),
                (["doctor", "--port", "com9"], 3, "port-unavailable", "checks"),
                (["doctor", "--port", "com4"], 4, "no-answer", "checks"),
                (["jump"], 2, "usage", None),
                (["restore", "--port", "com3"], 2, "usage", None),
                (["verify", "a", "b"], 2, "usage", None),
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
                validate(validator, what, report)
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
            # The shown texts are the detector's own values, not the factory
            # profile the window puts over them before a write.
            check(data["fields"]["timeSpan"] == {"raw": 2000, "text": "2000", "unit": "ms"},
                  f"read: timeSpan {data['fields']['timeSpan']}")
            check(data["fields"]["trigger"].get("text") == "PREP",
                  f"read: trigger {data['fields']['trigger']}")
            # The status values only as the detector told them: null unless
            # asked, never the 0 the port starts with.
            check(data["status"] == {"temperature": None, "readBoardVersion": None,
                                     "innerDelay": None}, f"read: status {data['status']}")
            rc, out, _ = run(folder, "read", "--port", "com3")
            check(rc == 0 and "temperature: not asked" in out.splitlines()[-3]
                  and " 0 (0.0" not in out, f"read in text: the status values {out}")
            rc, out, _ = run(folder, "read", "--status", "--port", "com3", "--json")
            status = json.loads(out)["data"]["status"]
            check(status["temperature"] == {"raw": 2345, "text": "23.5", "unit": "\u2103"}
                  and status["readBoardVersion"] == {"raw": [1, 2, 5], "text": "1.2.5"},
                  f"read --status: {status}")
            rc, out, _ = run(folder, "read", "--status", "--port", "com3")
            check(rc == 0 and "temperature: 2345 (23.5 \u2103)" in out.splitlines()
                  and "readBoardVersion: 1 2 5 (1.2.5)" in out.splitlines(),
                  f"read --status in text: {out}")
            rc, out, _ = run(folder, "temperature", "--port", "com3", "--json")
            check(json.loads(out)["data"]["temperature"]["raw"] == 2345,
                  "temperature: raw is not 2345 hundredths")

            check_messages(folder)
            check_doctor(folder, validator)
            check_writes(folder, validator)
            check_expected_serial(folder, validator)
            check_batch(folder, validator)

            # --trace FILE alone is the window with a trace, not a command line
            # without a command: a trace that cannot be written fails before
            # any window opens.
            rc, out, err = run(folder, "--trace", os.path.join(folder, "no-such-folder", "t"))
            check(rc == 1 and "cannot write the trace" in err,
                  f"--trace FILE alone: exit status {rc}, {err.strip()}")
        finally:
            for simulator in (answering, silent, hangup, hangup_status):
                simulator.close()

    if failures:
        print(f"{len(failures)} failures", file=sys.stderr)
        return 1
    print("all reports valid, every exit status as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
