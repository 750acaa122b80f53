// The one policy that answers the session's questions for the command line
// and the batch host: each question is answered by its own flag, only the
// ROM preview by a terminal, and a No nobody gave names the option.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "session/confirmation_policy.h"

namespace kelm9d {
namespace {

// kNone means no Prompt is passed at all. The others pass a Prompt whose reader returns the typed
// line; for kInputEnds it returns nothing.
enum class Terminal { kNone, kTypesY, kTypesYesLoosely, kTypesN, kTypesEmpty, kInputEnds };

// Used only in the trace, so a failing case shows which terminal it ran with.
const char* NameOf(Terminal terminal) {
    switch (terminal) {
        case Terminal::kNone:
            return "no terminal";
        case Terminal::kTypesY:
            return "\"y\"";
        case Terminal::kTypesYesLoosely:
            return "\" YES\\r\"";
        case Terminal::kTypesN:
            return "\"n\"";
        case Terminal::kTypesEmpty:
            return "\"\"";
        case Terminal::kInputEnds:
            return "end of input";
    }
    return "?";
}

// kNone gives nullopt too, but with no Prompt passed its reader is never called.
std::optional<std::string> Typed(Terminal terminal) {
    switch (terminal) {
        case Terminal::kTypesY:
            return "y";
        case Terminal::kTypesYesLoosely:
            return " YES\r";
        case Terminal::kTypesN:
            return "n";
        case Terminal::kTypesEmpty:
            return "";
        case Terminal::kNone:
        case Terminal::kInputEnds:
            break;
    }
    return std::nullopt;
}

// Each question's own flag, and the option that sets it.
struct OwnFlag {
    QuestionId id;
    // A pointer to member lets one table set whichever flag belongs to a question, through
    // flags.*flag.
    bool ConfirmationFlags::*flag;
    const char* option;
};
constexpr std::array kOwnFlags = {
    OwnFlag{QuestionId::kRomPreview, &ConfirmationFlags::yes, "--yes"},
    OwnFlag{QuestionId::kRomWithoutBackup, &ConfirmationFlags::noBackup, "--no-backup"},
    OwnFlag{QuestionId::kOtherDetectorBackup, &ConfirmationFlags::otherDetector,
            "--other-detector"},
};
// An id absent from the table falls back to the first entry, --yes. Each id used in the test below
// is listed, so that fallback is not reached here.
const OwnFlag& OwnFlagOf(QuestionId id) {
    for (const OwnFlag& own : kOwnFlags) {
        if (own.id == id) {
            return own;
        }
    }
    return kOwnFlags[0];
}

// Read row by row: without its flag, the preview takes " YES\r" as a Yes, so blanks, a carriage
// return and upper case still count. "n" and an empty line are a plain No with no refusal. No
// terminal, or ended input, is a refusal naming --yes. The other two questions never reach the
// terminal and follow their flag alone.
TEST(ConfirmationPolicy, AnswersEachQuestionByItsOwnFlagAndOnlyTheRomPreviewByATerminal) {
    struct Case {
        QuestionId id;
        bool ownFlag;
        Terminal terminal;
        bool yes;
        const char* refusalNames;  // the option a refusal names; null: no refusal
        bool asked;                // the question was put on the terminal
    };
    constexpr QuestionId kPreview = QuestionId::kRomPreview;
    constexpr QuestionId kNoBackup = QuestionId::kRomWithoutBackup;
    constexpr QuestionId kOther = QuestionId::kOtherDetectorBackup;
    const Case cases[] = {
        {kPreview, false, Terminal::kNone, false, "--yes", false},
        {kPreview, false, Terminal::kTypesY, true, nullptr, true},
        {kPreview, false, Terminal::kTypesYesLoosely, true, nullptr, true},
        {kPreview, false, Terminal::kTypesN, false, nullptr, true},
        {kPreview, false, Terminal::kTypesEmpty, false, nullptr, true},
        {kPreview, false, Terminal::kInputEnds, false, "--yes", true},
        {kPreview, true, Terminal::kNone, true, nullptr, false},
        {kPreview, true, Terminal::kTypesY, true, nullptr, false},
        {kPreview, true, Terminal::kTypesN, true, nullptr, false},
        {kPreview, true, Terminal::kTypesEmpty, true, nullptr, false},
        {kPreview, true, Terminal::kInputEnds, true, nullptr, false},
        // A Yes typed at a terminal does not stand for the flag.
        {kNoBackup, false, Terminal::kNone, false, "--no-backup", false},
        {kNoBackup, false, Terminal::kTypesY, false, "--no-backup", false},
        {kNoBackup, false, Terminal::kTypesN, false, "--no-backup", false},
        {kNoBackup, false, Terminal::kTypesEmpty, false, "--no-backup", false},
        {kNoBackup, false, Terminal::kInputEnds, false, "--no-backup", false},
        {kNoBackup, true, Terminal::kNone, true, nullptr, false},
        {kNoBackup, true, Terminal::kTypesY, true, nullptr, false},
        {kNoBackup, true, Terminal::kTypesN, true, nullptr, false},
        {kNoBackup, true, Terminal::kTypesEmpty, true, nullptr, false},
        {kNoBackup, true, Terminal::kInputEnds, true, nullptr, false},
        {kOther, false, Terminal::kNone, false, "--other-detector", false},
        {kOther, false, Terminal::kTypesY, false, "--other-detector", false},
        {kOther, false, Terminal::kTypesN, false, "--other-detector", false},
        {kOther, false, Terminal::kTypesEmpty, false, "--other-detector", false},
        {kOther, false, Terminal::kInputEnds, false, "--other-detector", false},
        {kOther, true, Terminal::kNone, true, nullptr, false},
        {kOther, true, Terminal::kTypesY, true, nullptr, false},
        {kOther, true, Terminal::kTypesN, true, nullptr, false},
        {kOther, true, Terminal::kTypesEmpty, true, nullptr, false},
        {kOther, true, Terminal::kInputEnds, true, nullptr, false},
    };
    // Only the id changes per case; the text stays the same, so the expected prompt below is one
    // fixed string.
    const Question questionText{QuestionId::kRomPreview, "Write it?", {}, {}};
    for (const Case& c : cases) {
        // The other two flags never change the answer.
        for (const bool others : {false, true}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(c.id)) +
                         (c.ownFlag ? " own flag, " : ", ") + (others ? "other flags, " : "") +
                         NameOf(c.terminal));
            // All three flags start at `others`, then the question's own flag is overwritten. The
            // remaining two thus vary apart from the case.
            ConfirmationFlags flags{others, others, others};
            flags.*OwnFlagOf(c.id).flag = c.ownFlag;
            std::vector<std::string> shown;
            std::optional<Prompt> prompt;
            if (c.terminal != Terminal::kNone) {
                // The writer collects every text put on the terminal, and the reader returns the
                // scripted line.
                prompt = Prompt{[&](const std::string& text) { shown.push_back(text); },
                                [&] { return Typed(c.terminal); }};
            }
            Question question = questionText;
            question.id = c.id;

            const Reply reply = AnswerByPolicy(question, flags, prompt);

            EXPECT_EQ(reply.yes, c.yes);
            if (c.refusalNames == nullptr) {
                EXPECT_EQ(reply.refusal, "");
            } else {
                // A refusal must name the expected option and neither of the other two. A refusal
                // for --no-backup that also mentions --yes fails here.
                for (const OwnFlag& own : kOwnFlags) {
                    const bool named = reply.refusal.find(own.option) != std::string::npos;
                    EXPECT_EQ(named, std::string(own.option) == c.refusalNames)
                        << own.option << " in: " << reply.refusal;
                }
            }
            // When asked, the terminal gets the question text, a newline and "[y/N] ", once. When
            // not asked, it gets nothing.
            EXPECT_EQ(shown, c.asked ? std::vector<std::string>{"Write it?\n[y/N] "}
                                     : std::vector<std::string>{});
        }
    }
}

}  // namespace
}  // namespace kelm9d
