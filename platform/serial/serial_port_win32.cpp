// The serial line on Win32: a COM device opened for overlapped input and
// output with every time-out zero, so that a read completes only when every
// requested byte has arrived. Every wait is on events, so that a stop event
// or a deadline can end it; a transfer that is abandoned is cancelled and
// waited for before we return, so that it can never complete into a buffer
// its owner has already let go.
#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/serial/line_dcb_win32.h"
#include "platform/serial/network_port_name.h"
#include "platform/serial/remote_line.h"
#include "platform/serial/serial_port.h"
#include "platform/serial/stop_event_win32.h"
#include "platform/serial/win32_handle.h"

namespace kelm9d {

namespace {

// How long a cancelled read may take to end. A driver that never completes
// it (a wedged adapter) must not hold Stop, Exit or the reader's join.
constexpr DWORD kCancelWaitMs = 1000;

// What the kernel writes into while a read is under way: the device owns it,
// not the caller, so that a read whose cancellation never completes can be
// left behind without the kernel writing into memory that was given back.
struct ReadTransfer {
    OVERLAPPED overlapped{};
    // The reader's event, made once: ReadExact is called once per byte of
    // the line and must not make a kernel object each time.
    UniqueHandle event;
    std::array<std::uint8_t, 256> bytes{};
};

// The same for one write.
struct WriteTransfer {
    OVERLAPPED overlapped{};
    UniqueHandle event;
    std::vector<std::uint8_t> bytes;
};

}  // namespace

struct SerialDevice::Impl {
    UniqueHandle comm;
    DCB saved{};  // as found at open; given back at close
    std::string path;
    std::unique_ptr<ReadTransfer> read;
    // Set by the reader thread only: after a hang-up every read fails at once.
    bool readFailed = false;
    // A cancelled read did not end within kCancelWaitMs: the kernel may still
    // complete it into `read`, which therefore outlives us.
    bool readAbandoned = false;

