"""QEMU's trace of the guest's adapters, as events in order:

  ("usb", REQUEST, VALUE)      a control request to the FTDI adapter (0x4001
                               modem lines, 0x4002 flow control, 0x4003 baud,
                               0x4004 data format)
  ("usb-baud", N), ("usb-data", PARITY, BITS, STOP), ("usb-flow", N)
                               what the adapter took (flow 0: none, 1:
                               RTS/CTS, 2: DTR/DSR, 4: XON/XOFF)
  ("usb-out",)                 a bulk transfer of data to the FTDI adapter
  ("uart-params", BAUD, PARITY, BITS, STOP)   a 16550's line settings changed
  ("uart-data", BYTE)          a byte written to a 16550's transmitter
  ("uart-reg", ADDR, VALUE)    any other 16550 register write (4: MCR, DTR
                               bit 0, RTS bit 1; 1: IER, bit 3 on while the
                               kernel follows CTS for RTS/CTS flow control
                               or the carrier of a line without CLOCAL)
  ("uart-divisor", ADDR, VALUE)  a divisor latch write (LCR bit 7 set)
  ("mark-begin", NAME)         the console starts printing the line "@K9 NAME"
  ("mark", NAME)               ... and has printed it

The 16550 trace does not say which UART it is about: the console's text and
the line under test tell apart only because a job keeps the console quiet
while the line is in use.
"""
import re
from dataclasses import dataclass

# Bit 0 (DTR) and bit 1 (RTS) of SET_MODEM_CTRL take effect only where
# bits 8 and 9 say so.
MODEM_CTRL = 0x4001
DTR_MASK, RTS_MASK = 0x100, 0x200
MCR = 4
LCR = 3
IER = 1
IER_MODEM_STATUS = 0x08
LCR_DLAB = 0x80
# The FTDI adapter's bulk OUT endpoint as xHCI numbers it.
USB_OUT_EPID = 4


@dataclass(frozen=True)
class Event:
    kind: str
    values: tuple
    offset: int  # where its trace line starts in the file


_USB_CONTROL = re.compile(r"usb_serial_handle_control .*control (0x[0-9a-f]+), value (0x[0-9a-f]+)")
_USB_BAUD = re.compile(r"usb_serial_set_baud .*baud rate (\d+)")
_USB_DATA = re.compile(r"usb_serial_set_data .*parity ([A-Z]+), data bits (\d+), stop bits (\d+)")
_USB_FLOW = re.compile(r"usb_serial_set_flow_control .*flow control (\d+)")
_XFER = re.compile(r"usb_xhci_xfer_start .*epid (\d+),")
_UART_PARAMS = re.compile(
    r"serial_update_parameters .*baudrate=(\d+) parity='([A-Z])' data=(\d+) stop=(\d+)")
_UART_WRITE = re.compile(r"serial_write .*addr (0x[0-9a-f]+) val (0x[0-9a-f]+)")


class Trace:
    """Reads a trace file as it grows; `events` holds everything so far."""

    def __init__(self, path=None):
        self.path = path
        self.events = []
        self._offset = 0
        self._lcr = 0
        self._text = None  # the console line being printed, from its "@"
        self._mark_start = 0

    def update(self):
        """Parses the lines added to the file since the last call."""
        with open(self.path, "rb") as f:
            f.seek(self._offset)
            data = f.read()
        end = data.rfind(b"\n") + 1  # a line still being written waits
        self.feed(data[:end].decode("utf-8", "replace"), self._offset)
        self._offset += end
        return self

    def feed(self, text, offset=0):
        for line in text.splitlines(keepends=True):
            self._line(line, offset)
            offset += len(line.encode())

    def _emit(self, kind, values, offset):
        self.events.append(Event(kind, values, offset))

    def _line(self, line, offset):
        if (m := _USB_CONTROL.search(line)):
            self._emit("usb", (int(m[1], 16), int(m[2], 16)), offset)
        elif (m := _USB_BAUD.search(line)):
            self._emit("usb-baud", (int(m[1]),), offset)
        elif (m := _USB_DATA.search(line)):
            self._emit("usb-data", (m[1], int(m[2]), int(m[3])), offset)
        elif (m := _USB_FLOW.search(line)):
            self._emit("usb-flow", (int(m[1]),), offset)
        elif (m := _XFER.search(line)):
            if int(m[1]) == USB_OUT_EPID:
                self._emit("usb-out", (), offset)
        elif (m := _UART_PARAMS.search(line)):
            self._emit("uart-params", (int(m[1]), m[2], int(m[3]), int(m[4])), offset)
        elif (m := _UART_WRITE.search(line)):
            self._uart_write(int(m[1], 16), int(m[2], 16), offset)

    def _uart_write(self, addr, value, offset):
        if addr == LCR:
            self._lcr = value
        if addr in (0, 1) and self._lcr & LCR_DLAB:
            self._emit("uart-divisor", (addr, value), offset)
            return
        if addr != 0:
            self._emit("uart-reg", (addr, value), offset)
            return
        if value == ord("@"):
            # A mark begins where the console started sending its "@", just
            # after the interrupt-enable writes that start a transmission.
            start = len(self.events)
            while start > 0 and self.events[start - 1].kind == "uart-reg" \
                    and self.events[start - 1].values[0] == 1:
                start -= 1
            self._mark_start = start
            self._text = ""
        self._emit("uart-data", (value,), offset)
        if value == ord("\n"):
            if self._text is not None and self._text.startswith("@K9 "):
                name = self._text[4:]
                at = self.events[self._mark_start].offset
                self.events.insert(self._mark_start, Event("mark-begin", (name,), at))
                self._emit("mark", (name,), offset)
            self._text = None
        elif self._text is not None and 32 <= value < 127:
            self._text += chr(value)


