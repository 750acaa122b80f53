"""Fixtures of the adapter bed: the programs (a static build without Qt, as
the guest has no libraries), the guest booted once for the session (again
only if a test left it dead or in the middle of a job), a fresh simulator
behind each adapter for every test, and the same jobs run over a
pseudo-terminal on the host."""
import os
import re
import shutil
import socket

import pytest

import image
from guest import Guest
from host import LocalRun, run_master
from rig import ADAPTERS, Rig, Simulator, fresh_folder

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def pytest_addoption(parser):
    bed = os.path.join(ROOT, "build-adapters")
    parser.addoption("--bed", default=bed, help="the static build and the guest's files")
    parser.addoption("--master", default=None, help="kelm9dmaster (default: the bed's)")
    parser.addoption("--sim", default=None, help="kelm9d-sim (default: the bed's)")


class Bed:
    def __init__(self, config):
        self.folder = config.getoption("--bed")
        self.master = (config.getoption("--master")
                       or os.path.join(self.folder, "app", "kelm9dmaster"))
        self.sim = config.getoption("--sim") or os.path.join(self.folder, "sim", "kelm9d-sim")
        self._image = None

    def guest_files(self):
        """(kernel image, initramfs), the initramfs built on first use."""
        if self._image is None:
            for path in (self.master, self.sim):
                if not os.access(path, os.X_OK):
                    pytest.fail(f"{path} is not built: run scripts/test-adapters.sh")
            version, kernel = image.pick_kernel()
            self._image = (kernel, image.build_initramfs(self.folder, version, self.master))
        return self._image

    def run_folder(self, name):
        return fresh_folder(os.path.join(self.folder, "runs", re.sub(r"[^\w.-]+", "_", name)))


@pytest.fixture(scope="session")
def bed(request):
    return Bed(request.config)


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Machine:
    """The session's guest, booted when first asked for and again only when
    an earlier test left it dead or in the middle of a job."""

    def __init__(self, bed):
        self._bed = bed
        self._guest = None
        self._boots = 0
        self.server_ports = {}  # guest port: host port that reaches it

    def get(self):
        if self._guest is not None and (not self._guest.alive() or self._guest.busy):
            self._guest.close()
            self._guest = None
        if self._guest is None:
            kernel, initramfs = self._bed.guest_files()
            self.server_ports = {a.server_port: _free_port() for a in ADAPTERS}
            folder = os.path.join(self._bed.folder, "session")
            if self._boots and os.path.isdir(folder):
                # Keep what the ended guest left for a look.
                ended = f"{folder}-ended-{self._boots}"
                shutil.rmtree(ended, ignore_errors=True)
                os.rename(folder, ended)
            fresh_folder(folder)
            self._boots += 1
            self._guest = Guest(folder, kernel, initramfs,
                                {host: guest for guest, host in self.server_ports.items()})
        return self._guest

    def close(self):
        if self._guest is not None:
            self._guest.close()


@pytest.fixture(scope="session")
def machine(bed):
    m = Machine(bed)
    yield m
    m.close()


@pytest.fixture
def new_rig(request, bed, machine):
    """Makes a Rig on the session's guest (booted again if it ended): fresh
    simulators behind both adapters, logs in build-adapters/runs/TEST[-N]/."""
    made = []

    def make():
        name = request.node.name + (f"-{len(made)}" if made else "")
        r = Rig(machine.get(), bed.sim, bed.run_folder(name))
        r.server_ports = machine.server_ports
        made.append(r)
        return r

    yield make
    for r in made:
        r.close()


@pytest.fixture
def rig(new_rig):
    """A Rig for the test."""
    return new_rig()


@pytest.fixture(scope="session")
def local_run(bed, tmp_path_factory):
    """The same batch job over a pseudo-terminal on the host, once a session
    for each job: its output lines, exit status and wire."""
    runs = {}

    def run(*job):
        if job not in runs:
            folder = str(tmp_path_factory.mktemp("pty"))
            sim = Simulator(bed.sim, folder, "pty")
            try:
                done = run_master(bed, folder, ["--batch", "--port", sim.device, *job])
            finally:
                sim.stop()
            runs[job] = LocalRun(done.stdout.splitlines(),
                                 done.returncode, sim.wire())
        return runs[job]

    return run
