// The window, the batch host and the command line reach the same session,
// so the same question under the same flags must come to the same thing in
// each: written or not, and how the run ends. Each front end meets its own
// kelm9d-sim holding the same block. The window's boxes are answered by
// their question id, as the policy answers them with no terminal: what the
// batch host applies and what the command line asks with.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backup/backup_store.h"
#include "platform/dialog/blocking_host.h"
#include "session/confirmation_policy.h"
#include "tests/e2e/child_process.h"
#include "tests/e2e/detector_block.h"
#include "tests/e2e/sim_log.h"
#include "tests/ui/window_harness.h"
#include "ui/control_ids.h"
#include "ui/orvane_dlg.h"

namespace kelm9d {
namespace {

using namespace std::chrono_literals;
using Flags = std::vector<std::string>;

const std::string kMaster = KELM9D_MASTER_EXECUTABLE;
const std::string kSimulator = KELM9D_SIM_EXECUTABLE;

enum class Situation {
    kRomPreview,   // write-rom, a backup can be saved
    kNoBackup,     // write-rom, the state folder is a plain file
    kOtherBackup,  // restore-rom of another detector's backup
};

const char* NameOf(Situation situation) {
    switch (situation) {
        case Situation::kRomPreview:
            return "write-rom";
        case Situation::kNoBackup:
            return "write-rom without a backup";
        case Situation::kOtherBackup:
            return "restore-rom of another detector's backup";
    }
    return "";
}

bool Has(const Flags& flags, const std::string& flag) {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

// Answers every Yes/No box by its question id, as the policy would under
// `flags` with nobody at a terminal.
class PolicyHost : public BlockingHost {
  public:
    explicit PolicyHost(const Flags& flags)
        : flags_{Has(flags, "--yes"), Has(flags, "--no-backup"), Has(flags, "--other-detector")} {}

    int ShowMessageBox(const MessageBoxRequest& request) override {
        const int ok = BlockingHost::ShowMessageBox(request);
        if (request.buttons != MessageBoxButtons::kYesNo) {
            return ok;
        }
        const Question question{static_cast<QuestionId>(request.question), request.text, {}, {}};
        return AnswerByPolicy(question, flags_, std::nullopt).yes ? kIdYes : kIdNo;
    }

  private:
    ConfirmationFlags flags_;
};

class FrontEndParity : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder_.Path().empty());
        std::ofstream block(folder_ / "block.hex");
        block << testing::Hex(
            testing::Bytes(testing::kDetectorBlock.begin(), testing::kDetectorBlock.end()));
        std::ofstream(folder_ / "state-file") << "not a folder\n";
        // The same detector's block under another serial number.
        Backup other{testing::kDetectorBlock, "2024-05-01T12:00:00Z", "com1", "test"};
        other.block[126] = '8';
        ASSERT_EQ(SaveBackupAs(OtherBackup(), other).error, "");
    }

    std::string OtherBackup() const { return folder_ / "other.k9backup"; }
    std::string StateHome(Situation situation) const {
        return folder_ / (situation == Situation::kNoBackup ? "state-file" : "state");
    }

    // A fresh kelm9d-sim as com3 of the port folder, logging to `log`.
    std::unique_ptr<testing::RunningChild> StartSimulator(const std::string& log) {
        auto sim = std::make_unique<testing::RunningChild>(
            kSimulator,
            std::vector<std::string>{"--link", folder_ / "com3", "--block", folder_ / "block.hex",
                                     "--log", log, "--no-pacing", "--burn-ms", "20"},
            folder_ / "sim.err");
        EXPECT_TRUE(sim->FirstLine(10s).has_value()) << "kelm9d-sim printed no port";
        return sim;
    }

    // Start, then the command in the window; its outcome.
    OutcomeKind Window(Situation situation, const Flags& flags) {
        const testing::ScopedEnv state("XDG_STATE_HOME", StateHome(situation));
        std::unique_ptr<CDetectorPort> port;
        PolicyHost host(flags);
        COrvaneDlg dlg(port);
        dlg.SetProgramFolder(folder_.Path() + "/");
        dlg.AttachHost(&host);
        EXPECT_TRUE(dlg.OnInitDialog());
        dlg.SetText(idc::kComPort, "com3");
        dlg.SetDryRun(Has(flags, "--dry-run"));
        dlg.Click(idc::kStart);
        EXPECT_EQ(dlg.LastOutcome().kind, OutcomeKind::kSucceeded) << dlg.LastOutcome().reason;
        if (situation == Situation::kOtherBackup) {
            dlg.RestoreFromFile(OtherBackup(), ParamWriteMode::Rom);
        } else {
            dlg.Click(idc::kWriteRom);
        }
        const OutcomeKind kind = dlg.LastOutcome().kind;
        dlg.AttachHost(nullptr);
        return kind;
    }

