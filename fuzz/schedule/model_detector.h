// A detector in memory for the schedule fuzzer: it takes our frames byte by
// byte, as they reach it, and acts on the ones it recognises. What it sends
// back, when and with what faults is the line's business (virtual_line.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "params/parameter_block.h"

namespace kelm9d::fuzzing {

// A frame the detector recognised.
struct Command {
    enum Kind { kRead, kTemperature, kVersion, kReset, kWriteWorking, kWriteRom };
    Kind kind = kRead;
    ParameterBlock block{};  // the writes: the block as it arrived
};

// What a write does to the memory it reaches.
struct StoreFault {
    enum Kind { kNone, kIgnored, kCorrupted };
    Kind kind = kNone;
    std::size_t offset = 0;  // kCorrupted: the byte stored wrongly
    std::uint8_t flip = 0;   // and the bits flipped in it
};

class ModelDetector {
  public:
    // `block` is what it holds in working memory and ROM from the start;
    // its serial number and date are who it is.
    ModelDetector(int id, const ParameterBlock& block, std::array<std::uint8_t, 2> temperature,
                  std::array<std::uint8_t, 2> version);

    [[nodiscard]] int Id() const { return id_; }
    [[nodiscard]] const ParameterBlock& Identity() const { return identity_; }
    [[nodiscard]] const ParameterBlock& WorkingMemory() const { return working_; }
    [[nodiscard]] const ParameterBlock& Rom() const { return rom_; }

    // Plugged in: whatever it had half received is gone.
    void Restart() { frame_.clear(); }

    // One byte of ours reached it; the command when the byte ended one.
    [[nodiscard]] std::optional<Command> Take(std::uint8_t byte);

    // Carries out `command` and gives its answer's bytes (none for a reset).
    [[nodiscard]] std::vector<std::uint8_t> Apply(const Command& command, const StoreFault& fault);

  private:
    [[nodiscard]] std::optional<Command> Recognise();

    int id_;
    ParameterBlock identity_;
    ParameterBlock working_;
    ParameterBlock rom_;
    std::array<std::uint8_t, 2> temperature_;
    std::array<std::uint8_t, 2> version_;
    std::vector<std::uint8_t> frame_;  // what it has of the frame in progress
};

// Serial number (bytes 114 to 126) and date (bytes 10 to 12) of a block:
// what no write may take from one detector to another.
[[nodiscard]] bool SameIdentity(const ParameterBlock& a, const ParameterBlock& b);

// The block bytes a write frame cannot set: the detector keeps zeros there.
[[nodiscard]] bool EqualAsWritten(const ParameterBlock& a, const ParameterBlock& b);

}  // namespace kelm9d::fuzzing
