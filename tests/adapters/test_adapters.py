"""The program on the kernel's own serial drivers: ftdi_sio behind QEMU's
FTDI FT232 (com33) and 8250 behind a second 16550 (com2), each wired to a
kelm9d-sim on the host; QEMU's trace says what the adapter itself received."""
import json
import re

import pytest

from guest import GuestError
from host import masked
from rig import ADAPTERS, FTDI, UART
from qemu_trace import MCR, MODEM_CTRL, between, since, touches_device

FULL_JOB = ("--yes", "start", "read", "write", "write-rom", "temperature", "version", "reset",
            "stop")

# Set first, so that a port left at the tty's 9600 8N1 default cannot pass
# unseen. 19200 keeps it apart from the console's 115200 in the 16550 trace,
# which does not say which UART it is about.
FOREIGN = "19200 cs7 parenb cstopb crtscts ixon"

READ_REQUEST = "55 03"
LOST = "status: The connection to the detector was lost."
STARTED = "status: Read parameters is successful."

by_driver = pytest.mark.parametrize("adapter", ADAPTERS, ids=lambda a: a.driver)


def _job_span(rig, job, name):
    """The trace events of the run NAME of `job`, from its start to its end."""
    return between(since(rig.events(), job.trace_start), f"{name} run", f"{name} done")


@by_driver
def test_full_job(rig, local_run, adapter):
    """The full job prints the same and puts the same bytes on the wire as over a pty."""
    job = rig.guest.run(f"batch job --port {adapter.port} {' '.join(FULL_JOB)}")
    local = local_run(*FULL_JOB)
    assert local.status == 0, local.output
    assert job.exit("job") == 0, job.output("job")
    assert masked(job.output("job")) == masked(local.output)
    assert rig.sim(adapter).wire() == local.wire
    print(f"{adapter.driver}: {len(local.wire)} frames on the wire, the same as over a pty")


@pytest.mark.parametrize("adapter, before, first_frame, first_byte", [
    # (baud, data format, flow control: the FTDI adapter's own; the 16550's
    # interrupt on modem status, which the kernel needs for RTS/CTS and
    # which the trace cannot tell from the console's before Start) before
    # Start (the FTDI adapter: at the tty's open) and when the first command
    # frame leaves
    pytest.param(FTDI, (19200, "E72", 1), (9600, "N81", 0), None, id=FTDI.driver),
    pytest.param(UART, (19200, "E72", None), (9600, "N81", 0), 0x55, id=UART.driver),
])
def test_line_settings(rig, adapter, before, first_frame, first_byte):
    """Whatever the tty was set to, the adapter is at 9600 8N1 with no flow
    control when the first command frame leaves."""
    job = rig.guest.run(f"stty -F {adapter.node} {FOREIGN}\n"
                        f"batch job --port {adapter.port} start stop")
    assert job.exit("job") == 0, job.output("job")
    snap = adapter.state(rig.events(), "job run", job.trace_start)
    seen_before = snap.open if adapter is FTDI else snap.mark
    assert seen_before and (seen_before.baud, seen_before.data, seen_before.flow) == before
    assert snap.first_frame, "no data reached the adapter after the mark"
    assert (snap.first_frame.baud, snap.first_frame.data, snap.first_frame.flow) == first_frame
    assert snap.first_byte == first_byte
    print(f"{adapter.driver}: before Start {seen_before}, at the first frame {snap.first_frame}")


def _ftdi_modem_request(e):
    return e.kind == "usb" and e.values[0] == MODEM_CTRL


@pytest.mark.parametrize("adapter, start_touch", [
    pytest.param(FTDI, _ftdi_modem_request, id=FTDI.driver),
    pytest.param(UART, lambda e: e.kind == "uart-params", id=UART.driver),
])
def test_no_touch_before_start(rig, adapter, start_touch):
    """Listing the ports and waiting for one opens nothing: no request
    reaches the adapter until Start, whose own requests the trace shows."""
    job = rig.guest.run(f"batch list --port {adapter.port} wait-port show\n"
                        f"batch start --port {adapter.port} start stop")
    assert job.exit("list") == 0, job.output("list")
    assert job.exit("start") == 0, job.output("start")
    assert [e for e in _job_span(rig, job, "list") if touches_device(e)] == []
    assert any(start_touch(e) for e in _job_span(rig, job, "start"))


def _raises_line(e):
    """A request that raises DTR or RTS."""
    if e.kind == "usb" and e.values[0] == MODEM_CTRL:
        value = e.values[1]
        return bool((value & 0x100 and value & 1) or (value & 0x200 and value & 2))
    return e.kind == "uart-reg" and e.values[0] == MCR and bool(e.values[1] & 3)


@by_driver
def test_modem_lines(rig, adapter):
    """DTR and RTS are low when the first command frame leaves and no
    request raises either from then to the end of the run."""
    job = rig.guest.run(f"batch job --port {adapter.port} {' '.join(FULL_JOB)}")
    assert job.exit("job") == 0, job.output("job")
    snap = adapter.state(rig.events(), "job run", job.trace_start)
    assert snap.first_frame, "no data reached the adapter after the mark"
    assert (snap.first_frame.dtr, snap.first_frame.rts) == (0, 0)
    span = _job_span(rig, job, "job")
    data = "usb-out" if adapter is FTDI else "uart-data"
    first = next(i for i, e in enumerate(span) if e.kind == data)
    assert [e for e in span[first:] if _raises_line(e)] == []
    print(f"{adapter.driver}: modem-control values from the open to the first frame:",
          " ".join(f"0x{v:x}" for v in snap.requests))


