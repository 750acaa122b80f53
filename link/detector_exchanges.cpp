// The port's requests: one frame out, exactly the awaited answer in, and
// nothing awaited any more once the time is up.
#include "link/detector_port.h"
#include "params/parameter_fields.h"

namespace kelm9d {
namespace {

// The query the receiver must know to tell apart short answers that share
// the code 0x02. While a version answer is still owed, a request that awaits
// no short answer of its own lets the receiver take a late one for what it is.
std::int32_t QueryFor(CDetectorPort::Awaited awaited, bool versionOwed) {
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
    return versionOwed ? kReadBoardVersionQuery : kNoQuery;
}

}  // namespace

CDetectorPort::Exchange CDetectorPort::Unanswered() const {
    return ReadFailed() ? Exchange::kConnectionLost : Exchange::kNoAnswer;
}

CDetectorPort::Answer CDetectorPort::Request(std::span<const std::uint8_t> frame, Awaited kind,
                                             const HostWait& wait,
                                             std::chrono::milliseconds timeout) {
    const bool rom = kind == Awaited::kRomAck;
    bool versionOwed = false;
    {
        std::lock_guard lock(mutex);
        awaited = kind;
        awaitedArrived = false;
        awaitedAnswer = {};
        versionOwed = owedVersionAnswers > 0;
    }
    // Whatever arrives from here on was not asked for before this frame;
    // what came earlier is dropped, a frame half received included.
    acceptFrom.store(kNever);
    const std::uint64_t before = requestEpoch.fetch_add(1) + 1;
    pendingQuery.store(QueryFor(kind, versionOwed));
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
    const bool awaitAnyway = kind == Awaited::kParameterSet && !ConnectionLost();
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
        } else if (kind == Awaited::kReadBoardVersion && sent) {
            ++owedVersionAnswers;  // it may still come, late
        }
    }
    {
        // At rest a late version answer is still taken for what it is.
        std::lock_guard lock(mutex);
        pendingQuery.store(owedVersionAnswers > 0 ? kReadBoardVersionQuery : kNoQuery);
    }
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

bool CDetectorPort::SettlesOwedVersionAnswer() {
    std::lock_guard lock(mutex);
    if (owedVersionAnswers == 0 || awaited == Awaited::kReadBoardVersion) {
        return false;
    }
    // Without its data bytes an acknowledgement cannot be told from a late
    // version answer: the first such answer pays what is owed. Should the
    // detector never send the late one, a ROM write is reported as not
    // acknowledged (and read back), never the other way round.
    --owedVersionAnswers;
    return true;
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
