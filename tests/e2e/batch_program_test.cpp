// The real programs: kelm9dmaster --batch against kelm9d-sim, each its own
// process, talking over a pseudo-terminal found through the port folder.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/child_process.h"
#include "tests/e2e/detector_block.h"
#include "tests/e2e/sim_log.h"
#include "tests/ui/window_harness.h"

namespace kelm9d {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::Hex;
using testing::ProgramResult;
using testing::ReceivedFramesInLog;
using testing::RunningChild;
using testing::RunProgram;
using testing::TempFolder;

const std::string kMaster = KELM9D_MASTER_EXECUTABLE;
const std::string kSimulator = KELM9D_SIM_EXECUTABLE;

class BatchProgram : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(folder_.Path().empty()); }

    // kelm9d-sim as com3 of our port folder, holding the hand-made block.
    void StartSimulator(const std::vector<std::string>& extra = {}) {
        // As hex text, 16 bytes a line.
        std::ofstream block(folder_ / "block.hex");
        for (std::size_t i = 0; i < testing::kDetectorBlock.size(); i += 16) {
            block << Hex(Bytes(testing::kDetectorBlock.begin() + i,
                               testing::kDetectorBlock.begin() + i + 16))
                  << "\n";
        }
        block.close();
        std::vector<std::string> args = {
            "--link", folder_ / "com3", "--block",    folder_ / "block.hex",
            "--log",  LogPath(),        "--no-pacing"};
        args.insert(args.end(), extra.begin(), extra.end());
        sim_ = std::make_unique<RunningChild>(kSimulator, args, folder_ / "sim.err");
        ASSERT_TRUE(sim_->Started());
        ASSERT_TRUE(sim_->FirstLine(10s).has_value()) << "kelm9d-sim printed no port";
    }

    ProgramResult Master(const std::vector<std::string>& args,
                         const std::string& program = kMaster) {
        return RunProgram(
            program, args,
            {{"KELM9D_PORT_DIR", folder_.Path()}, {"XDG_STATE_HOME", folder_ / "state"}});
    }

    std::string LogPath() const { return folder_ / "sim.log"; }

    // The frames the simulator logged, once it has logged `count`.
    std::vector<Bytes> Received(std::size_t count) {
        const auto end = std::chrono::steady_clock::now() + 5s;
        std::vector<Bytes> frames = ReceivedFramesInLog(LogPath());
        while (frames.size() < count && std::chrono::steady_clock::now() < end) {
            ::usleep(10000);  // the log is a file: look again until the deadline
            frames = ReceivedFramesInLog(LogPath());
        }
        return frames;
    }

    TempFolder folder_;
    std::unique_ptr<RunningChild> sim_;
};

