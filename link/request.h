// What one request on the line asks for and comes to: shared by the port,
// which carries requests out, and by whatever stands in for it in tests.
#pragma once

#include "link/frames.h"
#include "params/parameter_block.h"

namespace kelm9d {

enum class ExchangeResult {
    kAnswered,
    kNotSent,         // the frame did not go out whole
    kNoAnswer,        // nothing came within the time
    kConnectionLost,  // the device went away
};

// The one answer a request waits for.
enum class Awaited {
    kNothing,       // send only
    kParameterSet,  // a 0x03 answer with exactly 128 bytes
    kTemperature,
    kReadBoardVersion,
    kRomAck,  // begun after the whole ROM frame has left
};

struct LineAnswer {
    ExchangeResult result = ExchangeResult::kNoAnswer;
    ParameterBlock block{};  // kParameterSet: every byte as received
    float temperature = 0.0F;
    ReadBoardVersion version;
};

}  // namespace kelm9d
