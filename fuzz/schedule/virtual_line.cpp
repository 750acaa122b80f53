/*
 * Simulates the serial line between matcher_ and two model detectors on one nanosecond clock.
 * Request sends a frame byte by byte to the detector on the line; its answers, noise and stale
 * bytes become emissions whose per-byte arrivals are queued in rx_. AdvanceTo plays arrivals,
 * swaps and hang-ups in time order, and Deliver feeds the bytes to matcher_, one by one or in
 * reads of the length it asks for. Each request is kept in requests_ with its timing and the
 * emission that completed it.
 */
#include "fuzz/schedule/virtual_line.h"

#include <algorithm>
#include <limits>

namespace kelm9d::fuzzing {
namespace {

constexpr Nanos kNever = std::numeric_limits<Nanos>::max();

}  // namespace

VirtualLine::VirtualLine(ModelDetector& first, ModelDetector& second, LineSchedule& schedule,
                         bool asTheReaderReads)
    : detectors_{&first, &second}, schedule_(schedule), asTheReaderReads_(asTheReaderReads) {}

// Stale bytes are never placed before this, the latest moment anything has happened or is booked.
Nanos VirtualLine::Horizon() const {
    return std::max({wireFree_, lastFed_, lastEvent_, lastLineChange_});
}

int VirtualLine::Emit(Emission emission, Nanos earliest, std::size_t splitAfter, Nanos gap) {
    const int id = static_cast<int>(emissions_.size());
    // Starting no earlier than wireFree_ keeps emissions from overlapping and rx_ sorted by time,
    // which CutAfter relies on.
    Nanos at = std::max(earliest, wireFree_);
    emission.first = at + kByteTime;
    for (std::size_t k = 0; k < emission.bytes.size(); ++k) {
        at += kByteTime;
        // With byte time T, start 0, splitAfter 2 and gap G, the bytes arrive at T, 2T, 3T+G,
        // 4T+G; a splitAfter of 0 means no split.
        if (splitAfter > 0 && k == splitAfter) {
            at += gap;
        }
        rx_.push_back({at, static_cast<std::size_t>(id), k});
    }
    wireFree_ = at;
    emissions_.push_back(std::move(emission));
    fed_.push_back(0);
    lastAt_.push_back(at);
    return id;
}

void VirtualLine::Withdraw(Nanos after) {
    // An emission whose first byte would arrive after `after` is dropped whole; one already under
    // way keeps all its bytes.
    const auto unbegun = [&](const Arrival& a) { return emissions_[a.emission].first > after; };
    rx_.erase(std::remove_if(rx_.begin(), rx_.end(), unbegun), rx_.end());
    wireFree_ = rx_.empty() ? std::min(wireFree_, after) : rx_.back().at;
}

void VirtualLine::CutAfter(Nanos at) {
    while (!rx_.empty() && rx_.back().at > at) {
        rx_.pop_back();
    }
    wireFree_ = at;
}

void VirtualLine::AdvanceTo(Nanos until, bool stopWhenArrived) {
    // Earliest event first; on equal times a byte goes before a swap and a swap before a hang-up.
    // With stopWhenArrived, now_ is left at the arriving byte's time, not at until.
    while (!(stopWhenArrived && matcher_.Arrived())) {
        const Nanos nextByte = rx_.empty() ? kNever : rx_.front().at;
        const Nanos nextSwap = swaps_.empty() ? kNever : swaps_.front();
        const Nanos nextHangUp = hangUp_ && !lost_ ? *hangUp_ : kNever;
        if (std::min({nextByte, nextSwap, nextHangUp}) > until) {
            break;
        }
        if (nextByte <= nextSwap && nextByte <= nextHangUp) {
            const Arrival a = rx_.front();
            rx_.pop_front();
            now_ = std::max(now_, a.at);
            Arrive(a);
        } else if (nextSwap <= nextHangUp) {
            swaps_.erase(swaps_.begin());
            now_ = std::max(now_, nextSwap);
            // Every byte still to come is dropped, and the newly plugged detector starts with no
            // half frame.
            CutAfter(nextSwap);
            onLine_ = 1 - onLine_;
            detectors_[onLine_]->Restart();
            lastLineChange_ = nextSwap;
        } else {
            // The reader's read fails: what it had is gone, and nothing more comes.
            now_ = std::max(now_, nextHangUp);
            CutAfter(nextHangUp);
            lost_ = true;
            lastLineChange_ = nextHangUp;
            read_.clear();
            matcher_.Abandon();
            want_ = matcher_.NextReadLength();
        }
    }
    if (!(stopWhenArrived && matcher_.Arrived())) {
        now_ = std::max(now_, until);
    }
}

void VirtualLine::Arrive(const Arrival& a) {
    if (!asTheReaderReads_) {
        Deliver(std::span<const Arrival>(&a, 1));
        return;
    }
    read_.push_back(a);
    if (read_.size() == want_) {
        Deliver(read_);
        read_.clear();
        want_ = matcher_.NextReadLength();
    }
}

void VirtualLine::Deliver(std::span<const Arrival> arrivals) {
    RequestRecord* r = current_ >= 0 ? &requests_[static_cast<std::size_t>(current_)] : nullptr;
    std::array<std::uint8_t, FrameReceiver::kReadBufferBytes> bytes{};
    for (std::size_t i = 0; i < arrivals.size(); ++i) {
        const Arrival& a = arrivals[i];
        bytes[i] = emissions_[a.emission].bytes[a.index];
        if (r != nullptr && static_cast<int>(a.emission) == r->reply && a.index == 0) {
            // True only when the reply's first byte opens a read and finds the receiver waiting
            // for a header.
            r->replyAligned = i == 0 && matcher_.ReceiverState() == FrameReceiver::StateHeader;
        }
    }
    matcher_.Feed(std::span<const std::uint8_t>(bytes.data(), arrivals.size()));
    for (const Arrival& a : arrivals) {
        history_.push_back(a);
        ++fed_[a.emission];
        lastFed_ = a.at;
    }
    if (r != nullptr && r->completedAt < 0 && matcher_.Arrived()) {
        NoteCompletion(*r, arrivals.back().at);
    }
}

void VirtualLine::NoteCompletion(RequestRecord& r, Nanos at) {
    r.completedAt = at;
    // Stays -2 unless the last n bytes fed are bytes 0 to n-1, in order, of one emission exactly n
    // bytes long.
    r.completedBy = -2;
    const std::size_t n = r.awaited == Awaited::kParameterSet ? kParameterBlockBytes + 5 : 5;
    if (history_.size() < n) {
        return;
    }
    const std::size_t from = history_.size() - n;
    const std::size_t e = history_[from].emission;
    if (emissions_[e].bytes.size() != n) {
        return;
    }
    for (std::size_t k = 0; k < n; ++k) {
        if (history_[from + k].emission != e || history_[from + k].index != k) {
            return;
        }
    }
    r.completedBy = static_cast<int>(e);
}

void VirtualLine::InjectStale(const StalePlan& plan, Nanos accepting) {
    const std::vector<std::uint8_t> bytes =
        plan.repeatLastAnswer ? lastAnswer_[onLine_] : plan.bytes;
    if (bytes.empty()) {
        return;
    }
    // The first byte lands at begin plus one byte time, so lead bytes arrive before accepting: a
    // lead of 3 puts them at accepting minus 3T, 2T and T. Because begin is never before Horizon,
    // Emit keeps it.
    const Nanos lead = static_cast<Nanos>(plan.lead) * kByteTime;
    const Nanos begin = std::max(Horizon(), accepting - kByteTime - lead);
    if (begin + kByteTime > accepting) {
        return;  // no room on the line before the request accepts answers
    }
    Emission stale;
    stale.kind = Emission::kStale;
    stale.detector = detectors_[onLine_]->Id();
    stale.bytes = bytes;
    Emit(std::move(stale), begin);
}

void VirtualLine::TakeOurByte(std::uint8_t byte, Nanos at, bool last) {
    ModelDetector& d = *detectors_[onLine_];
    const std::optional<Command> command = d.Take(byte);
    if (!command) {
        return;
    }
    RequestRecord& r = requests_[static_cast<std::size_t>(current_)];
    // The command is carried out even when the plan keeps the detector silent.
    const ReplyPlan plan = schedule_.Reply(*command, r.awaited);
    std::vector<std::uint8_t> answer = d.Apply(*command, plan.store);
    // A command completed before the frame's last byte answers as a phantom and is not recorded as
    // the request's reply.
    if (last) {
        r.tookFrame = d.Id();
    }
    if (answer.empty() || plan.silent) {
        return;
    }
    const Nanos start = at + plan.latency;
    for (const std::vector<std::uint8_t>& noise : plan.ahead) {
        Emission ahead;
        ahead.kind = Emission::kAhead;
        ahead.detector = d.Id();
        ahead.request = current_;
        ahead.bytes = noise;
        // Noise and reply all ask for the same start; Emit queues them back to back, noise first.
        Emit(std::move(ahead), start);
    }
    lastAnswer_[static_cast<std::size_t>(d.Id())] = answer;
    Emission reply;
    reply.kind = Emission::kReply;
    reply.detector = d.Id();
    reply.request = current_;
    reply.phantom = !last;
    reply.bytes = std::move(answer);
    const int id = Emit(std::move(reply), start, plan.splitAfter, plan.splitGap);
    if (last) {
        r.reply = id;
    }
}

LineAnswer VirtualLine::Request(std::span<const std::uint8_t> frame, Awaited awaited,
                                std::chrono::milliseconds timeout) {
    const StalePlan stale = schedule_.Stale(awaited);
    AdvanceTo(now_ + stale.hostDelay);
    const Nanos started = now_;
    const bool rom = awaited == Awaited::kRomAck;
    RequestRecord record;
    record.awaited = awaited;
    record.frame.assign(frame.begin(), frame.end());
    record.started = started;
    // A ROM write accepts answers only from the end of its frame, so stale bytes may be placed
    // during its sending.
    record.accepting = rom ? started + static_cast<Nanos>(frame.size()) * kByteTime : started;
    if (!lost_) {
        InjectStale(stale, record.accepting);
    }
    AdvanceTo(started);
    // Emissions not begun by the start are dropped; a ROM write instead drops those not begun by
    // its last byte's time, before the detector takes that byte, so its own reply stays.
    if (!rom) {
        Withdraw(started);
    }
    record.detectorAtStart = detectors_[onLine_]->Id();
    current_ = static_cast<int>(requests_.size());
    requests_.push_back(std::move(record));
    matcher_.BeginRequest(awaited);
    lastEvent_ = started;

    bool sent = !lost_;
    for (std::size_t k = 0; sent && k < frame.size(); ++k) {
        const Nanos at = started + static_cast<Nanos>(k + 1) * kByteTime;
        AdvanceTo(at);
        // A hang-up while sending stops the frame, and sent stays false.
        if (lost_) {
            sent = false;
            break;
        }
        const bool last = k + 1 == frame.size();
        if (rom && last) {
            Withdraw(at);
        }
        TakeOurByte(frame[k], at, last);
    }
    RequestRecord& r = requests_[static_cast<std::size_t>(current_)];
    if (sent) {
        matcher_.FrameSent();
        r.sent = now_;
    }
    lastEvent_ = now_;
    if (matcher_.AwaitsAnswer(sent)) {
        r.deadline = now_ + Milliseconds(timeout.count());
        AdvanceTo(r.deadline, true);
    }
    r.answer = matcher_.EndRequest(sent, lost_);
    lastEvent_ = now_;
    // With no current request, later deliveries are attributed to none.
    current_ = -1;
    return r.answer;
}

void VirtualLine::Pause(std::chrono::milliseconds duration) {
    AdvanceTo(now_ + Milliseconds(duration.count()));
}

void VirtualLine::SwapAt(Nanos when) {
    // Never booked in the past; a new swap goes after any at the same time.
    const Nanos at = std::max(when, now_);
    swaps_.insert(std::upper_bound(swaps_.begin(), swaps_.end(), at), at);
}

void VirtualLine::HangUpAt(Nanos when) {
    // Ignored while lost; otherwise replaces any pending hang-up.
    if (!lost_) {
        hangUp_ = std::max(when, now_);
    }
}

void VirtualLine::Reconnect() {
    // Every byte booked after now is dropped, and both detectors lose any half frame.
    CutAfter(now_);
    lost_ = false;
    hangUp_.reset();
    read_.clear();
    matcher_.Reset();
    want_ = matcher_.NextReadLength();
    lastLineChange_ = now_;
    lastEvent_ = now_;
    for (ModelDetector* d : detectors_) {
        d->Restart();
    }
}

}  // namespace kelm9d::fuzzing
