// What a failure tells the operator to do: the no-answer text built from
// the port, its device and the wait, and the session giving it for every
// exchange a silent detector leaves unanswered.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "backup/atomic_file.h"
#include "backup/backup_file.h"
#include "session/detector_session.h"
#include "session/failure_text.h"
#include "tests/e2e/detector_block.h"
#include "tests/session/scripted_line.h"
#include "tests/support/temp_folder.h"

namespace kelm9d {
namespace {

using std::chrono::milliseconds;

// Text up to the first newline. When there is none, find returns npos and substr keeps the whole
// text, so a one-line message is its own first line.
std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// Text after the last newline. With no newline, rfind returns npos, which plus one wraps to zero,
// so the whole text comes back.
std::string LastLine(const std::string& text) {
    return text.substr(text.rfind('\n') + 1);
}

// Each case fixes only the first and last lines. The device goes in parentheses unless it is empty
// or equals the port. The doctor line single-quotes a port holding a space or an apostrophe, and
// writes each embedded apostrophe as '\''.
TEST(FailureText, NoAnswerNamesPortDeviceWaitAndEndsWithTheDoctorLine) {
    const struct {
        NoAnswerFacts facts;
        const char* first;
        const char* last;
    } cases[] = {
        {{"com4", "/dev/ttyUSB0", "the parameter read", milliseconds(500)},
         "The detector on com4 (/dev/ttyUSB0) did not answer the parameter read within 500 ms",
         "Run: kelm9dmaster doctor --port com4"},
        // A device path is its own device: not named twice.
        {{"/dev/ttyS0", "/dev/ttyS0", "the temperature query", milliseconds(800)},
         "The detector on /dev/ttyS0 did not answer the temperature query within 800 ms",
         "Run: kelm9dmaster doctor --port /dev/ttyS0"},
        {{"usb:0403:6001:A1B2", "", "the parameter read", milliseconds(500)},
         "The detector on usb:0403:6001:A1B2 did not answer the parameter read within 500 ms",
         "Run: kelm9dmaster doctor --port usb:0403:6001:A1B2"},
        // Copied into a shell as it stands, the line must name the same port.
        {{"/dev/serial/by-id/usb-FTDI adapter", "/dev/ttyUSB1", "the parameter read",
          milliseconds(500)},
         "The detector on /dev/serial/by-id/usb-FTDI adapter (/dev/ttyUSB1) did not answer the "
         "parameter read within 500 ms",
         "Run: kelm9dmaster doctor --port '/dev/serial/by-id/usb-FTDI adapter'"},
        {{"it's;rm", "", "the parameter read", milliseconds(500)},
         "The detector on it's;rm did not answer the parameter read within 500 ms",
         "Run: kelm9dmaster doctor --port 'it'\\''s;rm'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.facts.port);
        const std::string text = NoAnswerText(c.facts);
        EXPECT_EQ(FirstLine(text), c.first);
        EXPECT_EQ(LastLine(text), c.last);
        // The middle lines are checked only by these fragments, so their other wording and their
        // order can change without breaking this test.
        for (const char* check : {"switched on", "cable", " is the port it is connected to"}) {
            EXPECT_NE(text.find(check), std::string::npos) << check;
        }
        // The port appears unquoted in the body even when the doctor line quotes it, e.g. "that
        // it's;rm is the port".
        EXPECT_NE(text.find("that " + c.facts.port + " is the port"), std::string::npos);
    }
}

// FailureText puts the kind's tag in parentheses after the reason's first line, keeps the other
// lines and ends with exactly one newline. A reason already ending in one gets no second newline,
// and an empty reason leaves the tag alone with no leading space.
TEST(FailureText, TheErrorCodeFollowsTheFirstLineAndTheRestFollowsIt) {
    const struct {
        CommandOutcome outcome;
        const char* text;
    } cases[] = {
        {{OutcomeKind::kFailed, "cannot read x"}, "cannot read x (failed)\n"},
        {{OutcomeKind::kNoAnswer, "did not answer\nCheck\nRun: doctor"},
         "did not answer (no-answer)\nCheck\nRun: doctor\n"},
        {{OutcomeKind::kRefused, "refused\n"}, "refused (refused)\n"},
        {{OutcomeKind::kNotRun, ""}, "(disabled)\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FailureText(c.outcome), c.text);
    }
}

// Every command a silent detector leaves unanswered fails as no answer
// (never as a refusal), says where and how long, and sends nothing further.
TEST(FailureText, ASilentDetectorIsNoAnswerForEveryExchange) {
    // A real backup file must exist so the restore case can get as far as its first exchange; an
    // empty error string means the atomic write succeeded.
    kelm9d::testing::TempFolder folder;
    const std::string backup = folder.Path() + "/saved.k9backup";
    ASSERT_EQ(WriteNewFileAtomically(
                  backup,
                  FormatBackup({testing::kDetectorBlock, "2024-05-01T12:00:00Z", "com3", "0.1.0"}))
                  .error,
              "");
    // Hands back the shown set unchanged as the edit for ReadAndWrite; the case expects to fail at
    // the read, before any edit matters.
    const auto collect =
        [](const DetectorParams& shown) -> std::variant<DetectorParams, CommandOutcome> {
        return shown;
    };
    const struct {
        const char* what;
        std::function<CommandOutcome(DetectorSession&)> run;
        const char* first;
    } cases[] = {
        {"read", [](DetectorSession& s) { return s.Read().outcome; },
         "the parameter read within 500 ms"},
        {"temperature", [](DetectorSession& s) { return s.AskTemperature().outcome; },
         "the temperature query within 800 ms"},
        {"version", [](DetectorSession& s) { return s.AskReadBoardVersion().outcome; },
         "the READ-board version query within 500 ms"},
        {"write-rom",
         [&](DetectorSession& s) { return s.ReadAndWrite(ParamWriteMode::Rom, collect).outcome; },
         "the parameter read within 500 ms"},
        {"restore-rom",
         [&](DetectorSession& s) { return s.ReadAndRestore(backup, ParamWriteMode::Rom).outcome; },
         "the parameter read within 500 ms"},
    };
    // Each case builds its own line, operator, backups and session, so nothing sent or saved by
    // one case is seen by the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::ScriptedLine silent;  // answers nothing
        testing::ScriptedOperator asker;
        // Yes to the ROM preview, so a ROM case's failure cannot be put down to the operator
        // declining.
        asker.Answer(QuestionId::kRomPreview, Reply{true, ""});
        testing::MemoryBackups backups;
        DetectorSession session(asker, backups.Settings());
        // A device that differs from the port, so every first line must carry it in parentheses.
        session.Attach(silent, "com4", "/dev/ttyUSB3");
        const CommandOutcome outcome = c.run(session);
        EXPECT_EQ(outcome.kind, OutcomeKind::kNoAnswer);
        EXPECT_EQ(FirstLine(outcome.reason),
                  std::string("The detector on com4 (/dev/ttyUSB3) did not answer ") + c.first);
        EXPECT_EQ(LastLine(outcome.reason), "Run: kelm9dmaster doctor --port com4");
        // One frame sent: the first request went unanswered and nothing followed it, not even a
        // retry.
        EXPECT_EQ(silent.Sent().size(), 1U);
        // No exchange got an answer, so no backup may have been saved.
        EXPECT_TRUE(backups.Saved().empty());
    }
}

}  // namespace
}  // namespace kelm9d
