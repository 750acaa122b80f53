#!/usr/bin/env python3
"""The service history through the commands, against the real kelm9d-sim:
a sequence of writes on the command line leaves exactly the expected
entries, `history SERIAL --json` shows them, `history --check` holds on the
log and fails on each way of tampering with it, `diff` compares backups
field by field, and `report` writes an HTML5 page that holds every entry.
Every JSON object is checked against the schema. The logs and backups go
to a state folder of the test's own.

usage: history_commands_test.py KELM9DMASTER KELM9D_SIM SCHEMA
"""
import json
import os
import sys
import tempfile

import html5lib
import jsonschema

# The runner, the simulator and the checks of the report test, on the same
# arguments.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import program_reports_test as reports  # noqa: E402

from program_reports_test import check, run, run_json, Simulator  # noqa: E402

SERIAL = "KD17140400231"  # the simulator's built-in detector

# The factory profile over the simulator's built-in set: (field, from, to).
PROFILE = [
    ("frameDelay1", "10", "0"),
    ("frameDelay2", "20", "0"),
    ("rowDelay1", "6", "5"),
    ("rowDelay2", "7", "5"),
    ("integrate", "120", "100"),
    ("timeSpan", "2000", "1800"),
    ("autoClearTime", "5000", "2000"),
    ("trigger", "PREP", "Inner"),
    ("acquireDelayTime", "1200", "1500"),
    ("clearTime", "1600", "1500"),
]
BACK = [(field, to, fr) for field, fr, to in PROFILE]

# command, outcome, exit status, verified, changes, differences, port,
# a backup made, the file read.
EXPECTED = [
    ("write", "succeeded", 0, True, PROFILE, [], "com1", True, False),
    ("write-rom", "succeeded", 0, True, [], [], "com1", True, False),
    ("restore", "succeeded", 0, True, BACK, [], "com1", True, True),
    ("write", "verify-differs", 5, False, PROFILE,
     ["Time Span: written 1800 ms, read back 2039 ms"], "com2", True, False),
    # Without --yes: refused after its backup, with the preview it was not
    # confirmed on.
    ("write-rom", "refused", 6, None, PROFILE, [], "com1", True, False),
]


def entries_match(entries, saved, backups):
    check(len(entries) == len(EXPECTED), f"{len(entries)} entries, not {len(EXPECTED)}")
    for number, (entry, expected) in enumerate(zip(entries, EXPECTED), start=1):
        actual = (entry["command"], entry["outcome"], entry["exitCode"], entry["verified"],
                  [(c["field"], c["from"], c["to"]) for c in entry["changes"]],
                  entry["differences"], entry["port"], entry["backup"] is not None,
                  entry["file"] is not None)
        check(actual == expected, f"entry {number}: {actual}, not {expected}")
        check(entry["serial"] == SERIAL, f"entry {number}: serial {entry['serial']}")
        if entry["backup"]:
            check(os.path.dirname(entry["backup"]["path"]) == backups,
                  f"entry {number}: backup {entry['backup']['path']}")
            check(len(entry["backup"]["sha256"]) == 64, f"entry {number}: backup not hashed")
        if entry["file"]:
            check(entry["file"]["path"] == saved, f"entry {number}: file {entry['file']['path']}")
    check(entries and entries[0]["prev"] == "", "the first entry names a line before it")


