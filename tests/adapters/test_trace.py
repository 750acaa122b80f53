"""The trace parser on small traces in QEMU's own format."""
from qemu_trace import Line, Trace, between, settings_taken, since, uart_state, usb_state


def console(text):
    """The 16550 writes of the console printing `text`."""
    return "".join(f"9@1.5:serial_write write addr 0x00 val 0x{ord(c):02x}\n" for c in text)


def reg(addr, value):
    return f"9@1.5:serial_write write addr 0x{addr:02x} val 0x{value:02x}\n"


UART_TRACE = (
    "9@1.0:serial_update_parameters baudrate=19200 parity='E' data=7 stop=2\n"
    + reg(1, 0x07) + console("@K9 job run\r\n") + reg(1, 0x05)
    + reg(4, 0x0b)  # DTR and RTS up at the open
    + reg(1, 0x0d)  # modem-status interrupt on: RTS/CTS
    + reg(3, 0x83) + reg(0, 0x40) + reg(1, 0x00) + reg(3, 0x03)  # a divisor of 0x40 is no "@"
    + "9@1.6:serial_update_parameters baudrate=9600 parity='N' data=8 stop=1\n"
    + reg(1, 0x05) + reg(4, 0x08) + reg(1, 0x07) + reg(0, 0x55)
    + reg(1, 0x07) + console("@K9 job done\r\n")
)

USB_TRACE = (
    "9@1.0:usb_serial_set_baud dev 0:1 baud rate 19200\n"
    "9@1.0:usb_serial_set_data dev 0:1 parity E, data bits 7, stop bits 2\n"
    "9@1.0:usb_serial_set_flow_control dev 0:1 flow control 1\n"
    + console("@K9 job run\r\n")
    + "9@1.1:usb_serial_handle_control dev 0:1 got control 0x4001, value 0x303\n"
    "9@1.1:usb_serial_handle_control dev 0:1 got control 0x4001, value 0x300\n"
    "9@1.1:usb_serial_handle_control dev 0:1 got control 0x4003, value 0x4138\n"
    "9@1.1:usb_serial_set_baud dev 0:1 baud rate 9600\n"
    "9@1.1:usb_serial_set_data dev 0:1 parity N, data bits 8, stop bits 1\n"
    "9@1.1:usb_serial_set_flow_control dev 0:1 flow control 0\n"
    "9@1.2:usb_xhci_xfer_start 0x5581: slotid 1, epid 3, streamid 0\n"
    "9@1.2:usb_xhci_xfer_start 0x5582: slotid 1, epid 4, streamid 0\n"
    "9@1.3:usb_serial_handle_control dev 0:1 got control 0x4001, value 0x303\n"
    + console("@K9 job done\r\n")
)


def parsed(text):
    trace = Trace()
    trace.feed(text)
    return trace.events


def test_uart_events_between_marks():
    """Writes while the divisor latch is open are neither data nor IER; a
    mark begins at the interrupt-enable writes before its "@"."""
    span = between(parsed(UART_TRACE), "job run", "job done")
    assert [(e.kind, e.values) for e in span] == [
        ("uart-reg", (1, 0x05)),
        ("uart-reg", (4, 0x0b)),
        ("uart-reg", (1, 0x0d)),
        ("uart-reg", (3, 0x83)),
        ("uart-divisor", (0, 0x40)),
        ("uart-divisor", (1, 0x00)),
        ("uart-reg", (3, 0x03)),
        ("uart-params", (9600, "N", 8, 1)),
        ("uart-reg", (1, 0x05)),
        ("uart-reg", (4, 0x08)),
        ("uart-reg", (1, 0x07)),
        ("uart-data", (0x55,)),
    ]


def test_uart_state_at_mark_and_first_byte():
    snap = uart_state(parsed(UART_TRACE), "job run")
    assert snap.mark == Line(baud=19200, data="E72")
    assert snap.first_frame == Line(baud=9600, data="N81", flow=0, dtr=0, rts=0)
    assert snap.first_byte == 0x55
    assert snap.requests == [0x0b, 0x08]


def test_usb_state_at_mark_open_and_first_bulk_out():
    """Only the OUT endpoint's transfer is data sent; modem-control values
    change only the lines their mask bits name."""
    snap = usb_state(parsed(USB_TRACE), "job run")
    assert snap.mark == Line(baud=19200, data="E72", flow=1)
    assert snap.open == Line(baud=19200, data="E72", flow=1, dtr=1, rts=1)
    assert snap.first_frame == Line(baud=9600, data="N81", flow=0, dtr=0, rts=0)
    assert snap.requests == [0x303, 0x300]


def test_usb_modem_mask():
    text = (console("@K9 m run\r\n")
            + "9@1.1:usb_serial_handle_control dev 0:1 got control 0x4001, value 0x303\n"
            "9@1.1:usb_serial_handle_control dev 0:1 got control 0x4001, value 0x100\n"
            "9@1.2:usb_xhci_xfer_start 0x5582: slotid 1, epid 4, streamid 0\n")
    snap = usb_state(parsed(text), "m run")
    assert (snap.first_frame.dtr, snap.first_frame.rts) == (0, 1)


def test_growing_file_and_jobs_with_the_same_marks(tmp_path):
    """A line still being written waits for its end; a later job's mark of
    the same name is found from that job's offset on, with the state the
    earlier job left."""
    path = tmp_path / "trace"
    first = USB_TRACE
    second = (console("@K9 job run\r\n")
              + "9@2.0:usb_serial_handle_control dev 0:1 got control 0x4001, value 0x302\n"
              "9@2.1:usb_xhci_xfer_start 0x5583: slotid 1, epid 4, streamid 0\n")
    path.write_text(first + second[:20])  # inside the second job's first line
    trace = Trace(str(path))
    trace.update()
    assert trace.events[-1].kind == "mark" and trace.events[-1].values == ("job done",)
    with open(path, "a", encoding="utf-8") as f:
        f.write(second[20:])
    events = trace.update().events
    assert [e.kind for e in since(events, len(first))][:2] == ["mark-begin", "uart-data"]
    snap = usb_state(events, "job run", after=len(first))
    assert snap.mark == Line(baud=9600, data="N81", flow=0, dtr=1, rts=1)
    assert snap.first_frame == Line(baud=9600, data="N81", flow=0, dtr=0, rts=1)
    assert snap.requests == [0x302]


def test_settings_taken_from_the_mark_to_the_first_data():
    """Each change after the mark, FTDI requests and 16550 writes alike."""
    assert settings_taken(parsed(UART_TRACE), "job run") == [
        (None, None, 0),
        (None, None, 1),
        (9600, "N81", 1),
        (9600, "N81", 0),
        (9600, "N81", 0),
    ]
    assert settings_taken(parsed(USB_TRACE), "job run") == [
        (9600, None, None),
        (9600, "N81", None),
        (9600, "N81", 0),
    ]
