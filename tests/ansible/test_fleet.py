"""A service visit over eight simulated detectors with Debian's ansible-core: the
preview in check mode, the ROM write with the serial number guarding each, its
recap, the rerun of the failed detectors, and the backups.

The run is one visit: each test takes the fleet as the one before left it.
"""
import os

import pytest
import yaml

from conftest import Ansible, Simulator, block_of_backup, with_serial, write_block_file

# host, port, the detector's serial number, the one the inventory lists, its faults
FLEET = [
    ('det1', 'com11', 'KD17140400301', 'KD17140400301', []),
    ('det2', 'com12', 'KD17140400302', 'KD17140400302', []),
    ('det3', 'com13', 'KD17140400303', 'KD17140400303', []),
    ('det4', 'com14', 'KD17140400304', 'KD17140400304', []),
    ('det5', 'com15', 'KD17140400305', 'KD17140400305', ['--silent']),
    ('det6', 'com16', 'KD17140400306', 'KD17140400306', ['--corrupt-write', '40']),
    ('det7', 'com17', 'KD17140400307', 'KD17140400307', ['--no-rom-ack']),
    ('det8', 'com18', 'KD17140400308', 'KD17140400399', []),  # listed under a wrong serial
]
SOUND = ['det1', 'det2', 'det3', 'det4']

# What the ROM run reports for the others: error code, exit status, write frames sent.
ROM_FAILURES = {
    'det5': ('no-answer', 4, 0),
    'det6': ('verify-differs', 5, 1),
    'det7': ('no-answer', 4, 1),
    'det8': ('wrong-detector', 6, 0),  # the program's own refusal, in the run that writes
}
WRONG_SERIAL_MESSAGE = ('The detector on com18 has the serial number KD17140400308, not '
                        'KD17140400399. Nothing was written.')

# The factory profile against the simulator's block, as diff mode shows it.
DIFF_BEFORE = ('Frame Delay1: 10\nFrame Delay2: 20\nRow Delay1: 6\nRow Delay2: 7\n'
               'Integrate: 120 \u03bcs\nTime Span: 2000 ms\nInner refresh time: 5000 ms\n'
               'Trigger: PREP\nAcquire Delay: 1200 ms\nClear Time: 1600 ms\n')
DIFF_AFTER = ('Frame Delay1: 0\nFrame Delay2: 0\nRow Delay1: 5\nRow Delay2: 5\n'
              'Integrate: 100 \u03bcs\nTime Span: 1800 ms\nInner refresh time: 2000 ms\n'
              'Trigger: Inner\nAcquire Delay: 1500 ms\nClear Time: 1500 ms\n')
TIME_SPAN_1800 = [0x08, 0x07]  # block bytes 38 and 39, little-endian


class Fleet:
    def __init__(self, folder, base_block):
        self.ansible = Ansible(folder)
        self.original = {}
        self.detectors = {}
        for host, port, serial, _, faults in FLEET:
            self.original[host] = with_serial(base_block, serial)
            block_file = os.path.join(folder, host + '.block')
            write_block_file(block_file, self.original[host])
            self.detectors[host] = Simulator(self.ansible.sim, folder, port, *faults, block=block_file)
        self.inventory = self.write_inventory({h: listed for h, _, _, listed, _ in FLEET})

    def write_inventory(self, listed):
        path = os.path.join(self.ansible.folder, 'inventory-%d.yml' % len(os.listdir(self.ansible.folder)))
        hosts = {host: {'kelm9d_port': port, 'kelm9d_serial': listed[host]}
                 for host, port, _, _, _ in FLEET}
        with open(path, 'w', encoding='utf-8') as f:
            yaml.safe_dump({'detectors': {
                'vars': {'ansible_connection': 'local',
                         'ansible_python_interpreter': '{{ ansible_playbook_python }}'},
                'hosts': hosts}}, f)
        return path

    def stop(self):
        for detector in self.detectors.values():
            detector.stop()


@pytest.fixture(scope='module')
def fleet(tmp_path_factory, base_block):
    made = Fleet(str(tmp_path_factory.mktemp('fleet')), base_block)
    yield made
    made.stop()


def backups_saved(fleet):
    folder = os.path.join(fleet.ansible.state, 'kelm9dmaster', 'backups')
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


def test_check_mode_writes_nothing_and_shows_each_diff(fleet):
    rc, results, output = fleet.ansible.playbook('write_rom', fleet.inventory, '--check', '--diff', '-f', '8')

    assert rc == 2, output
    for host in ('det1', 'det2', 'det3', 'det4', 'det6', 'det7'):
        result = results[host]
        assert (result['changed'], result['dry_run'], result['error_code']) == (True, True, None), host
        assert [c['to'] for c in result['changes'] if c['field'] == 'timeSpan'] == ['1800'], host
    # Diff mode shows each detector's fields before and after.
    body = '@@ -1,10 +1,10 @@\n%s%s' % (''.join('-' + line for line in DIFF_BEFORE.splitlines(True)),
                                       ''.join('+' + line for line in DIFF_AFTER.splitlines(True)))
    for _, port, serial, _, _ in [row for row in FLEET if row[0] in ('det1', 'det2', 'det3', 'det4', 'det6', 'det7')]:
        assert '--- before: %s on %s, rom\n+++ after: %s on %s, rom\n%s' % (serial, port, serial, port, body) in output
    assert (results['det5']['error_code'], results['det5']['exit_code']) == ('no-answer', 4)
    assert results['det8']['error_code'] == 'wrong-detector'

    # Nothing written anywhere: no write frame, no ROM file, no backup.
    for host, detector in fleet.detectors.items():
        assert detector.writes() == [], host
        assert detector.rom_block() is None, host
    assert backups_saved(fleet) == []