def check_tampering(validator, folder, log):
    """Each tampering on the log itself, put back after it: exit 5 and the
    first line that breaks the chain named."""
    with open(log, encoding="utf-8") as f:
        lines = f.read().splitlines(keepends=True)
    edited = list(lines)
    edited[1] = edited[1].replace('"exitCode":0', '"exitCode":1')
    removed = lines[:2] + lines[3:]
    swapped = [lines[0], lines[2], lines[1]] + lines[3:]
    for what, text, line in (("an edited value", edited, 3), ("a removed line", removed, 3),
                             ("a swapped pair of lines", swapped, 2)):
        check(text != lines, f"{what}: the log is unchanged")
        with open(log, "w", encoding="utf-8") as f:
            f.writelines(text)
        report = run_json(validator, folder, "history", SERIAL, "--check", status=5,
                          code="verify-differs")
        broken = report["data"]["checks"][0]["broken"] if report["data"] else None
        check(broken and broken["line"] == line, f"{what}: broken {broken}, not at line {line}")
        check(f"line {line}:" in report.get("error", {}).get("message", ""),
              f"{what}: the error does not name line {line}: {report.get('error')}")
        rc, _, err = run(folder, "history", SERIAL, "--check")
        check(rc == 5 and f"line {line}:" in err, f"{what} in text: {rc} {err}")
    with open(log, "w", encoding="utf-8") as f:
        f.writelines(lines)
    run_json(validator, folder, "history", SERIAL, "--check", status=0)

    # A line an interrupted append left in the middle: named, kept, followed.
    with open(log, "w", encoding="utf-8") as f:
        f.writelines(lines[:2] + ['{"prev":"0123\n'] + lines[2:])
    report = run_json(validator, folder, "history", SERIAL, status=0)
    check(report["data"]["unreadLines"] == [3] and len(report["data"]["entries"]) == 5,
          f"a torn line: {report['data']['unreadLines']}")
    rc, out, _ = run(folder, "history", SERIAL)
    check([line[:7] for line in out.splitlines() if line.startswith("line ")]
          == ["line 1:", "line 2:", "line 3:", "line 4:", "line 5:", "line 6:"]
          and "line 3: not an entry" in out, f"a torn line in text: {out}")
    report = run_json(validator, folder, "history", SERIAL, "--check", status=5,
                      code="verify-differs")
    check(report["data"]["checks"][0]["tornLines"] == [3]
          and report["data"]["checks"][0]["broken"]["line"] == 4,
          f"a torn line inserted: {report['data']}")
    with open(log, "w", encoding="utf-8") as f:
        f.writelines(lines)

    # The backup the ROM write made, changed after it was logged.
    backup = json.loads(lines[1])["backup"]["path"]
    os.chmod(backup, 0o600)
    with open(backup, "a", encoding="utf-8") as f:
        f.write("field: added later\n")
    report = run_json(validator, folder, "history", "--check", status=5, code="verify-differs")
    broken = report["data"]["checks"][0]["broken"]
    check(broken and broken["line"] == 2 and "was changed since" in broken["why"],
          f"a changed backup: {broken}")


