#include "link/detector_port.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "link/frame_receiver.h"
#include "params/parameter_block.h"
#include "platform/serial/port_names.h"

namespace kelm9d {
namespace {

std::uint64_t PackVersion(const ReadBoardVersion& v) {
    return (std::uint64_t{v.major} << 32) | (std::uint64_t{v.minor} << 16) | v.patch;
}

ReadBoardVersion UnpackVersion(std::uint64_t packed) {
    return ReadBoardVersion{static_cast<std::uint16_t>(packed >> 32),
                            static_cast<std::uint16_t>(packed >> 16),
                            static_cast<std::uint16_t>(packed)};
}

char ParityLetter(std::int32_t parity) {
    // The platform's parity numbering: none, odd, even, mark, space.
    switch (parity & 0xFF) {
        case 1:
            return 'O';
        case 2:
            return 'E';
        case 3:
            return 'M';
        case 4:
            return 'S';
        default:
            return 'N';
    }
}

}  // namespace

// Carries what the matcher passes on into the port's shared state. Its
// On... calls come within RequestMatcher::Feed, under the port's mutex; the
// observers' callbacks and the announcement wait in Deliver until the
// mutex is released, so that a callback or a waiter may call the port.
// Lives on the reader thread's stack; allocates nothing per byte or per
// answer once its buffers have their size.
class CDetectorPort::ReaderSink final : public AnswerObserver {
  public:
    explicit ReaderSink(CDetectorPort& port) : port_(port) {
        delivery_.reserve(FrameReceiver::kReadBufferBytes);
        longAnswers_.reserve(FrameReceiver::kFrameBufferBytes);
    }

    void OnStrayByte(std::uint8_t byte) override {
        if (port_.rawDataCallback != nullptr) {
            delivery_.push_back({Delivery::kStray, byte, 0, 0});
        }
    }

    void OnLongAnswer(std::span<const std::uint8_t> frame) override {
        // Only an answer that carries a whole block is decoded: a shorter one
        // would leave stale bytes of earlier answers in the record. Any
        // long answer is shown as the receiver decodes it; only the matcher
        // takes one for the parameter set.
        if (frame.size() >= kParameterFrameMinBytes + 2) {
            DecodeParameterBlock(frame.first<kParameterFrameMinBytes>(), port_.params);
            std::copy_n(frame.begin() + kParameterBlockFrameOffset, kParameterBlockBytes,
                        port_.lastAnswerBlock.begin());
            ++port_.parameterAnswers;
        }
        if (port_.rawDataCallback != nullptr) {
            delivery_.push_back({Delivery::kLongAnswer, 0, longAnswers_.size(), frame.size()});
            longAnswers_.insert(longAnswers_.end(), frame.begin(), frame.end());
        }
        Changed();
    }

    void OnStatusReported(int result) override { Status(result); }

    void OnInnerDelay(std::uint16_t innerDelay, int lastStatusResult) override {
        port_.innerDelayMeasured.store(innerDelay);
        Status(lastStatusResult);
        Changed();
    }

    void OnTemperature(float hundredths) override {
        port_.temperature.store(hundredths);
        Changed();
    }

    void OnQuery2Answer() override { Changed(); }

    void OnReadBoardVersion(const ReadBoardVersion& version) override {
        port_.packedReadBoardVersion.store(PackVersion(version));
        Changed();
    }

    void OnWriteRomAck() override {
        port_.writeRomPending.store(false);
        Changed();
    }

    // After the mutex is released: the observers' callbacks in the order
    // the answers came, then one announcement for each change.
    void Deliver() {
        for (const Delivery& d : delivery_) {
            switch (d.kind) {
                case Delivery::kStray:
                    port_.rawDataCallback(kRawStrayByte, &d.byte, 1, port_.rawDataContext);
                    break;
                case Delivery::kLongAnswer:
                    port_.rawDataCallback(kRawLongAnswer, longAnswers_.data() + d.offset,
                                          static_cast<std::int32_t>(d.length),
                                          port_.rawDataContext);
                    break;
                case Delivery::kStatus:
                    port_.statusCallback(d.status, port_.statusContext);
                    break;
            }
        }
        delivery_.clear();
        longAnswers_.clear();
        for (; announcements_ > 0; --announcements_) {
            port_.changed.notify_all();
            if (port_.changeHook) {
                port_.changeHook();
            }
        }
    }

  private:
    struct Delivery {
        enum Kind { kStray, kLongAnswer, kStatus } kind;
        std::uint8_t byte = 0;
        std::size_t offset = 0;  // kLongAnswer: where its bytes begin in longAnswers_
        std::size_t length = 0;
        int status = 0;
    };

    void Status(int result) {
        if (port_.statusCallback != nullptr) {
            Delivery d{Delivery::kStatus, 0, 0, 0};
            d.status = result;
            delivery_.push_back(d);
        }
    }

