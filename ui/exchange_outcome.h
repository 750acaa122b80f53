// What a command comes to when one of the port's exchanges ends.
#pragma once

#include "link/detector_port.h"
#include "ui/command_outcome.h"

namespace kelm9d {

constexpr OutcomeKind OutcomeOfExchange(CDetectorPort::Exchange result) {
    switch (result) {
        case CDetectorPort::Exchange::kAnswered:
            return OutcomeKind::kSucceeded;
        case CDetectorPort::Exchange::kNotSent:
            return OutcomeKind::kWriteFailed;
        case CDetectorPort::Exchange::kConnectionLost:
            return OutcomeKind::kConnectionLost;
        case CDetectorPort::Exchange::kNoAnswer:
            break;
    }
    return OutcomeKind::kNoAnswer;
}

}  // namespace kelm9d
