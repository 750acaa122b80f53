/*
 * Answers the session's questions from the command-line flags, with the terminal as the only other
 * source and only for the ROM preview. AnswerByPolicy looks up the rule for the question's id: a
 * set flag answers Yes at once. Otherwise every question except the ROM preview gets No with the
 * rule's refusal. TerminalPrompt supplies the prompt only when both standard streams are
 * terminals.
 */
#include "session/confirmation_policy.h"

#include <cstdio>
#include <iostream>

#ifdef _WIN32
#include <io.h>
#define KELM9D_ISATTY _isatty
#define KELM9D_FILENO _fileno
#else
#include <unistd.h>
#define KELM9D_ISATTY isatty
#define KELM9D_FILENO fileno
#endif

namespace kelm9d {
namespace {

// Spaces, tabs and carriage returns are dropped anywhere in the line and ASCII capitals are
// lowered, so " Y\r" and "y e s" both count as Yes; an empty line is No.
bool IsYes(const std::string& line) {
    std::string word;
    for (const char c : line) {
        if (c != ' ' && c != '\t' && c != '\r') {
            word.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
        }
    }
    return word == "y" || word == "yes";
}

// The flag that answers a question, and what saying No without it means.
struct Rule {
    bool flag;
    const char* refusal;
};

Rule RuleFor(QuestionId id, const ConfirmationFlags& flags) {
    switch (id) {
        case QuestionId::kRomPreview:
            return {flags.yes,
                    "A ROM write must be confirmed: run it on a terminal to answer the "
                    "question, or add --yes (or --dry-run to only see the preview)."};
        case QuestionId::kRomWithoutBackup:
            return {flags.noBackup,
                    "No backup could be saved, so nothing was written; add --no-backup to "
                    "write the ROM without one."};
        case QuestionId::kOtherDetectorBackup:
            return {flags.otherDetector,
                    "Add --other-detector to use another detector's backup (the connected "
                    "detector keeps its serial number and date)."};
    }
    // Reached only for an id value that none of the listed cases matches.
    return {false, "Not confirmed."};
}

}  // namespace

Reply AnswerByPolicy(const Question& question, const ConfirmationFlags& flags,
                     const std::optional<Prompt>& prompt) {
    const Rule rule = RuleFor(question.id, flags);
    if (rule.flag) {
        return {true, ""};
    }
    // --no-backup and --other-detector lift their rules; nothing else does,
    // not even a Yes typed at a terminal.
    if (question.id != QuestionId::kRomPreview || !prompt) {
        return {false, rule.refusal};
    }
    prompt->show(question.text + "\n[y/N] ");
    const std::optional<std::string> line = prompt->readLine();
    // Closed input gets the refusal that names --yes rather than a plain No.
    if (!line) {
        return {false, rule.refusal};
    }
    // A typed answer carries an empty refusal, which callers read as the operator's own No (a
    // cancel) rather than a refusal.
    return {IsYes(*line), ""};
}

std::optional<Prompt> TerminalPrompt() {
    if (KELM9D_ISATTY(KELM9D_FILENO(stdin)) == 0 || KELM9D_ISATTY(KELM9D_FILENO(stdout)) == 0) {
        return std::nullopt;
    }
    return Prompt{[](const std::string& text) {
                      std::cout << text;
                      std::cout.flush();
                  },
                  []() -> std::optional<std::string> {
                      std::string line;
                      if (!std::getline(std::cin, line)) {
                          return std::nullopt;
                      }
                      return line;
                  }};
}

}  // namespace kelm9d
