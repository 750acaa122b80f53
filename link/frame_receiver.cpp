/*
 * Frames the detector's answers byte by byte: Feed passes each byte to Step, which moves from
 * header to code and then either through a short answer's data bytes or through a long answer's
 * length, payload, check byte and trailer. OnCode picks the short-answer kind from the code byte
 * and, for codes several answers share, from the sink's pending query. Complete reports the
 * finished answer to the sink, then StartOver clears the per-answer state; a wrong trailer or
 * unknown code drops the frame through Abandon instead. Only lastStatusResult_ outlives an answer,
 * and it is handed to the next inner-delay answer.
 */
#include "link/frame_receiver.h"

#include <algorithm>

namespace kelm9d {

// Payload bytes are copied in bulk after the header, code and length bytes; every other state
// steps one byte. Example: with L = 128, a 50-byte chunk stores 50 and stays in StatePayload; a
// following 100-byte chunk stores 78, reaches 128, switches to StateCheck, and its last 22 bytes
// go through Step.
void FrameReceiver::Feed(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (state_ == StatePayload) {
            // A payload goes into the frame buffer in one piece, not byte by byte.
            const std::size_t take = std::min(payloadLength_ - payloadReceived_, bytes.size() - i);
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(i), take,
                        frame_.begin() + static_cast<std::ptrdiff_t>(3 + payloadReceived_));
            payloadReceived_ += take;
            i += take;
            if (payloadReceived_ == payloadLength_) {
                state_ = StateCheck;
            }
            continue;
        }
        Step(bytes[i++]);
    }
}

// The payload length comes from one length byte, so a read asks for at most 255 bytes.
std::size_t FrameReceiver::NextReadLength() const {
    return state_ == StatePayload ? payloadLength_ - payloadReceived_ : 1;
}

void FrameReceiver::Abandon() {
    state_ = StateHeader;
    frameLength_ = 0;
    payloadLength_ = 0;
    payloadReceived_ = 0;
    shortKind_ = ShortKind::kNone;
    statusResult_ = kStatusNone;
    secondDataByte_ = false;
}

void FrameReceiver::Reset() {
    Abandon();
    // 1 is also the value an inner-delay answer leaves behind after it consumes the remembered
    // status.
    lastStatusResult_ = 1;
}

void FrameReceiver::StartOver() {
    // After a completed answer everything per answer returns to its start,
    // exactly as when a frame is abandoned.
    Abandon();
}

void FrameReceiver::BeginShort(ShortKind kind) {
    shortKind_ = kind;
    secondDataByte_ = false;
    data_[0] = 0;
    data_[1] = 0;
    if (kind == ShortKind::kStatus) {
        statusResult_ = 0;  // until its status byte arrives
    }
    state_ = StateShortData;
}

void FrameReceiver::Step(std::uint8_t byte) {
    switch (state_) {
        case StateHeader:
            if (byte == kHeader) {
                frame_[0] = byte;
                frameLength_ = 1;
                state_ = StateCode;
            } else {
                frameLength_ = 0;
                sink_.OnStrayByte(byte);
            }
            return;
        case StateCode:
            OnCode(byte);
            return;
        case StateShortData:
            OnShortData(byte);
            return;
        case StateLength:
            frame_[2] = byte;
            frameLength_ = 3;
            // A zero length skips the payload and goes straight to the check byte, giving a 5-byte
            // frame.
            payloadLength_ = byte;
            payloadReceived_ = 0;
            state_ = byte > 0 ? StatePayload : StateCheck;
            return;
        case StatePayload:
            return;  // handled in Feed
        case StateCheck:
            // Kept in the frame, never examined: the detector's check byte is not trusted either
            // way.
            frame_[3 + payloadLength_] = byte;
            state_ = StateTrailer;
            return;
        case StateTrailer:
            if (byte == kTrailer) {
                // Only a long answer records its trailer and total length L + 5, e.g. 133 for L =
                // 128; a short answer reports its data bytes, not the frame buffer.
                if (shortKind_ == ShortKind::kNone) {
                    frame_[4 + payloadLength_] = byte;
                    frameLength_ = payloadLength_ + 5;
                }
                Complete();
                // Complete reads shortKind_, data_ and the frame buffer, so the per-answer state
                // is cleared only after it returns.
                StartOver();
            } else {
                // Bytes already taken for this frame are not re-examined; the next byte starts the
                // header hunt.
                Abandon();
            }
            return;
    }
}

