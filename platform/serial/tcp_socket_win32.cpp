// TCP over Winsock. A socket cannot stand in a WaitForMultipleObjects list
// itself, so an event tied to it by WSAEventSelect (input and the end of the
// connection) stands beside the stop event; writes wait with select.
#include <winsock2.h>
#include <ws2tcpip.h>
// After Winsock: windows.h alone would pull in the old winsock.h.
#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "platform/serial/stop_event_win32.h"
#include "platform/serial/tcp_socket.h"

namespace kelm9d {

namespace {

using Clock = std::chrono::steady_clock;

// SIO_TCP_SET_ACK_FREQUENCY of mstcpip.h, _WSAIOW(IOC_VENDOR, 23), which
// MinGW's headers lack.
constexpr DWORD kSetAckFrequency = 0x98000017;

int ErrnoFromWinsock(int code) {
    switch (code) {
        case 0:
            return 0;
        case WSAECONNREFUSED:
            return ECONNREFUSED;
        case WSAETIMEDOUT:
            return ETIMEDOUT;
        case WSAECONNRESET:
        case WSAECONNABORTED:
        case WSAENETRESET:
        case WSAESHUTDOWN:
            return ECONNRESET;
        case WSAEHOSTUNREACH:
        case WSAENETUNREACH:
        case WSAENETDOWN:
            return EHOSTUNREACH;
        case WSAEADDRNOTAVAIL:
        case WSAHOST_NOT_FOUND:
        case WSANO_DATA:
            return EADDRNOTAVAIL;
        case WSAEACCES:
            return EACCES;
        case WSAENOBUFS:
            return ENOMEM;
        case WSAEMFILE:
            return EMFILE;
        default:
            return EIO;
    }
}

// Winsock is started once for the process and left running: the program
// ends soon after its last connection anyway.
bool WinsockReady() {
    static const bool ready = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
}

timeval TimevalUntil(Clock::time_point deadline) {
    const auto left = std::max<std::chrono::microseconds>(
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()),
        std::chrono::microseconds{0});
    timeval tv{};
    tv.tv_sec = static_cast<long>(left.count() / 1000000);
    tv.tv_usec = static_cast<long>(left.count() % 1000000);
    return tv;
}

// Waits until the socket may be written to, or `deadline`. 1 ready, 0 time
// up, -1 failed.
int WaitWritable(SOCKET s, Clock::time_point deadline) {
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval tv = TimevalUntil(deadline);
    const int ready = ::select(0, nullptr, &writable, &failed, &tv);
    if (ready > 0 && FD_ISSET(s, &failed)) {
        return -1;
    }
    return ready < 0 ? -1 : ready;
}

std::string NumericPeer(const sockaddr* address, int length) {
    char host[NI_MAXHOST] = {};
    char service[NI_MAXSERV] = {};
    if (::getnameinfo(address, static_cast<socklen_t>(length), host, sizeof host, service,
                      sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return {};
    }
    const std::string text = host;
    const bool v6 = text.find(':') != std::string::npos;
    return (v6 ? "[" + text + "]" : text) + ":" + service;
}

// A socket and the event tied to it, closed together.
struct Connection {
    SOCKET socket = INVALID_SOCKET;
    WSAEVENT event = WSA_INVALID_EVENT;

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
        if (socket != INVALID_SOCKET) {
            ::closesocket(socket);
        }
        if (event != WSA_INVALID_EVENT) {
            ::WSACloseEvent(event);
        }
    }
};

// One address: a nonblocking connect, waited for until `deadline`.
std::unique_ptr<Connection> ConnectOne(const addrinfo& entry, Clock::time_point deadline,
                                       int& failure) {
    auto c = std::make_unique<Connection>();
    c->socket = ::socket(entry.ai_family, entry.ai_socktype, entry.ai_protocol);
    if (c->socket == INVALID_SOCKET) {
        failure = ErrnoFromWinsock(::WSAGetLastError());
        return nullptr;
    }
    u_long nonblocking = 1;
    if (::ioctlsocket(c->socket, static_cast<long>(FIONBIO), &nonblocking) != 0) {
        failure = ErrnoFromWinsock(::WSAGetLastError());
        return nullptr;
    }
    if (::connect(c->socket, entry.ai_addr, static_cast<int>(entry.ai_addrlen)) != 0) {
        const int code = ::WSAGetLastError();
        if (code != WSAEWOULDBLOCK && code != WSAEINPROGRESS) {
            failure = ErrnoFromWinsock(code);
            return nullptr;
        }
        const int ready = WaitWritable(c->socket, deadline);
        if (ready == 0) {
            failure = ETIMEDOUT;
            return nullptr;
        }
        int error = 0;
        int size = sizeof error;
        ::getsockopt(c->socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size);
        if (ready < 0 || error != 0) {
            failure = error != 0 ? ErrnoFromWinsock(error) : ECONNREFUSED;
            return nullptr;
        }
    }
    // Frames are a few bytes each and every one waits for its answer:
    // Nagle's algorithm would only hold them back.
    const BOOL one = TRUE;
    ::setsockopt(c->socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one),
                 sizeof one);
    // Every segment acknowledged at once: a server that sends its answers in
    // small pieces without TCP_NODELAY waits for our acknowledgement before
    // the next piece, which Windows delays by up to 200 ms. Older Windows
    // does not know the control; then it stays as it was.
    DWORD frequency = 1;
    DWORD returned = 0;
    ::WSAIoctl(c->socket, kSetAckFrequency, &frequency, sizeof frequency, nullptr, 0, &returned,
               nullptr, nullptr);
    c->event = ::WSACreateEvent();
    if (c->event == WSA_INVALID_EVENT ||
        ::WSAEventSelect(c->socket, c->event, FD_READ | FD_CLOSE) != 0) {
        failure = ErrnoFromWinsock(::WSAGetLastError());
        return nullptr;
    }
    return c;
}

}  // namespace