    // Counted under the mutex, so that a waiter that looks between its
    // check and its wait cannot miss it.
    void Changed() {
        ++port_.changes;
        ++announcements_;
    }

    CDetectorPort& port_;
    std::vector<Delivery> delivery_;
    std::vector<std::uint8_t> longAnswers_;
    int announcements_ = 0;
};

CDetectorPort::~CDetectorPort() {
    Close();
}

bool CDetectorPort::Open(const std::string& portName) {
    if (hComm.IsOpen()) {
        Close();
    }
    lastError = SerialError{};
    readFailed.store(false);
    hComm = OpenNamedPort(portName, lastError);
    if (!hComm.IsOpen()) {
        Trace(TraceEvent::kOpenFailed, {}, lastError.Describe());
        return false;
    }
    // A device server's port names the address it reached as well.
    const std::string peer = hComm.Remote().peer;
    Trace(TraceEvent::kOpen, {}, peer.empty() ? portName : portName + " (" + peer + ")");
    hComm.Purge();
    {
        // Nothing half received or awaited on the last connection carries over.
        std::lock_guard lock(mutex);
        matcher.Reset();
    }
    hStopEvent = StopEvent();
    if (!hStopEvent.Valid()) {
        lastError = SerialError{0, "stop event", portName, {}, {}};
        hComm.Close();
        return false;
    }
    try {
        hThread = std::thread(&CDetectorPort::ReaderThreadProc, this);
    } catch (const std::system_error& e) {
        lastError = SerialError{e.code().value(), "reader thread", portName, {}, {}};
        hStopEvent = StopEvent();
        hComm.Close();
        return false;
    }
    return true;
}

bool CDetectorPort::ApplyLineSettings() {
    if (!hComm.IsOpen()) {
        return false;
    }
    LineSettings settings;
    settings.baudRate = static_cast<std::uint32_t>(baudRate);
    settings.parity = ParityLetter(parity);
    settings.dataBits = 8;
    settings.stopBits = 1;
    if (!ParseLineMode(kLineMode, settings)) {
        return false;
    }
    const bool applied = hComm.ApplyLineSettings(settings, lastError);
    if (applied) {
        const std::string notes = hComm.Remote().notes;
        Trace(TraceEvent::kLine, {},
              std::to_string(settings.baudRate) + " " + std::to_string(settings.dataBits) +
                  settings.parity + std::to_string(settings.stopBits) +
                  (notes.empty() ? "" : " (" + notes + ")"));
    }
    return applied;
}

bool CDetectorPort::WriteBytes(std::span<const std::uint8_t> bytes, std::uint32_t& written) {
    written = 0;
    if (!hComm.IsOpen()) {
        return false;
    }
    const bool finished = hComm.Write(bytes.data(), bytes.size(), kWriteLimit, written, lastError);
    if (written > 0) {  // what went out; a write that sent nothing left no bytes to show
        Trace(TraceEvent::kSent, bytes.first(std::min<std::size_t>(written, bytes.size())));
    }
    return finished;
}

void CDetectorPort::Close() {
    if (!hComm.IsOpen()) {
        return;
    }
    hStopEvent.Signal();
    if (hThread.joinable()) {
        hThread.join();
    }
    hStopEvent = StopEvent();
    hComm.Close();
    Trace(TraceEvent::kClose);
}

bool CDetectorPort::SendParameterBlock(ParamWriteMode mode) {
    return SendParameterBlock(mode, CopyParams());
}

bool CDetectorPort::SendParameterBlock(ParamWriteMode mode, const DetectorParams& record) {
    ParameterBlock block{};
    {
        std::lock_guard lock(mutex);
        params = record;
        EncodeParameterBlock(params, block);
    }
    return SendBlock(mode, block);
}

bool CDetectorPort::SendBlock(ParamWriteMode mode, const ParameterBlock& block) {
    const WriteFrame frame = BuildWriteFrame(mode, block);
    std::uint32_t written = 0;
    return WriteBytes(frame, written) && written == frame.size();
}

DetectorParams CDetectorPort::CopyParams() const {
    std::lock_guard lock(mutex);
    return params;
}

void CDetectorPort::StoreParams(const DetectorParams& record) {
    std::lock_guard lock(mutex);
    params = record;
}

void CDetectorPort::CopyLastAnswer(DetectorParams& record, ParameterBlock& block) const {
    std::lock_guard lock(mutex);
    record = params;
    block = lastAnswerBlock;
}

std::uint64_t CDetectorPort::ParameterAnswerCount() const {
    std::lock_guard lock(mutex);
    return parameterAnswers;
}

bool CDetectorPort::ConnectionLost() const {
    if (readFailed.load()) {
        return true;
    }
    // A write meets an unplugged adapter before the reader may have noticed.
    const bool hungUp =
        lastError.code == EIO || lastError.code == ENXIO || lastError.code == ENODEV;
    return lastError.operation == "write" && hungUp;
}

ReadBoardVersion CDetectorPort::readBoardVersionValue() const {
    return UnpackVersion(packedReadBoardVersion.load());
}

bool CDetectorPort::WaitFor(const std::function<bool()>& condition,
                            std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mutex);
    while (true) {
        // The condition may read the record, so it runs without the lock.
        // The change count noted before it runs makes a change announced
        // meanwhile end the wait below at once instead of being missed.
        const std::uint64_t seen = changes;
        lock.unlock();
        if (condition()) {
            return true;
        }
        lock.lock();
        if (!changed.wait_until(lock, deadline, [&] { return changes != seen; })) {
            lock.unlock();
            return condition();
        }
    }
}

