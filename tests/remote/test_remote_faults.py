"""What goes wrong between the program and a device server, each on its own:
the server killed in the middle of an answer, a second client, a device that
is not there, nothing listening, a server that is no RFC 2217 server, and a
slow network."""
import shutil
import socket
import subprocess
import threading
import time

import pytest

from servers import SERVERS, TcpServer, delaying_proxy, echo, free_port, missing_tools, \
    poll_until, ser2net

EXIT_FAILED = 1
EXIT_PORT_UNAVAILABLE = 3
# Longer than any wait of the program's before it gives up on a server (the
# connection 3 s, the option and the line settings 2 s each), far shorter
# than a hung program.
GIVE_UP = 5

needs_ser2net = pytest.mark.skipif(shutil.which("ser2net") is None,
                                   reason="not installed: ser2net")


@pytest.mark.parametrize("server", sorted(SERVERS))
def test_the_server_killed_during_an_answer_is_a_lost_connection(server, run, simulator,
                                                                 tmp_path):
    missing = missing_tools(server)
    if missing:
        pytest.skip(f"not installed: {', '.join(missing)}")
    detector = simulator("detector")
    trace = tmp_path / "trace"
    finished = {}
    with SERVERS[server](str(tmp_path), detector.device) as device_server:
        def job():
            finished["run"] = run("--batch", "--port", device_server.name, "--trace", str(trace),
                                  "start", "exit")
            finished["at"] = time.monotonic()

        thread = threading.Thread(target=job)
        thread.start()
        # The read frame is in; its answer takes 139 ms to leave at 9600 baud.
        assert poll_until(lambda: any(tag == "rx" for tag, _ in detector.frames()))
        device_server.kill()
        killed = time.monotonic()
        thread.join(timeout=30)
    got = finished["run"]
    # As an adapter pulled out during the answer.
    assert got.returncode == EXIT_FAILED, got.stderr
    assert "status: The connection to the detector was lost." in got.stderr.splitlines()
    assert " lost " in trace.read_text(encoding="utf-8")
    # Within the read's own wait for its answer, not after some longer one.
    assert finished["at"] - killed < GIVE_UP


@needs_ser2net
def test_a_second_client_is_refused_in_the_servers_words(run, simulator, tmp_path):
    detector = simulator("detector")
    with ser2net(str(tmp_path), detector.device) as server, \
            socket.create_connection(("127.0.0.1", server.port)) as first:
        first.recv(64)  # ser2net's greeting: the port is the first client's now
        got = run("read", "--port", server.name)
    assert got.returncode == EXIT_PORT_UNAVAILABLE, got.stderr
    assert got.stderr.splitlines()[:2] == [
        f"kelm9dmaster: read: {server.name}: the device server refused the port "
        "(port-unavailable)",
        "Port already in use"]
    assert detector.frames() == []


@needs_ser2net
def test_a_device_missing_behind_the_server_is_an_unavailable_port(run, tmp_path):
    with ser2net(str(tmp_path), "/dev/kelm9d-no-such-device") as server:
        got = run("read", "--port", server.name, "--json")
    assert got.returncode == EXIT_PORT_UNAVAILABLE, got.stderr
    assert "the device server refused the port\\nDevice open failure: " in got.stdout


def test_nothing_listening_is_an_unavailable_port_at_once(run):
    name = f"rfc2217://127.0.0.1:{free_port()}"
    got = run("read", "--port", name, timeout=GIVE_UP)
    assert got.returncode == EXIT_PORT_UNAVAILABLE
    assert f"{name}: connection refused: no device server listens there" in got.stderr


def test_a_server_that_is_no_rfc2217_server_is_said_to_be_one(run):
    with TcpServer(echo) as server:
        got = run("read", "--port", server.name, timeout=GIVE_UP)
    assert got.returncode == EXIT_PORT_UNAVAILABLE
    assert f"{server.name}: no RFC 2217 serial port there" in got.stderr


def test_a_server_that_says_nothing_is_given_up_on(run):
    with TcpServer(lambda connection: connection.recv(4096) and time.sleep(GIVE_UP)) as server:
        got = run("read", "--port", server.name, timeout=GIVE_UP)
    assert got.returncode == EXIT_PORT_UNAVAILABLE
    assert "no answer to WILL COM-PORT-OPTION" in got.stderr


@needs_ser2net
def test_200_ms_each_way_still_carries_every_job(run, simulator, tmp_path):
    detector = simulator("detector")
    with ser2net(str(tmp_path), detector.device) as server, \
            delaying_proxy(server.port, 0.2) as proxy:
        for job in (["read", "--json"], ["write-rom", "--yes", "--json"]):
            got = run(job[0], "--port", proxy.name, *job[1:])
            assert got.returncode == 0, got.stdout + got.stderr
