// How the session asks the operator and tells them things: by id, with the
// details, never to be recognised by the text. The window answers with its
// boxes; the command line and the batch host with one policy of flags
// (session/confirmation_policy.h); tests with a scripted answerer.
#pragma once

#include <string>
#include <vector>

#include "params/field_changes.h"

namespace kelm9d {

enum class QuestionId : int {
    kRomPreview = 1,           // write these fields into the ROM?
    kRomWithoutBackup = 2,     // the backup could not be saved: write the ROM anyway?
    kOtherDetectorBackup = 3,  // restore another detector's backup into this one?
};

struct Question {
    QuestionId id = QuestionId::kRomPreview;
    std::string text;                  // the whole question, in the operator's words
    std::vector<FieldChange> changes;  // kRomPreview: what the write changes
    std::string backupPath;            // the backup saved before it, if any
};

struct Reply {
    bool yes = false;
    // A No that nobody gave: why the policy could not ask (e.g. no
    // terminal), naming the option that answers it. Empty for an
    // operator's own No.
    std::string refusal;
};

enum class NoticeId : int {
    kBackupFailed,        // a working-memory write goes on without a backup
    kRefused,             // a safety rule stopped the command
    kInputCheck,          // a value the detector must not get
    kReadBackDiffers,     // the read-back differs from what was written
    kReadBackMissing,     // no read-back came
    kRomNotAcknowledged,  // the ROM write was not acknowledged
    kServiceLogFailed,    // the command's entry could not be appended to the service log
    kServiceLogTornLine,  // the service log ended in an incomplete line, kept
};

struct Notice {
    NoticeId id = NoticeId::kRefused;
    std::string text;
};

class SessionOperator {
  public:
    virtual ~SessionOperator() = default;
    [[nodiscard]] virtual Reply Ask(const Question& question) = 0;
    virtual void Tell(const Notice& notice) = 0;
};

}  // namespace kelm9d
