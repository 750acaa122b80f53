// The port's whole exchanges: one frame out, the awaited answer in, and the
// roll-back of what was awaited when nothing came.
#include "link/detector_port.h"

namespace kelm9d {
namespace {

// An answer that did not come in time is no longer awaited. Left set, the
// receiver would take the next status answer (55 02 01 AA) for it, read its
// trailer as the second data byte and then drop the header of the answer
// after it, so a Write followed by a Read would lose the read's answer.
void StopAwaiting(std::atomic<std::int32_t>& pendingQuery, std::int32_t query) {
    std::int32_t expected = query;
    pendingQuery.compare_exchange_strong(expected, kNoQuery);
}

}  // namespace

bool CDetectorPort::SendCommandFrame(CommandCode code) {
    const CommandFrame frame = BuildCommandFrame(code);
    std::uint32_t written = 0;
    return WriteBytes(frame, written) && written == frame.size();
}

CDetectorPort::Exchange CDetectorPort::Unanswered() const {
    return ReadFailed() ? Exchange::kConnectionLost : Exchange::kNoAnswer;
}

CDetectorPort::ParameterRead CDetectorPort::ReadParameters(const HostWait& wait,
                                                           std::chrono::milliseconds timeout) {
    const std::uint64_t before = ParameterAnswerCount();
    // A failed write is not final: a frame cut short may still have reached
    // the detector, so its answer is awaited all the same.
    SendCommandFrame(CommandCode::kRead);
    ParameterRead read;
    if (!wait([&] { return ParameterAnswerCount() > before; }, timeout)) {
        read.result = Unanswered();
        return read;
    }
    read.result = Exchange::kAnswered;
    CopyLastAnswer(read.record, read.block);
    return read;
}

CDetectorPort::Exchange CDetectorPort::AskAndAwait(CommandCode code, std::int32_t query,
                                                   const HostWait& wait,
                                                   std::chrono::milliseconds timeout) {
    pendingQuery.store(query);
    const bool sent = SendCommandFrame(code);
    if (wait([&] { return pendingQuery.load() != query; }, timeout)) {
        return Exchange::kAnswered;
    }
    StopAwaiting(pendingQuery, query);
    return sent ? Unanswered() : Exchange::kNotSent;
}

CDetectorPort::Exchange CDetectorPort::AskTemperature(const HostWait& wait,
                                                      std::chrono::milliseconds timeout) {
    return AskAndAwait(CommandCode::kTemperatureQuery, kTemperatureQuery, wait, timeout);
}

CDetectorPort::Exchange CDetectorPort::AskReadBoardVersion(const HostWait& wait,
                                                           std::chrono::milliseconds timeout) {
    return AskAndAwait(CommandCode::kReadBoardVersionQuery, kReadBoardVersionQuery, wait, timeout);
}

CDetectorPort::Exchange CDetectorPort::WriteRomAndAwaitAck(const DetectorParams& record,
                                                           const HostWait& wait,
                                                           std::chrono::milliseconds timeout) {
    // Armed before the frame goes out: the acknowledgement may come at once.
    const std::int32_t earlierQuery = pendingQuery.load();
    pendingQuery.store(kWriteRomAck);
    writeRomPending.store(true);
    if (!SendParameterBlock(ParamWriteMode::Rom, record)) {
        // No whole frame went out, so no acknowledgement is awaited.
        writeRomPending.store(false);
        std::int32_t expected = kWriteRomAck;
        pendingQuery.compare_exchange_strong(expected, earlierQuery);
        return Exchange::kNotSent;
    }
    if (wait([&] { return !writeRomPending.load(); }, timeout)) {
        return Exchange::kAnswered;
    }
    StopAwaiting(pendingQuery, kWriteRomAck);
    writeRomPending.store(false);
    return Unanswered();
}

}  // namespace kelm9d
