// The batch command line and its report, run in this process against the
// simulated detector: usage errors, disabled buttons, the exit status and
// the JSON lines.
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/orvane_app.h"
#include "batch/batch_host.h"
#include "cli/program.h"
#include "sim/simulated_detector.h"
#include "tests/e2e/detector_block.h"
#include "tests/ui/window_harness.h"
#include "ui/control_ids.h"
#include "ui/main_dialog_template.h"

namespace kelm9d {
namespace {

using nlohmann::json;
using testing::ScopedEnv;
using testing::TempFolder;

struct BatchOutcome {
    int status = -1;
    std::string out;
    std::string err;
    bool windowRan = false;
};

// A port folder of its own, optionally with a simulated detector as com4.
class BatchRun : public ::testing::Test {
  protected:
    void StartDetector(bool silent = false) {
        sim::SimOptions options;
        options.initialBlock = testing::kDetectorBlock;
        options.behaviour.pacing = false;
        options.behaviour.silent = silent;
        options.behaviour.temperatureHundredths = 2345;
        options.linkPath = folder_ / "com4";
        sim_ = std::make_unique<sim::SimulatedDetector>(options);
        const sim::SimError error = sim_->Start();
        ASSERT_FALSE(error.Failed()) << error.message;
    }

    BatchOutcome Run(std::vector<std::string> args) {
        BatchOutcome outcome;
        std::ostringstream out;
        std::ostringstream err;
        args.insert(args.begin(), "--batch");
        ProgramHooks hooks;
        hooks.runApplication = [&](DialogHost& host) {
            outcome.windowRan = true;
            COrvaneApp app;
            app.InitApplication(host);
        };
        outcome.status = RunProgram(hooks, args, out, err);
        outcome.out = out.str();
        outcome.err = err.str();
        return outcome;
    }

    TempFolder folder_;
    ScopedEnv portFolder_{"KELM9D_PORT_DIR", folder_.Path()};
    ScopedEnv stateFolder_{"XDG_STATE_HOME", folder_ / "state"};  // backups stay in the test
    std::unique_ptr<sim::SimulatedDetector> sim_;
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        lines.push_back(line);
    }
    return lines;
}

TEST_F(BatchRun, UsageErrorsExitWith2AndNeverOpenTheWindow) {
    const struct {
        std::vector<std::string> args;  // after --batch
        const char* reason;
    } cases[] = {
        {{"jump"}, "unknown command: jump"},
        {{"strat"}, "unknown command: strat (did you mean start?)"},
        {{"--bogus", "start"}, "unknown option: --bogus"},
        {{"start", "--port"}, "--port: needs a value"},
        {{"--format"}, "--format: needs a value"},
        {{"--format", "1818", "start"}, "--format: 1818 is not a panel format: 1717 or 1417"},
        {{"--wait-port", "5", "start"}, "--wait-port requires --port"},
        {{"--port", "com4", "--wait-port", "ten", "start"},
         "--wait-port: ten is not a number of seconds from 0 to 86400"},
        {{"--port", "com4", "--wait-port", "86401", "start"},
         "--wait-port: 86401 is not a number of seconds from 0 to 86400"},
        {{"--port", "com4", "--wait-port"}, "--wait-port: needs a value"},
        {{"--version", "start"}, "--batch does not take --version"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        const BatchOutcome outcome = Run(c.args);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_FALSE(outcome.windowRan);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err.rfind(std::string("kelm9dmaster: ") + c.reason + "\n", 0), 0U)
            << outcome.err;
        EXPECT_NE(outcome.err.find("(see kelm9dmaster --batch --help)"), std::string::npos);
    }
    // With --json the error is an object as well.
    const BatchOutcome usage = Run({"--json", "jump"});
    EXPECT_EQ(usage.status, 2);
    const json report = json::parse(usage.out);
    EXPECT_EQ(report["ok"], false);
    EXPECT_EQ(report["error"], json({{"code", "usage"}, {"message", "unknown command: jump"}}));
}

// A command whose button is disabled ends the run there; the commands before
// it have reported, the ones after it never run. It fails with 1, or with
// the code of the failure that left the button disabled.
TEST_F(BatchRun, ACommandOnADisabledButtonStopsTheRunAndFails) {
    for (const char* command :
         {"write", "write-rom", "read", "stop", "reset", "temperature", "version", "read-file"}) {
        SCOPED_TRACE(command);
        const BatchOutcome outcome = Run({command});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, std::string(command) + ": the button is disabled\n");
        EXPECT_EQ(outcome.out, "");
    }

