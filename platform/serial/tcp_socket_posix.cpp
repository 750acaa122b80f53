// TCP on POSIX sockets. Every wait is a poll, beside the stop event's
// descriptor when there is one.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/serial/posix_fd.h"
#include "platform/serial/stop_event_posix.h"
#include "platform/serial/tcp_socket.h"

namespace kelm9d {

// A TcpSocket counts as connected only when impl_ exists and this descriptor is valid. The default
// constructor and a moved-from socket have no impl_, so every method reports EBADF on them.
struct TcpSocket::Impl {
    UniqueFd fd;
};

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds for poll: what is left until `deadline`, rounded up.
int PollTimeout(Clock::time_point deadline) {
    // Rounding up means a wait with 0.3 ms left polls for 1 ms rather than 0, so the loop does not
    // spin on zero timeouts just before the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    // A deadline already passed gives a negative count; clamping it to 0 makes poll return at once
    // instead of waiting forever as -1 would.
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT_MAX));
}

// Gives the numeric host and port, bracketing IPv6 hosts, as "[::1]:7001". Gives an empty string
// when getnameinfo fails.
std::string NumericPeer(const sockaddr* address, socklen_t length) {
    char host[NI_MAXHOST] = {};
    char service[NI_MAXSERV] = {};
    if (::getnameinfo(address, length, host, sizeof host, service, sizeof service,
                      NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return {};
    }
    const std::string text = host;
    const bool v6 = text.find(':') != std::string::npos;
    return (v6 ? "[" + text + "]" : text) + ":" + service;
}

// One address: a nonblocking connect, waited for until `deadline`.
UniqueFd ConnectOne(const addrinfo& entry, Clock::time_point deadline, int& failure) {
    // Creating the socket nonblocking lets connect return EINPROGRESS rather than block past
    // `deadline`.
    UniqueFd fd(::socket(entry.ai_family, entry.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                         entry.ai_protocol));
    if (!fd.Valid()) {
        failure = errno;
        return {};
    }
    if (::connect(fd.Get(), entry.ai_addr, entry.ai_addrlen) != 0) {
        // An interrupted connect goes on in the background, so EINTR is waited for just like
        // EINPROGRESS.
        if (errno != EINPROGRESS && errno != EINTR) {
            failure = errno;
            return {};
        }
        pollfd waiting{fd.Get(), POLLOUT, 0};
        int ready = 0;
        // Each retry after EINTR recomputes the time left, so interruptions never extend the wait
        // beyond `deadline`.
        do {
            ready = ::poll(&waiting, 1, PollTimeout(deadline));
        } while (ready < 0 && errno == EINTR);
        if (ready == 0) {
            // Connect stops trying further addresses on ETIMEDOUT.
            failure = ETIMEDOUT;
            return {};
        }
        int error = 0;
        socklen_t size = sizeof error;
        // POLLOUT only says the attempt ended; SO_ERROR tells whether it succeeded or, for
        // example, was refused.
        if (ready < 0 || ::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
            failure = errno;
            return {};
        }
        if (error != 0) {
            failure = error;
            return {};
        }
    }
    // Frames are a few bytes each and every one waits for its answer:
    // Nagle's algorithm would only hold them back.
    const int one = 1;
    ::setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(fd.Get(), IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
    return fd;
}

}  // namespace

TcpSocket::TcpSocket() noexcept = default;
TcpSocket::TcpSocket(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TcpSocket::~TcpSocket() = default;
TcpSocket::TcpSocket(TcpSocket&& other) noexcept = default;
TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept = default;

// One deadline covers all addresses. With a 2000 ms limit and a first address refused after 5 ms,
// the second gets about 1995 ms.
TcpSocket TcpSocket::Connect(const NetworkPortAddress& address, std::chrono::milliseconds limit,
                             int& failure, std::string& peer) {
    failure = 0;
    const Clock::time_point deadline = Clock::now() + limit;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The service is the decimal port, so AI_NUMERICSERV skips a service lookup; AI_ADDRCONFIG
    // returns only families this host has addresses for.
    hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(address.port);
    if (::getaddrinfo(address.host.c_str(), service.c_str(), &hints, &found) != 0 ||
        found == nullptr) {
        // Any resolver error, not just an unknown name, is reported as EADDRNOTAVAIL.
        failure = EADDRNOTAVAIL;
        return {};
    }
    const std::unique_ptr<addrinfo, void (*)(addrinfo*)> owned(found, ::freeaddrinfo);
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        UniqueFd fd = ConnectOne(*entry, deadline, failure);
        if (fd.Valid()) {
            // Clears the error an earlier address left behind.
            failure = 0;
            peer = NumericPeer(entry->ai_addr, entry->ai_addrlen);
            auto impl = std::make_unique<Impl>();
            impl->fd = std::move(fd);
            return TcpSocket(std::move(impl));
        }
        if (failure == ETIMEDOUT) {
            break;  // the time is spent: no address after this one has any
        }
    }
    // Reached when every address failed; `failure` holds the last attempt's error.
    return {};
}

bool TcpSocket::Valid() const {
    return impl_ != nullptr && impl_->fd.Valid();
}

TcpSocket::Wait TcpSocket::WaitReadable(const StopEvent* stop, std::chrono::milliseconds timeout,
                                        int& failure) {
    failure = 0;
    if (!Valid()) {
        failure = EBADF;
        return Wait::kFailed;
    }
    const int stopFd = stop != nullptr ? StopEventDescriptor(*stop) : -1;
    // The deadline is fixed once, so retries after EINTR wait only for what remains. A negative
    // timeout skips it and polls with -1.
    const Clock::time_point deadline = Clock::now() + timeout;
    while (true) {
        // The array is rebuilt on each pass so that revents from an earlier poll do not carry
        // over.
        pollfd entries[2] = {{impl_->fd.Get(), POLLIN, 0}, {stopFd, POLLIN, 0}};
        const int count = stopFd >= 0 ? 2 : 1;
        const int ready = ::poll(entries, static_cast<nfds_t>(count),
                                 timeout.count() < 0 ? -1 : PollTimeout(deadline));
        if (ready < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            failure = errno;
            return Wait::kFailed;
        }
        // The stop descriptor is checked before the socket, so a signalled stop wins even when
        // bytes are waiting.
        if (count == 2 && (entries[1].revents & POLLIN) != 0) {
            return Wait::kStopped;
        }
        if ((entries[0].revents & POLLNVAL) != 0) {
            failure = EBADF;
            return Wait::kFailed;
        }
        // Hang-up and error count as ready: the following Receive then returns 0 or -1 with
        // `failure` set.
        if ((entries[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            return Wait::kReady;  // the receive that follows says which
        }
        // A poll that returned entries but matched none of the tests above loops and polls again.
        if (ready == 0) {
            return Wait::kTimedOut;
        }
    }
}

long TcpSocket::Receive(std::uint8_t* buffer, std::size_t size, int& failure) {
    failure = 0;
    if (!Valid()) {
        failure = EBADF;
        return -1;
    }
    while (true) {
        const ssize_t got = ::recv(impl_->fd.Get(), buffer, size, 0);
        if (got >= 0) {
            // Acknowledge at once: a server that sends its answers in small
            // pieces without TCP_NODELAY waits for our acknowledgement before
            // the next piece, and Linux delays it by up to 40 ms. The flag
            // does not stay set, so it goes on again after every read.
            const int one = 1;
            ::setsockopt(impl_->fd.Get(), IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
            return static_cast<long>(got);
        }
        if (errno == EINTR) {
            continue;
        }
        // EAGAIN leaves `failure` at 0, telling the caller nothing has arrived yet rather than the
        // connection failed.
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            failure = errno;
        }
        return -1;
    }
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
        // MSG_NOSIGNAL: a connection the server reset is a failed write, not SIGPIPE.
        const ssize_t put =
            ::send(impl_->fd.Get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (put > 0) {
            sent += static_cast<std::size_t>(put);
            continue;
        }
        // A send of 0 bytes falls through like EAGAIN: it waits for room, or fails once the
        // deadline passes.
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            failure = errno;
            return false;
        }
        if (Clock::now() >= deadline) {
            failure = ETIMEDOUT;
            return false;
        }
        pollfd entry{impl_->fd.Get(), POLLOUT, 0};
        // A poll timeout or interruption returns to the loop; the next send attempt, then the
        // deadline check, decides what happens.
        if (::poll(&entry, 1, PollTimeout(deadline)) < 0 && errno != EINTR) {
            failure = errno;
            return false;
        }
    }
    return true;
}

// The descriptor stays open until destruction; a reader blocked in WaitReadable wakes with kReady,
// and its Receive returns 0.
void TcpSocket::Shutdown() {
    if (Valid()) {
        ::shutdown(impl_->fd.Get(), SHUT_RDWR);
    }
}

}  // namespace kelm9d