void FrameReceiver::OnCode(std::uint8_t code) {
    if (IsLongAnswerCode(code)) {
        frame_[1] = code;
        frameLength_ = 2;
        state_ = StateLength;
        return;
    }
    // Read only here, once the code byte has shown the answer is not a long one.
    const int pending = sink_.PendingQuery();
    switch (code) {
        case kShortAnswerCode:
            switch (pending) {
                case kTemperatureQuery:
                    BeginShort(ShortKind::kTemperature);
                    return;
                case kQuery2:
                    BeginShort(ShortKind::kQuery2);
                    return;
                case kReadBoardVersionQuery:
                    BeginShort(ShortKind::kReadBoardVersion);
                    return;
                case kWriteRomAck:
                    BeginShort(ShortKind::kWriteRomAck);
                    return;
                default:
                    // With no matching query pending, a short answer on this code is read as a
                    // status answer.
                    BeginShort(ShortKind::kStatus);
                    return;
            }
        case kInnerDelayAnswerCode:
            BeginShort(ShortKind::kInnerDelay);
            return;
        case kTemperatureAnswerCode:
            if (pending == kTemperatureQuery) {
                BeginShort(ShortKind::kTemperature);
            } else {
                Abandon();
            }
            return;
        case kQuery2AnswerCode:
            if (pending == kQuery2) {
                BeginShort(ShortKind::kQuery2);
            } else {
                Abandon();
            }
            return;
        default:
            Abandon();  // the code byte is consumed, not taken as a new header
            return;
    }
}

void FrameReceiver::OnShortData(std::uint8_t byte) {
    if (shortKind_ == ShortKind::kStatus) {
        // Fill bytes keep the status answer waiting; the first other byte becomes its result, and
        // the byte after it must be the trailer.
        if (byte == kStatusFill) {
            return;
        }
        statusResult_ = StatusResultForByte(byte);
        state_ = StateTrailer;
        return;
    }
    // Every other short answer carries exactly two data bytes before its trailer.
    if (!secondDataByte_) {
        data_[0] = byte;
        secondDataByte_ = true;
        return;
    }
    data_[1] = byte;
    state_ = StateTrailer;
}

void FrameReceiver::Complete() {
    switch (shortKind_) {
        case ShortKind::kNone:
            sink_.OnLongAnswer(std::span<const std::uint8_t>(frame_.data(), frameLength_));
            return;
        case ShortKind::kStatus:
            // Only the results the sink reports are remembered; any other status answer completes
            // without a call.
            if (IsReportedStatus(statusResult_)) {
                sink_.OnStatusReported(statusResult_);
                lastStatusResult_ = statusResult_;
            }
            return;
        case ShortKind::kInnerDelay:
            sink_.OnInnerDelay(InnerDelayFromBytes(data_[0], data_[1]), lastStatusResult_);
            // Back to 1 so that a status result is paired with at most one inner-delay answer.
            lastStatusResult_ = 1;
            return;
        case ShortKind::kTemperature:
            sink_.OnTemperature(TemperatureFromBytes(data_[0], data_[1]));
            return;
        case ShortKind::kQuery2:
            sink_.OnQuery2Answer();
            return;
        case ShortKind::kReadBoardVersion:
            sink_.OnReadBoardVersion(ReadBoardVersionFromBytes(data_[0], data_[1]));
            return;
        case ShortKind::kWriteRomAck:
            sink_.OnWriteRomAck();
            return;
    }
}

}  // namespace kelm9d