    ASSERT_NO_FATAL_FAILURE(StartDetector());
    const BatchOutcome twice = Run({"start", "start", "read"});
    EXPECT_EQ(twice.status, 1);
    EXPECT_EQ(twice.err,
              "start: the button is disabled\n"
              "kelm9dmaster: stopped after start failed; not run: read (--keep-going runs them)\n");
    EXPECT_EQ(twice.out, "status: Read parameters is successful.\n");
    EXPECT_EQ(sim_->Counters().framesReceived, 1U);  // the read after it never ran

    // With --json it is a report like any other, not a silence.
    const BatchOutcome failedStart =
        Run({"--json", "--keep-going", "--port", "/dev/kelm9d-no-such-device", "start", "read"});
    EXPECT_EQ(failedStart.status, 3);  // the failed Start disabled Read
    const std::vector<std::string> lines = Lines(failedStart.out);
    ASSERT_EQ(lines.size(), 2U) << failedStart.out;
    const json refused = json::parse(lines[1]);
    EXPECT_EQ(refused["command"], "read");
    EXPECT_EQ(refused["ok"], false);
    EXPECT_EQ(refused["error"],
              json({{"code", "disabled"}, {"message", "the button is disabled"}}));
    EXPECT_EQ(Run({"--json", "write"}).status, 1);
}

// The exit status is the code of the first command that did not succeed,
// from the outcome each handler records, never from the status text.
TEST_F(BatchRun, TheExitStatusIsTheCodeOfTheFirstFailure) {
    ASSERT_NO_FATAL_FAILURE(StartDetector());
    BatchOutcome outcome =
        Run({"start", "read", "temperature", "version", "write", "reset", "stop"});
    EXPECT_EQ(outcome.status, 0) << outcome.out;
    EXPECT_EQ(outcome.err, "");

    // A box: the port cannot be opened. Its line break becomes a blank; the
    // box already says why, so no error line repeats it.
    outcome = Run({"--port", "/dev/kelm9d-no-such-device", "start"});
    EXPECT_EQ(outcome.status, 3);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err,
              "status: \n"
              "message: Detector Connection failed! /dev/kelm9d-no-such-device: no such device\n");

    sim_.reset();
    ASSERT_NO_FATAL_FAILURE(StartDetector(true));
    outcome = Run({"start"});
    EXPECT_EQ(outcome.status, 4);
    EXPECT_EQ(outcome.out, "");
    // The status line is the window's; the error line says where and what to do.
    const std::vector<std::string> err = Lines(outcome.err);
    ASSERT_EQ(err.size(), 4U) << outcome.err;
    EXPECT_EQ(err[0], "status: Read parameters failed.");
    EXPECT_EQ(err[1].rfind("error: The detector on com4 (/dev/", 0), 0U) << err[1];
    EXPECT_NE(err[1].find(") did not answer the parameter read within 500 ms (no-answer)"),
              std::string::npos)
        << err[1];
    EXPECT_EQ(err[3], "Run: kelm9dmaster doctor --port com4");
    // A failure stays counted when later commands succeed.
    EXPECT_EQ(Run({"--keep-going", "start", "read-file"}).status, 4);
}

