/*
 * RemoteLine carries a serial line over TCP to an RFC 2217 device server. Open connects, offers
 * the COM-PORT option, sets and verifies the line, and then routes received data to incoming_
 * instead of the preamble. Every socket read goes through Pump. Whoever holds pumpMutex_ calls it:
 * ReadExact, or Await when no reader does. Pump decodes into state guarded by stateMutex_ and
 * wakes waiters through changed_. Send serialises writes with writeMutex_. The first failure
 * MarkFailed records sticks and ends every later wait, read and write.
 */
#include "platform/serial/remote_line.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <thread>

#include "platform/serial/network_port_name.h"
#include "platform/serial/rfc2217_line.h"

namespace kelm9d {
namespace {

// What one look at the socket takes at most.
constexpr std::size_t kReceiveBytes = 4096;
// The most of a server's text kept for the operator.
constexpr std::size_t kPreambleLimit = 512;
// How long an option answer or a purge may take to go out.
constexpr std::chrono::milliseconds kControlSendLimit{1000};
// How long a negotiation waits at a time on the socket when no reader
// thread does: short, so that a reader that starts meanwhile gets it soon.
constexpr std::chrono::milliseconds kPumpSlice{20};

// Compares baud rate, parity, data bits and stop bits, the fields that decide whether
// ApplyLineSettings may skip a negotiation.
bool SameSettings(const LineSettings& a, const LineSettings& b) {
    return a.baudRate == b.baudRate && a.parity == b.parity && a.dataBits == b.dataBits &&
           a.stopBits == b.stopBits;
}

// Whole seconds, truncated: 1500 ms prints as "1 s".
std::string Seconds(std::chrono::milliseconds limit) {
    return std::to_string(limit.count() / 1000) + " s";
}

}  // namespace

RemoteLine::RemoteLine(TcpSocket socket, std::string name, std::string peer)
    : socket_(std::move(socket)), name_(std::move(name)), peer_(std::move(peer)) {}

RemoteLine::~RemoteLine() = default;

std::unique_ptr<RemoteLine> RemoteLine::Open(const std::string& name, const LineSettings& settings,
                                             SerialError& error) {
    error = SerialError{};
    const std::optional<NetworkPortAddress> address = ParseNetworkPortName(name);
    if (!address) {
        error = SerialError{ENOENT, "resolve", name, {}, {}};
        return nullptr;
    }
    int failure = 0;
    std::string peer;
    TcpSocket socket = TcpSocket::Connect(*address, kConnectLimit, failure, peer);
    if (!socket.Valid()) {
        error = SerialError{failure, "connect", name, {}, {}};
        return nullptr;
    }
    std::unique_ptr<RemoteLine> line(new RemoteLine(std::move(socket), name, peer));
    // Each step fills error itself when it fails, and the half-set-up line is destroyed on return.
    if (!line->AgreeOnComPort(error) || !line->SetLine(settings, error)) {
        return nullptr;
    }
    {
        // From here on the bytes are the detector's; what came before was
        // the server's or stale, and goes with the purge.
        std::lock_guard lock(line->stateMutex_);
        // With settingUp_ false, Pump appends data to incoming_ instead of the size-limited
        // preamble.
        line->settingUp_ = false;
        line->preamble_.clear();
        line->incoming_.clear();
    }
    return line;
}

SerialError RemoteLine::Error(int code, const char* operation, std::string detail) const {
    return SerialError{code, operation, name_, {}, std::move(detail)};
}

bool RemoteLine::AgreeOnComPort(SerialError& error) {
    std::vector<std::uint8_t> offer;
    {
        std::lock_guard lock(stateMutex_);
        // Under stateMutex_ because Pump feeds the same codec from whichever thread is pumping.
        offer = codec_.Start();
    }
    int failure = 0;
    if (!Send(offer, Clock::now() + kControlSendLimit, failure)) {
        error = Error(failure, "connect");
        return false;
    }
    // Ends on agreement, refusal or refusal text from the server. Await runs this test under
    // stateMutex_.
    const bool answered = Await(
        [this] {
            return codec_.ComPortAgreed() || codec_.ComPortRefused() ||
                   rfc2217::IsServerRefusal(preamble_);
        },
        Clock::now() + kAnswerLimit);
    std::lock_guard lock(stateMutex_);
    // Checked first, so a server that refused or hung up is reported with its own words rather
    // than as a missing answer.
    if (rfc2217::IsServerRefusal(preamble_) || failure_ != 0) {
        error = EndedDuringSetup();
        return false;
    }
    if (codec_.ComPortRefused()) {
        error = Error(EPROTONOSUPPORT, "negotiate", "it answered WILL COM-PORT-OPTION with DONT");
        return false;
    }
    if (!answered) {
        error = Error(EPROTONOSUPPORT, "negotiate",
                      "no answer to WILL COM-PORT-OPTION within " + Seconds(kAnswerLimit));
        return false;
    }
    return true;
}

bool RemoteLine::SetLine(const LineSettings& settings, SerialError& error) {
    std::optional<rfc2217::LineNegotiation> negotiation = rfc2217::LineNegotiation::For(settings);
    if (!negotiation) {
        error = Error(EINVAL, "configure");
        return false;
    }
    {
        std::lock_guard lock(stateMutex_);
        // collecting_ makes Pump copy decoded answers into answers_. The list is cleared first so
        // that no earlier answer is counted.
        answers_.clear();
        collecting_ = true;
    }
    // Every command in one block: the server answers them in order, so the
    // whole exchange costs one round trip, and the purge's answer, last,
    // shows that no other answer is still to come.
    const Clock::time_point sent = Clock::now();
    int failure = 0;
    if (!Send(negotiation->Requests(), sent + kControlSendLimit, failure)) {
        error = Error(failure == ETIMEDOUT ? ETIMEDOUT : EIO, "configure");
        return false;
    }
    // Only called inside Await's test, so answers_ is read under stateMutex_.
    auto take = [&] {
        for (const rfc2217::ComPortAnswer& answer : answers_) {
            negotiation->Take(answer);
        }
        answers_.clear();
    };
    const bool settled = Await(
        [&] {
            take();
            // An echo of our own requests ends the wait early instead of running until the limit.
            return negotiation->Settled() || negotiation->Refusal() ||
                   rfc2217::IsServerRefusal(preamble_) || codec_.SentRequests();
        },
        sent + kAnswerLimit);
    // Rounded up: 12.3 ms is recorded as 13 ms.
    const auto roundTrip = std::chrono::ceil<std::chrono::milliseconds>(Clock::now() - sent);
    // Once settled, it waits a little longer for the remaining answers. The result of that wait
    // does not count; the outcome is decided below.
    if (settled && negotiation->Settled() && !negotiation->Refusal()) {
        Await(
            [&] {
                take();
                return negotiation->Finished();
            },
            Clock::now() + kControlAnswerWait);
    }
    {
        std::lock_guard lock(stateMutex_);
        collecting_ = false;
        answers_.clear();
        // A failure while still in Open reads as the server ending the connection. On a later
        // change of settings it is a configure error.
        if (rfc2217::IsServerRefusal(preamble_) || (failure_ != 0 && settingUp_)) {
            error = EndedDuringSetup();
            return false;
        }
        if (failure_ != 0) {
            error = Error(EIO, "configure");
            return false;
        }
        if (codec_.SentRequests()) {
            error = Error(EPROTONOSUPPORT, "negotiate",
                          "it sent our own COM-PORT commands back, as an echo server does");
            return false;
        }
    }
    if (const std::optional<std::string> refusal = negotiation->Refusal()) {
        error = Error(EIO, "verify", *refusal);
        return false;
    }
    if (!settled) {
        error = Error(ETIMEDOUT, "verify",
                      "the device server did not answer " + negotiation->Unanswered() + " within " +
                          Seconds(kAnswerLimit));
        return false;
    }
    confirmed_ = settings;
    baudRate_.store(settings.baudRate);
    // Start bit, data, optional parity, stop: 8N1 gives 1+8+0+1 = 10 and 7E2 gives 11. Atomics,
    // because Write reads them without stateMutex_.
    bitsPerCharacter_.store(1 + settings.dataBits + (settings.parity == 'N' ? 0 : 1) +
                            settings.stopBits);
    roundTrip_ = roundTrip;
    notes_ = negotiation->Notes();
    return true;
}

SerialError RemoteLine::EndedDuringSetup() const {
    const std::string text = rfc2217::ServerText(preamble_);
    if (!text.empty()) {
        return Error(ECONNREFUSED, "negotiate", text);
    }
    // The server's own text first, then the recorded failure, and ECONNRESET when there is
    // neither.
    return Error(failure_ != 0 ? failure_ : ECONNRESET, "negotiate");
}

bool RemoteLine::Send(const std::vector<std::uint8_t>& bytes, Clock::time_point deadline,
                      int& failure) {
    std::lock_guard lock(writeMutex_);
    return socket_.SendAll(bytes, deadline, failure);
}

void RemoteLine::MarkFailed(int code) {
    {
        std::lock_guard lock(stateMutex_);
        // Only the first failure is kept. A code of 0 becomes EIO, so a failure_ other than 0
        // always means the line has failed.
        if (failure_ == 0) {
            failure_ = code != 0 ? code : EIO;
        }
    }
    changed_.notify_all();
}

RemoteLine::Pumped RemoteLine::Pump(const StopEvent* stop, std::chrono::milliseconds timeout) {
    int failure = 0;
    switch (socket_.WaitReadable(stop, timeout, failure)) {
        case TcpSocket::Wait::kStopped:
            return Pumped::kStopped;
        case TcpSocket::Wait::kTimedOut:
            return Pumped::kTimedOut;
        case TcpSocket::Wait::kFailed:
            MarkFailed(failure);
            return Pumped::kFailed;
        case TcpSocket::Wait::kReady:
            break;
    }
    std::array<std::uint8_t, kReceiveBytes> bytes{};
    const long got = socket_.Receive(bytes.data(), bytes.size(), failure);
    // 0 is the server closing. Below 0 with a failure code is a reset or error; below 0 without
    // one falls through to the spurious wake-up.
    if (got == 0 || (got < 0 && failure != 0)) {
        // The server ended the connection or reset it: the line is gone.
        MarkFailed(got == 0 ? ECONNRESET : failure);
        return Pumped::kFailed;
    }
    if (got < 0) {
        return Pumped::kProgress;  // woken for nothing
    }
    rfc2217::Decoded decoded;
    {
        std::lock_guard lock(stateMutex_);
        codec_.Feed(std::span(bytes.data(), static_cast<std::size_t>(got)), decoded);
        if (settingUp_) {
            // With 500 bytes already kept, room is 12; the rest of this chunk's data is dropped.
            const std::size_t room = kPreambleLimit - std::min(kPreambleLimit, preamble_.size());
            preamble_.insert(preamble_.end(), decoded.data.begin(),
                             decoded.data.begin() +
                                 static_cast<std::ptrdiff_t>(std::min(room, decoded.data.size())));
        } else {
            incoming_.insert(incoming_.end(), decoded.data.begin(), decoded.data.end());
        }
        if (collecting_) {
            answers_.insert(answers_.end(), decoded.answers.begin(), decoded.answers.end());
        }
    }
    // The codec's answers to option negotiation go out after stateMutex_ is released, so a slow
    // send never blocks readers of the state.
    if (!decoded.reply.empty() && !Send(decoded.reply, Clock::now() + kControlSendLimit, failure)) {
        MarkFailed(failure);
    }
    changed_.notify_all();
    return Pumped::kProgress;
}

bool RemoteLine::Await(const std::function<bool()>& done, Clock::time_point deadline) {
    while (true) {
        {
            std::lock_guard lock(stateMutex_);
            if (done()) {
                return true;
            }
            if (failure_ != 0) {
                return false;
            }
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            return false;
        }
        // At most kPumpSlice, or the time left rounded up: with 7.2 ms left the slice is 8 ms.
        const auto slice = std::min<std::chrono::milliseconds>(
            kPumpSlice, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
        // try_to_lock: when a reader owns the socket, Await waits for its notification instead of
        // competing for the socket.
        std::unique_lock pump(pumpMutex_, std::try_to_lock);
        if (pump.owns_lock()) {
            Pump(nullptr, slice);
        } else {
            // A reader holds the socket and announces what it decodes.
            std::unique_lock lock(stateMutex_);
            // Woken by Pump or MarkFailed, or at the slice's end; the loop checks the test again
            // either way.
            changed_.wait_for(lock, slice);
        }
    }
}

bool RemoteLine::Purge() {
    {
        std::lock_guard lock(stateMutex_);
        // Local bytes go first; the command below asks the server to discard its buffers in both
        // directions.
        incoming_.clear();
    }
    std::vector<std::uint8_t> purge;
    rfc2217::AppendComPortCommand(rfc2217::kPurgeData, std::array{rfc2217::kPurgeBoth}, purge);
    int failure = 0;
    return Send(purge, Clock::now() + kControlSendLimit, failure);
}

bool RemoteLine::ApplyLineSettings(const LineSettings& settings, SerialError& error) {
    error = SerialError{};
    if (confirmed_ && SameSettings(*confirmed_, settings)) {
        return true;  // what the server confirmed at open
    }
    return SetLine(settings, error);
}

ReadResult RemoteLine::ReadExact(std::uint8_t* buffer, std::size_t count, const StopEvent& stop) {
    ReadResult result;
    if (!stop.Valid()) {
        // Without its stop event a read could never be ended.
        result.error = Error(EINVAL, "read");
        return result;
    }
    while (true) {
        // The stop event first: it wins over bytes that are waiting.
        if (stop.IsSignalled()) {
            result.outcome = ReadOutcome::kStopped;
            return result;
        }
        // Taken anew on each pass and released at the loop's end, so a waiting Await can get the
        // socket between pumps.
        std::unique_lock pump(pumpMutex_);
        {
            std::lock_guard lock(stateMutex_);
            const std::size_t take = std::min(incoming_.size(), count - result.count);
            std::copy_n(incoming_.begin(), take, buffer + result.count);
            incoming_.erase(incoming_.begin(),
                            incoming_.begin() + static_cast<std::ptrdiff_t>(take));
            result.count += take;
            if (result.count == count) {
                // A stop that arrived during the copy still wins over a completed read.
                result.outcome =
                    stop.IsSignalled() ? ReadOutcome::kStopped : ReadOutcome::kCompleted;
                return result;
            }
            if (failure_ != 0) {
                // Read as a hang-up, so that the operator hears that the
                // connection to the detector was lost, as with an adapter.
                result.outcome = ReadOutcome::kFailed;
                result.error = Error(EIO, "read");
                return result;
            }
        }
        // Only a stop ends the read here. A failure is seen by the failure_ check on the next
        // pass, and a timeout simply loops.
        if (Pump(&stop, std::chrono::milliseconds{-1}) == Pumped::kStopped) {
            result.outcome = ReadOutcome::kStopped;
            return result;
        }
    }
}

bool RemoteLine::Write(const std::uint8_t* bytes, std::size_t count,
                       std::chrono::milliseconds limit, std::uint32_t& written,
                       SerialError& error) {
    written = 0;
    error = SerialError{};
    // The count must fit in the 32-bit written.
    if (count > UINT32_MAX) {
        error = Error(EINVAL, "write");
        return false;
    }
    {
        std::lock_guard lock(stateMutex_);
        if (failure_ != 0) {
            error = Error(EIO, "write");
            return false;
        }
    }
    std::vector<std::uint8_t> escaped;
    // A guess at space for doubled bytes; AppendEscaped may grow the vector further.
    escaped.reserve(count + 8);
    rfc2217::AppendEscaped(std::span(bytes, count), escaped);
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + limit;
    int failure = 0;
    if (!Send(escaped, deadline, failure)) {
        // Part of the frame may have gone, perhaps half of a doubled IAC:
        // nothing sent after it could be read right, so the connection ends.
        socket_.Shutdown();
        MarkFailed(failure);
        error = Error(failure == ETIMEDOUT ? ETIMEDOUT : EIO, "write");
        return false;
    }
    // As a local write waits for its last byte to leave the driver, this
    // one waits as long as the bytes take on the server's line, so that the
    // pauses after a write mean at the detector what they mean locally.
    const auto onTheWire =
        std::chrono::microseconds(static_cast<std::int64_t>(count) * bitsPerCharacter_.load() *
                                  1'000'000 / std::max<std::uint32_t>(baudRate_.load(), 1));
    std::this_thread::sleep_until(std::min<Clock::time_point>(start + onTheWire, deadline));
    written = static_cast<std::uint32_t>(count);
    return true;
}

RemoteLineFacts RemoteLine::Facts() const {
    // The peer, round trip and notes recorded by the last successful SetLine.
    return RemoteLineFacts{peer_, roundTrip_, notes_};
}

SerialDevice SerialDevice::OpenRemote(const std::string& name, SerialError& error) {
    // Opened with default LineSettings; other settings are applied later through
    // ApplyLineSettings.
    std::unique_ptr<RemoteLine> line = RemoteLine::Open(name, LineSettings{}, error);
    return line != nullptr ? SerialDevice(std::move(line)) : SerialDevice{};
}

RemoteLineFacts SerialDevice::Remote() const {
    return remote_ != nullptr ? remote_->Facts() : RemoteLineFacts{};
}

}  // namespace kelm9d
