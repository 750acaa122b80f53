// One policy answers the session's questions for the command line and the
// batch host alike, from the same flags:
//   - on a terminal (standard input and output both), the question and its
//     preview are printed and asked, [y/N], default No;
//   - --yes answers the ROM preview Yes without a terminal; without either
//     the answer is No, with a refusal that names --yes;
//   - only --no-backup lets a ROM write go on without a backup, and only
//     --other-detector lets a restore use another detector's backup.
// (--dry-run stops before the ROM questions; a restore of another
// detector's backup is still asked, so that a dry run refuses what the
// write would.)
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "session/operator_questions.h"

namespace kelm9d {

// The answer to the option an earlier version had, which lifted both rules
// at once.
inline constexpr const char* kForceIsGone =
    "--force is no longer accepted: --other-detector lets a restore use another detector's "
    "backup, --no-backup lets a ROM write go on without a backup";

struct ConfirmationFlags {
    bool yes = false;
    bool noBackup = false;
    bool otherDetector = false;
};

// A terminal to ask on: prints the question, then reads one answer line;
// nullopt when the input ended.
struct Prompt {
    std::function<void(const std::string& text)> show;
    std::function<std::optional<std::string>()> readLine;
};

// The answer to `question` under `flags`; `prompt` only when standard input
// and output are both terminals.
[[nodiscard]] Reply AnswerByPolicy(const Question& question, const ConfirmationFlags& flags,
                                   const std::optional<Prompt>& prompt);

// The prompt on this process's standard input and output when both are
// terminals; nullopt otherwise.
[[nodiscard]] std::optional<Prompt> TerminalPrompt();

}  // namespace kelm9d

namespace kelm9d {

// The session's operator for the command line: answers by the policy and
// keeps every notice, in order, for the command's report.
class PolicyOperator final : public SessionOperator {
  public:
    PolicyOperator(ConfirmationFlags flags, std::optional<Prompt> prompt)
        : flags_(flags), prompt_(std::move(prompt)) {}

    [[nodiscard]] Reply Ask(const Question& question) override {
        return AnswerByPolicy(question, flags_, prompt_);
    }
    void Tell(const Notice& notice) override { notices_.push_back(notice.text); }

    [[nodiscard]] const std::vector<std::string>& Notices() const { return notices_; }

  private:
    ConfirmationFlags flags_;
    std::optional<Prompt> prompt_;
    std::vector<std::string> notices_;
};

}  // namespace kelm9d