TEST_F(BatchRun, EveryJsonReportSaysWhetherItsCommandSucceeded) {
    ASSERT_NO_FATAL_FAILURE(StartDetector(true));
    const BatchOutcome outcome = Run(
        {"--json", "--keep-going", "start", "read-file", "stop", "start", "write", "temperature"});
    const struct {
        const char* command;
        const char* error;  // nullptr: ok
    } expected[] = {
        {"start", "no-answer"}, {"read-file", nullptr}, {"stop", nullptr},
        {"start", "no-answer"}, {"write", "refused"},   {"temperature", "no-answer"},
    };
    const std::vector<std::string> lines = Lines(outcome.out);
    ASSERT_EQ(lines.size(), std::size(expected));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i].substr(0, 80));
        const json report = json::parse(lines[i]);
        EXPECT_EQ(report["command"], expected[i].command);
        EXPECT_EQ(report["ok"], expected[i].error == nullptr);
        EXPECT_EQ(report.contains("error"), expected[i].error != nullptr);
        if (expected[i].error != nullptr) {
            EXPECT_EQ(report["error"]["code"], expected[i].error);
        }
    }
    EXPECT_EQ(outcome.status, 4);
}

// The first failure ends the run, and the run says what it left out;
// --keep-going runs the rest and the first failure still sets the status.
TEST_F(BatchRun, TheRunStopsAtTheFirstFailureUnlessToldToKeepGoing) {
    ASSERT_NO_FATAL_FAILURE(StartDetector(true));
    const BatchOutcome stopped = Run({"start", "read-file", "stop"});
    EXPECT_EQ(stopped.status, 4);
    EXPECT_EQ(stopped.out, "");
    const std::vector<std::string> err = Lines(stopped.err);
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.back(),
              "kelm9dmaster: stopped after start failed; not run: read-file stop (--keep-going "
              "runs them)");
    EXPECT_EQ(sim_->Counters().framesReceived, 1U);

    const BatchOutcome kept = Run({"--keep-going", "start", "read-file", "stop"});
    EXPECT_EQ(kept.status, 4);
    const std::vector<std::string> out = Lines(kept.out);
    EXPECT_EQ(std::count_if(out.begin(), out.end(),
                            [](const std::string& l) { return l.rfind("status:", 0) == 0; }),
              2)
        << kept.out;
    EXPECT_EQ(kept.err.find("stopped after"), std::string::npos) << kept.err;
}

// A backup file that cannot serve fails the run before the window opens, so
// nothing is sent; a restore may name what an earlier backup of the run saves.
TEST_F(BatchRun, BackupFilesAreCheckedBeforeAnythingRuns) {
    const std::string existing = folder_ / "existing.k9backup";
    const std::string fresh = folder_ / "fresh.k9backup";
    const std::string missing = folder_ / "missing.k9backup";
    std::ofstream(existing) << "block: 00\n";
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"start", "backup", existing, "write-rom"},
         "backup: " + existing + " already exists; a backup never replaces a file (failed)"},
        {{"start", "restore", missing},
         "restore: cannot read " + missing + ": No such file or directory (failed)"},
        {{"start", "restore-rom", folder_.Path()},
         "restore-rom: " + folder_.Path() + " is a folder, not a backup file (failed)"},
        {{"start", "backup", fresh, "backup", fresh},
         "backup: " + fresh +
             " is saved by an earlier backup of this run; a backup never replaces a file "
             "(failed)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        const BatchOutcome outcome = Run(c.args);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_FALSE(outcome.windowRan);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "kelm9dmaster: " + c.err + "\n");
    }
    const BatchOutcome asJson = Run({"--json", "start", "restore", missing});
    EXPECT_EQ(asJson.status, 1);
    EXPECT_EQ(json::parse(asJson.out)["error"]["code"], "failed");

    const BatchOutcome saved =
        Run({"--port", "/dev/kelm9d-no-such-device", "start", "backup", fresh, "restore", fresh});
    EXPECT_EQ(saved.status, 3);  // past the check: the port is what failed
    EXPECT_TRUE(saved.windowRan);
}