def test_rom_run_writes_exactly_the_sound_detectors(fleet):
    rc, results, output = fleet.ansible.playbook('write_rom', fleet.inventory, '-f', '8')

    assert rc == 2, output
    for host in SOUND:
        result = results[host]
        assert (result['changed'], result['verified'], result['dry_run']) == (True, True, False), host
        assert result['serial'] == dict((h, s) for h, _, s, _, _ in FLEET)[host]
        writes = fleet.detectors[host].writes()
        assert [memory for memory, _ in writes] == ['rom'], host
        rom = fleet.detectors[host].rom_block()
        assert rom[38:40] == TIME_SPAN_1800, host
        assert rom[114:127] == fleet.original[host][114:127], host  # keeps its serial number
        # Its backup holds what it held before.
        assert block_of_backup(result['backup_file']) == fleet.original[host], host

    for host, (code, status, frames) in ROM_FAILURES.items():
        result = results[host]
        assert (result['error_code'], result['exit_code']) == (code, status), host
        assert len(fleet.detectors[host].writes()) == frames, host
    assert results['det8']['msg'] == WRONG_SERIAL_MESSAGE
    assert results['det7']['error_message'].startswith('The detector did not acknowledge the ROM write.')
    assert results['det6']['verified'] is False and results['det6']['differences']
    # The refused ones are untouched: no frame but reads, no ROM, no backup.
    for host in ('det5', 'det8'):
        assert fleet.detectors[host].rom_block() is None, host
        assert results[host]['backup_file'] is None, host
    # The two whose write went out and failed have their backup.
    for host in ('det6', 'det7'):
        assert block_of_backup(results[host]['backup_file']) == fleet.original[host], host
    assert len(backups_saved(fleet)) == 6

    with open(os.path.join(fleet.ansible.folder, 'write_rom.retry'), encoding='utf-8') as f:
        assert sorted(f.read().split()) == ['det5', 'det6', 'det7', 'det8']

    # One recap of the run: JSON and HTML.
    report, page = fleet.ansible.recaps()[-1]
    assert report['playbook'] == 'write_rom.yml'
    assert report['failed_hosts'] == ['det5', 'det6', 'det7', 'det8']
    outcomes = {row['host']: (row['outcome'], row['error_code']) for row in report['rows']}
    assert outcomes == {
        'det1': ('changed', None), 'det2': ('changed', None), 'det3': ('changed', None),
        'det4': ('changed', None), 'det5': ('failed', 'no-answer'), 'det6': ('failed', 'verify-differs'),
        'det7': ('failed', 'no-answer'), 'det8': ('failed', 'wrong-detector'),
    }
    assert [row['expected_serial'] for row in report['rows'] if row['host'] == 'det8'] == ['KD17140400399']
    for host, _, _, _, _ in FLEET:
        assert '<td class="detector">%s</td>' % host in page
    assert 'KD17140400308 (expected KD17140400399)' in page
    assert 'Time Span: 2000 \u2192 1800 ms' in page
    assert '<code>--limit det5,det6,det7,det8</code>' in page


def test_rerun_of_the_failed_detectors_once_repaired(fleet):
    sound_frames = {host: len(fleet.detectors[host].frames()) for host in SOUND}
    # The faulty detectors are repaired (each starts with what its ROM holds) and the
    # inventory lists det8's real serial number.
    for host in ('det5', 'det6', 'det7'):
        fleet.detectors[host].stop()
        fleet.detectors[host].start()
    inventory = fleet.write_inventory({h: serial for h, _, serial, _, _ in FLEET})

    rc, results, output = fleet.ansible.playbook(
        'write_rom', inventory, '-f', '8', '--limit', '@' + os.path.join(fleet.ansible.folder, 'write_rom.retry'))

    assert rc == 0, output
    assert sorted(results) == ['det5', 'det6', 'det7', 'det8']
    for host, result in results.items():
        assert (result['changed'], result['verified']) == (True, True), host
        assert fleet.detectors[host].rom_block()[38:40] == TIME_SPAN_1800, host
        assert os.path.exists(result['backup_file']), host
    # The others were not touched again.
    assert {host: len(fleet.detectors[host].frames()) for host in SOUND} == sound_frames
    # Every detector written has a backup of what it held before its first write.
    folder = os.path.join(fleet.ansible.state, 'kelm9dmaster', 'backups')
    saved = [block_of_backup(os.path.join(folder, name)) for name in backups_saved(fleet)]
    for host, block in fleet.original.items():
        assert block in saved, host
