/*
 * Models a detector's side of the link: Take adds each arriving byte to frame_, and Recognise
 * checks the prefix against the ROM-write, working-memory-write and command layouts, resyncing on
 * a mismatch. Apply then carries out the recognised command on working_ and rom_, with an optional
 * store fault, and returns the answer frame. SameIdentity and EqualAsWritten compare blocks for
 * the fuzzer's checks.
 */
#include "fuzz/schedule/model_detector.h"

#include <algorithm>

#include "link/frames.h"

namespace kelm9d::fuzzing {
namespace {

constexpr std::size_t kSerialOffset = 114;
constexpr std::size_t kSerialBytes = 13;
constexpr std::size_t kDateOffset = 10;
constexpr std::size_t kDateBytes = 3;

// Ignored leaves memory untouched and returns false; otherwise the block is copied, then for
// kCorrupted one byte is XORed with flip and true is still returned.
bool Store(ParameterBlock& memory, const ParameterBlock& block, const StoreFault& fault) {
    if (fault.kind == StoreFault::kIgnored) {
        return false;
    }
    memory = block;
    if (fault.kind == StoreFault::kCorrupted) {
        memory[fault.offset] = static_cast<std::uint8_t>(memory[fault.offset] ^ fault.flip);
    }
    return true;
}

// Header, code, length byte, block, check byte and trailer make kParameterBlockBytes + 5 bytes,
// the length NoteCompletion expects for a parameter set.
std::vector<std::uint8_t> ParameterAnswer(const ParameterBlock& block) {
    std::vector<std::uint8_t> answer{kHeader, kParameterAnswerCode,
                                     static_cast<std::uint8_t>(kParameterBlockBytes)};
    answer.insert(answer.end(), block.begin(), block.end());
    answer.push_back(BlockCheckByte(block));
    answer.push_back(kTrailer);
    return answer;
}

}  // namespace

// identity_ is set only here, so it keeps the serial number and date the detector started with.
ModelDetector::ModelDetector(int id, const ParameterBlock& block,
                             std::array<std::uint8_t, 2> temperature,
                             std::array<std::uint8_t, 2> version)
    : id_(id),
      identity_(block),
      working_(block),
      rom_(block),
      temperature_(temperature),
      version_(version) {}

std::optional<Command> ModelDetector::Take(std::uint8_t byte) {
    if (frame_.empty() && byte != kHeader && byte != kRomWriteHead[0]) {
        return std::nullopt;  // hunting for the start of a frame
    }
    frame_.push_back(byte);
    std::optional<Command> command = Recognise();
    if (command) {
        frame_.clear();
    }
    return command;
}

std::optional<Command> ModelDetector::Recognise() {
    const std::size_t n = frame_.size();
    const auto restart = [&] {
        // Not a frame after all: the last byte may begin the next one.
        const std::uint8_t last = frame_.back();
        frame_.clear();
        // With more than one byte, a last byte that could open a frame is kept as the next frame's
        // start; a lone rejected start byte is not retried.
        if (n > 1 && (last == kHeader || last == kRomWriteHead[0])) {
            frame_.push_back(last);
        }
        return std::nullopt;
    };
    // frame_[0] is always a header or the ROM head's first byte, since Take and restart begin
    // frames only with those; a working write is told from a command at the third byte.
    const bool rom = frame_[0] == kRomWriteHead[0];
    const bool working =
        !rom && n >= 3 && frame_[1] == kWorkingMemoryWriteHead[1] && frame_[2] == 0x80;
    if (rom || working) {
        const auto& head = rom ? kRomWriteHead : kWorkingMemoryWriteHead;
        if (n <= head.size()) {
            return frame_[n - 1] == head[n - 1] ? std::nullopt : restart();
        }
        if (n < kWriteFrameBytes) {
            return std::nullopt;
        }
        Command command;
        command.kind = rom ? Command::kWriteRom : Command::kWriteWorking;
        std::copy_n(frame_.begin() + kParameterBlockFrameOffset, kParameterBlockBytes,
                    command.block.begin());
        // Bytes 131 and 132 must be the ROM tail, or for a working write the block's check byte
        // and the trailer, else the frame is abandoned.
        const bool whole =
            rom ? frame_[131] == kRomWriteTail[0] && frame_[132] == kRomWriteTail[1]
                : frame_[131] == BlockCheckByte(command.block) && frame_[132] == kTrailer;
        if (!whole) {
            return restart();
        }
        return command;
    }
    if (n < kCommandFrameBytes) {
        return std::nullopt;
    }
    // Only zeros at bytes 2 and 3, the trailer at byte 4 and one of the four codes below make a
    // command.
    if (frame_[2] != 0 || frame_[3] != 0 || frame_[4] != kTrailer) {
        return restart();
    }
    Command command;
    switch (frame_[1]) {
        case static_cast<std::uint8_t>(CommandCode::kRead):
            command.kind = Command::kRead;
            return command;
        case static_cast<std::uint8_t>(CommandCode::kTemperatureQuery):
            command.kind = Command::kTemperature;
            return command;
        case static_cast<std::uint8_t>(CommandCode::kReadBoardVersionQuery):
            command.kind = Command::kVersion;
            return command;
        case static_cast<std::uint8_t>(CommandCode::kReset):
            command.kind = Command::kReset;
            return command;
        default:
            return restart();
    }
}

std::vector<std::uint8_t> ModelDetector::Apply(const Command& command, const StoreFault& fault) {
    switch (command.kind) {
        case Command::kRead:
            return ParameterAnswer(working_);
        case Command::kTemperature:
            return {kHeader, kTemperatureAnswerCode, temperature_[0], temperature_[1], kTrailer};
        case Command::kVersion:
            return {kHeader, kShortAnswerCode, version_[0], version_[1], kTrailer};
        case Command::kReset:
            working_ = rom_;
            return {};
        case Command::kWriteWorking:
            // Acknowledged alike whether the store took, was ignored or was corrupted.
            Store(working_, command.block, fault);
            return {kHeader, kShortAnswerCode, 0x01, kTrailer};
        case Command::kWriteRom:
            // ROM changes only when the store was not ignored, and then takes working memory's
            // possibly corrupted copy.
            if (Store(working_, command.block, fault)) {
                rom_ = working_;
            }
            return {kHeader, kShortAnswerCode, 0x00, 0x00, kTrailer};
    }
    return {};
}

bool SameIdentity(const ParameterBlock& a, const ParameterBlock& b) {
    return std::equal(a.begin() + kSerialOffset, a.begin() + kSerialOffset + kSerialBytes,
                      b.begin() + kSerialOffset) &&
           std::equal(a.begin() + kDateOffset, a.begin() + kDateOffset + kDateBytes,
                      b.begin() + kDateOffset);
}

bool EqualAsWritten(const ParameterBlock& a, const ParameterBlock& b) {
    for (std::size_t i = 0; i < kParameterBlockBytes; ++i) {
        const bool unsent = i == 50 || i == 51 || i == 75 || i == 77;
        if (!unsent && a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace kelm9d::fuzzing
