#!/usr/bin/env python3
"""The completion scripts in the shells themselves: each one parses, and
completing a few command lines gives the expected candidates, the ports
among them from the program's own --list-ports (a simulator as com7 of a
port folder). bash runs its real completion function on COMP_WORDS; fish
its real `complete -C`; zsh, whose completion system needs a terminal,
runs the function with compadd and _files stood in for. A shell that is
not installed is skipped with a note.

usage: completion_shells_test.py KELM9DMASTER KELM9D_SIM
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

MASTER, SIM = sys.argv[1:3]
DEADLINE = 20  # seconds for any one shell

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what, file=sys.stderr)


def run(args, cwd, env):
    return subprocess.run(args, cwd=cwd, env=env, capture_output=True, text=True,
                          timeout=DEADLINE)


# bash: COMP_WORDS as given, the cursor on the last word.
BASH_CASES = [
    (["re"], ["read", "report", "reset", "restore", "restore-rom"]),
    (["help", "wr"], ["write", "write-rom"]),
    (["completion", ""], ["bash", "fish", "zsh"]),
    (["read", "--p"], ["--port"]),
    (["write-rom", "--n"], ["--no-backup"]),
    (["ports", "-"], ["--help", "--json", "-h"]),
    (["read", "--port", "c"], ["com7"]),
    (["read", "-p", ""], ["com7"]),
    (["read", "--port", "=", ""], ["com7"]),     # --port=, split at the '='
    (["--batch", "--format", ""], ["1417", "1717"]),
    (["-p", "com7", "restore", ""], ["before.k9backup", "saved"]),
    (["verify", "before.k9backup", ""], []),     # one FILE only
    (["read", ""], []),                          # read takes none
    (["--batch", "start", "re"], ["read", "read-file", "reset", "restore", "restore-rom"]),
    (["--batch", "restore", "b"], ["before.k9backup"]),
    (["--batch", "backup", "s"], ["saved", "show", "start", "stop"]),
    (["--trace", "b"], ["before.k9backup"]),
]

# fish: the command line as typed, completed at its end.
FISH_CASES = [
    ("re", ["read", "report", "reset", "restore", "restore-rom"]),
    ("read --port ", ["com7"]),
    ("completion ", ["bash", "fish", "zsh"]),
    ("--batch --format ", ["1417", "1717"]),
    ("verify b", ["before.k9backup"]),
]

ZSH_CASES = [
    (["re"], ["read", "report", "reset", "restore", "restore-rom"]),
    (["read", "--port", ""], ["com7"]),
    (["read", "--port=c"], ["com7"]),
    (["--batch", "restore", ""], ["<files>"]),
    (["ports", "--j"], ["--json"]),
]


def bash_candidates(script, words, cwd, env):
    program = ("source \"$1\"; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); "
               "_kelm9dmaster; printf '%s\\n' \"${COMPREPLY[@]}\"")
    result = run(["bash", "--norc", "--noprofile", "-c", program, "bash", script, MASTER, *words],
                 cwd, env)
    return sorted(line for line in result.stdout.splitlines() if line)


def zsh_candidates(script, words, cwd, env):
    # compadd offers what matches the word being completed, as the real one does.
    program = ("compadd() { [[ $1 == -- ]] && shift; local w; "
               "for w; do [[ $w == ${cur}* ]] && print -r -- $w; done; return 0 }; "
               "_files() { print -r -- '<files>' }; compset() { : }; compdef() { : }; "
               "source $1; shift; words=(\"$@\"); CURRENT=$#; _kelm9dmaster")
    result = run(["zsh", "-f", "-c", program, "zsh", script, MASTER, *words], cwd, env)
    return sorted(line for line in result.stdout.splitlines() if line)


def fish_candidates(script, line, cwd, env):
    result = run(["fish", "--no-config", "-c", "source $argv[1]; complete -C $argv[2]",
                  script, MASTER + " " + line], cwd, env)
    return sorted(entry.split("\t")[0] for entry in result.stdout.splitlines() if entry)


def main():
    with tempfile.TemporaryDirectory() as folder:
        ports = os.path.join(folder, "ports")
        work = os.path.join(folder, "work")
        os.makedirs(ports)
        os.makedirs(os.path.join(work, "saved"))
        open(os.path.join(work, "before.k9backup"), "w").close()
        env = dict(os.environ, KELM9D_PORT_DIR=ports)
        sim = subprocess.Popen([SIM, "--link", os.path.join(ports, "com7"), "--no-pacing"],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
        try:
            sim.stdout.readline()  # the device path: the link is there
            deadline = time.monotonic() + DEADLINE
            while not os.path.exists(os.path.join(ports, "com7")) and time.monotonic() < deadline:
                time.sleep(0.05)
            test_shells(folder, work, env)
        finally:
            sim.stdin.close()
            sim.wait(timeout=DEADLINE)
    if failures:
        print(f"{len(failures)} failures", file=sys.stderr)
        return 1
    print("completion scripts: all checks passed")
    return 0


def test_shells(folder, work, env):
    scripts = {}
    for shell in ("bash", "zsh", "fish"):
        result = run([MASTER, "completion", shell], work, env)
        check(result.returncode == 0 and result.stdout, f"completion {shell}: {result.stderr}")
        scripts[shell] = os.path.join(folder, "completion." + shell)
        with open(scripts[shell], "w") as out:
            out.write(result.stdout)
        if shutil.which(shell) is None:
            print(f"note: {shell} is not installed; its script is not tried")
            continue
        parsed = run([shell, "-n", scripts[shell]], work, env)
        check(parsed.returncode == 0, f"{shell} -n: {parsed.stderr}")

    for words, expected in BASH_CASES:
        got = bash_candidates(scripts["bash"], words, work, env)
        check(got == expected, f"bash {words}: {got}, expected {expected}")
    if shutil.which("zsh"):
        for words, expected in ZSH_CASES:
            got = zsh_candidates(scripts["zsh"], words, work, env)
            check(got == expected, f"zsh {words}: {got}, expected {expected}")
    if shutil.which("fish"):
        for line, expected in FISH_CASES:
            got = fish_candidates(scripts["fish"], line, work, env)
            check(got == expected, f"fish {line!r}: {got}, expected {expected}")


if __name__ == "__main__":
    sys.exit(main())
