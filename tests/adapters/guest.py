"""The QEMU guest: booted once, it runs the jobs the host types on its
console (ttyS0) and prints "@K9 ..." lines back; QMP over a unix socket
swaps the adapters' far ends and unplugs the USB adapter; QEMU's trace
records what each adapter received."""
import codecs
import json
import os
import socket
import subprocess
import threading
import time

from poll import Deadline, poll_until
from qemu_trace import Trace

BOOT_DEADLINE = 120
JOB_DEADLINE = 180


class GuestError(Exception):
    pass


class Console:
    """The guest's console over a unix socket: everything it printed is kept
    (and copied to a file) for the host to wait on."""

    def __init__(self, path, log_path):
        self._sock = socket.socket(socket.AF_UNIX)
        self._sock.connect(path)
        self._text = ""
        # A character's bytes can arrive in two reads.
        self._decoder = codecs.getincrementaldecoder("utf-8")("replace")
        self._lock = threading.Lock()
        self._log = open(log_path, "w", encoding="utf-8")
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        while True:
            try:
                data = self._sock.recv(65536)
            except OSError:
                return
            if not data:
                return
            text = self._decoder.decode(data).replace("\r", "")
            with self._lock:
                self._text += text
            self._log.write(text)
            self._log.flush()

    def text(self):
        with self._lock:
            return self._text

    def send(self, text):
        self._sock.sendall(text.encode())

    def close(self):
        try:
            self._sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._sock.close()
        self._reader.join(5)
        self._log.close()


class Qmp:
    """QEMU's machine protocol: one command at a time, each reply parsed as
    JSON; events met on the way are kept for `await_event`."""

    def __init__(self, path):
        self._sock = socket.socket(socket.AF_UNIX)
        self._sock.connect(path)
        self._buffer = b""
        self.events = []
        greeting = self._message(10)
        if not greeting or "QMP" not in greeting:
            raise GuestError(f"QMP greeting: {greeting}")
        self.execute("qmp_capabilities")

    def _message(self, timeout):
        """The next message, or None when none came within `timeout`."""
        deadline = Deadline(timeout)
        while b"\n" not in self._buffer:
            if deadline.passed():
                return None
            self._sock.settimeout(max(deadline.left(), 0.01))
            try:
                data = self._sock.recv(65536)
            except socket.timeout:
                continue
            except OSError as e:
                raise GuestError(f"QMP: {e}") from e
            if not data:
                raise GuestError("QMP: QEMU closed the connection")
            self._buffer += data
        line, self._buffer = self._buffer.split(b"\n", 1)
        return json.loads(line)

    def execute(self, command, **arguments):
        """The command's "return" value; an "error" reply raises GuestError."""
        request = {"execute": command}
        if arguments:
            request["arguments"] = arguments
        try:
            self._sock.sendall((json.dumps(request) + "\n").encode())
        except OSError as e:
            raise GuestError(f"QMP {command}: {e}") from e
        while True:
            reply = self._message(30)
            if reply is None:
                raise GuestError(f"QMP {command}: no answer")
            if "event" in reply:
                self.events.append(reply)
            elif "error" in reply:
                raise GuestError(f"QMP {command}: {reply['error'].get('desc', reply['error'])}")
            elif "return" in reply:
                return reply["return"]

    def await_event(self, name, data, timeout=30):
        """Waits for an event NAME whose data holds `data`, and takes it."""
        deadline = Deadline(timeout)
        while True:
            for event in self.events:
                if event["event"] == name and all(event.get("data", {}).get(k) == v
                                                  for k, v in data.items()):
                    self.events.remove(event)
                    return event
            if deadline.passed():
                raise GuestError(f"no QMP event {name} {data}")
            message = self._message(deadline.left())
            if message is not None:
                self.events.append(message)

    def close(self):
        self._sock.close()


class Job:
    """What one job printed: the console lines between its start and end,
    without the "@K9 " in front, and where it started in the trace."""

    def __init__(self, lines, trace_start):
        self.lines = lines
        self.trace_start = trace_start

    def output(self, name):
        """The program's output lines of the run NAME."""
        prefix = name + ": "
        return [line[len(prefix):] for line in self.lines if line.startswith(prefix)]

    def value(self, name, what):
        """The text after "NAME WHAT " (exit, seconds, cpu), or None."""
        prefix = f"{name} {what} "
        for line in self.lines:
            if line.startswith(prefix):
                return line[len(prefix):]
        return None

    def exit(self, name):
        value = self.value(name, "exit")
        return None if value is None else int(value)


