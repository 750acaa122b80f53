"""Every job the program does, through each RFC 2217 server to the paced
simulator, against the same job over a local pseudo-terminal: the same exit
status, the same report, and the same frames on the detector's wire, byte
for byte, 0xFF bytes included."""
import json

import pytest

from servers import SERVERS, missing_tools

# The job's arguments, the port inserted after the first; the block the
# detector starts with.
JOBS = {
    "read": (["read", "--json"], "ff"),
    "write": (["write", "--json"], "ff"),
    "write-rom": (["write-rom", "--yes", "--json"], "ff"),
    "restore": (["restore", "{backup}", "--json"], "plain"),
    "batch": (["--batch", "--yes", "start", "read", "write", "write-rom", "exit"], "ff"),
}


def job_args(job, port, blocks):
    args, _ = JOBS[job]
    args = [a.format(backup=blocks["backup"]) for a in args]
    return [args[0], "--port", port, *args[1:]]


def report_data(stdout):
    """What a JSON report says about the detector, without where backups went."""
    try:
        report = json.loads(stdout)
    except ValueError:
        return stdout
    data = report.get("data") or {}
    if isinstance(data, dict):
        data.pop("backup", None)
    return report.get("ok"), data


@pytest.mark.parametrize("server", sorted(SERVERS))
@pytest.mark.parametrize("job", list(JOBS))
def test_a_job_through_a_device_server_is_the_local_job(server, job, run, simulator, blocks,
                                                       tmp_path):
    missing = missing_tools(server)
    if missing:
        pytest.skip(f"not installed: {', '.join(missing)}")
    start = blocks[JOBS[job][1]]

    local = simulator("local", "--block", start)
    expected = run(*job_args(job, local.device, blocks))
    assert expected.returncode == 0, expected.stderr

    remote = simulator("remote", "--block", start)
    with SERVERS[server](str(tmp_path), remote.device) as device_server:
        got = run(*job_args(job, device_server.name, blocks))
    assert got.returncode == 0, got.stderr
    assert report_data(got.stdout) == report_data(expected.stdout)
    frames = remote.frames()
    assert frames == local.frames()
    if job in ("read", "restore"):
        # The answers (read) or the write frame (restore) carry the 0xFF bytes.
        assert any("FF FF FF FF FF FF FF FF" in frame for _, frame in frames)