bool CDetectorPort::WaitForParameterAnswerAfter(std::uint64_t count,
                                                std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return parameterAnswers > count; });
}

bool CDetectorPort::WaitForPendingQueryClear(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return pendingQuery.load() == kNoQuery; });
}

bool CDetectorPort::WaitForWriteRomAck(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return !writeRomPending.load(); });
}

void CDetectorPort::SetChangeHook(std::function<void()> hook) {
    changeHook = std::move(hook);
}

void CDetectorPort::AnnounceChange() {
    {
        // Taking the mutex orders the atomic stores before a waiter's next
        // check, so a wake-up can never slip between its check and its wait.
        std::lock_guard lock(mutex);
        ++changes;
    }
    changed.notify_all();
    if (changeHook) {
        changeHook();
    }
}

void CDetectorPort::Trace(TraceEvent event, std::span<const std::uint8_t> bytes,
                          std::string_view text) {
    if (wireTrace != nullptr) {
        wireTrace->Record(event, bytes, text);
    }
}

namespace {

// Groups the bytes the reader takes into trace lines: an answer from its
// header to its trailer, or whatever the receiver dropped on its way back
// to hunting for a header. Holds at most one frame.
class ReceivedBytesTrace {
  public:
    explicit ReceivedBytesTrace(WireTrace* trace) : trace_(trace) {}

    // `bytes` were just fed; `completed` when the last one ended an answer.
    void Took(std::span<const std::uint8_t> bytes, bool completed, bool hunting) {
        if (trace_ == nullptr) {
            return;
        }
        pending_.insert(pending_.end(), bytes.begin(), bytes.end());
        if (hunting) {
            Flush(completed ? TraceEvent::kReceived : TraceEvent::kDropped);
        }
    }

    void Flush(TraceEvent event) {
        if (trace_ != nullptr && !pending_.empty()) {
            trace_->Record(event, pending_, {});
        }
        pending_.clear();
    }

  private:
    WireTrace* trace_;
    std::vector<std::uint8_t> pending_;
};

}  // namespace

void CDetectorPort::ReaderThreadProc() {
    ReaderSink sink(*this);
    ReceivedBytesTrace traced(wireTrace);
    std::array<std::uint8_t, FrameReceiver::kReadBufferBytes> readBuffer{};

    while (true) {
        std::size_t want = 0;
        {
            std::lock_guard lock(mutex);
            want = matcher.NextReadLength();
        }
        const ReadResult result = hComm.ReadExact(readBuffer.data(), want, hStopEvent);
        if (result.outcome == ReadOutcome::kStopped) {
            return;
        }
        if (result.outcome == ReadOutcome::kFailed) {
            // The device went away: every further read would fail at once.
            // Wait for the stop event only, instead of spinning.
            traced.Took(std::span<const std::uint8_t>(readBuffer.data(), result.count), false,
                        true);
            Trace(TraceEvent::kLost, {}, result.error.Describe());
            {
                std::lock_guard lock(mutex);
                matcher.Abandon();
            }
            readFailed.store(true);
            AnnounceChange();
            hStopEvent.Wait();
            return;
        }
        const std::span<const std::uint8_t> got(readBuffer.data(), result.count);
        {
            std::lock_guard lock(mutex);
            if (result.count != want) {
                traced.Took(got, false, true);
                matcher.Abandon();
            } else {
                // Only a trailer in the trailer's place completes an answer.
                // It is traced before the answer counts, so that the trace
                // never shows the next command ahead of the answer it waited
                // for.
                const bool completes = matcher.ReceiverState() == FrameReceiver::StateTrailer &&
                                       want == 1 && readBuffer[0] == kTrailer;
                if (completes) {
                    traced.Took(got, true, true);
                }
                // The query may have been set by hand; the matcher clears it
                // once answered.
                std::int32_t query = pendingQuery.load();
                matcher.SetPendingQuery(query);
                matcher.Feed(got, sink);
                pendingQuery.compare_exchange_strong(query, matcher.PendingQuery());
                if (!completes) {
                    traced.Took(got, false, matcher.ReceiverState() == FrameReceiver::StateHeader);
                }
            }
        }
        sink.Deliver();
    }
}

}  // namespace kelm9d