    // The program with `args` and the test's port and state folders; its
    // exit status.
    std::optional<int> Program(Situation situation, std::vector<std::string> args) {
        const testing::ProgramResult result = testing::RunProgram(
            kMaster, args,
            {{"KELM9D_PORT_DIR", folder_.Path()}, {"XDG_STATE_HOME", StateHome(situation)}});
        return result.exitStatus;
    }

    std::optional<int> Batch(Situation situation, const Flags& flags) {
        std::vector<std::string> args = {"--batch", "--port", "com3"};
        args.insert(args.end(), flags.begin(), flags.end());
        if (situation == Situation::kOtherBackup) {
            args.insert(args.end(), {"start", "restore-rom", OtherBackup()});
        } else {
            args.insert(args.end(), {"start", "write-rom"});
        }
        return Program(situation, args);
    }

    std::optional<int> CommandLine(Situation situation, const Flags& flags) {
        std::vector<std::string> args = {"write-rom"};
        if (situation == Situation::kOtherBackup) {
            args = {"restore-rom", OtherBackup()};
        }
        args.insert(args.end(), {"--port", "com3"});
        args.insert(args.end(), flags.begin(), flags.end());
        args.push_back("--json");
        return Program(situation, args);
    }

    testing::TempFolder folder_;
    testing::ScopedEnv portFolder_{"KELM9D_PORT_DIR", folder_.Path()};
};

// Whether a write frame (working memory or ROM, 133 bytes) is in the log.
bool WriteFrameIn(const std::string& log) {
    const std::vector<testing::Bytes> frames = testing::ReceivedFramesInLog(log);
    return std::any_of(frames.begin(), frames.end(),
                       [](const testing::Bytes& frame) { return frame.size() == 133; });
}

TEST_F(FrontEndParity, TheSameQuestionUnderTheSameFlagsComesToTheSameEverywhere) {
    using enum Situation;
    using enum OutcomeKind;
    // A No in the window's box is an operator's own: the window says
    // cancelled where the programs, with nobody to ask, refuse (6). Another
    // detector's backup is refused either way. The command line alone
    // refuses an option its command does not take, as a usage error (2),
    // before it opens the port: the batch host's options serve every
    // command of its run.
    const struct {
        Situation situation;
        Flags flags;
        OutcomeKind window;
        int status;  // the batch host's, and the command line's unless it has its own
        bool written;
        std::optional<int> commandLine = std::nullopt;
    } rows[] = {
        {kRomPreview, {}, kCancelled, 6, false},
        {kRomPreview, {"--yes"}, kSucceeded, 0, true},
        {kRomPreview, {"--no-backup"}, kCancelled, 6, false},
        {kRomPreview, {"--other-detector"}, kCancelled, 6, false, 2},
        {kRomPreview, {"--dry-run"}, kSucceeded, 0, false},
        {kNoBackup, {}, kCancelled, 6, false},
        {kNoBackup, {"--yes"}, kCancelled, 6, false},
        {kNoBackup, {"--no-backup"}, kCancelled, 6, false},
        {kNoBackup, {"--yes", "--no-backup"}, kSucceeded, 0, true},
        {kNoBackup, {"--dry-run"}, kSucceeded, 0, false},
        {kOtherBackup, {}, kRefused, 6, false},
        {kOtherBackup, {"--yes"}, kRefused, 6, false},
        {kOtherBackup, {"--no-backup"}, kRefused, 6, false},
        {kOtherBackup, {"--other-detector"}, kCancelled, 6, false},
        {kOtherBackup, {"--yes", "--other-detector"}, kSucceeded, 0, true},
        {kOtherBackup, {"--dry-run"}, kRefused, 6, false},
        {kOtherBackup, {"--dry-run", "--other-detector"}, kSucceeded, 0, false},
    };
    int run = 0;
    for (const auto& row : rows) {
        std::string what = NameOf(row.situation);
        for (const std::string& flag : row.flags) {
            what += " " + flag;
        }
        SCOPED_TRACE(what);
        // Each front end meets a detector of its own; what it received is
        // read once it has ended.
        const auto onFreshDetector = [&](const std::string& frontEnd, const auto& command) {
            const std::string log = folder_ / ("sim-" + std::to_string(++run) + ".log");
            const auto sim = StartSimulator(log);
            const auto result = command();
            EXPECT_EQ(sim->Finish(), 0) << frontEnd;
            EXPECT_EQ(WriteFrameIn(log), row.written) << frontEnd;
            return result;
        };
        EXPECT_EQ(onFreshDetector("window", [&] { return Window(row.situation, row.flags); }),
                  row.window);
        EXPECT_EQ(onFreshDetector("batch", [&] { return Batch(row.situation, row.flags); }),
                  row.status);
        EXPECT_EQ(
            onFreshDetector("command line", [&] { return CommandLine(row.situation, row.flags); }),
            row.commandLine.value_or(row.status));
    }
}

}  // namespace
}  // namespace kelm9d