TEST_F(BatchRun, NothingMayFollowExit) {
    const BatchOutcome outcome = Run({"exit", "start"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_FALSE(outcome.windowRan);
    EXPECT_EQ(outcome.err.rfind("kelm9dmaster: nothing can follow exit: start\n", 0), 0U)
        << outcome.err;
    EXPECT_EQ(Run({"exit"}).status, 0);
}

// Show and Exit write no status of their own, so they report none; the
// queries print the value they fetched.
TEST_F(BatchRun, TextReportsCarryOnlyWhatTheCommandItselfDid) {
    ASSERT_NO_FATAL_FAILURE(StartDetector());
    const BatchOutcome outcome = Run({"start", "temperature", "version", "stop", "show", "exit"});
    EXPECT_EQ(outcome.status, 0);
    const std::vector<std::string> lines = Lines(outcome.out);
    ASSERT_GE(lines.size(), 6U) << outcome.out;
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6),
              (std::vector<std::string>{"status: Read parameters is successful.",
                                        "status: Query Temperature ...", "temperature: 23.5",
                                        "status: Query READ-board version ...", "version: 1.2.5",
                                        "status: "}));
    // The panel of show, and nothing from exit after it.
    EXPECT_EQ(lines.back(), "Row Delay2: ");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("status:", 0) == 0; }),
              4);

    const BatchOutcome shown = Run({"--json", "start", "show", "exit"});
    for (const std::string& line : Lines(shown.out)) {
        const json report = json::parse(line);
        ASSERT_TRUE(report.contains("status"));
        EXPECT_EQ(report["status"].is_null(), report["command"] != "start") << line;
    }
}

// The job is started before the adapter is there; it runs once the port
// shows up, and gives up with one clear line when it never does.
TEST_F(BatchRun, WaitPortRunsTheJobOnceThePortAppears) {
    std::thread plugIn([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        StartDetector();
    });
    const BatchOutcome outcome = Run({"--port", "com4", "--wait-port", "10", "start"});
    plugIn.join();
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "status: Read parameters is successful.\n");
    EXPECT_EQ(sim_->Counters().framesReceived, 1U);

    const BatchOutcome never = Run({"--port", "com9", "--wait-port", "0", "start"});
    EXPECT_EQ(never.status, 1);
    EXPECT_FALSE(never.windowRan);
    EXPECT_EQ(never.err, "kelm9dmaster: port com9 did not appear within 0 s\n");
    EXPECT_EQ(never.out, "");
}

// wait-port looks for the device without opening it: a present port passes at
// once, an absent one fails the run at the bound and nothing after it runs.
TEST_F(BatchRun, WaitPortPassesAPresentPortAndFailsAnAbsentOneAtItsBound) {
    ASSERT_NO_FATAL_FAILURE(StartDetector());
    BatchOutcome outcome = Run({"--port", "com4", "wait-port", "start", "stop"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out,
              "wait-port: com4 is present\nstatus: Read parameters is successful.\n"
              "status: \n");
    EXPECT_EQ(sim_->Counters().framesReceived, 1U);  // only Start's read: the wait sent nothing

    BatchOptions options;
    options.port = "com5";
    options.portWait = std::chrono::milliseconds(200);
    options.steps = {{"wait-port", BatchAction::kWaitPort, 0, ""},
                     {"start", BatchAction::kClick, idc::kStart, ""}};
    std::ostringstream out, err;
    const int status = RunBatch(
        [](DialogHost& host) {
            COrvaneApp app;
            app.InitApplication(host);
        },
        options, out, err);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(),
              "wait-port: com5 did not appear within 200 ms\n"
              "kelm9dmaster: stopped after wait-port failed; not run: start (--keep-going runs "
              "them)\n");
}