TEST_F(BatchProgram, StartReadAndShowPrintTheDetectorsPanel) {
    ASSERT_NO_FATAL_FAILURE(StartSimulator());
    const ProgramResult result = Master({"--batch", "start", "read", "show"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out,
              "status: Read parameters is successful.\n"
              "status: Read parameters is successful.\n"
              "Product type: Unknown\n"
              "Trigger: PREP\n"
              "Time Span: 2500 ms\n"
              "VT: 4.80 V\n"
              "FGA: 3 ms\n"
              "Frame Delay1: 300\n"
              "Frame Delay2: 40\n"
              "Row Delay1: 7\n"
              "Inner Delay: 750 ms\n"
              "Set Delay: 750 ms\n"
              "EXP Window: 30000 ms\n"
              "Integrate: 250 \u03bcs\n"
              "Acquire Delay: 1200 ms\n"
              "Clear Time: 1600 ms\n"
              "Inner refresh time: 4000 ms\n"
              "Row Delay2: 9\n");
    EXPECT_EQ(Received(2), (std::vector<Bytes>{testing::kReadFrame, testing::kReadFrame}));
    EXPECT_EQ(sim_->Finish(), 0);
}

// The one test that waits out the full 5.6 s acknowledgement deadline. The
// ROM may have been written all the same: the set is read back, and the
// run says what is known and what is not.
TEST_F(BatchProgram, WriteRomWithoutAnAcknowledgementIsReadBackAndNotASuccess) {
    ASSERT_NO_FATAL_FAILURE(StartSimulator({"--no-rom-ack"}));
    const ProgramResult result = Master({"--batch", "--yes", "start", "write-rom"});
    EXPECT_EQ(result.exitStatus, 4);  // no acknowledgement
    // The preview of what changes comes before the write's status, then the
    // backup that was made before it and the read-back.
    const std::string head =
        "status: Read parameters is successful.\n"
        "preview: Product type: Unknown (12) \u2192 Kelm9d\n";
    EXPECT_EQ(result.out.substr(0, head.size()), head) << result.out;
    EXPECT_NE(result.out.find("preview: Time Span: 2500 \u2192 1800 ms\n"), std::string::npos);
    const std::string tail = "status: Write ROM parameters failed.\nbackup: " + folder_.Path() +
                             "/state/kelm9dmaster/backups/KX23110500017_";
    EXPECT_NE(result.out.find(tail), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("verified: yes\nmessage: The detector did not acknowledge the ROM "
                              "write. Its working memory holds the parameters written; whether "
                              "its ROM does is unknown.\n"),
              std::string::npos)
        << result.out;
    // Start's read, the fresh read, the read after the preview's Yes, the
    // ROM frame, the read-back.
    const std::vector<Bytes> frames = Received(5);
    ASSERT_EQ(frames.size(), 5U);
    EXPECT_EQ(Hex(frames[3]), Hex(testing::RomFrameOf(testing::kWriteAfterStart)));
    EXPECT_EQ(Hex(frames[4]), Hex(testing::kReadFrame));
}

// The state folder is a plain file, so no backup can be saved: the batch
// host's ROM writes go out only with --no-backup, --yes or not.
TEST_F(BatchProgram, RomWritesWithoutABackupGoOutOnlyWithNoBackup) {
    ASSERT_NO_FATAL_FAILURE(StartSimulator());
    const std::string saved = folder_ / "detector.k9backup";
    ASSERT_EQ(Master({"--batch", "start", "backup", saved}).exitStatus, 0);
    const std::string stateFile = folder_ / "state-file";
    std::ofstream(stateFile) << "not a folder\n";
    const struct {
        std::vector<std::string> args;
        int status;
        std::size_t romFrames;  // in all, after the run
    } cases[] = {
        {{"--yes", "start", "write-rom"}, 6, 0},
        {{"--yes", "start", "restore-rom", saved}, 6, 0},
        {{"--yes", "--no-backup", "start", "write-rom"}, 0, 1},
        {{"--yes", "--no-backup", "start", "restore-rom", saved}, 0, 2},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--batch", "--port", "com3"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ProgramResult result = RunProgram(
            kMaster, args, {{"KELM9D_PORT_DIR", folder_.Path()}, {"XDG_STATE_HOME", stateFile}});
        EXPECT_EQ(result.exitStatus, c.status) << result.out << result.err;
        const bool refused = c.status != 0;
        EXPECT_EQ(
            result.out.find("message: The parameter set could not be backed up: cannot create " +
                            stateFile) != std::string::npos,
            refused)
            << result.out;
        EXPECT_EQ(
            result.out.find("No backup could be saved, so nothing was written; add "
                            "--no-backup to write the ROM without one.\n") != std::string::npos,
            refused)
            << result.out;
        EXPECT_EQ(result.out.find("status: Write ROM parameters is successful.\nverified: yes\n") !=
                      std::string::npos,
                  !refused)
            << result.out;
        const std::vector<Bytes> frames = ReceivedFramesInLog(LogPath());
        EXPECT_EQ(std::count_if(frames.begin(), frames.end(),
                                [](const Bytes& f) { return !f.empty() && f[0] == 0xEC; }),
                  static_cast<std::ptrdiff_t>(c.romFrames));
    }
}

// The detector stores a byte other than the one sent: neither write ever
// prints its success, each says what differs, and the run ends with 5.
TEST_F(BatchProgram, AWriteWhoseReadBackDiffersNeverPrintsItsSuccess) {
    ASSERT_NO_FATAL_FAILURE(StartSimulator({"--corrupt-write", "38"}));  // Time Span's low byte
    const ProgramResult result = Master({"--batch", "--yes", "start", "write", "write-rom"});
    EXPECT_EQ(result.exitStatus, 5);
    EXPECT_EQ(result.out.find("Write parameters is successful."), std::string::npos);
    EXPECT_EQ(result.out.find("Write ROM parameters is successful."), std::string::npos);
    // 1800 is 0x0708; stored as 0x07F7, 2039.
    const std::string differs =
        "verified: no\nmessage: The parameter set read back differs from the one written: Time "
        "Span: written 1800 ms, read back 2039 ms\n";
    for (const std::string status : {"Write parameters failed.", "Write ROM parameters failed."}) {
        const std::size_t line = result.out.find("status: " + status + "\nbackup: ");
        ASSERT_NE(line, std::string::npos) << result.out;
        EXPECT_NE(result.out.find(differs, line), std::string::npos) << result.out;
    }
}

