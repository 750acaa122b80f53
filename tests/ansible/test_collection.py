"""The collection as a technician gets it: ansible-doc describes the module and the
recap as the module takes its options, ansible-galaxy builds and installs it and the
installed copy runs, and the example inventory, ansible.cfg and playbooks load."""
import json
import os
import subprocess
import sys
import tarfile

from conftest import COLLECTIONS, COLLECTION, Simulator

sys.path.insert(0, COLLECTIONS)
from ansible_collections.kelm9d.detector.plugins.modules import parameters  # noqa: E402

OPTIONS = ['backup', 'backup_dir', 'memory', 'no_backup', 'other_detector', 'port',
           'program', 'serial', 'state', 'timeout']
PLAYBOOKS = ['backup', 'preview', 'read', 'restore', 'write_rom']
PACKAGED = {
    'CHANGELOG.md', 'FILES.json', 'LICENSE', 'MANIFEST.json', 'README.md', 'meta/runtime.yml',
    'plugins/callback/recap.py', 'plugins/modules/parameters.py',
} | {'playbooks/%s.yml' % p for p in PLAYBOOKS}


def run(ansible, *args, cwd=None, env=None):
    result = subprocess.run(list(args), cwd=cwd or ansible.folder, env=env or ansible.env,
                            capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, ' '.join(args) + '\n' + result.stdout + result.stderr
    return result.stdout


def test_ansible_doc_shows_the_module_as_it_takes_its_options(ansible):
    text = run(ansible, 'ansible-doc', 'kelm9d.detector.parameters')
    assert text.startswith('> KELM9D.DETECTOR.PARAMETERS')
    for section in ('OPTIONS', 'ATTRIBUTES', 'EXAMPLES:', 'RETURN VALUES:'):
        assert section in text
    assert 'recap-TIME.html' in run(ansible, 'ansible-doc', '-t', 'callback', 'kelm9d.detector.recap')

    documented = json.loads(run(ansible, 'ansible-doc', '--json', 'kelm9d.detector.parameters'))
    options = documented['kelm9d.detector.parameters']['doc']['options']
    assert sorted(options) == OPTIONS
    # What the documentation says of each option is what the module does with it.
    for name, option in parameters.ARGUMENT_SPEC.items():
        doc = options[name]
        said = (doc['type'], doc.get('required', False), doc.get('default'), doc.get('choices'))
        assert said == (option['type'], option.get('required', False), option.get('default'), option.get('choices')), name


def test_galaxy_builds_a_tarball_that_installs_and_runs(ansible):
    built = os.path.join(ansible.folder, 'built')
    run(ansible, 'ansible-galaxy', 'collection', 'build', COLLECTION, '--output-path', built)
    tarball = os.path.join(built, 'kelm9d-detector-0.1.0.tar.gz')
    with tarfile.open(tarball) as t:
        assert {m.name for m in t.getmembers() if m.isfile()} == PACKAGED

    installed = os.path.join(ansible.folder, 'installed')
    run(ansible, 'ansible-galaxy', 'collection', 'install', tarball, '-p', installed)
    env = dict(ansible.env, ANSIBLE_COLLECTIONS_PATH=installed)
    listed = run(ansible, 'ansible-galaxy', 'collection', 'list', '-p', installed, env=env)
    assert 'kelm9d.detector 0.1.0' in ' '.join(listed.split())

    detector = Simulator(ansible.sim, ansible.folder, 'com31')
    inventory = os.path.join(ansible.folder, 'inventory.yml')
    with open(inventory, 'w', encoding='utf-8') as f:
        f.write('detectors:\n  hosts:\n    one:\n      kelm9d_port: com31\n'
                '      ansible_connection: local\n'
                '      ansible_python_interpreter: "{{ ansible_playbook_python }}"\n')
    try:
        out = run(ansible, 'ansible-playbook', '-i', inventory, 'kelm9d.detector.read', env=env)
    finally:
        detector.stop()
    assert '"msg": "KD17140400231 Kelm9d 2014-4-4 on com31"' in out
    assert os.path.join(installed, 'ansible_collections', 'kelm9d', 'detector') in \
        run(ansible, 'ansible-doc', 'kelm9d.detector.parameters', env=env).splitlines()[0]


def test_example_inventory_and_playbooks_load(ansible):
    examples = COLLECTIONS
    env = {k: v for k, v in ansible.env.items() if k not in ('ANSIBLE_COLLECTIONS_PATH', 'ANSIBLE_CALLBACKS_ENABLED')}
    # ansible.cfg in ansible/ finds the collection, the inventory and the recap by itself.
    hosts = json.loads(run(ansible, 'ansible-inventory', '--list', cwd=examples, env=env))['_meta']['hostvars']
    assert len(hosts) == 5
    for host, variables in hosts.items():
        assert variables['kelm9d_port'] and variables['kelm9d_serial'], host
    for playbook in PLAYBOOKS:
        run(ansible, 'ansible-playbook', '--syntax-check', 'kelm9d.detector.' + playbook, cwd=examples, env=env)