def test_find_port(rig):
    """The listing names both adapters from sysfs without a request to
    either; a usb: name runs a job; a pulled adapter leaves the listing; and
    a job waiting for it runs once it is plugged in again."""
    guest = rig.guest
    job_id = guest.start_job("""
program list --list-ports --json
program list-text --list-ports
batch by-usb --port usb:0403:6001 start read stop
mark pull
await_node /dev/ttyUSB0 0
program gone --list-ports
batch_waiting wait-port --port usb:0403:6001 --wait-port 10 start stop
""")
    guest.await_line("pull")
    rig.unplug()
    guest.await_line("wait-port waiting")  # under way before the adapter is back
    rig.plug()
    job = guest.finish_job(job_id)

    assert job.exit("list") == 0, job.output("list")
    ports = {p["name"]: p for p in json.loads("\n".join(job.output("list")))}
    usb = ports["com33"]
    assert (usb["device"], usb["driver"], usb["vid"], usb["pid"], usb["product"]) == \
        ("/dev/ttyUSB0", "ftdi_sio", "0403", "6001", "QEMU USB SERIAL")
    assert usb["serial"], "com33 has no serial number"
    assert ports["com2"]["device"] == "/dev/ttyS1"
    # Only ttyS0 (the console) and ttyS1 have a UART behind them.
    assert [p["device"] for p in ports.values()
            if re.fullmatch(r"/dev/ttyS([2-9]|\d\d+)", p["device"])] == []
    assert any(line.startswith("com33: /dev/ttyUSB0, QEMU USB SERIAL (0403:6001)")
               for line in job.output("list-text")), job.output("list-text")
    for name in ("list", "list-text"):
        assert [e for e in _job_span(rig, job, name) if touches_device(e)] == []
    assert job.exit("by-usb") == 0, job.output("by-usb")
    assert not any(line.startswith("com33:") for line in job.output("gone")), job.output("gone")
    assert job.exit("wait-port") == 0, job.output("wait-port")
    assert job.output("wait-port")[0] == STARTED


def test_unplug(new_rig):
    """The adapter is pulled while the detector answers a read, twice: a
    command after the loss fails with it; once it is back, Start works again
    on the same node in the same run; and the program does not spin while
    the adapter is gone."""
    # QEMU 7.2 itself now and then dies of a null pointer in device_del
    # while the adapter is busy: that attempt proves nothing either way.
    for _ in range(3):
        rig = new_rig()
        try:
            return _pulled_twice(rig)
        except GuestError:
            if rig.guest.alive():
                raise
            print("QEMU ended during a pull (its files: session-ended-N in the bed);"
                  " again on a fresh guest")
    pytest.fail("QEMU ended during every attempt")


def _pulled_twice(rig):
    guest = rig.guest
    job_id = guest.start_job(f"""
batch_live after-loss {FTDI.node} --keep-going --port com33 start read read
await_node {FTDI.node} 1
batch_live unplug {FTDI.node} --keep-going --port com33 start read wait-port start read stop
ls /dev/ttyUSB* | sed 's/^/@K9 nodes: /'
""")
    # Start's read is the first the simulator sees: pull during the second's answer.
    rig.await_received(FTDI, READ_REQUEST + " ", 2)
    rig.unplug()
    guest.await_line("after-loss-live: " + LOST)
    rig.plug()
    rig.await_received(FTDI, READ_REQUEST + " ", 4)
    rig.unplug()
    guest.await_line("unplug-live: " + LOST)
    # Long enough out for a spinning program to show.
    guest.await_line("unplug absent")
    rig.plug()
    job = guest.finish_job(job_id)

    assert job.output("after-loss") == [
        STARTED,
        LOST,
        "read: not connected: The connection to the detector was lost.",
    ]
    assert job.exit("after-loss") == 1
    assert job.output("unplug") == [
        STARTED,
        LOST,
        "wait-port: com33 is present",
        STARTED,
        STARTED,
        "status: ",
    ]
    assert job.exit("unplug") == 1
    assert job.output("nodes") == ["/dev/ttyUSB0"]
    # A program that spun on the hung-up line would use about as much
    # processor time as the adapter was gone.
    elapsed, cpu = (float(v) for v in job.value("unplug", "gone").split())
    assert elapsed >= 1 and cpu < 0.25 * elapsed, (elapsed, cpu)
    print(f"adapter gone for {elapsed} s, the program used {cpu} s of processor time")


def test_write_wedged(rig):
    """The 16550 is wedged after Start (its host end takes no more output).
    Every write first reads the detector afresh: that read command stays in
    the UART and no answer comes, so Write fails as the detector not
    answering, without a write frame ever being tried, nothing but Start's
    read reaches the simulator, and Stop still returns at once."""
    guest = rig.guest
    job_id = guest.start_job("batch wedged --keep-going --port com2 start write stop")
    rig.await_received(UART, READ_REQUEST + " ", 1)
    # Start's answer still comes in: only the guest's output is held.
    rig.stop_output(UART)
    job = guest.finish_job(job_id)

    out = job.output("wedged")
    assert out[:2] == [STARTED, "status: Write parameters failed."]
    assert job.exit("wedged") == 4, out
    assert [line for line in rig.sim(UART).wire() if line.startswith("rx ")][1:] == []
    # A write's waits end within 5.5 s; a Stop that waited for the wedged
    # output to drain would take the tty's 30 s closing wait.
    start, end = (float(v) for v in job.value("wedged", "seconds").split())
    assert end - start < 8
