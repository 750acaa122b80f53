// The port's requests: one frame out, exactly the awaited answer in, and
// nothing awaited any more once the time is up.
#include "link/detector_port.h"
#include "params/parameter_fields.h"

namespace kelm9d {
namespace {

// The query the receiver must know to tell apart short answers that share
// the code 0x02.
std::int32_t QueryFor(CDetectorPort::Awaited awaited) {
    switch (awaited) {
        case CDetectorPort::Awaited::kTemperature:
            return kTemperatureQuery;
        case CDetectorPort::Awaited::kReadBoardVersion:
            return kReadBoardVersionQuery;
        case CDetectorPort::Awaited::kRomAck:
            return kWriteRomAck;
        case CDetectorPort::Awaited::kNothing:
        case CDetectorPort::Awaited::kParameterSet:
            break;
    }
    return kNoQuery;
}

}  // namespace

CDetectorPort::Exchange CDetectorPort::Unanswered() const {
    return ReadFailed() ? Exchange::kConnectionLost : Exchange::kNoAnswer;
}

CDetectorPort::Answer CDetectorPort::Request(std::span<const std::uint8_t> frame, Awaited kind,
                                             const HostWait& wait,
                                             std::chrono::milliseconds timeout) {
    const bool rom = kind == Awaited::kRomAck;
    {
        std::lock_guard lock(mutex);
        awaited = kind;
        awaitedArrived = false;
        awaitedAnswer = {};
    }
    // Whatever arrives from here on was not asked for before this frame;
    // what came earlier is dropped, a frame half received included.
    acceptFrom.store(kNever);
    const std::uint64_t before = requestEpoch.fetch_add(1) + 1;
    pendingQuery.store(QueryFor(kind));
    writeRomPending.store(rom);
    if (!rom) {
        acceptFrom.store(before);
    }
    std::uint32_t written = 0;
    const bool sent = WriteBytes(frame, written) && written == frame.size();
    if (rom && sent) {
        // The acknowledgement can only begin once the detector has the
        // whole frame: an answer begun while it was leaving is not one.
        acceptFrom.store(requestEpoch.fetch_add(1) + 1);
    }

    Answer answer;
    // A read whose frame was cut short may still have reached the detector,
    // so its answer is awaited all the same; nothing else is.
    const bool awaitAnyway = kind == Awaited::kParameterSet;
    bool arrived = false;
    if (kind != Awaited::kNothing && (sent || awaitAnyway)) {
        // Behind a device server every answer comes a round trip later than
        // on a local line.
        arrived = wait(
            [this] {
                std::lock_guard lock(mutex);
                return awaitedArrived;
            },
            timeout + hComm.Remote().roundTrip);
    }
    {
        std::lock_guard lock(mutex);
        awaited = Awaited::kNothing;
        arrived = awaitedArrived;  // an answer that came as the time ran out still counts
        if (arrived) {
            answer = awaitedAnswer;
        }
    }
    pendingQuery.store(kNoQuery);
    writeRomPending.store(false);
    acceptFrom.store(0);

    if (kind == Awaited::kNothing) {
        answer.result = sent ? Exchange::kAnswered : Exchange::kNotSent;
    } else if (arrived) {
        answer.result = Exchange::kAnswered;
    } else if (!sent && !awaitAnyway) {
        answer.result = Exchange::kNotSent;
    } else {
        answer.result = Unanswered();
    }
    return answer;
}

bool CDetectorPort::TakeAwaited(Awaited kind, std::uint64_t epoch, const Answer& answer) {
    if (!Current(epoch)) {
        return false;
    }
    std::lock_guard lock(mutex);
    if (awaited != kind || awaitedArrived) {
        return false;
    }
    awaitedAnswer = answer;
    awaitedArrived = true;
    return true;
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
