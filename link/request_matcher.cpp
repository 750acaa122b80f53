#include "link/request_matcher.h"

#include <algorithm>

#include "params/parameter_block.h"

namespace kelm9d {
namespace {

// The query the receiver must know to tell apart short answers that share
// the code 0x02.
int QueryFor(Awaited awaited) {
    switch (awaited) {
        case Awaited::kTemperature:
            return kTemperatureQuery;
        case Awaited::kReadBoardVersion:
            return kReadBoardVersionQuery;
        case Awaited::kRomAck:
            return kWriteRomAck;
        case Awaited::kNothing:
        case Awaited::kParameterSet:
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
    pending_ = QueryFor(awaited);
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
    } else if (!AwaitsAnswer(sent)) {
        answer.result = ExchangeResult::kNotSent;
    } else {
        answer.result =
            connectionLost ? ExchangeResult::kConnectionLost : ExchangeResult::kNoAnswer;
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

void RequestMatcher::OnReadBoardVersion(const ReadBoardVersion& version) {
    LineAnswer answer;
    answer.version = version;
    if (ShortAnswer(Awaited::kReadBoardVersion, answer)) {
        observer_->OnReadBoardVersion(version);
    }
}

void RequestMatcher::OnWriteRomAck() {
    if (ShortAnswer(Awaited::kRomAck, LineAnswer{})) {
        observer_->OnWriteRomAck();
    }
}

}  // namespace kelm9d
