#!/usr/bin/env python3
"""The collection's read over a fleet: one play of kelm9d.detector.parameters
with state read, run by Debian's ansible-playbook against eight simulated
detectors at the real line rate with -f 8, and against one of them with -f 1,
interleaved, in one run. Prints
the section of BENCHMARKS.md that bench/run puts in; the ratio says whether the
detectors were read side by side (near 1) or one after another (near 8).

usage: ansible_fleet.py KELM9DMASTER KELM9D_SIM [ROUNDS]
"""
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), '..'))
DETECTORS = 8

SECTION = '''## Many detectors through Ansible

One play of one task, `kelm9d.detector.parameters` with `state: read` (the
module runs `kelm9dmaster read --json` on the detector's port), by Debian's
ansible-core {version} with `ansible_connection: local`, against simulators
paced at the real line rate: {n} detectors with `-f {n}` against one of them
with `-f 1`, interleaved, median of {rounds} whole `ansible-playbook` runs each
(3 for the last row). Measured {date}, load average {load:.1f} on {cores} cores
when it ended.

| run | wall time | processor time |
|---|---|---|
| 1 detector, `-f 1` | {wall1:.2f} s | {cpu1:.2f} s |
| {n} detectors, `-f {n}` | {wall8:.2f} s | {cpu8:.2f} s |
| ratio of the two | **{ratio:.2f}** (goal: at most 2) | |
| for comparison: {n} detectors, `-f 1` | {serial8:.2f} s | |

With `-f {n}` the detectors are read side by side; `-f 1` reads them one after
another. Ansible's own start is paid once per run. What stays above 1 is
processor time: Ansible's own work for each host (its fork, the module's
transfer and start), {n} of them on {cores} cores; `kelm9dmaster read` itself
mostly waits on the line.'''


def main():
    master, sim = sys.argv[1:3]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    with tempfile.TemporaryDirectory() as folder:
        simulators = []
        try:
            for n in range(1, DETECTORS + 1):
                # Paced at 960 bytes a second with the detector's 2 ms latency, as bench/run's others.
                process = subprocess.Popen([sim, '--link', os.path.join(folder, 'com%d' % n)],
                                           stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                           stderr=subprocess.DEVNULL)
                process.stdout.readline()  # the port is there
                simulators.append(process)
            inventory = os.path.join(folder, 'inventory.ini')
            with open(inventory, 'w', encoding='utf-8') as f:
                f.write('[detectors]\n')
                for n in range(1, DETECTORS + 1):
                    f.write('det%d kelm9d_port=com%d\n' % (n, n))
                f.write('[detectors:vars]\nansible_connection=local\n'
                        'ansible_python_interpreter={{ ansible_playbook_python }}\n')
            playbook = os.path.join(folder, 'read.yml')
            with open(playbook, 'w', encoding='utf-8') as f:
                f.write('- hosts: detectors\n  gather_facts: false\n  tasks:\n'
                        '    - kelm9d.detector.parameters:\n        port: "{{ kelm9d_port }}"\n        state: read\n')
            env = {k: v for k, v in os.environ.items() if not k.startswith('ANSIBLE_')}
            env.update(ANSIBLE_COLLECTIONS_PATH=os.path.join(SOURCE, 'ansible'), KELM9D_PORT_DIR=folder,
                       XDG_STATE_HOME=os.path.join(folder, 'state'), ANSIBLE_LOCAL_TEMP=os.path.join(folder, 'tmp'),
                       PATH=os.path.dirname(os.path.abspath(master)) + os.pathsep + env.get('PATH', ''))

            def play(*options):
                cpu = resource.getrusage(resource.RUSAGE_CHILDREN)
                started = time.monotonic()
                result = subprocess.run(['ansible-playbook', '-i', inventory, playbook, *options],
                                        cwd=folder, env=env, capture_output=True, text=True, timeout=300)
                elapsed = time.monotonic() - started
                after = resource.getrusage(resource.RUSAGE_CHILDREN)
                spent = after.ru_utime + after.ru_stime - cpu.ru_utime - cpu.ru_stime
                cpu_times.setdefault(' '.join(options), []).append(spent)
                if result.returncode != 0:
                    sys.exit('ansible-playbook %s failed:\n%s%s' % (' '.join(options), result.stdout, result.stderr))
                return elapsed

            cpu_times = {}
            play('-f', '1', '--limit', 'det1')  # warm the caches once
            one, eight, serial = [], [], []
            for _ in range(rounds):
                one.append(play('-f', '1', '--limit', 'det1'))
                eight.append(play('-f', str(DETECTORS)))
            for _ in range(3):
                serial.append(play('-f', '1', '--limit', 'all'))
        finally:
            for process in simulators:
                process.stdin.close()
                process.wait(timeout=10)
    version = subprocess.run(['ansible-playbook', '--version'], capture_output=True,
                             text=True).stdout.split()[2]
    wall1, wall8 = statistics.median(one), statistics.median(eight)
    cpu1 = statistics.median(cpu_times['-f 1 --limit det1'])
    cpu8 = statistics.median(cpu_times['-f %d' % DETECTORS])
    print(SECTION.format(version=version.rstrip(']'), rounds=rounds, n=DETECTORS, wall1=wall1,
                         wall8=wall8, cpu1=cpu1, cpu8=cpu8, ratio=wall8 / wall1,
                         serial8=statistics.median(serial), cores=os.cpu_count(),
                         load=os.getloadavg()[0],
                         date=time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())))


if __name__ == '__main__':
    main()
