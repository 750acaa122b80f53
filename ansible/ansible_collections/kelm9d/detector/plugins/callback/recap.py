# -*- coding: utf-8 -*-

# Copyright: 2026 Kelm9dMaster developers
# Proprietary: see LICENSE in the collection.

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
name: recap
type: aggregate
short_description: One JSON report and one printable HTML summary of a run over detectors
version_added: "0.1.0"
description:
  - Collects the result of every C(kelm9d.detector.parameters) task, per detector, and at the
    end of the playbook writes C(recap-TIME.json) and C(recap-TIME.html) into I(folder).
  - Each row holds the detector, its port, the serial number expected and found, what the task
    did, the changes, the backup, the read-back, and the program's exit status, error code and
    message on failure. The report ends with the C(--limit) that reruns the failed detectors.
requirements:
  - Enabled in C(callbacks_enabled) (C(ANSIBLE_CALLBACKS_ENABLED=kelm9d.detector.recap)).
options:
  folder:
    description: The folder the two files are written into; made when it is missing.
    type: path
    default: kelm9d-recap
    env:
      - name: KELM9D_RECAP_DIR
    ini:
      - section: kelm9d_recap
        key: folder
'''

import datetime
import html
import json
import os
import re

from ansible import context
from ansible.plugins.callback import CallbackBase

MODULE_NAMES = ('kelm9d.detector.parameters', 'parameters')

STYLE = '''
body { font-family: sans-serif; font-size: 10pt; margin: 1.5em; }
table { border-collapse: collapse; width: 100%; }
th, td { border: 1px solid #999; padding: 3px 5px; text-align: left; vertical-align: top; }
th { background: #eee; }
tr.failed td.outcome, tr.unreachable td.outcome { color: #a00; font-weight: bold; }
tr.changed td.outcome { color: #a60; }
ul { margin: 0; padding-left: 1.2em; }
td.changes { white-space: nowrap; font-size: 9pt; }
td.backup { max-width: 16em; }
.path { font-family: monospace; font-size: 8pt; word-break: break-all; }
@media print { body { margin: 0; } tr { page-break-inside: avoid; } }
'''

TOTALS = ('ok', 'changed', 'failures', 'unreachable', 'skipped', 'rescued', 'ignored')
COLUMNS = ('Detector', 'Port', 'Serial', 'Task', 'Outcome', 'Changes', 'Backup', 'Read-back',
           'Error')


def natural(name):
    """room-2 before room-10."""
    return [int(part) if part.isdigit() else part for part in re.split(r'([0-9]+)', name)]


def change_line(change):
    unit = change.get('unit') or ''
    suffix = ' ' + unit if unit else ''
    return '%s: %s \u2192 %s%s' % (change.get('label') or change.get('field'),
                                   change.get('from'), change.get('to'), suffix)


def serial_cell(row):
    found, expected = row.get('serial'), row.get('expected_serial')
    if expected and found and found != expected:
        return '%s (expected %s)' % (found, expected)
    return found or expected or ''


def cells(row):
    """The HTML cells of one row, escaped."""
    e = html.escape
    changes = row.get('changes') or []
    listed = '<ul>%s</ul>' % ''.join('<li>%s</li>' % e(change_line(c)) for c in changes) if changes else ''
    verified = {True: 'yes', False: 'no'}.get(row.get('verified'), '')
    error = ''
    if row.get('error_code') or row.get('message'):
        error = '%s: %s' % (e(row.get('error_code') or ''), e(row.get('message') or ''))
        if row.get('exit_code') is not None:
            error += ' (exit status %s)' % e(str(row['exit_code']))
    task = e(row.get('task') or '')
    if row.get('dry_run'):
        task += ' <em>(preview)</em>'
    return [e(row['host']), e(row.get('port') or ''), e(serial_cell(row)), task,
            e(row['outcome']), listed, '<span class="path">%s</span>' % e(row.get('backup_file') or ''),
            verified, error]


def render_html(report):
    """A printable page: a title, the totals, one table row per detector and task."""
    e = html.escape
    totals = ', '.join('%s %s' % (report['totals'].get(k, 0), k) for k in TOTALS)
    rows = ''
    for row in report['rows']:
        tds = ''.join('<td class="%s">%s</td>' % (c.lower(), v) for c, v in zip(COLUMNS, cells(row)))
        rows += '<tr class="%s">%s</tr>\n' % (e(row['outcome']), tds)
    rerun = ''
    if report['failed_hosts']:
        rerun = '<p>Rerun the failed detectors: <code>--limit %s</code></p>' % e(','.join(report['failed_hosts']))
    return ('<!DOCTYPE html>\n<html lang="en"><head><meta charset="utf-8">'
            '<title>Kelm9d detectors: %s</title><style>%s</style></head><body>\n'
            '<h1>Kelm9d detectors: %s</h1>\n<p>%s%s. Detectors: %s.</p>\n%s'
            '<table><thead><tr>%s</tr></thead><tbody>\n%s</tbody></table>\n</body></html>\n'
            % (e(report['playbook']), STYLE, e(report['playbook']), e(report['finished']),
               ' (check mode)' if report['check_mode'] else '', e(totals), rerun,
               ''.join('<th>%s</th>' % c for c in COLUMNS), rows))


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = 'aggregate'
    CALLBACK_NAME = 'kelm9d.detector.recap'
    CALLBACK_NEEDS_ENABLED = True

    def __init__(self, *args, **kwargs):
        super(CallbackModule, self).__init__(*args, **kwargs)
        self.playbook = ''
        self.rows = []

    def v2_playbook_on_start(self, playbook):
        self.playbook = os.path.basename(getattr(playbook, '_file_name', '') or '')

    def is_ours(self, task):
        return (getattr(task, 'resolved_action', None) or task.action) in MODULE_NAMES

    def record(self, result, outcome):
        task = result._task
        res = result._result
        args = (res.get('invocation') or {}).get('module_args') or {}
        row = {
            'host': result._host.get_name(),
            'task': task.get_name(),
            'outcome': outcome,
            'port': args.get('port'),
            'state': args.get('state'),
            'memory': args.get('memory'),
            'expected_serial': args.get('serial'),
            'message': res.get('msg') if outcome in ('failed', 'unreachable') else None,
        }
        for key in ('serial', 'dry_run', 'changes', 'backup_file', 'verified', 'differences',
                    'exit_code', 'error_code'):
            row[key] = res.get(key)
        if res.get('error_message'):
            row['message'] = res['error_message']
        self.rows.append(row)

    def v2_runner_on_ok(self, result):
        if self.is_ours(result._task):
            self.record(result, 'changed' if result._result.get('changed') else 'ok')

    def v2_runner_on_failed(self, result, ignore_errors=False):
        if self.is_ours(result._task):
            self.record(result, 'failed')

    def v2_runner_on_unreachable(self, result):
        self.record(result, 'unreachable')

    def v2_playbook_on_stats(self, stats):
        hosts = sorted(stats.processed.keys(), key=natural)
        failed = [h for h in hosts if stats.summarize(h)['failures'] or stats.summarize(h)['unreachable']]
        totals = {}
        for h in hosts:
            for key, n in stats.summarize(h).items():
                totals[key] = totals.get(key, 0) + n
        now = datetime.datetime.now(datetime.timezone.utc)
        report = {
            'playbook': self.playbook,
            'finished': now.strftime('%Y-%m-%d %H:%M:%S UTC'),
            'check_mode': bool(context.CLIARGS.get('check')),
            'totals': totals,
            'failed_hosts': failed,
            # by detector, each one's tasks in the order they ran
            'rows': sorted(self.rows, key=lambda row: natural(row['host'])),
        }
        folder = self.get_option('folder')
        try:
            if not os.path.isdir(folder):
                os.makedirs(folder)
            stem = os.path.join(folder, 'recap-' + now.strftime('%Y%m%dT%H%M%SZ'))
            n = 1
            while os.path.exists(stem + '.json'):
                n += 1
                stem = os.path.join(folder, 'recap-%s-%d' % (now.strftime('%Y%m%dT%H%M%SZ'), n))
            with open(stem + '.json', 'w', encoding='utf-8') as f:
                json.dump(report, f, indent=2, ensure_ascii=False)
                f.write('\n')
            with open(stem + '.html', 'w', encoding='utf-8') as f:
                f.write(render_html(report))
        except (IOError, OSError) as e:
            self._display.warning('kelm9d recap not written: %s' % e)
            return
        self._display.display('kelm9d recap: %s.json, %s.html' % (stem, stem))
