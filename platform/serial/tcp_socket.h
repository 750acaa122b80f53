// A TCP connection for the serial layer: nonblocking for its whole life, so
// that every wait has a bound or a stop event that ends it. Errors are errno
// values on every platform, as SerialError carries them. One file per
// platform (tcp_socket_posix.cpp, tcp_socket_win32.cpp).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/serial/network_port_name.h"
#include "platform/serial/stop_event.h"

namespace kelm9d {

class TcpSocket {
  public:
    TcpSocket() noexcept;  // not connected
    ~TcpSocket();
    TcpSocket(TcpSocket&& other) noexcept;
    TcpSocket& operator=(TcpSocket&& other) noexcept;
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // Connects to the first address of `address` that accepts within what is
    // left of `limit`. On failure returns an unconnected socket and sets
    // `failure` (EADDRNOTAVAIL: the host name stands for no address). `peer`
    // gets the address connected to, "127.0.0.1:7001".
    [[nodiscard]] static TcpSocket Connect(const NetworkPortAddress& address,
                                           std::chrono::milliseconds limit, int& failure,
                                           std::string& peer);

    [[nodiscard]] bool Valid() const;

    enum class Wait { kReady, kStopped, kTimedOut, kFailed };
    // Waits until a Receive would not block (bytes, or the end of the
    // connection), `stop` is signalled (nullptr: no stop event) or `timeout`
    // passes (negative: no limit). The stop event wins over bytes waiting.
    [[nodiscard]] Wait WaitReadable(const StopEvent* stop, std::chrono::milliseconds timeout,
                                    int& failure);

    // What arrived, up to `size` bytes: > 0 bytes, 0 when the server ended
    // the connection, -1 with `failure` 0 when nothing is there yet, -1 with
    // `failure` set when the connection failed (reset).
    [[nodiscard]] long Receive(std::uint8_t* buffer, std::size_t size, int& failure);

    // Sends every byte before `deadline`; false with `failure` set when the
    // connection failed or the time ran out (ETIMEDOUT).
    [[nodiscard]] bool SendAll(std::span<const std::uint8_t> bytes,
                               std::chrono::steady_clock::time_point deadline, int& failure);

    // Ends the connection both ways: a waiting reader wakes to its end.
    void Shutdown();

  private:
    struct Impl;  // the platform's descriptor
    explicit TcpSocket(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Whether a server at `address` accepts a TCP connection within `limit`; the
// connection is closed again at once.
[[nodiscard]] inline bool ServerAccepts(const NetworkPortAddress& address,
                                        std::chrono::milliseconds limit) {
    int failure = 0;
    std::string peer;
    return TcpSocket::Connect(address, limit, failure, peer).Valid();
}

}  // namespace kelm9d
