/*
 * Builds failure texts that an operator can act on. ShellWord quotes a word so it can be pasted
 * into a shell, NoAnswerText ends with a doctor command line built with ShellWord, and FailureText
 * joins any outcome's reason with its code from the shared exit-code table.
 */
#include "session/failure_text.h"

#include <string_view>

#include "session/exit_codes.h"

namespace kelm9d {
namespace {

bool SafeInShell(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_./:@%+=,-").find(c) != std::string_view::npos;
}

}  // namespace

std::string ShellWord(const std::string& word) {
    // An empty word never counts as safe, so it comes out as '' rather than vanishing from the
    // command line.
    bool safe = !word.empty();
    for (const char c : word) {
        safe = safe && SafeInShell(c);
    }
    if (safe) {
        return word;
    }
    std::string quoted = "'";
    for (const char c : word) {
        // Each inner single quote closes the quoting, adds an escaped quote and reopens it: it's
        // becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::string NoAnswerText(const NoAnswerFacts& facts) {
    std::string where = facts.port;
    // The device is named only when it adds something, so "com4" resolved to "com4" prints once.
    if (!facts.device.empty() && facts.device != facts.port) {
        where += " (" + facts.device + ")";
    }
    return "The detector on " + where + " did not answer " + facts.asked + " within " +
           std::to_string(facts.waited.count()) +
           " ms\n"
           "Check that the detector is switched on, that its cable is plugged in at both "
           "ends, and that " +
           facts.port +
           " is the port it is connected to.\n"
           "Run: kelm9dmaster doctor --port " +
           ShellWord(facts.port);
}

// For example, "cannot open\ncheck cable" with kPortUnavailable gives "cannot open
// (port-unavailable)\ncheck cable\n". An empty reason with kRefused gives "(refused)\n", and
// kSucceeded adds no parentheses.
std::string FailureText(const CommandOutcome& outcome) {
    const std::string_view code = ErrorCodeFor(outcome.kind);
    const std::size_t end = outcome.reason.find('\n');
    std::string text = outcome.reason.substr(0, end);
    if (!code.empty()) {
        text += text.empty() ? "(" : " (";
        text += std::string(code) + ")";
    }
    text += '\n';
    if (end != std::string::npos) {
        text += outcome.reason.substr(end + 1);
        if (text.back() != '\n') {
            text += '\n';
        }
    }
    return text;
}

}  // namespace kelm9d