def check_diff(validator, folder, saved, profile):
    """Two known backups: the built-in set and the factory profile over it."""
    report = run_json(validator, folder, "diff", saved, profile, status=5, code="verify-differs")
    raw = {"frameDelay1": (10, 0), "frameDelay2": (20, 0), "rowDelay1": (6, 5),
           "rowDelay2": (7, 5), "integrate": (120, 100), "timeSpan": (2000, 1800),
           "autoClearTime": (5000, 2000), "trigger": (3, 1), "acquireDelayTime": (1200, 1500),
           "clearTime": (1600, 1500)}
    labels = {"frameDelay1": ("Frame Delay1", ""), "frameDelay2": ("Frame Delay2", ""),
              "rowDelay1": ("Row Delay1", ""), "rowDelay2": ("Row Delay2", ""),
              "integrate": ("Integrate", "\u03bcs"), "timeSpan": ("Time Span", "ms"),
              "autoClearTime": ("Inner refresh time", "ms"), "trigger": ("Trigger", ""),
              "acquireDelayTime": ("Acquire Delay", "ms"), "clearTime": ("Clear Time", "ms")}
    expected = [{"field": field, "label": labels[field][0], "from": fr, "to": to,
                 "unit": labels[field][1], "fromRaw": [raw[field][0]], "toRaw": [raw[field][1]]}
                for field, fr, to in PROFILE]
    data = report["data"] or {}
    check(data.get("differences") == expected, f"diff: {data.get('differences')}")
    check(data.get("second") == profile and data.get("port") is None, f"diff: {data}")
    rc, out, _ = run(folder, "diff", saved, profile)
    check(rc == 5 and "difference: Time Span: 2000 \u2192 1800 ms" in out.splitlines(),
          f"diff in text: {rc} {out}")

    report = run_json(validator, folder, "diff", profile, profile, status=0)
    check(report["data"]["differences"] == [] and report["data"]["sameBlock"],
          f"diff of a backup with itself: {report['data']}")
    # The detector as it is now holds the restored set.
    report = run_json(validator, folder, "diff", saved, "--port", "com1", status=0)
    check(report["data"]["port"] == "com1" and report["data"]["second"] is None,
          f"diff --port: {report['data']}")

    edited = os.path.join(folder, "edited.k9backup")
    with open(saved, encoding="utf-8") as f:
        text = f.read()
    with open(edited, "w", encoding="utf-8") as f:
        f.write(text.replace("Time Span: 2000", "Time Span: 2001"))
    for args in ((edited, profile), (saved, os.path.join(folder, "missing.k9backup"))):
        run_json(validator, folder, "diff", *args, status=1, code="failed")
    for args in ((saved,), (saved, profile, "--port", "com1"), (saved, profile, saved)):
        run_json(validator, folder, "diff", *args, status=2, code="usage")


def check_report(validator, folder, entries):
    """The page the command writes from the real log: HTML5 without errors,
    one section per entry holding what the entry says, FILE replaced."""
    page = os.path.join(folder, "report.html")
    with open(page, "w", encoding="utf-8") as f:
        f.write("an older report\n")
    report = run_json(validator, folder, "report", SERIAL, "--html", page, status=0)
    check(report["data"] == {"html": page, "serial": SERIAL, "entries": len(entries),
                             "holds": True, "head": report["data"]["head"]},
          f"report: {report['data']}")
    with open(page, encoding="utf-8") as f:
        text = f.read()
    parser = html5lib.HTMLParser(strict=True, namespaceHTMLElements=False)
    try:
        document = parser.parse(text)
    except html5lib.html5parser.ParseError as error:
        check(False, f"report: not HTML5: {error}")
        return
    sections = document.findall(".//section")
    check(len(sections) == len(entries), f"report: {len(sections)} sections")
    for number, (entry, section) in enumerate(zip(entries, sections), start=1):
        content = "".join(section.itertext())
        values = [entry["time"], entry["command"], entry["outcome"], entry["port"]]
        values += [c[k] for c in entry["changes"] for k in ("label", "from", "to")]
        values += entry["differences"]
        values += [f["sha256"] for f in (entry["backup"], entry["file"]) if f]
        for value in values:
            check(value in content, f"report: entry {number} lacks {value!r}")
    check(report["data"]["head"] in "".join(document.itertext()), "report: no head hash")

    rc, out, _ = run(folder, "report", SERIAL)
    check(rc == 0 and out.startswith("<!DOCTYPE html>") and out.count("<section") == len(entries),
          "report without --html: the page is not printed")
    run_json(validator, folder, "report", "KX00000000000", "--html",
             os.path.join(folder, "none.html"), status=1, code="failed")
    check(not os.path.exists(os.path.join(folder, "none.html")), "a report of no log written")
    run_json(validator, folder, "report", SERIAL, status=2, code="usage")  # --json needs a FILE


