#!/usr/bin/python
# -*- coding: utf-8 -*-

# Copyright: 2026 Kelm9dMaster developers
# Proprietary: see LICENSE in the collection.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: parameters
short_description: Read, back up or write a Kelm9d detector's parameter set with kelm9dmaster
version_added: "0.1.0"
description:
  - Runs the script commands of the installed C(kelm9dmaster) program with C(--json) on the host
    that reaches the detector's serial port, and returns what the program's report says.
  - The program does all the talking to the detector (the fresh read, the backup, the preview,
    the write and its read-back) under its own safety rules; this module picks the command and
    maps the report.
options:
  port:
    description:
      - The port the detector is on, as the program takes it, for example C(com3),
        C(/dev/ttyUSB0) or C(usb:0403:6001:A10K1234).
    type: str
    required: true
  state:
    description:
      - C(read) reads the parameter set and returns its fields, serial number, product and date.
        Nothing is written.
      - C(backup) saves the parameter set into I(backup_dir), or into the program's own backup
        folder when I(backup_dir) is not given.
      - C(profile) writes the program's factory profile into I(memory).
      - C(restored) writes the set of the backup file I(backup) into I(memory).
        The detector keeps its own serial number.
    type: str
    choices: [read, backup, profile, restored]
    default: read
  memory:
    description:
      - Where C(profile) and C(restored) write. C(working) is lost when the detector is switched
        off; C(rom) is what it starts with.
      - A write into C(working) memory is skipped, and reported unchanged, when the detector
        already holds what it would write.
      - A ROM write always goes out and is always reported as changed. The ROM cannot be read
        without a reset, so its preview compares with the working memory.
    type: str
    choices: [working, rom]
    default: working
  backup:
    description:
      - The backup file that C(restored) writes. Required with I(state=restored).
    type: path
  backup_dir:
    description:
      - The folder C(backup) saves into, made when it is missing. The file is named after the
        detector's serial number and the time (UTC).
      - Without it the program's own folder is used, C($XDG_STATE_HOME/kelm9dmaster/backups).
      - The writes keep the backup they make before writing in the program's own folder; see
        I(backup_file) in the results.
    type: path
  serial:
    description:
      - The serial number the inventory expects on I(port). Each run of the program gets it as
        C(--expect-serial), and the program checks it in the very read its write, restore or
        backup goes on from. When the detector's serial number is another, the task fails with
        C(wrong-detector) and nothing is written or saved. This holds in check mode too.
    type: str
  other_detector:
    description:
      - Let C(restored) write a backup of another detector (the program's C(--other-detector)).
        The detector keeps its own serial number.
    type: bool
    default: false
  no_backup:
    description:
      - Let a ROM write go on when no backup could be saved (the program's C(--no-backup)).
    type: bool
    default: false
  program:
    description:
      - The path of C(kelm9dmaster). Searched on the PATH when not given.
    type: path
  timeout:
    description:
      - Seconds each run of the program may take. Then it is sent SIGTERM, finishes the exchange
        under way, releases the port and reports C(interrupted); 10 seconds later it is killed.
      - Needs C(timeout) from coreutils on the host. C(0) is no limit.
    type: int
    default: 60
extends_documentation_fragment:
  - ansible.builtin.action_common_attributes
attributes:
  check_mode:
    support: full
    details:
      - The write runs with C(--dry-run) (read, preview, nothing sent or saved) and C(changed)
        tells whether the detector's set would change. C(backup) only reads.
  diff_mode:
    support: full
    details:
      - I(before) and I(after) list the fields the write changes, as the program shows them.
  platform:
    platforms: posix
notes:
  - The serial number is compared by the program in the run that writes or saves, so a detector
    swapped on the port between two tasks (or two runs) is caught.
  - Runs of the program on different ports run side by side; two tasks must not share a port.
requirements:
  - C(kelm9dmaster) on the host that runs the module, and the user in the group that may open
    the port (C(kelm9dmaster doctor) tells what is missing).
seealso:
  - name: kelm9dmaster README, sections Scripting and JSON
    description: The commands this module runs and the report it reads.
    link: https://kelm9d.org/kelm9dmaster
author:
  - Kelm9dMaster developers (@kelm9dmaster)
'''

EXAMPLES = r'''
- name: Read the detector on com3
  kelm9d.detector.parameters:
    port: com3
  register: detector

- name: Save a backup of each detector into the visit's folder
  kelm9d.detector.parameters:
    port: "{{ kelm9d_port }}"
    serial: "{{ kelm9d_serial }}"
    state: backup
    backup_dir: /srv/service/visit-2026-05-01

- name: Preview the factory profile (run with --check --diff, or keep these two lines)
  kelm9d.detector.parameters:
    port: "{{ kelm9d_port }}"
    serial: "{{ kelm9d_serial }}"
    state: profile
    memory: rom
  check_mode: true
  diff: true

- name: Write the factory profile into ROM, only on the detector the inventory names
  kelm9d.detector.parameters:
    port: "{{ kelm9d_port }}"
    serial: "{{ kelm9d_serial }}"
    state: profile
    memory: rom

- name: Put a backup back into working memory
  kelm9d.detector.parameters:
    port: /dev/ttyUSB0
    state: restored
    backup: /srv/service/visit-2026-05-01/KD17140400231_20260501T090000Z.k9backup
'''

RETURN = r'''
changed:
  description: Whether the detector's set was written (in check mode, would be), or a backup saved.
  returned: always
  type: bool
serial:
  description: The detector's serial number, when the module read it (I(state=read) or
    I(state=backup)), or the one I(serial) names and the program found; on C(wrong-detector) the
    one the program found instead.
  returned: always
  type: str
  sample: KD17140400231
changes:
  description: The fields the write changes, compared with the detector's working memory,
    as the program reports them.
  returned: always
  type: list
  elements: dict
  sample:
    - field: timeSpan
      label: Time Span
      from: "2000"
      to: "1800"
      unit: ms
      fromRaw: [2000]
      toRaw: [1800]
backup_file:
  description: The backup saved by I(state=backup), or the one a write made of what the detector
    held before it. Null when none was saved (check mode, an unchanged working memory, a refusal).
  returned: always
  type: str
  sample: /home/tech/.local/state/kelm9dmaster/backups/KD17140400231_41bb5235_20260501T120000Z.k9backup
verified:
  description: Whether the set read back after the write equals the one written; null when no
    read-back ran.
  returned: always
  type: bool
differences:
  description: What the read-back found otherwise, one entry per field (text, or an object when
    the program reports objects).
  returned: always
  type: list
  elements: raw
messages:
  description: What the program told the operator besides the preview.
  returned: always
  type: list
  elements: str
dry_run:
  description: Whether the last run of the program only previewed (check mode, or an unchanged
    working memory).
  returned: always
  type: bool
exit_code:
  description: The exit status of the last run of the program (0 success, 3 port, 4 no answer,
    5 read-back differs, 6 refused or another serial number, 128 + N a signal). Null when the
    module stopped before running it.
  returned: always
  type: int
error_code:
  description: The program's error code (C(no-answer), C(verify-differs), C(refused), ...);
    C(wrong-detector) when the program refused because the serial number is not the expected one.
  returned: always
  type: str
error_message:
  description: The program's own message on failure.
  returned: always
  type: str
commands:
  description: Each command line the module ran, in order.
  returned: always
  type: list
  elements: list
fields:
  description: Every field of the parameter set by name, with its raw value and shown text.
  returned: when state is read
  type: dict
product:
  description: The product name.
  returned: when state is read
  type: str
date:
  description: The production date the detector holds.
  returned: when state is read
  type: str
status:
  description: Temperature, READ-board version and inner delay.
  returned: when state is read
  type: dict
diff:
  description: In diff mode, the changing fields before and after, one line each.
  returned: when diff mode is on and the state writes
  type: dict
'''

import json
import os
import re
import time

from ansible.module_utils.basic import AnsibleModule

ARGUMENT_SPEC = dict(
    port=dict(type='str', required=True),
    state=dict(type='str', default='read', choices=['read', 'backup', 'profile', 'restored']),
    memory=dict(type='str', default='working', choices=['working', 'rom']),
    backup=dict(type='path'),
    backup_dir=dict(type='path'),
    serial=dict(type='str'),
    other_detector=dict(type='bool', default=False),
    no_backup=dict(type='bool', default=False),
    program=dict(type='path'),
    timeout=dict(type='int', default=60),
)

# The program's exit status for a run ended by SIGTERM.
SIGTERM_STATUS = 128 + 15


def write_command(state, memory, backup):
    """The program's command for a write: the name, its file and the ROM's confirmation."""
    command = {'profile': ['write'], 'restored': ['restore', backup]}[state]
    if memory == 'rom':
        command[0] += '-rom'
        command.append('--yes')
    return command


def shown(value, unit):
    return '%s %s' % (value, unit) if unit else '%s' % value


def diff_of(changes, header):
    """Ansible's before/after, one line per changing field as the program shows it."""
    before, after = [], []
    for change in changes:
        name = change.get('label') or change.get('field') or '?'
        unit = change.get('unit') or ''
        before.append('%s: %s\n' % (name, shown(change.get('from', ''), unit)))
        after.append('%s: %s\n' % (name, shown(change.get('to', ''), unit)))
    return {'before': ''.join(before), 'after': ''.join(after),
            'before_header': header, 'after_header': header}


def difference_text(difference):
    """One read-back difference as a line, whether the program reports it as text or as an
    object (a label or field name, then its other members)."""
    if not isinstance(difference, dict):
        return '%s' % difference
    for key in ('text', 'message'):
        if isinstance(difference.get(key), str):
            return difference[key]
    name = difference.get('label') or difference.get('field')
    rest = ', '.join('%s %s' % (k, json.dumps(v, ensure_ascii=False) if not isinstance(v, str) else v)
                     for k, v in sorted(difference.items()) if k not in ('label', 'field'))
    return '%s: %s' % (name, rest) if name else rest


def backup_file_name(serial, when):
    """SERIAL_YYYYmmddTHHMMSSZ.k9backup; characters a file name should not hold become '_'."""
    safe = re.sub(r'[^A-Za-z0-9_-]', '_', serial or '') or 'detector'
    return '%s_%s.k9backup' % (safe, time.strftime('%Y%m%dT%H%M%SZ', time.gmtime(when)))


def free_path(folder, name):
    """The path in folder for name, with -2, -3 ... before the suffix when it is taken: the
    program refuses to overwrite a backup."""
    stem, suffix = os.path.splitext(name)
    path, n = os.path.join(folder, name), 1
    while os.path.exists(path):
        n += 1
        path = os.path.join(folder, '%s-%d%s' % (stem, n, suffix))
    return path


class Program(object):
    """Runs kelm9dmaster COMMAND ... --port PORT --json and keeps what each run said."""

    def __init__(self, module, result):
        params = module.params
        self.module = module
        self.result = result
        self.timeout = params['timeout']
        path = params['program'] or module.get_bin_path('kelm9dmaster', required=True)
        self.prefix = [path]
        if self.timeout:
            # --foreground: one SIGTERM to the program alone. Without it timeout signals the
            # program and then its group, and the program takes the second as "end at once".
            self.prefix = [module.get_bin_path('timeout', required=True), '--foreground',
                           '--preserve-status', '--kill-after=10', str(self.timeout)] + self.prefix
        self.common = ['--port', params['port'], '--json']
        if params['serial'] is not None:
            self.common += ['--expect-serial', params['serial']]

    def run(self, command):
        """One run; fails the task unless the report says ok. Returns the report's data."""
        args = self.prefix + command + self.common
        self.result['commands'].append(args[len(self.prefix) - 1:])
        started = time.time()
        rc, out, err = self.module.run_command(args)
        self.result['exit_code'] = rc
        try:
            report = json.loads(out)
        except ValueError:
            report = None
        if not isinstance(report, dict):
            self.fail('failed', 'kelm9dmaster printed no report (exit status %s): %s'
                      % (rc, (err or out).strip()))
        if report.get('ok') is True and rc == 0:
            return report.get('data') or {}
        self.take_write_data(report.get('data'))
        error = report.get('error') or {}
        message = error.get('message') or (err or '').strip() or 'exit status %s' % rc
        if rc == SIGTERM_STATUS and self.timeout and time.time() - started >= self.timeout:
            message += ' (stopped after the timeout of %d s)' % self.timeout
        code = error.get('code') or 'failed'
        if code == 'wrong-detector':
            self.result['serial'] = self.serial_on_port()
        self.fail(code, message)

    def serial_on_port(self):
        """The serial number of the detector that is on the port instead, for the report (a
        read writes nothing); None when it does not answer."""
        args = self.prefix + ['read', '--port', self.module.params['port'], '--json']
        self.result['commands'].append(args[len(self.prefix) - 1:])
        _, out, _ = self.module.run_command(args)
        try:
            report = json.loads(out)
        except ValueError:
            return None
        data = report.get('data') if isinstance(report, dict) and report.get('ok') is True else None
        return data.get('serialNumber') if isinstance(data, dict) else None

    def take_write_data(self, data):
        """What a write's report says, succeeded or not."""
        if not isinstance(data, dict) or 'dryRun' not in data:
            return
        self.result['dry_run'] = bool(data.get('dryRun'))
        self.result['changes'] = data.get('changes') or []
        self.result['backup_file'] = data.get('backup')
        self.result['verified'] = data.get('verified')
        self.result['differences'] = data.get('differences') or []
        self.result['messages'] = data.get('messages') or []
        # A write that got past the program's rules has sent its frame.
        self.result['changed'] = not self.result['dry_run']
        if self.module._diff:
            self.result['diff'] = diff_of(self.result['changes'], self.header())

    def header(self):
        params = self.module.params
        where = '%s, %s' % (params['port'], params['memory'])
        return '%s on %s' % (self.result['serial'], where) if self.result['serial'] else where

    def fail(self, code, message):
        self.result['error_code'] = code
        self.result['error_message'] = message
        lines = [difference_text(d) for d in self.result['differences']]
        self.module.fail_json(msg='\n'.join([message] + lines), **self.result)


def main():
    module = AnsibleModule(argument_spec=ARGUMENT_SPEC, required_if=[('state', 'restored', ['backup'])],
                           supports_check_mode=True)
    params = module.params
    state = params['state']
    result = dict(changed=False, serial=None, changes=[], backup_file=None, verified=None,
                  differences=[], messages=[], dry_run=False, exit_code=None, error_code=None,
                  error_message=None, commands=[])
    if params['timeout'] < 0:
        module.fail_json(msg='timeout must be 0 (no limit) or more seconds', **result)
    program = Program(module, result)

    # The program checks I(serial) in each run itself; a read runs only for what it returns:
    # the set, or the serial number a backup is named after (and all a backup does in check mode).
    if state == 'read' or (state == 'backup' and (params['serial'] is None or module.check_mode)):
        data = program.run(['read'])
        result['serial'] = data.get('serialNumber')
        if state == 'read':
            module.exit_json(fields=data.get('fields'), product=data.get('product'),
                             date=data.get('date'), status=data.get('status'), **result)

    if params['serial'] is not None and result['serial'] is None:
        # Each run below goes on only on this detector.
        result['serial'] = params['serial']

    if state == 'backup':
        # The program's backup has no preview: in check mode the read above is all.
        result['changed'] = True
        result['dry_run'] = module.check_mode
        if not module.check_mode:
            command = ['backup']
            if params['backup_dir']:
                try:
                    os.makedirs(params['backup_dir'], exist_ok=True)
                except OSError as e:
                    program.fail('failed', 'cannot make %s: %s' % (params['backup_dir'], e))
                command.append(free_path(params['backup_dir'],
                                         backup_file_name(result['serial'], time.time())))
            result['backup_file'] = program.run(command).get('backup')
        module.exit_json(**result)

    command = write_command(state, params['memory'], params['backup'])
    if params['other_detector']:
        command.append('--other-detector')
    if params['no_backup']:
        command.append('--no-backup')

    if module.check_mode or params['memory'] == 'working':
        program.take_write_data(program.run(command + ['--dry-run']))
        # Would a real run change anything? A ROM write always goes out.
        result['changed'] = bool(result['changes']) or params['memory'] == 'rom'
        if module.check_mode or not result['changes']:
            module.exit_json(**result)

    program.take_write_data(program.run(command))
    module.exit_json(**result)


if __name__ == '__main__':
    main()
