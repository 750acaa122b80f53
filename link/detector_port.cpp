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

// Carries the receiver's findings into the port's shared state. Lives on the
// reader thread's stack; allocates nothing per byte or per answer.
class CDetectorPort::ReaderSink final : public ReceiverSink {
  public:
    explicit ReaderSink(CDetectorPort& port) : port_(port) {}

    // The request epoch in which the frame in progress began.
    void SetFrameEpoch(std::uint64_t epoch) { frameEpoch_ = epoch; }

    int PendingQuery() const override { return port_.pendingQuery.load(); }

    void OnStrayByte(std::uint8_t byte) override {
        if (port_.rawDataCallback != nullptr) {
            port_.rawDataCallback(kRawStrayByte, &byte, 1, port_.rawDataContext);
        }
    }

    void OnLongAnswer(std::span<const std::uint8_t> frame) override {
        // Only an answer that carries a whole block is decoded: a shorter one
        // would leave stale bytes of earlier answers in the record.
        if (frame.size() >= kParameterFrameMinBytes + 2) {
            DetectorParams decoded;
            DecodeParameterBlock(frame.first<kParameterFrameMinBytes>(), decoded);
            port_.StoreDecoded(decoded,
                               frame.subspan(kParameterBlockFrameOffset, kParameterBlockBytes));
        }
        // The parameter set itself is only ever the read's own answer: code
        // 0x03 with exactly 128 bytes. Any other long answer is shown as the
        // receiver decodes it, but never backed up, written or compared.
        if (frame.size() == kParameterBlockBytes + 5 && frame[1] == kParameterAnswerCode &&
            frame[2] == kParameterBlockBytes) {
            Answer answer;
            std::copy_n(frame.begin() + kParameterBlockFrameOffset, kParameterBlockBytes,
                        answer.block.begin());
            port_.TakeAwaited(Awaited::kParameterSet, frameEpoch_, answer);
        }
        if (port_.rawDataCallback != nullptr) {
            port_.rawDataCallback(kRawLongAnswer, frame.data(),
                                  static_cast<std::int32_t>(frame.size()), port_.rawDataContext);
        }
        port_.AnnounceChange();
    }

    void OnStatusReported(int result) override {
        if (port_.statusCallback != nullptr) {
            port_.statusCallback(result, port_.statusContext);
        }
    }

    void OnInnerDelay(std::uint16_t innerDelay, int lastStatusResult) override {
        port_.innerDelayMeasured.store(innerDelay);
        if (port_.statusCallback != nullptr) {
            port_.statusCallback(lastStatusResult, port_.statusContext);
        }
        port_.AnnounceChange();
    }

    // A short answer begun before its request went out answers nothing:
    // the value stays and the query stays awaited.
    void OnTemperature(float hundredths) override {
        if (!port_.Current(frameEpoch_)) {
            return;
        }
        port_.temperature.store(hundredths);
        Answer answer;
        answer.temperature = hundredths;
        port_.TakeAwaited(Awaited::kTemperature, frameEpoch_, answer);
        Answered();
    }

    void OnQuery2Answer() override {
        if (port_.Current(frameEpoch_)) {
            Answered();
        }
    }

    void OnReadBoardVersion(const ReadBoardVersion& version) override {
        if (!port_.Current(frameEpoch_) || port_.SettlesOwedVersionAnswer()) {
            return;
        }
        port_.packedReadBoardVersion.store(PackVersion(version));
        Answer answer;
        answer.version = version;
        port_.TakeAwaited(Awaited::kReadBoardVersion, frameEpoch_, answer);
        Answered();
    }

    void OnWriteRomAck() override {
        if (!port_.Current(frameEpoch_) || port_.SettlesOwedVersionAnswer()) {
            return;
        }
        port_.writeRomPending.store(false);
        port_.TakeAwaited(Awaited::kRomAck, frameEpoch_, Answer{});
        Answered();
    }

  private:
    void Answered() {
        port_.pendingQuery.store(kNoQuery);
        port_.AnnounceChange();
    }

    CDetectorPort& port_;
    std::uint64_t frameEpoch_ = 0;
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
    {
        std::lock_guard lock(mutex);
        owedVersionAnswers = 0;  // a new connection owes nothing
    }
    hComm = OpenNamedPort(portName, lastError);
    if (!hComm.IsOpen()) {
        Trace(TraceEvent::kOpenFailed, {}, lastError.Describe());
        return false;
    }
    // A device server's port names the address it reached as well.
    const std::string peer = hComm.Remote().peer;
    Trace(TraceEvent::kOpen, {}, peer.empty() ? portName : portName + " (" + peer + ")");
    hComm.Purge();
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

void CDetectorPort::StoreDecoded(const DetectorParams& record,
                                 std::span<const std::uint8_t> block) {
    std::lock_guard lock(mutex);
    params = record;
    std::copy(block.begin(), block.end(), lastAnswerBlock.begin());
    ++parameterAnswers;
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
    FrameReceiver receiver(sink);
    ReceivedBytesTrace traced(wireTrace);
    std::array<std::uint8_t, FrameReceiver::kReadBufferBytes> readBuffer{};
    std::uint64_t seenEpoch = requestEpoch.load();

    while (true) {
        const std::size_t want = receiver.NextReadLength();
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
            receiver.Abandon();
            readFailed.store(true);
            AnnounceChange();
            hStopEvent.Wait();
            return;
        }
        const std::span<const std::uint8_t> got(readBuffer.data(), result.count);
        // A request began since the last bytes: what was half received
        // before it is dropped, and what begins now belongs to it.
        const std::uint64_t epoch = requestEpoch.load();
        if (epoch != seenEpoch) {
            seenEpoch = epoch;
            if (receiver.state() != FrameReceiver::StateHeader) {
                traced.Flush(TraceEvent::kDropped);
                receiver.Abandon();
                if (receiver.NextReadLength() != want) {
                    traced.Took(got, false, true);
                    continue;  // these bytes were the old frame's payload
                }
            }
        }
        if (receiver.state() == FrameReceiver::StateHeader) {
            sink.SetFrameEpoch(epoch);
        }
        if (result.count != want) {
            traced.Took(got, false, true);
            receiver.Abandon();
            continue;
        }
        // Only a trailer in the trailer's place completes an answer.
        const bool completes = receiver.state() == FrameReceiver::StateTrailer && want == 1 &&
                               readBuffer[0] == kTrailer;
        if (completes) {
            // Traced before the receiver announces it, so that the trace
            // never shows the next command ahead of the answer it waited for.
            traced.Took(got, true, true);
            receiver.Feed(got);
        } else {
            receiver.Feed(got);
            traced.Took(got, false, receiver.state() == FrameReceiver::StateHeader);
        }
    }
}

}  // namespace kelm9d
