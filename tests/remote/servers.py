"""What stands between the program and the simulated detector in these
tests: the simulator itself, three RFC 2217 servers (ser2net, sredird behind
socat, pyserial's PortManager), and small TCP servers of our own (an echo
server, a delaying proxy). Each is a context manager that ends what it
started."""
import importlib.util
import os
import queue
import select
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DEADLINE = 10  # seconds for anything to come up


def poll_until(condition, timeout=DEADLINE, step=0.01):
    """Polls `condition` until it is true or the time is up; its last value."""
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() >= end:
            return value
        time.sleep(step)


def free_port():
    """A TCP port on 127.0.0.1 that nothing listens on now."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    """Whether something listens on `port`, without connecting to it (a
    connection would make a device server open its device)."""
    wanted = f":{port:04X}"
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table, encoding="ascii") as f:
                for line in f.readlines()[1:]:
                    fields = line.split()
                    if fields[1].endswith(wanted) and fields[3] == "0A":
                        return True
        except OSError:
            pass
    return False


def wire_log(path):
    """The frames the simulator took and sent: (tag, hex) pairs without times."""
    with open(path, encoding="utf-8") as f:
        return [tuple(line.split(" ", 2)[1:]) for line in f if line.split(" ")[1] in ("rx", "tx")]


class Simulator:
    """kelm9d-sim on a pseudo-terminal; `device` is the slave, `log` its wire log."""

    def __init__(self, sim, folder, name, *extra):
        self.log = os.path.join(folder, name + ".log")
        link = os.path.join(folder, name)
        self.process = subprocess.Popen([sim, "--link", link, "--log", self.log, *extra],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL)
        self.device = self.process.stdout.readline().decode().strip()
        if not self.device:
            raise RuntimeError("the simulator did not start")

    def frames(self):
        return wire_log(self.log)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.process.stdin.close()
        self.process.wait(timeout=DEADLINE)


class Process:
    """A server process that listens on `port` once it is up."""

    def __init__(self, args, port, **popen):
        self.port = port
        self.process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, start_new_session=True,
                                        **popen)
        if not poll_until(lambda: listening(port) or self.process.poll() is not None):
            raise RuntimeError(f"{args[0]} does not listen on {port}")
        if self.process.poll() is not None:
            raise RuntimeError(f"{args[0]} ended at once: exit {self.process.returncode}")

    @property
    def name(self):
        return f"rfc2217://127.0.0.1:{self.port}"

    def kill(self):
        """Ends the server and everything it started (socat's sredird), at once."""
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait(timeout=DEADLINE)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.kill()


def ser2net(folder, device, port=None):
    """ser2net 4 with the configuration the README gives: one client at a
    time, a second one refused rather than the first one thrown off."""
    port = port or free_port()
    config = os.path.join(folder, f"ser2net-{port}.yaml")
    with open(config, "w", encoding="utf-8") as f:
        f.write("connection: &detector\n"
                f"  accepter: telnet(rfc2217),tcp,127.0.0.1,{port}\n"
                f"  connector: serialdev(nouucplock=true),{device},115200n81,local\n"
                "  options:\n"
                "    max-connections: 1\n"
                "    kickolduser: false\n")
    return Process(["ser2net", "-n", "-d", "-c", config, "-P", config + ".pid"], port)


def sredird(folder, device, port=None):
    """sredird as inetd would run it, behind socat: one connection."""
    port = port or free_port()
    lock = os.path.join(folder, f"LCK..sredird-{port}")
    return Process(["socat", f"TCP-LISTEN:{port},reuseaddr,bind=127.0.0.1",
                    f"EXEC:sredird 0 {device} {lock}"], port)


def portmanager(folder, device, port=None):
    """pyserial's PortManager, in a server of our own."""
    port = port or free_port()
    return Process([sys.executable, os.path.join(HERE, "portmanager_server.py"), device,
                    str(port)], port, cwd=folder)


SERVERS = {"ser2net": ser2net, "sredird": sredird, "portmanager": portmanager}
TOOLS = {"ser2net": ["ser2net"], "sredird": ["sredird", "socat"], "portmanager": []}


def missing_tools(server):
    """What this server needs and this system lacks: programs, or pyserial."""
    missing = [tool for tool in TOOLS[server] if shutil.which(tool) is None]
    if server == "portmanager" and importlib.util.find_spec("serial") is None:
        missing.append("python3-serial")
    return missing


class TcpServer:
    """A server of our own on 127.0.0.1 that hands each connection to `serve`
    on a thread of its own."""

    def __init__(self, serve):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        self.serve = serve
        self.closing = False
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    @property
    def name(self):
        return f"rfc2217://127.0.0.1:{self.port}"

    def _accept(self):
        while not self.closing:
            ready, _, _ = select.select([self.listener], [], [], 0.05)
            if ready:
                connection, _ = self.listener.accept()
                threading.Thread(target=self._run, args=(connection,), daemon=True).start()

    def _run(self, connection):
        with connection:
            try:
                self.serve(connection)
            except OSError:
                pass

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.closing = True
        self.thread.join(timeout=DEADLINE)
        self.listener.close()


def echo(connection):
    """A plain TCP echo server: no Telnet, no COM-PORT option."""
    while True:
        data = connection.recv(4096)
        if not data:
            return
        connection.sendall(data)


def delaying_proxy(target_port, delay):
    """A proxy to 127.0.0.1:`target_port` that holds every chunk `delay`
    seconds in each direction, order kept."""

    def pump(source, sink, done):
        chunks = queue.Queue()

        def deliver():
            while True:
                due, data = chunks.get()
                if data is None:
                    break
                time.sleep(max(0.0, due - time.monotonic()))
                try:
                    sink.sendall(data)
                except OSError:
                    break
            try:
                sink.shutdown(socket.SHUT_WR)
            except OSError:
                pass

        sender = threading.Thread(target=deliver, daemon=True)
        sender.start()
        while True:
            try:
                data = source.recv(4096)
            except OSError:
                data = b""
            chunks.put((time.monotonic() + delay, data or None))
            if not data:
                break
        sender.join()
        done.set()

    def serve(client):
        with socket.create_connection(("127.0.0.1", target_port)) as server:
            for s in (client, server):
                s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            done = threading.Event()
            threading.Thread(target=pump, args=(server, client, done), daemon=True).start()
            pump(client, server, threading.Event())
            done.wait(DEADLINE)

    return TcpServer(serve)
