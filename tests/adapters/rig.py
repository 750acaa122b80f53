"""One test's wiring: a fresh simulator behind each adapter of the running
guest, and the adapters as parameters."""
import os
import shutil
import subprocess
import termios
from dataclasses import dataclass

import qemu_trace
from guest import GuestError
from poll import poll_until

SIM_DEADLINE = 10


@dataclass(frozen=True)
class Adapter:
    driver: str
    port: str  # the program's name for it
    node: str  # the guest's device node
    sim: str  # which simulator is behind it
    state: object  # qemu_trace.usb_state or qemu_trace.uart_state
    server_port: int  # where ser2net in the guest serves it


FTDI = Adapter("ftdi_sio", "com33", "/dev/ttyUSB0", "usb", qemu_trace.usb_state, 7001)
UART = Adapter("8250", "com2", "/dev/ttyS1", "uart", qemu_trace.uart_state, 7002)
ADAPTERS = [FTDI, UART]

# ttyS1 keeps its settings from test to test: each test starts at the tty's default.
TTY_DEFAULTS = "9600 cs8 -parenb -cstopb -crtscts -ixon -ixoff clocal"


class Simulator:
    """kelm9d-sim on a pseudo-terminal with its wire log."""

    def __init__(self, sim, folder, name, *extra):
        self.log = os.path.join(folder, name + ".wire")
        self._out = open(os.path.join(folder, name + ".out"), "w+", encoding="utf-8")
        self.process = subprocess.Popen([sim, "--ignore-stdin", "--log", self.log, *extra],
                                        stdin=subprocess.DEVNULL, stdout=self._out,
                                        stderr=subprocess.STDOUT)
        self.device = poll_until(self._first_line, SIM_DEADLINE)
        if not self.device:
            self.stop()
            raise GuestError(f"simulator {name} did not start")

    def _first_line(self):
        with open(self._out.name, encoding="utf-8") as f:
            line = f.readline()
        return line.strip() if line.endswith("\n") else None

    def wire(self):
        """Its wire log without the clock: tag and bytes, one frame a line."""
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8") as f:
            return [line.rstrip("\n").split(" ", 1)[1] for line in f if " " in line]

    def received(self, prefix):
        """How many frames it received that start with the hex bytes `prefix`."""
        return sum(1 for line in self.wire() if line.startswith("rx " + prefix))

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self._out.close()


class Rig:
    """The guest with fresh simulators behind both adapters; `folder` keeps
    this test's logs."""

    def __init__(self, guest, sim, folder):
        self.guest = guest
        self.folder = folder
        self.sims = {}
        self._stopped = []
        try:
            self.sims["usb"] = Simulator(sim, folder, "usb")
            self.sims["uart"] = Simulator(sim, folder, "uart")
            guest.qmp.execute("chardev-change", id="uart", backend=_serial(self.sims["uart"]))
            self._replug_usb()
            job = guest.run(f"await_node {FTDI.node} 1\nstty -F {UART.node} {TTY_DEFAULTS}")
            if job.lines:
                raise GuestError(f"the guest was not ready: {job.lines}")
        except Exception:
            self.close()
            raise

    def _peripherals(self):
        return {p["name"] for p in self.guest.qmp.execute("qom-list", path="/machine/peripheral")}

    def _replug_usb(self):
        """The FTDI adapter, plugged in again with this test's simulator behind it."""
        if "adapter" in self._peripherals():
            self.unplug()
        job = self.guest.run(f"await_node {FTDI.node} 0")
        if job.lines:
            raise GuestError(f"the guest kept {FTDI.node}: {job.lines}")
        self.plug()

    def unplug(self):
        self.guest.qmp.execute("device_del", id="adapter")
        self.guest.qmp.await_event("DEVICE_DELETED", {"device": "adapter"})

    def plug(self):
        """Plugs the adapter in on a character device of its own: QEMU 7.2
        crashed now and then when one pulled during an answer had held it."""
        if any(c["label"] == "usbline" for c in self.guest.qmp.execute("query-chardev")):
            self.guest.qmp.execute("chardev-remove", id="usbline")
        self.guest.qmp.execute("chardev-add", id="usbline", backend=_serial(self.sims["usb"]))
        self.guest.qmp.execute("device_add", driver="usb-serial", id="adapter", bus="xhci.0",
                               chardev="usbline")

    def sim(self, adapter):
        return self.sims[adapter.sim]

    def events(self):
        """The trace so far; a job's own begin at its `trace_start`."""
        return self.guest.trace_events()

    def await_received(self, adapter, prefix, count, timeout=120):
        """Waits until the adapter's simulator has received `count` frames
        starting with `prefix`."""
        sim = self.sim(adapter)
        arrived = poll_until(lambda: sim.received(prefix) >= count or not self.guest.alive(),
                             timeout)
        if not arrived or not self.guest.alive():
            raise GuestError(f"frame {prefix} #{count} never reached the {adapter.sim} simulator")

    def stop_output(self, adapter):
        """Stops the output of the host end of the adapter's line: like a far
        side that holds off flow control, the UART can send no further."""
        self._flow(adapter, termios.TCOOFF)
        self._stopped.append(adapter)

    def resume_output(self, adapter):
        """Lets the held output go on; returns what the simulator logged meanwhile."""
        sim = self.sim(adapter)
        before = len(sim.wire())
        self._flow(adapter, termios.TCOON)
        self._stopped.remove(adapter)
        # QEMU's 16550 keeps a byte it could not send until its line takes
        # output again, even across a change of the line: let it drain first.
        poll_until(lambda: len(sim.wire()) > before, 5)
        return sim.wire()[before:]

    def _flow(self, adapter, action):
        fd = os.open(self.sim(adapter).device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            termios.tcflow(fd, action)
        finally:
            os.close(fd)

    def close(self):
        for adapter in list(self._stopped):
            self.resume_output(adapter)
        if self.guest.alive():
            try:
                self.guest.qmp.execute("chardev-change", id="uart",
                                       backend={"type": "null", "data": {}})
            except GuestError:
                pass
        for sim in self.sims.values():
            sim.stop()


def _serial(sim):
    """A QMP character device backend on the simulator's pseudo-terminal."""
    return {"type": "serial", "data": {"device": sim.device}}


def fresh_folder(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path
