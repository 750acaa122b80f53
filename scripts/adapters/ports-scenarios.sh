# Scenarios for the adapter test bed (scripts/test-adapters.sh): finding the
# port. Sourced by the bed, which provides, before calling them:
#   guest_run CMD...       runs CMD in the guest, prints its output, returns its status
#   guest_start CMD...     starts CMD in the guest in the background; guest_wait
#                          then prints its output and returns its status
#   qmp_device_add / qmp_device_del   plug and pull the emulated FTDI adapter
#   trace_mark / trace_since_mark     the QEMU trace lines written since a mark
#   fail MESSAGE           ends the bed with a failure
# The program in the guest is `kelm9dmaster`; the FTDI adapter is com33
# (ttyUSB0), the second 16550 is com2 (ttyS1).

ports_listing_scenario() {
    trace_mark
    local json
    json=$(guest_run kelm9dmaster --list-ports --json) || fail "--list-ports --json failed"
    # One object per line: the FTDI adapter as com33 with QEMU's ids and strings.
    echo "$json" | grep -q '"name": "com33", "device": "/dev/ttyUSB0"' ||
        fail "com33 not listed: $json"
    echo "$json" | grep '"name": "com33"' | grep -q '"vid": "0403", "pid": "6001"' ||
        fail "com33 has not vid 0403, pid 6001: $json"
    echo "$json" | grep '"name": "com33"' | grep -q '"product": "QEMU USB SERIAL"' ||
        fail "com33's product is not QEMU's: $json"
    echo "$json" | grep '"name": "com33"' | grep -q '"serial": "[^"]' ||
        fail "com33 has no serial number: $json"
    echo "$json" | grep -q '"name": "com2", "device": "/dev/ttyS1"' || fail "com2 not listed: $json"
    # Placeholders (type 0) stay out: only ttyS0 (the console) and ttyS1 are real.
    if echo "$json" | grep -Eq '"device": "/dev/ttyS([2-9]|[1-3][0-9])"'; then
        fail "placeholder ttyS ports listed: $json"
    fi
    # Listing opens nothing: no request reached either device.
    if trace_since_mark | grep -Eq 'usb_serial_(set|reset|handle_control)|serial_update_parameters'; then
        fail "listing sent requests to a device: $(trace_since_mark | head -5)"
    fi
}

ports_usb_name_scenario() {
    guest_run kelm9dmaster --batch --port usb:0403:6001 start read stop ||
        fail "a job on usb:0403:6001 failed"
}

ports_wait_port_scenario() {
    qmp_device_del
    guest_start kelm9dmaster --batch --port usb:0403:6001 --wait-port 10 start stop
    sleep 2  # the job is waiting before the adapter is plugged in
    qmp_device_add
    guest_wait || fail "the --wait-port job did not run once the adapter appeared"
}

ports_removal_scenario() {
    qmp_device_del
    local listing
    for _ in $(seq 50); do
        listing=$(guest_run kelm9dmaster --list-ports)
        echo "$listing" | grep -q '^com33:' || break
        sleep 0.1
    done
    echo "$listing" | grep -q '^com33:' && fail "com33 still listed after device_del: $listing"
    qmp_device_add
}