// The parameter file is looked for beside the program itself, under the
// panel format chosen.
TEST_F(BatchProgram, ReadFileReadsTheFileBesideTheProgramForTheChosenFormat) {
    const std::filesystem::path bin = folder_ / "bin";
    std::filesystem::create_directories(bin / "res");
    std::filesystem::copy_file(kMaster, bin / "kelm9dmaster");
    std::filesystem::permissions(bin / "kelm9dmaster", std::filesystem::perms::owner_all);
    std::ofstream(bin / "res/orvane_1717.ini") << "[CONFIG_PARAMETER]\nTIME_SPAN=1717\n";
    std::ofstream(bin / "res/orvane_1417.ini") << "[CONFIG_PARAMETER]\nTIME_SPAN=1417\nVT=3.3\n";
    ASSERT_NO_FATAL_FAILURE(StartSimulator());

    const ProgramResult result =
        Master({"--batch", "--format", "1417", "start", "read-file", "show"}, bin / "kelm9dmaster");
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_NE(result.out.find("status: Read file parameters is successful.\n"), std::string::npos);
    EXPECT_NE(result.out.find("Time Span: 1417 ms\nVT: 3.3 V\n"), std::string::npos) << result.out;
}

// Beside the program first, then the user's configuration folder, then the
// system's; the run says which file it read, or that none was found.
TEST_F(BatchProgram, ReadFileTakesTheFirstParameterFileInTheSearchOrder) {
    if (std::filesystem::exists("/etc/kelm9dmaster/res/orvane_1417.ini")) {
        GTEST_SKIP() << "this machine has a system parameter file";
    }
    const std::string bin = folder_ / "bin";
    const std::string xdg = folder_ / "xdg";
    const std::string home = folder_ / "home";
    std::filesystem::create_directories(bin);
    std::filesystem::copy_file(kMaster, bin + "/kelm9dmaster");
    std::filesystem::permissions(bin + "/kelm9dmaster", std::filesystem::perms::owner_all);
    const auto put = [](const std::string& path, const std::string& timeSpan) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path) << "[CONFIG_PARAMETER]\nTIME_SPAN=" << timeSpan << "\n";
    };
    const std::string besideFile = bin + "/res/orvane_1417.ini";
    const std::string xdgFile = xdg + "/kelm9dmaster/res/orvane_1417.ini";
    const std::string homeFile = home + "/.config/kelm9dmaster/res/orvane_1417.ini";
    ASSERT_NO_FATAL_FAILURE(StartSimulator());

    const struct {
        std::vector<std::string> files;  // written before the run
        std::string xdgConfigHome;
        std::string trace;
        std::string timeSpan;
    } cases[] = {
        {{besideFile, xdgFile, homeFile}, xdg, "parameter file: " + besideFile, "1001"},
        {{xdgFile, homeFile}, xdg, "parameter file: " + xdgFile, "1002"},
        // A set XDG_CONFIG_HOME replaces ~/.config: the file there is not seen.
        {{homeFile},
         xdg,
         "parameter file: none found (looked for " + besideFile + ", " + xdgFile +
             ", /etc/kelm9dmaster/res/orvane_1417.ini); the built-in defaults stand",
         "1500"},
        {{homeFile}, "", "parameter file: " + homeFile, "1003"},
        {{homeFile}, "relative/xdg", "parameter file: " + homeFile, "1003"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trace);
        std::filesystem::remove_all(bin + "/res");
        std::filesystem::remove_all(xdg);
        std::filesystem::remove_all(home);
        for (const std::string& file : c.files) {
            put(file, file == besideFile ? "1001" : file == xdgFile ? "1002" : "1003");
        }
        const ProgramResult result = RunProgram(
            bin + "/kelm9dmaster", {"--batch", "--format", "1417", "start", "read-file", "show"},
            {{"KELM9D_PORT_DIR", folder_.Path()},
             {"XDG_CONFIG_HOME", c.xdgConfigHome},
             {"HOME", home}});
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_NE(result.out.find("status: Read file parameters is successful.\ntrace: " + c.trace +
                                  "\n"),
                  std::string::npos)
            << result.out;
        EXPECT_NE(result.out.find("Time Span: " + c.timeSpan + " ms\n"), std::string::npos)
            << result.out;
    }
}

