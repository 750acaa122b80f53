"""What the collection's tests share: kelm9d-sim detectors in a port folder of the
test's own, their wire logs and ROM files, and Debian's ansible-core run on them
with the collection straight from the tree. Backups go to a state folder of the
test's own, never the user's.

The programs come from the environment CTest sets: KELM9DMASTER, KELM9D_SIM.
"""
import json
import os
import shutil
import subprocess
import sys

import pytest

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
COLLECTIONS = os.path.join(SOURCE, 'ansible')
COLLECTION = os.path.join(COLLECTIONS, 'ansible_collections', 'kelm9d', 'detector')
DEADLINE = 120  # seconds for any one ansible run

ROM_WRITE_HEAD = ['EC', 'A6', '80']
SERIAL_BYTES = slice(114, 127)


def programs():
    """kelm9dmaster and kelm9d-sim, or a skip saying what is missing."""
    if not shutil.which('ansible-playbook'):
        pytest.skip('no ansible-core: apt-get install ansible-core (scripts/install-packages.sh)')
    master, sim = os.environ.get('KELM9DMASTER'), os.environ.get('KELM9D_SIM')
    if not (master and sim and os.access(master, os.X_OK) and os.access(sim, os.X_OK)):
        pytest.fail('set KELM9DMASTER and KELM9D_SIM to the built programs (CTest does)')
    return master, sim


class Simulator:
    """kelm9d-sim as NAME in the port folder, with its wire log and ROM file; closing
    its input ends it."""

    def __init__(self, sim, folder, name, *options, block=None):
        self.sim, self.folder, self.name = sim, folder, name
        self.log = os.path.join(folder, name + '.log')
        self.rom = os.path.join(folder, name + '.rom')
        self.block = block
        self.process = None
        self.start(*options)

    def start(self, *options):
        """(Re)starts the detector; a ROM it wrote before is what it starts with."""
        extra = ['--block', self.block] if self.block else []
        self.process = subprocess.Popen(
            [self.sim, '--link', os.path.join(self.folder, self.name), '--log', self.log,
             '--rom', self.rom, '--no-pacing', *extra, *options],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.process.stdout.readline()  # the device path: the port is there

    def stop(self):
        if self.process:
            self.process.stdin.close()
            self.process.wait(timeout=10)
            self.process.stdout.close()
            self.process = None

    def frames(self):
        """Each frame the detector received, as a list of hex bytes."""
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding='utf-8') as log:
            return [line.split(' rx ')[1].split() for line in log if ' rx ' in line]

    def writes(self):
        """The write frames received: ('rom' or 'working', the 128 block bytes)."""
        return [('rom' if f[:3] == ROM_WRITE_HEAD else 'working', [int(b, 16) for b in f[3:131]])
                for f in self.frames() if len(f) == 133]

    def rom_block(self):
        """The ROM's 128 bytes, once the detector wrote its ROM; else None."""
        if not os.path.exists(self.rom):
            return None
        with open(self.rom, 'rb') as f:
            return list(f.read())


def block_of_backup(path):
    """The 128 block bytes a backup file holds."""
    block = []
    with open(path, encoding='utf-8') as f:
        for line in f:
            if line.startswith('block: '):
                block += [int(b, 16) for b in line[len('block: '):].split()]
    return block


def with_serial(block, serial):
    changed = list(block)
    changed[SERIAL_BYTES] = serial.encode('ascii')
    return changed


def write_block_file(path, block):
    with open(path, 'w', encoding='utf-8') as f:
        f.write(' '.join('%02X' % b for b in block))


@pytest.fixture(scope='session')
def base_block(tmp_path_factory):
    """The block a fresh simulator holds, as its own backup gives it."""
    master, sim = programs()
    folder = str(tmp_path_factory.mktemp('base'))
    detector = Simulator(sim, folder, 'com1')
    try:
        saved = os.path.join(folder, 'base.k9backup')
        subprocess.run([master, 'backup', saved, '--port', 'com1'], check=True, timeout=30,
                       capture_output=True, env=dict(os.environ, KELM9D_PORT_DIR=folder,
                                                     XDG_STATE_HOME=os.path.join(folder, 'state')))
        return block_of_backup(saved)
    finally:
        detector.stop()


class Ansible:
    """ansible and ansible-playbook on the port folder, the collection from the tree, each
    host's last result as JSON (ansible's tree callback) and the recap in a folder of the
    test's own."""

    def __init__(self, folder):
        self.master, self.sim = programs()
        self.folder = folder
        self.runs = 0
        self.state = os.path.join(folder, 'state')
        self.recap = os.path.join(folder, 'recap')
        self.env = {k: v for k, v in os.environ.items() if not k.startswith('ANSIBLE_')}
        self.env.update(
            ANSIBLE_COLLECTIONS_PATH=COLLECTIONS,
            ANSIBLE_LOCAL_TEMP=os.path.join(folder, 'ansible-tmp'),
            ANSIBLE_LOAD_CALLBACK_PLUGINS='1',
            ANSIBLE_CALLBACKS_ENABLED='kelm9d.detector.recap,ansible.builtin.tree',
            ANSIBLE_RETRY_FILES_ENABLED='1',
            ANSIBLE_RETRY_FILES_SAVE_PATH=folder,
            ANSIBLE_NOCOLOR='1',
            KELM9D_RECAP_DIR=self.recap,
            KELM9D_PORT_DIR=folder,
            XDG_STATE_HOME=self.state,
            # kelm9dmaster from the PATH, as on a service laptop
            PATH=os.path.dirname(self.master) + os.pathsep + os.environ.get('PATH', ''),
        )

    def run(self, *args):
        """One run: its exit status, each host's last result, and what it printed."""
        self.runs += 1
        tree = os.path.join(self.folder, 'results-%d' % self.runs)
        result = subprocess.run(list(args), cwd=self.folder, env=dict(self.env, ANSIBLE_CALLBACK_TREE_DIR=tree),
                                capture_output=True, text=True, timeout=DEADLINE)
        results = {}
        for host in os.listdir(tree) if os.path.isdir(tree) else []:
            with open(os.path.join(tree, host), encoding='utf-8') as f:
                results[host] = json.load(f)
        return result.returncode, results, result.stdout + result.stderr

    def playbook(self, name, inventory, *options):
        return self.run('ansible-playbook', '-i', inventory, 'kelm9d.detector.' + name, *options)

    def module(self, args, *options):
        """The module once on localhost: exit status and its result."""
        rc, results, output = self.run(
            'ansible', 'localhost', '-c', 'local', '-e',
            'ansible_python_interpreter=' + sys.executable, '-m', 'kelm9d.detector.parameters',
            '-a', json.dumps(dict(args, program=self.master)), *options)
        assert 'localhost' in results, output
        return rc, results['localhost']

    def recaps(self):
        """The recap reports written so far, oldest first: (JSON, HTML text)."""
        if not os.path.isdir(self.recap):
            return []
        stems = sorted(f[:-len('.json')] for f in os.listdir(self.recap) if f.endswith('.json'))
        found = []
        for stem in stems:
            path = os.path.join(self.recap, stem)
            with open(path + '.json', encoding='utf-8') as j, open(path + '.html', encoding='utf-8') as h:
                found.append((json.load(j), h.read()))
        return found


@pytest.fixture
def ansible(tmp_path):
    return Ansible(str(tmp_path))
