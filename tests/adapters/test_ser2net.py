"""The program as an RFC 2217 client of ser2net running in the guest on the
kernel's ftdi_sio and 8250 drivers, reached through QEMU's user-mode port
forwarding: the trace shows what our negotiation left each adapter at."""
import pytest

from host import masked, run_master
from qemu_trace import settings_taken, since
from rig import FTDI, UART

JOB = ("--yes", "start", "read", "write", "stop")

# ser2net opens each device at 19200 7E2 with RTS/CTS: the negotiation, not
# the server's default, has to bring it to 9600 8N1. One client at a time,
# and a second one never throws the first off.
CONFIG = """
connection: &usb
  accepter: telnet(rfc2217),tcp,{usb}
  connector: serialdev,{usb_node},19200e72 local rtscts
  options:
    max-connections: 1
    kickolduser: false
connection: &uart
  accepter: telnet(rfc2217),tcp,{uart}
  connector: serialdev,{uart_node},19200e72 local rtscts
  options:
    max-connections: 1
    kickolduser: false
""".format(usb=FTDI.server_port, usb_node=FTDI.node, uart=UART.server_port, uart_node=UART.node)


@pytest.fixture
def ser2net(rig):
    """ser2net in the guest, listening on both ports; ended with the test."""
    job = rig.guest.run(f"""
ip addr add 10.0.2.15/24 dev eth0 2>/dev/null
ip link set eth0 up
cat >/tmp/ser2net.yaml <<'END'
{CONFIG}
END
ser2net -d -u -c /tmp/ser2net.yaml >/tmp/ser2net.log 2>&1 </dev/null &
echo $! >/tmp/ser2net.pid
await_listening {FTDI.server_port} && await_listening {UART.server_port} ||
    sed 's/^/@K9 ser2net: /' /tmp/ser2net.log
""")
    assert job.lines == [], job.lines
    yield rig
    if rig.guest.alive() and not rig.guest.busy:
        rig.guest.run("kill $(cat /tmp/ser2net.pid)")


# (baud, data format, flow control: the FTDI adapter's own; the 16550's
# interrupt on modem status, which the kernel needs for RTS/CTS): the
# server's own setting taken at its open, and the line when the first command
# frame leaves.
@pytest.mark.parametrize("adapter, server_setting, first_frame", [
    pytest.param(FTDI, (19200, "E72", 1), (9600, "N81", 0), id=FTDI.driver),
    pytest.param(UART, (19200, "E72", 1), (9600, "N81", 0), id=UART.driver),
])
def test_through_ser2net(ser2net, bed, local_run, adapter, server_setting, first_frame):
    """Read and write through ser2net: the negotiation leaves the adapter at
    9600 8N1, no flow control, DTR and RTS low when the first command frame
    leaves, and the frames are byte for byte those of a local run."""
    rig = ser2net
    host_port = rig.server_ports[adapter.server_port]
    # The console stays quiet from the mark until the client has gone.
    job_id = rig.guest.start_job(
        f"mark client run\nawait_client {adapter.server_port}\nmark client done")
    rig.guest.await_line("client run")
    done = run_master(bed, rig.folder,
                      ["--batch", "--port", f"rfc2217://127.0.0.1:{host_port}", *JOB])
    job = rig.guest.finish_job(job_id)
    assert job.lines[1:-1] == [], job.lines

    local = local_run(*JOB)
    assert done.returncode == 0, done.stdout
    assert masked(done.stdout.splitlines()) == masked(local.output)
    assert rig.sim(adapter).wire() == local.wire

    events = rig.events()
    snap = adapter.state(events, "client run", job.trace_start)
    assert snap.first_frame, "no data reached the adapter after the mark"
    assert (snap.first_frame.baud, snap.first_frame.data, snap.first_frame.flow) == first_frame
    assert (snap.first_frame.dtr, snap.first_frame.rts) == (0, 0)
    taken = settings_taken(since(events, job.trace_start), "client run")
    assert server_setting in taken
    print(f"{adapter.driver}: settings taken before the first frame {taken}; at the first frame"
          f" {snap.first_frame}; modem-control values", " ".join(f"0x{v:x}" for v in snap.requests))
