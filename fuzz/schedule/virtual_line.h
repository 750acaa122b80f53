// The line to a model detector on a virtual clock, for the schedule fuzzer.
// Our frames go out at 960 bytes a second and reach whichever detector is
// on the line byte by byte; what the detectors send back arrives at the
// same rate, each byte tagged with the answer it belongs to, and is fed
// through the program's own RequestMatcher (link/request_matcher.h), one
// byte at a time or as the port's reader reads. No thread, no sleeping:
// a Request returns when the matcher has the awaited answer or the virtual
// time is up.
//
// What the detector sends, when, and what goes wrong on the way is asked of
// a LineSchedule. One rule keeps every case decidable: an answer the host
// could not tell from the one it awaits, because it begins after the request
// accepts answers and has the awaited form, is never sent unless it is the
// detector's own answer to that request's frame. So an answer not begun when
// a request starts accepting is withdrawn, and noise sent ahead of an answer
// never has the awaited form and holds no header byte but its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "fuzz/schedule/model_detector.h"
#include "link/request_matcher.h"
#include "session/detector_line.h"

namespace kelm9d::fuzzing {

using Nanos = std::int64_t;  // virtual time
inline constexpr Nanos kByteTime = 1'000'000'000 / 960;
constexpr Nanos Milliseconds(std::int64_t ms) {
    return ms * 1'000'000;
}

// One answer, or piece of noise, the detector side put on the line.
struct Emission {
    enum Kind {
        kReply,  // a detector's answer to a frame it took
        kAhead,  // noise it sent before that answer
        kStale,  // begun before a request accepted answers: a repeat, a leftover, noise
    };
    Kind kind = kReply;
    int detector = 0;
    int request = -1;      // kReply, kAhead: the request whose frame it answers
    bool phantom = false;  // kReply: the frame was taken from inside one of ours
    std::vector<std::uint8_t> bytes;
    Nanos first = 0;  // when its first byte was whole at our end
};

// What a detector does about one frame it took.
struct ReplyPlan {
    bool silent = false;
    Nanos latency = 0;                             // from the end of the frame to the answer
    std::vector<std::vector<std::uint8_t>> ahead;  // noise before the answer
    std::size_t splitAfter = 0;                    // bytes before a pause in the answer; 0: none
    Nanos splitGap = 0;
    StoreFault store;
};

// Something on the line from before a request accepts answers.
struct StalePlan {
    Nanos hostDelay = 0;              // the host's own time before it sends
    std::vector<std::uint8_t> bytes;  // empty: nothing stale
    bool repeatLastAnswer = false;    // the detector's last answer instead of `bytes`
    std::size_t lead = 0;             // byte times it begins before answers are accepted
};

class LineSchedule {
  public:
    virtual ~LineSchedule() = default;
    [[nodiscard]] virtual StalePlan Stale(Awaited awaited) = 0;
    [[nodiscard]] virtual ReplyPlan Reply(const Command& command, Awaited awaited) = 0;
};

// One request as it went, for the checks.
struct RequestRecord {
    Awaited awaited = Awaited::kNothing;
    std::vector<std::uint8_t> frame;
    Nanos started = 0;
    Nanos accepting = 0;  // answers begun after this count
    Nanos sent = -1;      // the frame had left whole; -1: it never did
    Nanos deadline = -1;  // -1: no wait
    int detectorAtStart = 0;
    int tookFrame = -1;         // the detector that took the whole frame
    int reply = -1;             // its answer to the frame (an emission)
    bool replyAligned = false;  // the matcher was between frames as that answer began
    int completedBy = -1;       // the emission whose bytes completed it; -2: not one whole emission
    Nanos completedAt = -1;
    LineAnswer answer;
};

class VirtualLine final : public DetectorLine {
  public:
    VirtualLine(ModelDetector& first, ModelDetector& second, LineSchedule& schedule,
                bool asTheReaderReads);

    [[nodiscard]] LineAnswer Request(std::span<const std::uint8_t> frame, Awaited awaited,
                                     std::chrono::milliseconds timeout) override;
    void Pause(std::chrono::milliseconds duration) override;
    [[nodiscard]] bool StopRequested() const override { return false; }

    // The other detector is on the line from `when` on; what the one
    // before had still to send is cut off.
    void SwapAt(Nanos when);
    // The adapter goes away at `when`: nothing more arrives, nothing leaves.
    void HangUpAt(Nanos when);
    // A new connection after a hang-up.
    void Reconnect();

    [[nodiscard]] Nanos Now() const { return now_; }
    [[nodiscard]] const ModelDetector& Detector(int id) const {
        return *detectors_[static_cast<std::size_t>(id)];
    }
    [[nodiscard]] const std::vector<RequestRecord>& Requests() const { return requests_; }
    [[nodiscard]] const std::vector<Emission>& Emissions() const { return emissions_; }
    // Bytes of the emission fed to the matcher by the time of the last feed.
    [[nodiscard]] std::size_t Fed(int emission) const {
        return fed_[static_cast<std::size_t>(emission)];
    }
    [[nodiscard]] Nanos LastByteAt(int emission) const {
        return lastAt_[static_cast<std::size_t>(emission)];
    }

  private:
    struct Arrival {
        Nanos at = 0;
        std::size_t emission = 0;
        std::size_t index = 0;
    };

    void AdvanceTo(Nanos until, bool stopWhenArrived = false);
    void Arrive(const Arrival& a);
    void Deliver(std::span<const Arrival> arrivals);
    void NoteCompletion(RequestRecord& r, Nanos at);
    int Emit(Emission emission, Nanos earliest, std::size_t splitAfter = 0, Nanos gap = 0);
    void Withdraw(Nanos after);
    void CutAfter(Nanos at);
    void InjectStale(const StalePlan& plan, Nanos accepting);
    void TakeOurByte(std::uint8_t byte, Nanos at, bool last);
    [[nodiscard]] Nanos Horizon() const;

    std::array<ModelDetector*, 2> detectors_;
    LineSchedule& schedule_;
    const bool asTheReaderReads_;
    RequestMatcher matcher_;

    Nanos now_ = 0;
    Nanos lastFed_ = 0;         // the last byte fed to the matcher arrived then
    Nanos lastEvent_ = 0;       // the matcher last began or ended something then
    Nanos lastLineChange_ = 0;  // the last swap or hang-up
    Nanos wireFree_ = 0;        // the last byte on its way arrives then
    std::deque<Arrival> rx_;
    std::vector<Nanos> swaps_;  // still to come, in order
    std::optional<Nanos> hangUp_;
    bool lost_ = false;
    std::size_t onLine_ = 0;
    std::array<std::vector<std::uint8_t>, 2> lastAnswer_;

    // As the port's reader reads: a read of NextReadLength bytes, fed once whole.
    std::vector<Arrival> read_;
    std::size_t want_ = 1;

    std::vector<Emission> emissions_;
    std::vector<std::size_t> fed_;  // per emission
    std::vector<Nanos> lastAt_;     // per emission: when its last byte arrives
    std::vector<Arrival> history_;  // every byte fed, in order
    std::vector<RequestRecord> requests_;
    int current_ = -1;
};

}  // namespace kelm9d::fuzzing
