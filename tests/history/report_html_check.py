#!/usr/bin/env python3
"""The service report as HTML5: it parses without a single error, is
self-contained (no scripts, no external files, a print style sheet), and
holds every entry of the log it was made from, read here from the log
itself.

usage: report_html_check.py HISTORY_REPORT_SAMPLE
"""
import json
import os
import subprocess
import sys
import tempfile

import html5lib

SAMPLE = sys.argv[1]
SERIAL = "KX23110500017"

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what, file=sys.stderr)


def entries_of(log):
    entries = []
    with open(log, encoding="utf-8") as lines:
        for line in lines:
            try:
                entries.append(json.loads(line))
            except json.JSONDecodeError:
                pass  # the torn line
    return entries


with tempfile.TemporaryDirectory() as folder:
    page = os.path.join(folder, "report.html")
    subprocess.run([SAMPLE, folder, page], check=True, timeout=60)
    with open(page, encoding="utf-8") as f:
        text = f.read()
    entries = entries_of(os.path.join(folder, "history", SERIAL + ".jsonl"))

check(text.startswith("<!DOCTYPE html>\n"), "an HTML5 document type first")
parser = html5lib.HTMLParser(strict=True, namespaceHTMLElements=False)
try:
    document = parser.parse(text)
except html5lib.html5parser.ParseError as error:
    check(False, "parses as HTML5 without errors: %s" % error)
    sys.exit(1)

check(document.get("lang") == "en", "<html lang>")
check(document.find(".//meta[@charset='utf-8']") is not None, "UTF-8 declared")
for tag in ("script", "link", "img", "iframe", "object", "embed", "base", "form"):
    check(document.find(".//" + tag) is None, "no <%s>" % tag)
for element in document.iter():
    for attribute in element.attrib:
        check(attribute not in ("src", "href", "style") and not attribute.startswith("on"),
              "no %s= on <%s>" % (attribute, element.tag))
style = "".join(s.text or "" for s in document.findall(".//style"))
check("@media print" in style, "a print style sheet")
check("url(" not in style and "@import" not in style, "the style sheet loads nothing")

sections = document.findall(".//section")
check(len(entries) == 4, "the sample logged four entries")
check(len(sections) == len(entries), "one section for each entry")
for number, (entry, section) in enumerate(zip(entries, sections), start=1):
    content = "".join(section.itertext())
    values = [entry["time"], entry["user"], entry["host"], entry["port"], entry["command"],
              entry["outcome"], entry["reason"], str(entry["exitCode"])]
    values += [c[k] for c in entry["changes"] for k in ("label", "from", "to", "unit")]
    values += entry["differences"]
    values += [f[k] for f in (entry["backup"], entry["file"]) if f for k in ("path", "sha256")]
    for value in values:
        check(value in content, "entry %d shows %r" % (number, value))

whole = "".join(document.itertext())
check("<script>x</script>" in whole, "markup in a text is shown as text")
check("changed since it was logged" in whole, "the changed backup is named")
check("line 5: left by an interrupted program" in whole, "the torn line is named")
check("broken: line 2: the backup" in whole, "the chain's break is named")

if failures:
    sys.exit(1)
print("report: %d entries, HTML5 without errors" % len(entries))
