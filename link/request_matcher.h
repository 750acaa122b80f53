// Which answer on the line counts for which request, as a pure state
// machine: no thread, no device, no clock. The port drives it under its one
// mutex from the window's thread (requests) and the reader thread (bytes);
// a model line on a virtual clock drives it alike in the fuzzer and tests.
//
// One request at a time: BeginRequest, the frame goes out, FrameSent, the
// received bytes are fed, Arrived tells when the awaited answer is there,
// EndRequest ends it. An answer counts for a request only when it began
// after the request did (for the ROM acknowledgement: after the whole ROM
// frame had left) and is the one awaited: the parameter set only as a 0x03
// answer of exactly 128 bytes, a query only as its own answer. A frame half
// received when a request begins is received to its end and counts for
// nothing: nothing inside it is taken for the start of an answer, since a
// late answer's payload may hold what looks like one. At rest, with no
// request, every answer counts as the receiver alone would have it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "link/frame_receiver.h"
#include "link/request.h"

namespace kelm9d {

// What the matcher passes on besides the awaited answer: every answer the
// receiver completed that the port keeps status values or a record of.
// Short query answers come only when they count (begun in time); long
// answers, status and inner-delay answers always.
class AnswerObserver {
  public:
    virtual ~AnswerObserver() = default;
    virtual void OnStrayByte(std::uint8_t /*byte*/) {}
    virtual void OnLongAnswer(std::span<const std::uint8_t> /*frame*/) {}
    virtual void OnStatusReported(int /*result*/) {}
    virtual void OnInnerDelay(std::uint16_t /*innerDelay*/, int /*lastStatusResult*/) {}
    virtual void OnTemperature(float /*hundredths*/) {}
    virtual void OnQuery2Answer() {}
    virtual void OnReadBoardVersion(const ReadBoardVersion& /*version*/) {}
    virtual void OnWriteRomAck() {}
};

class RequestMatcher final : private ReceiverSink {
  public:
    RequestMatcher() = default;
    RequestMatcher(const RequestMatcher&) = delete;
    RequestMatcher& operator=(const RequestMatcher&) = delete;

    // A new connection: nothing received before counts or stays half
    // received, and no request runs.
    void Reset();

    // A request begins: nothing received before counts for it (a frame half
    // received included) and the answer of `awaited` kind is awaited from
    // here on, or for the ROM acknowledgement from FrameSent on.
    void BeginRequest(Awaited awaited);
    // The request's frame has left whole.
    void FrameSent();
    // Whether the request waits for its answer: a read whose frame was cut
    // short may still have reached the detector; nothing else does.
    [[nodiscard]] bool AwaitsAnswer(bool sent) const;
    [[nodiscard]] bool Arrived() const { return arrived_; }
    // Ends the request and gives its result: the answer when it arrived (also
    // if it came just as the time ran out), else why not. `sent`: the frame
    // left whole; `connectionLost`: the device went away.
    [[nodiscard]] LineAnswer EndRequest(bool sent, bool connectionLost);
    [[nodiscard]] bool InRequest() const { return inRequest_; }

    // Bytes as the line delivered them, in any chunking. Every answer
    // completed goes to `observer` as well, within the call.
    void Feed(std::span<const std::uint8_t> bytes, AnswerObserver& observer);
    void Feed(std::span<const std::uint8_t> bytes);
    // The line lost bytes (a short read, the device failed): the frame in
    // progress is dropped.
    void Abandon();

    // How many bytes the next read should ask for, as the receiver's.
    [[nodiscard]] std::size_t NextReadLength() const { return receiver_.NextReadLength(); }
    [[nodiscard]] FrameReceiver::State ReceiverState() const { return receiver_.state(); }

    // The query the receiver tells the shared 0x02 answers apart by: the
    // request's own while one runs, cleared once answered. At rest it may be
    // set by hand.
    [[nodiscard]] int PendingQuery() const override { return pending_; }
    void SetPendingQuery(int query) { pending_ = query; }

  private:
    // ReceiverSink
    void OnStrayByte(std::uint8_t byte) override;
    void OnLongAnswer(std::span<const std::uint8_t> frame) override;
    void OnStatusReported(int result) override;
    void OnInnerDelay(std::uint16_t innerDelay, int lastStatusResult) override;
    void OnTemperature(float hundredths) override;
    void OnQuery2Answer() override;
    void OnReadBoardVersion(const ReadBoardVersion& version) override;
    void OnWriteRomAck() override;

    // Whether the frame just completed began late enough to count.
    [[nodiscard]] bool Counts() const { return frameEpoch_ >= acceptFrom_; }
    void Take(Awaited kind, const LineAnswer& answer);
    [[nodiscard]] bool ShortAnswer(Awaited kind, const LineAnswer& answer);
    // A short answer shaped like a version answer: true when it settles one
    // still owed by a query that was given up, so that it answers nothing else.
    [[nodiscard]] bool SettlesOwedVersion();

    static constexpr std::uint64_t kNever = ~std::uint64_t{0};

    FrameReceiver receiver_{*this};
    AnswerObserver* observer_ = nullptr;  // set during Feed only
    std::uint64_t epoch_ = 1;
    std::uint64_t acceptFrom_ = 0;  // 0 at rest: everything counts
    std::uint64_t frameEpoch_ = 0;  // the epoch the frame in progress began in
    int pending_ = kNoQuery;
    // READ-board version answers still owed by queries that were given up.
    // They share the code 0x02 and their shape with the ROM acknowledgement,
    // so a late one must be taken for what it is, never for an acknowledgement.
    int owedVersions_ = 0;
    bool inRequest_ = false;
    Awaited awaited_ = Awaited::kNothing;
    bool arrived_ = false;
    LineAnswer answer_;
};

}  // namespace kelm9d