TEST_F(BatchRun, JsonGivesOneObjectPerCommandWithEveryControlOfTheWindow) {
    ASSERT_NO_FATAL_FAILURE(StartDetector());
    const std::vector<std::string> commands = {"start",       "show",    "read",
                                               "temperature", "version", "stop"};
    std::vector<std::string> args = {"--json"};
    args.insert(args.end(), commands.begin(), commands.end());
    const BatchOutcome outcome = Run(args);
    EXPECT_EQ(outcome.status, 0);
    ASSERT_FALSE(outcome.out.empty());
    EXPECT_EQ(outcome.out.back(), '\n');

    std::set<std::string> ids;
    for (const ControlTemplate& control : MainDialogTemplate().controls) {
        if (control.id != kNoId) {
            ids.insert(std::to_string(control.id));
        }
    }
    const std::vector<std::string> lines = Lines(outcome.out);
    ASSERT_EQ(lines.size(), commands.size());
    std::vector<json> reports;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i].substr(0, 80));
        const json report = json::parse(lines[i]);
        ASSERT_TRUE(report.is_object());
        EXPECT_EQ(report["schema"], 2);
        EXPECT_EQ(report["command"], commands[i]);
        EXPECT_EQ(report["messages"], json::array());
        std::set<std::string> keys;
        for (const auto& [key, value] : report["controls"].items()) {
            keys.insert(key);
        }
        EXPECT_EQ(keys, ids);
        reports.push_back(report);
    }

    const json& started = reports[0]["controls"];
    EXPECT_EQ(reports[0]["status"], "Read parameters is successful.");
    EXPECT_EQ(started["1015"]["text"], "1800");
    EXPECT_EQ(started["1001"]["items"], json({"com4"}));
    EXPECT_EQ(started["1001"]["selected"], 0);
    EXPECT_EQ(started["1030"]["text"], "Inner");
    EXPECT_EQ(started["1030"]["selected"], 1);
    EXPECT_EQ(started["1030"]["items"], json({"Outer", "Inner", "Software", "PREP"}));
    EXPECT_EQ(started["1053"]["checked"], 1);
    EXPECT_EQ(started["1066"]["enabled"], false);
    EXPECT_EQ(started["1068"]["enabled"], true);
    EXPECT_EQ(started["1015"]["visible"], true);
    EXPECT_EQ(started["1065"]["visible"], false);  // the hidden serial number box
    EXPECT_EQ(started["1065"]["text"], testing::kDetectorSerial);

    // The same values by name beside the controls.
    EXPECT_EQ(reports[0]["fields"]["timeSpan"], json({{"text", "1800"}, {"unit", "ms"}}));
    EXPECT_EQ(reports[0]["fields"]["trigger"], json({{"text", "Inner"}}));
    EXPECT_EQ(reports[0]["fields"]["serialNumber"]["text"], testing::kDetectorSerial);
    EXPECT_EQ(reports[2]["fields"]["vt"], json({{"text", "4.80"}, {"unit", "V"}}));
    EXPECT_EQ(reports[2]["controls"]["1016"]["text"], "4.80");
    EXPECT_EQ(reports[3]["controls"]["1039"]["text"], "23.5");
    EXPECT_EQ(reports[3]["temperature"], json({{"text", "23.5"}, {"unit", "\u2103"}}));
    EXPECT_EQ(reports[3]["status"], "Query Temperature ...");
    EXPECT_EQ(reports[4]["controls"]["1044"]["text"], "1.2.5");
    EXPECT_EQ(reports[4]["readBoardVersion"], json({{"text", "1.2.5"}}));
    EXPECT_EQ(reports[5]["status"], "");
    EXPECT_EQ(reports[5]["controls"]["1066"]["enabled"], true);
}

TEST_F(BatchRun, JsonCarriesMessageBoxTextsWithTheirLineBreaks) {
    const BatchOutcome outcome = Run({"--json", "--port", "/dev/kelm9d-no-such-device", "start"});
    EXPECT_EQ(outcome.status, 3);
    const std::vector<std::string> lines = Lines(outcome.out);
    ASSERT_EQ(lines.size(), 1U);
    const json report = json::parse(lines[0]);
    EXPECT_EQ(report["messages"],
              json({"Detector Connection failed!\n/dev/kelm9d-no-such-device: no such device"}));
    EXPECT_EQ(report["controls"]["1001"]["items"], json::array());
    // Nothing was read: the named values are empty, not invented.
    EXPECT_TRUE(report["temperature"].is_null());
    EXPECT_TRUE(report["readBoardVersion"].is_null());
}

}  // namespace
}  // namespace kelm9d
