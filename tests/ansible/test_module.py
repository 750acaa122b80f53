"""kelm9d.detector.parameters on one simulated detector, state by state, through
Debian's ansible; and how it reads the program's read-back differences."""
import os
import re
import sys

import pytest

from conftest import COLLECTIONS, Simulator, block_of_backup

sys.path.insert(0, COLLECTIONS)
from ansible_collections.kelm9d.detector.plugins.modules import parameters  # noqa: E402


def test_states_on_one_detector(ansible, base_block):
    detector = Simulator(ansible.sim, ansible.folder, 'com21')
    visit = os.path.join(ansible.folder, 'visit')
    try:
        # (arguments, check mode, changed, error code, write frames sent: memory)
        steps = [
            ({'port': 'com21', 'state': 'backup', 'backup_dir': visit}, True, True, None, []),
            ({'port': 'com21', 'state': 'backup', 'backup_dir': visit}, False, True, None, []),
            ({'port': 'com21', 'state': 'profile', 'memory': 'rom'}, True, True, None, []),
            ({'port': 'com21', 'state': 'profile'}, False, True, None, ['working']),
            # The working memory holds the profile now: nothing to write.
            ({'port': 'com21', 'state': 'profile'}, False, False, None, []),
            ({'port': 'com21', 'state': 'profile'}, True, False, None, []),
            # A ROM write goes out all the same.
            ({'port': 'com21', 'state': 'profile', 'memory': 'rom'}, True, True, None, []),
            ({'port': 'com21', 'serial': 'KD00000000000', 'state': 'profile'}, False, False,
             'wrong-detector', []),
            ({'port': 'com29'}, False, False, 'port-unavailable', []),
        ]
        results = []
        for args, check, changed, code, writes in steps:
            before = len(detector.writes())
            rc, result = ansible.module(args, *(['--check'] if check else []))
            what = '%s%s' % (args, ' in check mode' if check else '')
            assert (rc != 0, result['changed'], result['error_code']) == (code is not None, changed, code), what
            assert [memory for memory, _ in detector.writes()[before:]] == writes, what
            results.append(result)

        assert os.listdir(visit) == [os.path.basename(results[1]['backup_file'])]
        assert re.fullmatch(r'KD17140400231_[0-9]{8}T[0-9]{6}Z\.k9backup', os.listdir(visit)[0])
        assert block_of_backup(results[1]['backup_file']) == base_block
        assert results[0]['backup_file'] is None and results[0]['serial'] == 'KD17140400231'
        assert results[3]['backup_file'] and block_of_backup(results[3]['backup_file']) == base_block
        assert [c['field'] for c in results[4]['changes']] == []
        assert results[-1]['exit_code'] == 3
        # The serial number is checked by the program in the one run that would write.
        wrong = results[-2]
        assert [c[1:] for c in wrong['commands']] == [
            ['write', '--dry-run', '--port', 'com21', '--json', '--expect-serial', 'KD00000000000'],
            ['read', '--port', 'com21', '--json']]  # only to say which detector is there
        assert (wrong['exit_code'], wrong['serial']) == (6, 'KD17140400231')

        # Restoring the backup puts the detector's own values back, once.
        restore = {'port': 'com21', 'state': 'restored', 'backup': results[1]['backup_file']}
        rc, result = ansible.module(restore, '--diff')
        assert (rc, result['changed'], result['verified']) == (0, True, True)
        assert ['%s %s -> %s' % (c['field'], c['from'], c['to']) for c in result['changes']
                if c['field'] in ('timeSpan', 'trigger')] == ['timeSpan 1800 -> 2000', 'trigger Inner -> PREP']
        assert detector.writes()[-1] == ('working', base_block)
        rc, result = ansible.module(restore)
        assert (rc, result['changed']) == (0, False)
    finally:
        detector.stop()


def test_read_returns_the_set(ansible):
    detector = Simulator(ansible.sim, ansible.folder, 'com22')
    try:
        rc, result = ansible.module({'port': 'com22'})
    finally:
        detector.stop()
    assert rc == 0
    assert (result['serial'], result['product'], result['date']) == ('KD17140400231', 'Kelm9d', '2014-4-4')
    assert (result['fields']['timeSpan']['raw'], result['fields']['vt']['raw']) == (2000, 128)
    assert detector.writes() == []


def test_timeout_stops_the_program_and_says_so(ansible):
    # The ROM's acknowledgement comes after 30 s; the task may take 1 s.
    detector = Simulator(ansible.sim, ansible.folder, 'com23', '--ack-delay-ms', '30000')
    try:
        rc, result = ansible.module({'port': 'com23', 'state': 'profile', 'memory': 'rom', 'timeout': 1})
    finally:
        detector.stop()
    assert rc != 0
    assert (result['exit_code'], result['error_code']) == (143, 'interrupted')
    assert result['error_message'].endswith('(stopped after the timeout of 1 s)')


@pytest.mark.parametrize('difference, line', [
    ('Time Span: written 1800 ms, read back 1900 ms', 'Time Span: written 1800 ms, read back 1900 ms'),
    ({'text': 'VT: written 1.68 V, read back 1.70 V'}, 'VT: written 1.68 V, read back 1.70 V'),
    ({'field': 'timeSpan', 'label': 'Time Span', 'written': '1800 ms', 'readBack': '1900 ms'},
     'Time Span: readBack 1900 ms, written 1800 ms'),
    ({'field': 'vt', 'written': {'raw': [128]}, 'readBack': {'raw': [130]}},
     'vt: readBack {"raw": [130]}, written {"raw": [128]}'),
    ({'written': 1}, 'written 1'),
])
def test_differences_as_text_or_objects(difference, line):
    assert parameters.difference_text(difference) == line