def since(events, offset):
    """The events from the trace offset `offset` on (a job's own)."""
    return [e for e in events if e.offset >= offset]


def between(events, start, end):
    """The events after the mark `start` and before the mark `end` began."""
    out = None
    for e in events:
        if out is None:
            if e.kind == "mark" and e.values[0] == start:
                out = []
        elif e.kind == "mark-begin" and e.values[0] == end:
            return out
        else:
            out.append(e)
    return out or []


def touches_device(event):
    """Whether the event is a request or setting that reached an adapter."""
    return event.kind in ("usb", "uart-params", "uart-reg", "uart-divisor")


@dataclass(frozen=True)
class Line:
    baud: int = None
    data: str = None  # parity, data bits and stop bits: "N81"
    flow: int = None  # FTDI: its flow control; 16550: IER's modem-status bit
    dtr: int = None
    rts: int = None


@dataclass
class Snapshot:
    """An adapter's line at a mark, at the first modem-control request after
    it (the open; FTDI only), and when the first data went out after it,
    with the modem-control values in between."""
    mark: Line = None
    open: Line = None
    first_frame: Line = None
    first_byte: int = None
    requests: list = None


def usb_state(events, mark_name, after=0):
    """The FTDI adapter around the mark `mark_name` at or after the trace
    offset `after`; the state is followed from the first event."""
    line = {"baud": None, "data": None, "flow": None, "dtr": None, "rts": None}
    snap, on = Snapshot(requests=[]), False
    for e in events:
        if e.kind == "usb-baud":
            line["baud"] = e.values[0]
        elif e.kind == "usb-data":
            line["data"] = "".join(str(v) for v in e.values)
        elif e.kind == "usb-flow":
            line["flow"] = e.values[0]
        elif e.kind == "usb" and e.values[0] == MODEM_CTRL:
            value = e.values[1]
            if value & DTR_MASK:
                line["dtr"] = value & 1
            if value & RTS_MASK:
                line["rts"] = (value >> 1) & 1
            if on:
                snap.requests.append(value)
                if snap.open is None:
                    snap.open = Line(**line)
        elif e.kind == "mark" and e.values[0] == mark_name and e.offset >= after and not on:
            on = True
            snap.mark = Line(**line)
        elif on and e.kind == "usb-out":
            snap.first_frame = Line(**line)
            return snap
    return snap


def uart_state(events, mark_name, after=0):
    """The same for the 16550: line settings, MCR and, from the mark on
    (before it the console's IER writes look the same), IER's modem-status
    bit. It has no open request of its own."""
    line = {"baud": None, "data": None, "flow": None, "dtr": None, "rts": None}
    snap, on = Snapshot(requests=[]), False
    for e in events:
        if e.kind == "uart-params":
            line["baud"] = e.values[0]
            line["data"] = "".join(str(v) for v in e.values[1:])
        elif e.kind == "uart-reg" and e.values[0] == MCR:
            line["dtr"] = e.values[1] & 1
            line["rts"] = (e.values[1] >> 1) & 1
            if on:
                snap.requests.append(e.values[1])
        elif on and e.kind == "uart-reg" and e.values[0] == IER:
            line["flow"] = int(bool(e.values[1] & IER_MODEM_STATUS))
        elif e.kind == "mark" and e.values[0] == mark_name and e.offset >= after and not on:
            on = True
            snap.mark = Line(**line)
        elif on and e.kind == "uart-data":
            snap.first_frame = Line(**line)
            snap.first_byte = e.values[0]
            return snap
    return snap


def settings_taken(events, mark_name):
    """Every (baud, format, flow) an adapter was at after the mark
    `mark_name` until its first data (flow as in Line)."""
    baud = data = flow = None
    seen = []
    on = False
    for e in events:
        if not on:
            on = e.kind == "mark" and e.values[0] == mark_name
            continue
        if e.kind in ("usb-out", "uart-data"):
            break
        if e.kind == "usb-baud":
            baud = e.values[0]
        elif e.kind == "usb-data":
            data = "".join(str(v) for v in e.values)
        elif e.kind == "usb-flow":
            flow = e.values[0]
        elif e.kind == "uart-params":
            baud, data = e.values[0], "".join(str(v) for v in e.values[1:])
        elif e.kind == "uart-reg" and e.values[0] == IER:
            flow = int(bool(e.values[1] & IER_MODEM_STATUS))
        else:
            continue
        seen.append((baud, data, flow))
    return seen
