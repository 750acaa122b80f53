"""The program on the host: runs of it, and its output made comparable
from run to run."""
import os
import re
import subprocess

LOCAL_DEADLINE = 120


class LocalRun:
    def __init__(self, output, status, wire):
        self.output = output
        self.status = status
        self.wire = wire


def run_master(bed, folder, args, timeout=LOCAL_DEADLINE):
    """Runs the host's kelm9dmaster with backups in `folder`; its standard
    output and error in one, as the guest shows them."""
    env = dict(os.environ, XDG_STATE_HOME=os.path.join(folder, "state"))
    return subprocess.run([bed.master, *args], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, timeout=timeout, env=env)


def masked(lines):
    """Backup files are named by their time and live where HOME says."""
    return [re.sub(r"^backup: .*/backups/([^_]*_[^_]*)_.*", r"backup: \1", line) for line in lines]
