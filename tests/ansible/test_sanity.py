"""ansible-test sanity on a copy of the collection (it writes tests/output beside the
code). ansible-test puts each check that has Python requirements in a virtual
environment of its own and installs pinned versions from PyPI there; this machine
reaches no PyPI, so those run only with KELM9D_SANITY_PYPI=1. pep8 and yamllint of
them run here all the same: ansible-test's own settings with Debian's pycodestyle
and yamllint."""
import json
import os
import shutil
import subprocess
import sys

import pytest

from conftest import COLLECTION

NEED_PYPI = ['ansible-doc', 'changelog', 'import', 'pep8', 'pylint', 'runtime-metadata',
             'validate-modules', 'yamllint']
PYTHON = '%d.%d' % sys.version_info[:2]


def ansible_test_root():
    if not shutil.which('ansible-test'):
        pytest.skip('no ansible-core: apt-get install ansible-core (scripts/install-packages.sh)')
    import ansible_test
    return os.path.dirname(ansible_test.__file__)


@pytest.fixture
def copy(tmp_path):
    ansible_test_root()
    path = tmp_path / 'ansible_collections' / 'kelm9d' / 'detector'
    shutil.copytree(COLLECTION, path, ignore=shutil.ignore_patterns('output', '__pycache__'))
    return str(path)


def sanity(copy, *options):
    result = subprocess.run(['ansible-test', 'sanity', '--python', PYTHON, *options], cwd=copy,
                            capture_output=True, text=True, timeout=900)
    assert result.returncode == 0, result.stdout + result.stderr
    return result.stdout


def collection_files(copy, suffixes):
    return sorted(os.path.relpath(os.path.join(d, f), copy) for d, _, files in os.walk(copy)
                  for f in files if f.endswith(suffixes))


def test_offline_sanity_checks_pass(copy):
    out = sanity(copy, *[option for test in NEED_PYPI for option in ('--skip-test', test)])
    assert 'Running sanity test "compile" on Python %s' % PYTHON in out
    assert 'Running sanity test "use-argspec-type-path"' in out


def test_pep8_and_yamllint_with_ansible_tests_settings(copy):
    root = os.path.join(ansible_test_root(), '_util', 'controller', 'sanity')
    with open(os.path.join(root, 'pep8', 'current-ignore.txt'), encoding='utf-8') as f:
        ignore = ','.join(sorted(line.strip() for line in f if line.strip() and not line.startswith('#')))
    python_files = collection_files(copy, ('.py',))
    pep8 = subprocess.run([sys.executable, '-m', 'pycodestyle', '--max-line-length', '160', '--config', '/dev/null',
                           '--ignore', ignore, *python_files], cwd=copy, capture_output=True, text=True)
    assert (pep8.returncode, pep8.stdout) == (0, '')

    linted = subprocess.run([sys.executable, os.path.join(root, 'yamllint', 'yamllinter.py'),
                             *python_files, *collection_files(copy, ('.yml', '.yaml'))],
                            cwd=copy, capture_output=True, text=True)
    assert linted.returncode == 0, linted.stderr
    assert json.loads(linted.stdout)['messages'] == []


@pytest.mark.skipif(os.environ.get('KELM9D_SANITY_PYPI') != '1',
                    reason='ansible-test installs the requirements of %s from PyPI, which this machine '
                           'does not reach; set KELM9D_SANITY_PYPI=1 where it does' % ', '.join(NEED_PYPI))
def test_sanity_checks_that_need_pypi(copy):
    sanity(copy, *[option for test in NEED_PYPI for option in ('--test', test)])
