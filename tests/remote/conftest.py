"""Fixtures of the device server tests: the programs under test, a folder of
the test's own for logs, backups and the state folder, and detector blocks
that hold 0xFF bytes, which Telnet must double on the wire."""
import os
import subprocess

import pytest

from servers import Simulator, wire_log

RUN_DEADLINE = 60  # seconds for any one run of the program


def pytest_addoption(parser):
    parser.addoption("--master", required=True, help="the kelm9dmaster executable")
    parser.addoption("--sim", required=True, help="the kelm9d-sim executable")


@pytest.fixture(scope="session")
def programs(request):
    return request.config.getoption("--master"), request.config.getoption("--sim")


@pytest.fixture
def run(programs, tmp_path):
    """Runs kelm9dmaster with ARGS; backups go to the test's own folder."""
    master = programs[0]
    env = dict(os.environ, XDG_STATE_HOME=str(tmp_path / "state"))

    def run_master(*args, timeout=RUN_DEADLINE):
        return subprocess.run([master, *args], capture_output=True, text=True, timeout=timeout,
                              env=env)

    return run_master


@pytest.fixture
def simulator(programs, tmp_path):
    """Starts simulators in the test's folder; ended with the test."""
    started = []

    def start(name, *extra):
        sim = Simulator(programs[1], str(tmp_path), name, *extra)
        started.append(sim)
        return sim

    yield start
    for sim in started:
        sim.__exit__()


@pytest.fixture(scope="session")
def blocks(programs, tmp_path_factory):
    """Block files: "plain", the simulator's own set, and "ff", the same
    detector with eight more bytes of 0xFF; and "backup", a backup of the ff
    set, to restore onto the plain one."""
    master, sim = programs
    folder = tmp_path_factory.mktemp("blocks")
    with Simulator(sim, str(folder), "source", "--no-pacing") as source:
        subprocess.run([master, "read", "--port", source.device], capture_output=True,
                       timeout=RUN_DEADLINE, check=True)
    answer = [int(b, 16) for tag, frame in wire_log(source.log) if tag == "tx"
              for b in frame.split()]
    plain = answer[3:131]
    ff = list(plain)
    ff[104:112] = [0xFF] * 8  # reserved bytes, ahead of the serial number
    files = {}
    for name, block in (("plain", plain), ("ff", ff)):
        files[name] = str(folder / f"{name}.block")
        with open(files[name], "w", encoding="ascii") as f:
            f.write(" ".join(f"{b:02X}" for b in block))
    files["backup"] = str(folder / "ff.k9backup")
    with Simulator(sim, str(folder), "ff", "--no-pacing", "--block", files["ff"]) as source:
        subprocess.run([master, "backup", files["backup"], "--port", source.device],
                       capture_output=True, timeout=RUN_DEADLINE, check=True,
                       env=dict(os.environ, XDG_STATE_HOME=str(folder / "state")))
    return files