TEST_F(BatchProgram, TheCommandLineOfTheProgram) {
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out;  // what standard output starts with
        std::string err;  // what standard error starts with
    } cases[] = {
        {{"--help"}, 0, "usage: kelm9dmaster ", ""},
        {{"--batch", "--bogus"}, 2, "", "kelm9dmaster: unknown option: --bogus\n"},
        {{"--batch", "write"}, 1, "", "write: the button is disabled\n"},
        {{"--batch", "exit", "read"}, 2, "", "kelm9dmaster: nothing can follow exit: read\n"},
        {{"--batch", "exit", "restore", "set.k9backup"},
         2,
         "",
         "kelm9dmaster: nothing can follow exit: restore\n"},
        {{"--list-ports", "--port", "com1"},
         2,
         "",
         "kelm9dmaster: --list-ports does not take --port\n"},
        {{"--batch", "--prot", "com1", "start"},
         2,
         "",
         "kelm9dmaster: unknown option: --prot (did you mean --port?)\n"},
        {{"--batch", "--port", "com9", "--wait-port", "00086400", "--help"},
         0,
         "usage: kelm9dmaster --batch",
         ""},
        {{"--batch", "--port", "com9", "--wait-port", "0", "start"},
         1,
         "",
         "kelm9dmaster: port com9 did not appear within 0 s\n"},
        {{"--batch", "--port", "/dev/kelm9d-no-such-device", "start"},
         3,
         "status: \nmessage: Detector Connection failed! /dev/kelm9d-no-such-device: no such "
         "device\n",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const ProgramResult result = Master(c.args);
        EXPECT_EQ(result.exitStatus, c.status);
        EXPECT_EQ(result.out.substr(0, c.out.size()), c.out);
        EXPECT_EQ(result.err.substr(0, c.err.size()), c.err);
    }
}

// One side's record of the line: frames sent, answers completed, and every
// byte received in order, from lines "<time> <tag> <hex bytes>".
struct LineRecord {
    std::vector<std::string> sent;
    std::vector<std::string> answers;
    Bytes received;
    std::vector<std::string> tags;
};

LineRecord ReadLineRecord(const std::string& path, const std::set<std::string>& sentTags,
                          const std::set<std::string>& answerTags,
                          const std::set<std::string>& receivedTags) {
    LineRecord record;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string time, tag;
        fields >> time >> tag;
        record.tags.push_back(tag);
        if (!sentTags.count(tag) && !receivedTags.count(tag)) {
            continue;
        }
        Bytes bytes;
        std::string pair;
        while (fields >> pair) {
            bytes.push_back(static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16)));
        }
        if (sentTags.count(tag)) {
            record.sent.push_back(Hex(bytes));
        } else {
            record.received.insert(record.received.end(), bytes.begin(), bytes.end());
            if (answerTags.count(tag)) {
                record.answers.push_back(Hex(bytes));
            }
        }
    }
    return record;
}

// The program's trace beside the simulator's log of the same run: what one
// sent the other received, byte for byte, and the other way round.
class TracedRun : public BatchProgram {
  protected:
    void RunTraced(const std::vector<std::string>& simOptions,
                   const std::vector<std::string>& commands, int status) {
        ASSERT_NO_FATAL_FAILURE(StartSimulator(simOptions));
        std::vector<std::string> args = {"--batch", "--port", "com3", "--trace", TracePath()};
        args.insert(args.end(), commands.begin(), commands.end());
        const ProgramResult result = Master(args);
        EXPECT_EQ(result.exitStatus, status) << result.out << result.err;
        trace_ = ReadLineRecord(TracePath(), {"tx"}, {"rx"}, {"rx", "rx?"});
        // The simulator logs as it goes: wait until it has logged every frame.
        const auto end = std::chrono::steady_clock::now() + 5s;
        do {
            sim_log_ = ReadLineRecord(LogPath(), {"rx", "rx?"}, {"tx"}, {"tx", "tx~", "tx!"});
        } while (sim_log_.sent.size() < trace_.sent.size() &&
                 std::chrono::steady_clock::now() < end && ::usleep(10000) == 0);
    }

