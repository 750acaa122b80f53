"""The README's examples, run as written against the simulator: every fenced
shell block after the marker comment

    <!-- example: tests/readme runs this block against the simulator -->

is run by bash with -e and pipefail, in a folder and a home of its own, with
kelm9dmaster and kelm9d-sim first on PATH. Nothing is changed but the port:
each --port/-p value names a simulator, com1 of a port folder. A block
passes when it exits 0.

KELM9D_MASTER and KELM9D_SIM name the built programs; README the file.
"""
import os
import re
import subprocess

import pytest

MARKER = "<!-- example: tests/readme runs this block against the simulator -->"
README = os.environ.get("README", os.path.join(os.path.dirname(__file__), "..", "..", "README.md"))
DEADLINE = 120  # seconds for one block


def marked_blocks(text):
    """(line number, block text) of each fenced block right after the marker."""
    blocks = []
    lines = text.splitlines()
    for i, line in enumerate(lines):
        if line.strip() != MARKER:
            continue
        assert i + 1 < len(lines) and lines[i + 1].startswith("```"), \
            f"README line {i + 1}: the marker is not followed by a fenced block"
        end = lines.index("```", i + 2)
        blocks.append((i + 3, "\n".join(lines[i + 2:end]) + "\n"))
    return blocks


def with_port(block, port):
    return re.sub(r"(--port[ =]|-p )\S+", lambda m: m.group(1) + port, block)


BLOCKS = marked_blocks(open(README, encoding="utf-8").read())


def test_the_readme_marks_examples():
    assert len(BLOCKS) >= 2


@pytest.mark.parametrize("line,block", BLOCKS, ids=[f"line{line}" for line, _ in BLOCKS])
def test_example_runs_as_written(line, block, tmp_path):
    master, sim = os.environ["KELM9D_MASTER"], os.environ["KELM9D_SIM"]
    bin_folder, ports, home, work = (tmp_path / name for name in ("bin", "ports", "home", "work"))
    for folder in (bin_folder, ports, home, work):
        folder.mkdir()
    (bin_folder / "kelm9dmaster").symlink_to(master)
    (bin_folder / "kelm9d-sim").symlink_to(sim)
    env = dict(os.environ, PATH=f"{bin_folder}:{os.environ['PATH']}", HOME=str(home),
               XDG_STATE_HOME=str(home / "state"), XDG_CONFIG_HOME=str(home / "config"),
               KELM9D_PORT_DIR=str(ports))
    simulator = subprocess.Popen([sim, "--link", str(ports / "com1"), "--no-pacing"],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL)
    try:
        simulator.stdout.readline()  # the device path: the link is there
        result = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", with_port(block, "com1")],
                                cwd=work, env=env, capture_output=True, text=True,
                                timeout=DEADLINE)
    finally:
        simulator.stdin.close()
        simulator.wait(timeout=DEADLINE)
    assert result.returncode == 0, (f"README line {line}: exit {result.returncode}\n"
                                    f"{result.stdout}\n{result.stderr}")
