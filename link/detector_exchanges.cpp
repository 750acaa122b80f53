// The port's requests: one frame out, exactly the awaited answer in, and
// nothing awaited any more once the time is up.
#include "link/detector_port.h"
#include "params/parameter_fields.h"

namespace kelm9d {

CDetectorPort::Answer CDetectorPort::Request(std::span<const std::uint8_t> frame, Awaited kind,
                                             const HostWait& wait,
                                             std::chrono::milliseconds timeout) {
    {
        // Whatever arrives from here on was not asked for before this frame;
        // nothing that came or began earlier counts.
        std::lock_guard lock(mutex);
        matcher.BeginRequest(kind);
        pendingQuery.store(matcher.PendingQuery());
        writeRomPending.store(kind == Awaited::kRomAck);
    }
    std::uint32_t written = 0;
    const bool sent = WriteBytes(frame, written) && written == frame.size();
    bool awaits = false;
    {
        std::lock_guard lock(mutex);
        if (sent) {
            matcher.FrameSent();
        }
        // A line already lost answers nothing: no waiting out its deadline.
        awaits = matcher.AwaitsAnswer(sent) && !ConnectionLost();
    }
    if (awaits) {
        // Behind a device server every answer comes a round trip later than
        // on a local line.
        static_cast<void>(wait(
            [this] {
                std::lock_guard lock(mutex);
                return matcher.Arrived();
            },
            timeout + hComm.Remote().roundTrip));
    }
    std::lock_guard lock(mutex);
    // An answer that came as the time ran out still counts.
    Answer answer = matcher.EndRequest(sent, ReadFailed());
    pendingQuery.store(matcher.PendingQuery());
    writeRomPending.store(false);
    return answer;
}

CDetectorPort::ParameterRead CDetectorPort::ReadParameters(const HostWait& wait,
                                                           std::chrono::milliseconds timeout) {
    const CommandFrame frame = BuildCommandFrame(CommandCode::kRead);
    const Answer answer = Request(frame, Awaited::kParameterSet, wait, timeout);
    ParameterRead read;
    read.result = answer.result;
    if (answer.result == Exchange::kAnswered) {
        read.block = answer.block;
        read.record = DecodeBlock(read.block);
    }
    return read;
}

}  // namespace kelm9d