    void ExpectTheSameBytes() {
        EXPECT_EQ(trace_.sent, sim_log_.sent);
        EXPECT_EQ(Hex(trace_.received), Hex(sim_log_.received));
        EXPECT_EQ(trace_.tags.front(), "open");
        EXPECT_EQ(trace_.tags[1], "line");
        EXPECT_EQ(trace_.tags.back(), "close");
    }

    std::string TracePath() const { return folder_ / "wire.trace"; }

    LineRecord trace_;
    LineRecord sim_log_;
};

TEST_F(TracedRun, EveryCommandsBytesAsTheSimulatorLoggedThem) {
    RunTraced(
        {}, {"--yes", "start", "read", "write", "write-rom", "temperature", "version", "reset"}, 0);
    ExpectTheSameBytes();
    // Seven commands, each write read afresh before and read back after,
    // and the ROM write read once more after the preview's Yes.
    ASSERT_EQ(trace_.sent.size(), 12U);
    EXPECT_EQ(trace_.answers, sim_log_.answers);  // each answer whole, as one line
    EXPECT_EQ(trace_.answers.size(), 11U);
}

TEST_F(TracedRun, NoiseOnTheLineIsTracedAsDropped) {
    RunTraced({"--noise", "--seed", "7"},
              {"--yes", "start", "read", "write", "write-rom", "temperature", "version"}, 0);
    ExpectTheSameBytes();
    EXPECT_GT(std::count(trace_.tags.begin(), trace_.tags.end(), "rx?"), 0);
}

TEST_F(TracedRun, AHangUpEndsTheTraceWithTheLoss) {
    RunTraced({"--hangup-after-bytes", "140"}, {"start", "read", "temperature"}, 1);
    ExpectTheSameBytes();
    EXPECT_NE(std::find(sim_log_.tags.begin(), sim_log_.tags.end(), "hup"), sim_log_.tags.end());
    const auto lost = std::find(trace_.tags.begin(), trace_.tags.end(), "lost");
    ASSERT_NE(lost, trace_.tags.end());
    EXPECT_EQ(trace_.tags.end() - lost, 2)
        << "only close follows the loss";  // nothing sent after it
}

// A reader that has gone (`| head`) must not cut the run short: every
// command still runs and the port is released at the end.
TEST_F(BatchProgram, AClosedOutputPipeDoesNotEndTheRunPartWay) {
    ASSERT_NO_FATAL_FAILURE(StartSimulator());
    const ProgramResult result = testing::RunProgramIntoClosedPipe(
        kMaster, {"--batch", "start", "show", "read", "temperature"},
        {{"KELM9D_PORT_DIR", folder_.Path()}});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(Received(3), (std::vector<Bytes>{testing::kReadFrame, testing::kReadFrame,
                                               testing::kTemperatureQueryFrame}));
}

TEST_F(BatchProgram, APortThatAnotherProgramHoldsIsListedButCannotBeStarted) {
    testing::Pty pty;
    ASSERT_TRUE(pty.Ok());
    const testing::PortHold otherProgram(pty.SlavePath());
    ASSERT_TRUE(otherProgram.Locked());
    ASSERT_EQ(::symlink(pty.SlavePath().c_str(), (folder_ / "com1").c_str()), 0);

    const ProgramResult result = Master({"--batch", "--json", "start"});
    EXPECT_EQ(result.exitStatus, 3);
    const nlohmann::json report = nlohmann::json::parse(result.out);
    // Listing opens nothing, so it cannot know that the port is held; Start
    // finds out and says so.
    const nlohmann::json& ports = report["controls"]["1001"];
    EXPECT_EQ(ports["items"], nlohmann::json({"com1"}));
    EXPECT_EQ(ports["selected"], 0);
    EXPECT_EQ(report["messages"].get<std::vector<std::string>>(),
              std::vector<std::string>{"Detector Connection failed!\ncom1 (" + (folder_ / "com1") +
                                       "): in use by another program"});

    const ProgramResult named = Master({"--batch", "--port", "com1", "start"});
    EXPECT_EQ(named.exitStatus, 3);
    EXPECT_EQ(named.out, "status: \nmessage: Detector Connection failed! com1 (" +
                             (folder_ / "com1") + "): in use by another program\n");
}

}  // namespace
}  // namespace kelm9d
