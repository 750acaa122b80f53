/*
 * Maps each OutcomeKind to the process exit status and the short JSON error code through one
 * constant table. Both public lookups read that table with a linear search by kind.
 */
#include "session/exit_codes.h"

#include <array>

namespace kelm9d {
namespace {

struct OutcomeCodes {
    OutcomeKind kind;
    int exitCode;
    std::string_view errorCode;
};

// The array's declared size must equal the entry count. Several kinds share an exit status, so
// only the error code tells them apart: kCancelled and kConnectionLost both exit with 1.
constexpr std::array<OutcomeCodes, 12> kOutcomeCodes = {{
    {OutcomeKind::kSucceeded, kExitSuccess, ""},
    {OutcomeKind::kNotRun, kExitFailed, kDisabledErrorCode},
    {OutcomeKind::kPortUnavailable, kExitPortUnavailable, "port-unavailable"},
    {OutcomeKind::kNoAnswer, kExitNoAnswer, "no-answer"},
    {OutcomeKind::kWriteFailed, kExitFailed, "write-failed"},
    {OutcomeKind::kVerifyDiffers, kExitVerifyDiffers, "verify-differs"},
    {OutcomeKind::kRefused, kExitRefused, "refused"},
    {OutcomeKind::kWrongDetector, kExitRefused, "wrong-detector"},
    {OutcomeKind::kCancelled, kExitFailed, "cancelled"},
    {OutcomeKind::kConnectionLost, kExitFailed, "connection-lost"},
    // 128 + the signal's number in the end; SIGINT's unless told otherwise.
    {OutcomeKind::kInterrupted, kExitInterruptedBase + 2, "interrupted"},
    {OutcomeKind::kFailed, kExitFailed, "failed"},
}};

const OutcomeCodes& CodesFor(OutcomeKind kind) {
    for (const OutcomeCodes& codes : kOutcomeCodes) {
        if (codes.kind == kind) {
            return codes;
        }
    }
    // A kind missing from the table gets the last entry, kFailed's, so it reports exit 1 and
    // "failed".
    return kOutcomeCodes.back();  // unreachable while the table covers every kind
}

}  // namespace

int ExitCodeFor(OutcomeKind kind) {
    return CodesFor(kind).exitCode;
}

std::string_view ErrorCodeFor(OutcomeKind kind) {
    return CodesFor(kind).errorCode;
}

}  // namespace kelm9d
