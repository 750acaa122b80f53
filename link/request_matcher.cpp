#include "link/request_matcher.h"

#include <algorithm>

#include "params/parameter_block.h"

namespace kelm9d {
namespace {

// The query the receiver must know to tell apart short answers that share
// the code 0x02. While a version answer is still owed, a read lets the
// receiver take a late one for what it is: nothing else answers a read with
// 0x02. A write or a reset must not, since the detector answers a write with
// a status answer of the same code and another length.
int QueryFor(Awaited awaited, bool versionOwed) {
    switch (awaited) {
        case Awaited::kTemperature:
            return kTemperatureQuery;
        case Awaited::kReadBoardVersion:
            return kReadBoardVersionQuery;
        case Awaited::kRomAck:
            return kWriteRomAck;
        case Awaited::kParameterSet:
            return versionOwed ? kReadBoardVersionQuery : kNoQuery;
        case Awaited::kNothing:
            break;
    }
    return kNoQuery;
}

// The parameter set is only ever the read's own answer: code 0x03 with
// exactly 128 bytes.
bool IsParameterSet(std::span<const std::uint8_t> frame) {
    return frame.size() == kParameterBlockBytes + 5 && frame[1] == kParameterAnswerCode &&
           frame[2] == kParameterBlockBytes;
}

}  // namespace

void RequestMatcher::Reset() {
    receiver_.Reset();
    ++epoch_;
    acceptFrom_ = 0;
    frameEpoch_ = 0;
    pending_ = kNoQuery;
    owedVersions_ = 0;  // a new connection owes nothing
    inRequest_ = false;
    awaited_ = Awaited::kNothing;
    arrived_ = false;
    answer_ = {};
}

void RequestMatcher::BeginRequest(Awaited awaited) {
    inRequest_ = true;
    awaited_ = awaited;
    arrived_ = false;
    answer_ = {};
    // A frame in progress keeps the epoch it began in: it is received to its
    // end as the receiver frames it, and counts for nothing.
    ++epoch_;
    pending_ = QueryFor(awaited, owedVersions_ > 0);
    // The acknowledgement can only begin once the detector has the whole
    // frame: an answer begun while it was leaving is not one.
    acceptFrom_ = awaited == Awaited::kRomAck ? kNever : epoch_;
}

void RequestMatcher::FrameSent() {
    if (inRequest_ && awaited_ == Awaited::kRomAck) {
        acceptFrom_ = ++epoch_;
    }
}

bool RequestMatcher::AwaitsAnswer(bool sent) const {
    return awaited_ != Awaited::kNothing && (sent || awaited_ == Awaited::kParameterSet);
}

LineAnswer RequestMatcher::EndRequest(bool sent, bool connectionLost) {
    LineAnswer answer;
    if (awaited_ == Awaited::kNothing) {
        answer.result = sent ? ExchangeResult::kAnswered : ExchangeResult::kNotSent;
    } else if (arrived_) {
        answer = answer_;
        answer.result = ExchangeResult::kAnswered;
    } else if (connectionLost) {
        answer.result = ExchangeResult::kConnectionLost;
    } else if (!sent) {
        // A read cut short was still given its time, but what failed is that
        // its frame did not go out whole, not the detector.
        answer.result = ExchangeResult::kNotSent;
    } else {
        answer.result = ExchangeResult::kNoAnswer;
    }
    if (awaited_ == Awaited::kReadBoardVersion && sent && !arrived_) {
        ++owedVersions_;  // it may still come, late
    }
    inRequest_ = false;
    awaited_ = Awaited::kNothing;
    arrived_ = false;
    answer_ = {};
    pending_ = kNoQuery;
    acceptFrom_ = 0;
    return answer;
}

void RequestMatcher::Feed(std::span<const std::uint8_t> bytes, AnswerObserver& observer) {
    observer_ = &observer;
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (receiver_.state() == FrameReceiver::StateHeader) {
            frameEpoch_ = epoch_;
        }
        // One byte at a time outside a payload, so that every frame notes the
        // epoch it began in; a payload in one piece.
        const std::size_t take = std::min(receiver_.NextReadLength(), bytes.size() - i);
        receiver_.Feed(bytes.subspan(i, take));
        i += take;
    }
    observer_ = nullptr;
}

void RequestMatcher::Feed(std::span<const std::uint8_t> bytes) {
    AnswerObserver none;
    Feed(bytes, none);
}

void RequestMatcher::Abandon() {
    receiver_.Abandon();
}

void RequestMatcher::Take(Awaited kind, const LineAnswer& answer) {
    if (!inRequest_ || kind == Awaited::kNothing || awaited_ != kind || arrived_ || !Counts()) {
        return;
    }
    answer_ = answer;
    arrived_ = true;
}

void RequestMatcher::OnStrayByte(std::uint8_t byte) {
    observer_->OnStrayByte(byte);
}

void RequestMatcher::OnLongAnswer(std::span<const std::uint8_t> frame) {
    // Any other long answer is passed on, but never taken for the set.
    if (IsParameterSet(frame)) {
        LineAnswer answer;
        std::copy_n(frame.begin() + kParameterBlockFrameOffset, kParameterBlockBytes,
                    answer.block.begin());
        Take(Awaited::kParameterSet, answer);
    }
    observer_->OnLongAnswer(frame);
}

void RequestMatcher::OnStatusReported(int result) {
    observer_->OnStatusReported(result);
}

void RequestMatcher::OnInnerDelay(std::uint16_t innerDelay, int lastStatusResult) {
    observer_->OnInnerDelay(innerDelay, lastStatusResult);
}

// A short answer begun before its request went out answers nothing: the
// value stays and the query stays awaited. One that counts clears the query,
// and completes the request when it is the awaited one.
bool RequestMatcher::ShortAnswer(Awaited kind, const LineAnswer& answer) {
    if (!Counts()) {
        return false;
    }
    Take(kind, answer);
    pending_ = kNoQuery;
    return true;
}

void RequestMatcher::OnTemperature(float hundredths) {
    LineAnswer answer;
    answer.temperature = hundredths;
    if (ShortAnswer(Awaited::kTemperature, answer)) {
        observer_->OnTemperature(hundredths);
    }
}

void RequestMatcher::OnQuery2Answer() {
    // Nothing awaits query 2: it only ends the query set by hand.
    if (ShortAnswer(Awaited::kNothing, LineAnswer{})) {
        observer_->OnQuery2Answer();
    }
}

bool RequestMatcher::SettlesOwedVersion() {
    if (!Counts() || owedVersions_ == 0 || awaited_ == Awaited::kReadBoardVersion) {
        return false;
    }
    // Without its data bytes an acknowledgement cannot be told from a late
    // version answer: the first such answer pays what is owed. Should the
    // detector never send the late one, a ROM write is reported as not
    // acknowledged (and read back), never the other way round.
    --owedVersions_;
    if (awaited_ != Awaited::kRomAck) {
        pending_ = QueryFor(awaited_, owedVersions_ > 0);
    }
    return true;
}

void RequestMatcher::OnReadBoardVersion(const ReadBoardVersion& version) {
    if (SettlesOwedVersion()) {
        return;
    }
    LineAnswer answer;
    answer.version = version;
    if (ShortAnswer(Awaited::kReadBoardVersion, answer)) {
        observer_->OnReadBoardVersion(version);
    }
}

void RequestMatcher::OnWriteRomAck() {
    if (SettlesOwedVersion()) {
        return;
    }
    if (ShortAnswer(Awaited::kRomAck, LineAnswer{})) {
        observer_->OnWriteRomAck();
    }
}

}  // namespace kelm9d
