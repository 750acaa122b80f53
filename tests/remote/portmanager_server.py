#!/usr/bin/env python3
"""A small RFC 2217 server on pyserial's PortManager, for the tests: serves
one serial device to one client at a time on 127.0.0.1.

usage: portmanager_server.py DEVICE PORT
Prints "listening" once the port is open for connections.
"""
import socket
import sys
import threading

import serial
import serial.rfc2217


class PtySerial(serial.Serial):
    """A pseudo-terminal has no modem lines: setting or reading them is no
    failure here, as it is none for the program's own tty code."""

    def _update_dtr_state(self):
        pass

    def _update_rts_state(self):
        pass

    @property
    def cts(self):
        return False

    @property
    def dsr(self):
        return False

    @property
    def ri(self):
        return False

    @property
    def cd(self):
        return False


class Redirector:
    """Bytes between the connection and the device; PortManager decodes the
    Telnet side and writes its answers through `write`."""

    def __init__(self, device, connection):
        self.device = device
        self.connection = connection
        self.lock = threading.Lock()
        self.alive = True
        self.manager = serial.rfc2217.PortManager(device, self)

    def write(self, data):
        with self.lock:
            self.connection.sendall(data)

    def device_to_network(self):
        while self.alive:
            try:
                data = self.device.read(self.device.in_waiting or 1)
            except serial.SerialException:
                break
            if data:
                try:
                    self.write(b"".join(self.manager.escape(data)))
                except OSError:
                    break

    def network_to_device(self):
        while self.alive:
            try:
                data = self.connection.recv(1024)
            except OSError:
                break
            if not data:
                break
            self.device.write(b"".join(self.manager.filter(data)))
        self.alive = False


def main():
    device_path, port = sys.argv[1], int(sys.argv[2])
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(1)
    print("listening", flush=True)
    while True:
        connection, _ = listener.accept()
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        device = PtySerial(device_path, 9600, timeout=0.05)
        redirector = Redirector(device, connection)
        reader = threading.Thread(target=redirector.device_to_network, daemon=True)
        reader.start()
        redirector.network_to_device()
        reader.join()
        device.close()
        connection.close()


if __name__ == "__main__":
    main()