def main():
    with open(reports.SCHEMA, encoding="utf-8") as f:
        validator = jsonschema.Draft202012Validator(json.load(f))
    # The schema turns away what these commands must never print.
    check_data = {"serial": "S", "log": "l", "holds": True, "lines": 2, "entries": 2,
                  "tornLines": [], "broken": None, "head": "", "error": None}
    diff_data = {"first": "a", "second": "b", "port": None, "sameBlock": True, "differences": []}
    for wrong in [
        {"schema": 2, "command": "history", "ok": True,  # a check that holds, broken
         "data": {"checks": [{**check_data, "broken": {"line": 2, "why": "w"}}]}},
        {"schema": 2, "command": "diff", "ok": True,  # neither B nor a port
         "data": {**diff_data, "second": None}},
        {"schema": 2, "command": "diff", "ok": True,  # equal, with a difference
         "data": {**diff_data, "differences": [reports.time_span(2000, 1800)]}},
        {"schema": 2, "command": "report", "ok": True, "data": diff_data},
    ]:
        check(not validator.is_valid(wrong), "the schema accepts " + json.dumps(wrong))
    check(validator.is_valid({"schema": 2, "command": "history", "ok": True,
                              "data": {"checks": [check_data]}}), "the schema turns away a check")

    with tempfile.TemporaryDirectory() as folder:
        state = os.path.join(folder, "state", "kelm9dmaster")
        sim = Simulator(folder, "com1", "--no-pacing", "--burn-ms", "20")
        # The same detector, storing Time Span's low byte of every write inverted.
        corrupting = Simulator(folder, "com2", "--no-pacing", "--corrupt-write", "38")
        saved = os.path.join(folder, "saved.k9backup")
        try:
            run_json(validator, folder, "history", status=0)  # no log yet
            run_json(validator, folder, "backup", saved, "--port", "com1", status=0)
            run_json(validator, folder, "write", "--port", "com1", status=0)
            run_json(validator, folder, "write-rom", "--yes", "--port", "com1", status=0)
            # Named relative to here, logged in full: the log is read from anywhere.
            run_json(validator, folder, "restore", os.path.relpath(saved), "--port", "com1",
                     status=0)
            run_json(validator, folder, "write", "--port", "com2", status=5,
                     code="verify-differs")
            run_json(validator, folder, "write-rom", "--port", "com1", status=6, code="refused")

            report = run_json(validator, folder, "history", SERIAL, status=0)
            data = report["data"] or {}
            log = os.path.join(state, "history", SERIAL + ".jsonl")
            check(data.get("log") == log and data.get("unreadLines") == [],
                  f"history: {data.get('log')} {data.get('unreadLines')}")
            entries = data.get("entries", [])
            entries_match(entries, saved, os.path.join(state, "backups"))
            with open(log, encoding="utf-8") as f:
                check([json.loads(line) for line in f] == entries,
                      "history --json: the entries are not those of the log")

            rc, out, _ = run(folder, "history", SERIAL)
            heads = [line for line in out.splitlines() if line.startswith("line ")]
            check(rc == 0 and [h.split(", ")[1:] for h in heads] == [
                ["write", "verified"], ["write-rom", "verified"], ["restore", "verified"],
                ["write", "verify-differs"], ["write-rom", "refused"]], f"history in text: {out}")

            report = run_json(validator, folder, "history", status=0)
            known = report["data"]["detectors"]
            check([(d["serial"], d["last"]["command"], d["last"]["outcome"]) for d in known]
                  == [(SERIAL, "write-rom", "refused")], f"history: {known}")

            report = run_json(validator, folder, "history", SERIAL, "--check", status=0)
            check([(c["holds"], c["entries"], c["lines"]) for c in report["data"]["checks"]]
                  == [(True, 5, 5)], f"history --check: {report['data']}")
            run_json(validator, folder, "history", "KX00000000000", "--check", status=1,
                     code="failed")
            run_json(validator, folder, "history", "KX00000000000", status=1, code="failed")

            check_diff(validator, folder, saved, entries[2]["backup"]["path"])
            check_report(validator, folder, entries)
            check_tampering(validator, folder, log)
        finally:
            sim.close()
            corrupting.close()

    if reports.failures:
        print(f"{len(reports.failures)} failures", file=sys.stderr)
        return 1
    print("the service history through the commands: entries, check, diff and report as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