struct TcpSocket::Impl {
    std::unique_ptr<Connection> c;
};

TcpSocket::TcpSocket() noexcept = default;
TcpSocket::TcpSocket(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TcpSocket::~TcpSocket() = default;
TcpSocket::TcpSocket(TcpSocket&& other) noexcept = default;
TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept = default;

TcpSocket TcpSocket::Connect(const NetworkPortAddress& address, std::chrono::milliseconds limit,
                             int& failure, std::string& peer) {
    failure = 0;
    if (!WinsockReady()) {
        failure = EIO;
        return {};
    }
    const Clock::time_point deadline = Clock::now() + limit;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(address.port);
    if (::getaddrinfo(address.host.c_str(), service.c_str(), &hints, &found) != 0 ||
        found == nullptr) {
        failure = EADDRNOTAVAIL;
        return {};
    }
    const std::unique_ptr<addrinfo, void(WSAAPI*)(addrinfo*)> owned(found, ::freeaddrinfo);
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        std::unique_ptr<Connection> c = ConnectOne(*entry, deadline, failure);
        if (c != nullptr) {
            failure = 0;
            peer = NumericPeer(entry->ai_addr, static_cast<int>(entry->ai_addrlen));
            auto impl = std::make_unique<Impl>();
            impl->c = std::move(c);
            return TcpSocket(std::move(impl));
        }
        if (failure == ETIMEDOUT) {
            break;
        }
    }
    return {};
}

bool TcpSocket::Valid() const {
    return impl_ != nullptr && impl_->c != nullptr;
}

TcpSocket::Wait TcpSocket::WaitReadable(const StopEvent* stop, std::chrono::milliseconds timeout,
                                        int& failure) {
    failure = 0;
    if (!Valid()) {
        failure = EBADF;
        return Wait::kFailed;
    }
    const HANDLE stopHandle = stop != nullptr ? StopEventHandle(*stop) : nullptr;
    if (stopHandle != nullptr && ::WaitForSingleObject(stopHandle, 0) == WAIT_OBJECT_0) {
        return Wait::kStopped;
    }
    // The event first goes down, then a look whether bytes are there: bytes
    // that come after the look set the event again, since every Receive
    // re-arms it.
    ::WSAResetEvent(impl_->c->event);
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(impl_->c->socket, &readable);
    timeval now{};
    if (::select(0, &readable, nullptr, nullptr, &now) > 0) {
        return Wait::kReady;
    }
    HANDLE list[2] = {impl_->c->event, stopHandle};
    const DWORD count = stopHandle != nullptr ? 2 : 1;
    DWORD ms = INFINITE;
    if (timeout.count() >= 0) {
        ms = static_cast<DWORD>(std::min<std::int64_t>(timeout.count(), INFINITE - 1));
    }
    const DWORD woken = ::WaitForMultipleObjects(count, list, FALSE, ms);
    if (woken == WAIT_OBJECT_0 + 1 ||
        (stopHandle != nullptr && ::WaitForSingleObject(stopHandle, 0) == WAIT_OBJECT_0)) {
        return Wait::kStopped;
    }
    if (woken == WAIT_OBJECT_0) {
        return Wait::kReady;
    }
    if (woken == WAIT_TIMEOUT) {
        return Wait::kTimedOut;
    }
    failure = EIO;
    return Wait::kFailed;
}

long TcpSocket::Receive(std::uint8_t* buffer, std::size_t size, int& failure) {
    failure = 0;
    if (!Valid()) {
        failure = EBADF;
        return -1;
    }
    const int want = static_cast<int>(std::min<std::size_t>(size, 1 << 20));
    const int got = ::recv(impl_->c->socket, reinterpret_cast<char*>(buffer), want, 0);
    if (got >= 0) {
        return got;
    }
    const int code = ::WSAGetLastError();
    if (code != WSAEWOULDBLOCK) {
        failure = ErrnoFromWinsock(code);
    }
    return -1;
}

bool TcpSocket::SendAll(std::span<const std::uint8_t> bytes, Clock::time_point deadline,
                        int& failure) {
    failure = 0;
    if (!Valid()) {
        failure = EBADF;
        return false;
    }
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const int want = static_cast<int>(std::min<std::size_t>(bytes.size() - sent, 1 << 20));
        const int put =
            ::send(impl_->c->socket, reinterpret_cast<const char*>(bytes.data() + sent), want, 0);
        if (put > 0) {
            sent += static_cast<std::size_t>(put);
            continue;
        }
        const int code = put < 0 ? ::WSAGetLastError() : WSAEWOULDBLOCK;
        if (code != WSAEWOULDBLOCK) {
            failure = ErrnoFromWinsock(code);
            return false;
        }
        if (Clock::now() >= deadline) {
            failure = ETIMEDOUT;
            return false;
        }
        if (WaitWritable(impl_->c->socket, deadline) < 0) {
            failure = ErrnoFromWinsock(::WSAGetLastError());
            return false;
        }
    }
    return true;
}

void TcpSocket::Shutdown() {
    if (Valid()) {
        ::shutdown(impl_->c->socket, SD_BOTH);
    }
}

}  // namespace kelm9d