class Guest:
    """QEMU with an xHCI controller (the FTDI adapter is plugged per test),
    a second 16550 on ttyS1, an e1000 behind user-mode networking that
    forwards `forwards` (host port: guest port) and the trace in `trace`."""

    def __init__(self, folder, kernel, initramfs, forwards):
        self.folder = folder
        self.trace = os.path.join(folder, "trace")
        self._trace = Trace(self.trace)
        self.forwards = dict(forwards)
        self._jobs = 0
        self.busy = False  # a job was started and its end not seen
        console_sock = os.path.join(folder, "console.sock")
        qmp_sock = os.path.join(folder, "qmp.sock")
        for path in (console_sock, qmp_sock, self.trace):
            if os.path.exists(path):
                os.unlink(path)
        hostfwd = ",".join(f"hostfwd=tcp:127.0.0.1:{host}-:{guest}"
                           for host, guest in self.forwards.items())
        netdev = "user,id=net" + ("," + hostfwd if hostfwd else "")
        command = [
            "qemu-system-x86_64", "-accel", "tcg", "-m", "256", "-nodefaults", "-display", "none",
            "-no-reboot", "-kernel", kernel, "-initrd", initramfs,
            "-append", "console=ttyS0,115200 quiet loglevel=1 panic=-1",
            "-chardev", f"socket,id=console,path={console_sock},server=on,wait=on",
            "-serial", "chardev:console",
            "-chardev", "null,id=uart", "-serial", "chardev:uart",
            "-device", "qemu-xhci,id=xhci",
            "-netdev", netdev, "-device", "e1000,netdev=net",
            "-qmp", f"unix:{qmp_sock},server=on,wait=off",
            "-msg", "timestamp=on", "-D", self.trace,
            "-trace", "usb_serial_*", "-trace", "serial_*", "-trace", "usb_xhci_xfer_start",
        ]
        self._err = open(os.path.join(folder, "qemu.err"), "w", encoding="utf-8")
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                                        stdout=self._err, stderr=subprocess.STDOUT)
        self.console = None
        self.qmp = None
        try:
            self.console = Console(self._connectable(console_sock), os.path.join(folder, "console"))
            self.qmp = Qmp(self._connectable(qmp_sock))
            self.await_console(lambda text: "@K9 ready\n" in text, BOOT_DEADLINE,
                               "the guest's shell")
            failed = [line for line in self.console.text().splitlines() if "@K9 insmod" in line]
            if failed:
                raise GuestError(f"a module did not load: {failed}")
        except Exception:
            self.close()
            raise

    def _connectable(self, path):
        if not poll_until(lambda: os.path.exists(path) or self.process.poll() is not None, 30) \
                or self.process.poll() is not None:
            raise GuestError(f"QEMU did not start: see {self._err.name}")
        return path

    def trace_events(self):
        """Every trace event of this boot so far."""
        return self._trace.update().events

    def alive(self):
        return self.process.poll() is None

    def await_console(self, condition, timeout, what):
        """Polls the console text until `condition` holds on it."""
        deadline = Deadline(timeout)
        while not condition(self.console.text()):
            if not self.alive():
                raise GuestError(f"the guest ended before {what}")
            if deadline.passed():
                raise GuestError(f"no {what} on the guest console within {timeout} s")
            time.sleep(0.05)

    def start_job(self, script):
        """Types a job on the console; returns its id for `finish_job`."""
        if self.busy:
            raise GuestError("the guest is still running an earlier job")
        self._jobs += 1
        self.busy = True
        job_id = str(self._jobs)
        self._job_console_start = len(self.console.text())
        self._job_trace_start = os.path.getsize(self.trace) if os.path.exists(self.trace) else 0
        lines = script.strip().splitlines() + [f"@K9 run {job_id}"]
        self.console.send("\n".join(lines) + "\n")
        return job_id

    def await_line(self, pattern_start, timeout=60):
        """Waits for a console line of the running job starting with "@K9 " + pattern_start."""
        start = self._job_console_start
        self.await_console(
            lambda text: any(line.startswith("@K9 " + pattern_start)
                             for line in text[start:].splitlines()),
            timeout, repr("@K9 " + pattern_start))

    def finish_job(self, job_id, timeout=JOB_DEADLINE):
        end = f"@K9 end {job_id} "
        start = self._job_console_start
        self.await_console(lambda text: end in text[start:], timeout, f"the end of job {job_id}")
        self.busy = False
        text = self.console.text()[start:]
        lines = [line[4:] for line in text[:text.index(end)].splitlines()
                 if line.startswith("@K9 ")]
        return Job(lines, self._job_trace_start)

    def run(self, script, timeout=JOB_DEADLINE):
        return self.finish_job(self.start_job(script), timeout)

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        for part in (self.qmp, self.console):
            if part is not None:
                part.close()
        self._err.close()
