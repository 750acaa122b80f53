"""Every job the program does, through each RFC 2217 server to the paced
simulator, against the same job over a local pseudo-terminal: the same exit
status, the same report, and the same frames on the detector's wire, byte
for byte, 0xFF bytes included."""
import json
import os
import subprocess

import pytest

from servers import SERVERS, free_port, missing_tools, ser2net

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


@pytest.mark.skipif(bool(missing_tools("ser2net")), reason="not installed: ser2net")
def test_wait_port_waits_for_the_server_to_take_connections(programs, simulator, tmp_path):
    detector = simulator("detector")
    port = free_port()
    job = subprocess.Popen([programs[0], "read", "--port", f"rfc2217://127.0.0.1:{port}",
                            "--wait-port", "30"], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True,
                           env=dict(os.environ, XDG_STATE_HOME=str(tmp_path / "state")))
    try:
        with ser2net(str(tmp_path), detector.device, port):
            out, err = job.communicate(timeout=60)
    finally:
        job.kill()
    assert job.returncode == 0, err
    assert [tag for tag, _ in detector.frames()] == ["rx", "tx"]