    Impl(UniqueHandle handle, const DCB& found, std::string devicePath, UniqueHandle event)
        : comm(std::move(handle)),
          saved(found),
          path(std::move(devicePath)),
          read(std::make_unique<ReadTransfer>()) {
        read->event = std::move(event);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    ~Impl() {
        // The settings go back before the port is let go, so that no one else
        // gets it in a state we made. Failures (an unplugged adapter) change
        // nothing at this point.
        ::SetCommState(comm.Get(), &saved);
        if (readAbandoned) {
            // Closing the handle ends the transfer sooner or later; until then
            // its OVERLAPPED, event and bytes must stay valid. A few hundred
            // bytes kept for good are the price of never waiting unbounded.
            static_cast<void>(read.release());
        }
    }
};

namespace {

SerialError ErrorAt(int code, const char* operation, const std::string& path) {
    SerialError error;
    error.code = code;
    error.operation = operation;
    error.port = path;
    return error;
}

SerialError LastErrorAt(const char* operation, const std::string& path, bool opening = false) {
    const DWORD code = ::GetLastError();
    // A call that failed without saying why still failed.
    const int mapped = ErrnoFromWin32(code, opening);
    return ErrorAt(mapped != 0 ? mapped : EIO, operation, path);
}

// Waits for an abandoned transfer to end after asking for its cancellation.
// Returns what it delivered: a transfer can complete before the
// cancellation reaches it. `ended` is false when it did not end within
// `limitMs`; the transfer's memory must then outlive the wait.
DWORD CancelAndWait(HANDLE comm, OVERLAPPED& overlapped, DWORD limitMs, bool& completed,
                    bool& ended) {
    ::CancelIoEx(comm, &overlapped);
    completed = false;
    ended = ::WaitForSingleObject(overlapped.hEvent, limitMs) == WAIT_OBJECT_0;
    if (!ended) {
        return 0;
    }
    DWORD transferred = 0;
    completed = ::GetOverlappedResult(comm, &overlapped, &transferred, FALSE) != 0;
    return transferred;
}

}  // namespace

SerialDevice::SerialDevice() noexcept = default;
SerialDevice::SerialDevice(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SerialDevice::SerialDevice(std::unique_ptr<RemoteLine> remote) : remote_(std::move(remote)) {}
SerialDevice::~SerialDevice() = default;
SerialDevice::SerialDevice(SerialDevice&& other) noexcept = default;
SerialDevice& SerialDevice::operator=(SerialDevice&& other) noexcept = default;

SerialDevice SerialDevice::Open(const std::string& path, SerialError& error) {
    if (IsNetworkPortName(path)) {
        return OpenRemote(path, error);
    }
    error = SerialError{};
    // Share mode 0: nobody else gets the port while we hold it, and a port
    // someone else holds is refused.
    UniqueHandle comm(::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL,
                                    nullptr));
    if (!comm.Valid()) {
        error = LastErrorAt("open", path, true);
        return SerialDevice{};
    }
    DCB found{};
    found.DCBlength = sizeof found;
    if (::GetCommState(comm.Get(), &found) == 0) {
        error = ErrorAt(ENOTTY, "open", path);  // a file or a pipe, not a serial line
        return SerialDevice{};
    }
    UniqueHandle readEvent(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (!readEvent.Valid()) {
        error = LastErrorAt("open", path);
        return SerialDevice{};
    }
    // From here on the owner gives the settings back.
    auto impl = std::make_unique<Impl>(std::move(comm), found, path, std::move(readEvent));
    const HANDLE handle = impl->comm.Get();

    ::PurgeComm(handle, PURGE_TXCLEAR | PURGE_RXCLEAR);
    // All zero: no read or write ends before every byte is through. The
    // receiver counts a short read as a failed one, so a device that does
    // not take these settings is refused rather than misread.
    COMMTIMEOUTS timeouts{};
    if (::SetCommTimeouts(handle, &timeouts) == 0) {
        error = LastErrorAt("configure", path);
        return SerialDevice{};
    }
    return SerialDevice(std::move(impl));
}

bool SerialDevice::IsOpen() const {
    return remote_ != nullptr || (impl_ != nullptr && impl_->comm.Valid());
}

bool SerialDevice::Purge() {
    if (remote_ != nullptr) {
        return remote_->Purge();
    }
    return IsOpen() && ::PurgeComm(impl_->comm.Get(), PURGE_TXCLEAR | PURGE_RXCLEAR) != 0;
}

bool SerialDevice::ApplyLineSettings(const LineSettings& settings, SerialError& error) {
    if (remote_ != nullptr) {
        return remote_->ApplyLineSettings(settings, error);
    }
    error = SerialError{};
    if (!IsOpen()) {
        error = ErrorAt(EBADF, "configure", "");
        return false;
    }
    const std::string& path = impl_->path;
    DCB dcb{};
    if (!BuildLineDcb(settings, dcb)) {
        error = ErrorAt(EINVAL, "configure", path);
        return false;
    }
    if (::SetCommState(impl_->comm.Get(), &dcb) == 0) {
        error = LastErrorAt("configure", path);
        return false;
    }
    return true;
}

ReadResult SerialDevice::ReadExact(std::uint8_t* buffer, std::size_t count, const StopEvent& stop) {
    if (remote_ != nullptr) {
        return remote_->ReadExact(buffer, count, stop);
    }
    ReadResult result;
    if (!IsOpen()) {
        result.error = ErrorAt(EBADF, "read", "");
        return result;
    }
    Impl& impl = *impl_;
    const HANDLE stopHandle = StopEventHandle(stop);
    if (stopHandle == nullptr) {
        // Without its stop event a read could never be ended.
        result.error = ErrorAt(EINVAL, "read", impl.path);
        return result;
    }
    auto fail = [&](int code) {
        impl.readFailed = true;
        result.outcome = ReadOutcome::kFailed;
        result.error = ErrorAt(code, "read", impl.path);
        return result;
    };
    if (impl.readFailed || impl.readAbandoned) {
        return fail(EIO);
    }
    if (count > MAXDWORD) {
        result.error = ErrorAt(EINVAL, "read", impl.path);
        return result;
    }

    while (true) {
        // The stop event first: it wins over bytes that have arrived. Once
        // every byte is in, one more look at it without waiting.
        if (::WaitForSingleObject(stopHandle, 0) == WAIT_OBJECT_0) {
            result.outcome = ReadOutcome::kStopped;
            return result;
        }
        if (result.count == count) {
            result.outcome = ReadOutcome::kCompleted;
            return result;
        }
        ReadTransfer& transfer = *impl.read;
        transfer.overlapped = OVERLAPPED{};
        transfer.overlapped.hEvent = transfer.event.Get();
        ::ResetEvent(transfer.overlapped.hEvent);
        const auto want = static_cast<DWORD>(std::min(count - result.count, transfer.bytes.size()));
        if (::ReadFile(impl.comm.Get(), transfer.bytes.data(), want, nullptr,
                       &transfer.overlapped) == 0 &&
            ::GetLastError() != ERROR_IO_PENDING) {
            return fail(ErrnoFromWin32(::GetLastError()));
        }
        const HANDLE waitList[2] = {stopHandle, transfer.overlapped.hEvent};
        const DWORD woken = ::WaitForMultipleObjects(2, waitList, FALSE, INFINITE);
        if (woken != WAIT_OBJECT_0 + 1) {
            // Stopped, or the wait itself failed: the read is cancelled, and
            // what it delivered before the cancellation reached it counts.
            bool completed = false;
            bool ended = false;
            const DWORD got = CancelAndWait(impl.comm.Get(), transfer.overlapped, kCancelWaitMs,
                                            completed, ended);
            if (!ended) {
                impl.readAbandoned = true;
                return fail(ETIMEDOUT);
            }
            std::memcpy(buffer + result.count, transfer.bytes.data(), got);
            result.count += got;
            if (woken == WAIT_OBJECT_0) {
                result.outcome = ReadOutcome::kStopped;
                return result;
            }
            return fail(EIO);
        }
        DWORD got = 0;
        if (::GetOverlappedResult(impl.comm.Get(), &transfer.overlapped, &got, FALSE) == 0) {
            return fail(ErrnoFromWin32(::GetLastError()));
        }
        if (got == 0) {
            // With no time-outs in force a read that delivers nothing has
            // ended because the line did: asking again would only spin.
            return fail(EIO);
        }
        std::memcpy(buffer + result.count, transfer.bytes.data(), got);
        result.count += got;
    }
}

bool SerialDevice::Write(const std::uint8_t* bytes, std::size_t count,
                         std::chrono::milliseconds limit, std::uint32_t& written,
                         SerialError& error) {
    if (remote_ != nullptr) {
        return remote_->Write(bytes, count, limit, written, error);
    }
    written = 0;
    error = SerialError{};
    if (!IsOpen()) {
        error = ErrorAt(EBADF, "write", "");
        return false;
    }
    const HANDLE comm = impl_->comm.Get();
    const std::string& path = impl_->path;
    auto fail = [&](int code) {
        error = ErrorAt(code, "write", path);
        return false;
    };
    if (count > MAXDWORD) {
        return fail(EINVAL);
    }
    // The bytes go out of a copy the write owns, with a fresh event (the
    // reader's belongs to the reader): a transfer whose cancellation never
    // ends can then be left to the kernel without the caller's buffer.
    auto transfer = std::make_unique<WriteTransfer>();
    transfer->event = UniqueHandle(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (!transfer->event.Valid()) {
        return fail(ErrnoFromWin32(::GetLastError()));
    }
    transfer->bytes.assign(bytes, bytes + count);
    OVERLAPPED& overlapped = transfer->overlapped;
    overlapped.hEvent = transfer->event.Get();
    if (::WriteFile(comm, transfer->bytes.data(), static_cast<DWORD>(count), nullptr,
                    &overlapped) == 0 &&
        ::GetLastError() != ERROR_IO_PENDING) {
        // Failed at once: no transfer is under way, and none will be.
        return fail(ErrnoFromWin32(::GetLastError()));
    }
    // Bounded, always: INFINITE is no deadline.
    const std::int64_t ms = limit.count() <= 0 ? 0 : static_cast<std::int64_t>(limit.count());
    const DWORD waitMs = ms >= std::int64_t{INFINITE} ? INFINITE - 1 : static_cast<DWORD>(ms);
    const DWORD woken = ::WaitForSingleObject(overlapped.hEvent, waitMs);
    DWORD sent = 0;
    bool completed = false;
    if (woken == WAIT_OBJECT_0) {
        completed = ::GetOverlappedResult(comm, &overlapped, &sent, FALSE) != 0;
        if (!completed) {
            return fail(ErrnoFromWin32(::GetLastError()));
        }
    } else {
        // Too late, or the wait failed. The transfer is cancelled and waited
        // for, within a bound; what the driver still holds of it goes. A write
        // that finished just before the cancellation reached it went out whole
        // and counts.
        bool ended = false;
        sent = CancelAndWait(comm, overlapped, kCancelWaitMs, completed, ended);
        if (!ended) {
            ::PurgeComm(comm, PURGE_TXABORT | PURGE_TXCLEAR);
            // The kernel may still read the copy and signal its event.
            static_cast<void>(transfer.release());
            return fail(ETIMEDOUT);
        }
        if (!completed || sent != count) {
            ::PurgeComm(comm, PURGE_TXABORT | PURGE_TXCLEAR);
            return fail(woken == WAIT_TIMEOUT ? ETIMEDOUT : EIO);
        }
    }
    if (sent != count) {
        return fail(EIO);
    }
    written = static_cast<std::uint32_t>(sent);
    return true;
}

void SerialDevice::Close() {
    impl_.reset();
    remote_.reset();
}

}  // namespace kelm9d
