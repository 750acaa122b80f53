// Figures that involve the line: click-to-status times against the
// simulated detector at the real line rate, the idle cost of the reader,
// allocations per received byte, and the batch host's peak memory. Prints
// one "key value" line per figure; bench/run turns them into BENCHMARKS.md.
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/orvane_app.h"
#include "backup/backup_store.h"
#include "link/detector_port.h"
#include "platform/dialog/blocking_host.h"
#include "sim/simulated_detector.h"
#include "ui/control_ids.h"
#include "ui/window_texts.h"

// Every allocation of the process, counted, so that the reader's steady
// state can be shown to allocate nothing.
namespace {
std::atomic<std::uint64_t> allocations{0};
}
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace kelm9d {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double kLineBytesPerSecond = 960.0;
constexpr double kLatencyMs = 2.0;
constexpr int kRepetitions = 7;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

double LineMs(int bytes) {
    return bytes / kLineBytesPerSecond * 1000.0;
}

void Figure(const std::string& key, double value) {
    std::printf("%s %.3f\n", key.c_str(), value);
}

// The time of the last "tx <bytes>" line of the simulator's log, in ms on
// the steady clock.
double LastLogMs(const std::string& logPath, const std::string& wanted, const std::string& bytes) {
    std::ifstream log(logPath);
    std::string line;
    double last = -1;
    while (std::getline(log, line)) {
        std::istringstream fields(line);
        double seconds = 0;
        std::string tag;
        fields >> seconds >> tag;
        std::string rest;
        std::getline(fields, rest);
        if (tag == wanted && rest.find(bytes) != std::string::npos)
            last = seconds * 1000.0;
    }
    return last;
}

double LastTxMs(const std::string& logPath, const std::string& bytes) {
    return LastLogMs(logPath, "tx", bytes);
}

// Watches the status line and notes when it last changed.
class StatusWatch : public ControlObserver {
  public:
    void OnControlChanged(int id, ChangeKind) override {
        if (id == idc::kStatusLine)
            changedAt = Clock::now();
    }
    Clock::time_point changedAt;
};

// The simulator at the real line rate with a small latency, logging to `logPath`.
sim::SimOptions PacedSimulator(const std::string& logPath) {
    sim::SimOptions options;
    options.behaviour.latency = std::chrono::milliseconds(static_cast<int>(kLatencyMs));
    options.behaviour.pacing = true;
    options.logFile = logPath;
    return options;
}

void ClickTimings() {
    const std::string logPath = "/tmp/kelm9d-bench-" + std::to_string(::getpid()) + ".log";
    const sim::SimOptions options = PacedSimulator(logPath);
    sim::SimulatedDetector detector(options);
    if (detector.Start().Failed()) {
        std::fprintf(stderr, "the simulated detector did not start\n");
        std::exit(1);
    }
    const double burnMs = static_cast<double>(options.behaviour.burnTime.count());

    std::vector<double> start, read, rom, romAfterReadBack, temperature;
    COrvaneApp app;
    StatusWatch watch;
    BlockingHost host([&](Dialog& dialog) {
        dialog.Controls().AddObserver(&watch);
        dialog.SetText(idc::kComPort, detector.SlavePath());
        const auto timed = [&](int id) {
            const auto t0 = Clock::now();
            dialog.Click(id);
            return Ms(Clock::now() - t0);
        };
        for (int i = 0; i < kRepetitions; ++i) {
            start.push_back(timed(idc::kStart));
            read.push_back(timed(idc::kRead));
            temperature.push_back(timed(idc::kQueryTemperature));
            rom.push_back(timed(idc::kWriteRom));
            // The status follows the read-back, whose answer comes after the acknowledgement.
            const double ack = LastTxMs(logPath, "55 02 00 00 AA");
            const double readBack = LastTxMs(logPath, "55 03 80");
            const double shown =
                std::chrono::duration<double, std::milli>(watch.changedAt.time_since_epoch())
                    .count();
            if (dialog.GetText(idc::kStatusLine) == text::kWriteRomSucceeded && ack > 0 &&
                readBack > ack) {
                romAfterReadBack.push_back(shown - readBack);
            }
            dialog.Click(idc::kStop);
        }
        dialog.Controls().RemoveObserver(&watch);
        dialog.Click(idc::kExit);
    });
    host.SetYesNoAnswer(kIdYes);  // the operator confirms the ROM preview
    app.InitApplication(host);
    std::remove(logPath.c_str());

    // The simulator paces what it sends; our own frames cross the
    // pseudo-terminal at once, so the bounds count the answers' bytes.
    const double readBound = kLatencyMs + LineMs(133);
    const double startBound = 50.0 + readBound;
    // Write(ROM) reads the detector afresh first and reads the set back
    // once acknowledged: two more answers.
    const double romBound = readBound + burnMs + kLatencyMs + LineMs(5) + readBound;
    const double temperatureBound = kLatencyMs + LineMs(5);
    const auto report = [](const char* name, const std::vector<double>& samples, double bound) {
        const double median = Median(samples);
        Figure(std::string(name) + ".median_ms", median);
        Figure(std::string(name) + ".bound_ms", bound);
        Figure(std::string(name) + ".ratio", median / bound);
    };
    report("start", start, startBound);
    report("read", read, readBound);
    report("write_rom", rom, romBound);
    report("temperature", temperature, temperatureBound);
    Figure("write_rom.status_after_read_back_ms", Median(romAfterReadBack));
}

// A quiet pseudo-terminal: the far end keeps a raw slave open and says nothing.
struct QuietLine {
    int master = -1;
    int slave = -1;
    std::string path;
    QuietLine() {
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
            std::exit(1);
        termios raw{};
        ::tcgetattr(slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(slave, TCSANOW, &raw);
        path = name;
    }
    ~QuietLine() {
        ::close(master);
        ::close(slave);
    }
};

double ProcessCpuMs() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return (static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

void IdleReader() {
    QuietLine line;
    CDetectorPort port;
    if (!port.Open(line.path))
        std::exit(1);
    port.ApplyLineSettings();
    const double seconds = 10.0;
    const double before = ProcessCpuMs();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double used = ProcessCpuMs() - before;
    Figure("idle.cpu_ms_over_10s", used);
    Figure("idle.core_percent", used / (seconds * 1000.0) * 100.0);
}

void AllocationsPerByte() {
    QuietLine line;
    CDetectorPort port;
    if (!port.Open(line.path))
        std::exit(1);
    // Everything the far end sends is built before counting starts.
    std::vector<std::uint8_t> answer = {0x55, 0x03, 0x80};
    std::uint8_t check = 0;
    for (int i = 0; i < 128; ++i) {
        answer.push_back(static_cast<std::uint8_t>(i));
        check = static_cast<std::uint8_t>(check ^ i);
    }
    answer.push_back(check);
    answer.push_back(0xAA);
    const std::vector<std::uint8_t> shortAnswers = {0x55, 0x12, 0x01, 0xF4, 0xAA,
                                                    0x55, 0x02, 0x01, 0xAA};
    const auto send = [&](const std::vector<std::uint8_t>& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::write(line.master, bytes.data() + sent, bytes.size() - sent);
            if (n > 0)
                sent += static_cast<std::size_t>(n);
        }
    };
    send(answer);  // the first answer may warm up whatever the reader touches once
    port.WaitForParameterAnswerAfter(0, 5s);

    const int rounds = 500;
    const std::uint64_t before = allocations.load();
    std::uint64_t bytes = 0;
    for (int i = 0; i < rounds; ++i) {
        const std::uint64_t count = port.ParameterAnswerCount();
        send(answer);
        send(shortAnswers);
        bytes += answer.size() + shortAnswers.size();
        port.WaitForParameterAnswerAfter(count, 5s);
    }
    const std::uint64_t counted = allocations.load() - before;
    Figure("alloc.bytes_received", static_cast<double>(bytes));
    Figure("alloc.allocations", static_cast<double>(counted));
    Figure("alloc.per_byte", static_cast<double>(counted) / static_cast<double>(bytes));
}

double SteadyMs(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

// `kelm9dmaster read` as a script runs it: a new process, Start, the
// answer, Exit, against the simulator at the line rate. Also where the time
// goes: from the start of the process to the read command on the line, the
// answer on the line, and from the answer's last byte to the process's end.
void CliRead(const char* program) {
    const std::string logPath = "/tmp/kelm9d-bench-cli-" + std::to_string(::getpid()) + ".log";
    sim::SimulatedDetector detector(PacedSimulator(logPath));
    if (detector.Start().Failed())
        std::exit(1);
    std::vector<double> total, toCommand, answer, afterAnswer;
    for (int i = 0; i < kRepetitions; ++i) {
        const auto t0 = Clock::now();
        const pid_t child = ::fork();
        if (child == 0) {
            const int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, 1);
            ::execl(program, program, "read", "--port", detector.SlavePath().c_str(),
                    static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        const auto t1 = Clock::now();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "kelm9dmaster read failed\n");
            std::exit(1);
        }
        const double command = LastLogMs(logPath, "rx", "55 03 00 00 AA");
        const double answered = LastLogMs(logPath, "tx", "55 03 80");
        total.push_back(Ms(t1 - t0));
        toCommand.push_back(command - SteadyMs(t0));
        answer.push_back(answered - command);
        afterAnswer.push_back(SteadyMs(t1) - answered);
    }
    std::remove(logPath.c_str());
    // On a real line our 5-byte read command takes its time too; across the
    // pseudo-terminal it is free, which the floor below leaves out.
    const double lineBound = 50.0 + kLatencyMs + LineMs(5 + 133);
    const double median = Median(total);
    Figure("cli_read.median_ms", median);
    Figure("cli_read.bound_ms", lineBound);
    Figure("cli_read.ratio", median / lineBound);
    Figure("cli_read.pty_floor_ms", lineBound - LineMs(5));
    Figure("cli_read.pty_floor_ratio", median / (lineBound - LineMs(5)));
    Figure("cli_read.to_command_ms", Median(toCommand));
    Figure("cli_read.answer_ms", Median(answer));
    Figure("cli_read.after_answer_ms", Median(afterAnswer));
}

// What the read-back after a write costs: from the read command leaving to
// the end of the click, for Write and Write(ROM), against the read's bound on
// the line (the command's 5 bytes and the answer's 133 at 960 bytes a
// second, and the latency). Across the pseudo-terminal the command is free,
// so the second ratio is against the answer alone.
void WriteVerification() {
    const std::string logPath = "/tmp/kelm9d-bench-verify-" + std::to_string(::getpid()) + ".log";
    sim::SimulatedDetector detector(PacedSimulator(logPath));
    if (detector.Start().Failed()) {
        std::fprintf(stderr, "the simulated detector did not start\n");
        std::exit(1);
    }
    std::vector<double> write, writeVerify, rom, romVerify;
    bool allVerified = true;
    COrvaneApp app;
    BlockingHost host([&](Dialog& dialog) {
        dialog.SetText(idc::kComPort, detector.SlavePath());
        dialog.Click(idc::kStart);
        const auto timed = [&](int id, std::vector<double>& total, std::vector<double>& verify) {
            const std::size_t boxes = host.MessageBoxes().size();
            const auto t0 = Clock::now();
            dialog.Click(id);
            const auto t1 = Clock::now();
            total.push_back(Ms(t1 - t0));
            verify.push_back(SteadyMs(t1) - LastLogMs(logPath, "rx", "55 03 00 00 AA"));
            // Only the ROM question: a read-back that differed or failed would box too.
            allVerified = allVerified && host.MessageBoxes().size() - boxes <= 1;
        };
        for (int i = 0; i < kRepetitions; ++i) {
            timed(idc::kWrite, write, writeVerify);
            timed(idc::kWriteRom, rom, romVerify);
        }
        dialog.Click(idc::kExit);
    });
    host.SetYesNoAnswer(kIdYes);  // the operator confirms the ROM preview
    app.InitApplication(host);
    std::remove(logPath.c_str());
    if (!allVerified) {
        std::fprintf(stderr, "a write was not verified\n");
        std::exit(1);
    }
    const double lineBound = kLatencyMs + LineMs(5 + 133);
    const double ptyFloor = lineBound - LineMs(5);
    const auto report = [&](const char* name, const std::vector<double>& total,
                            const std::vector<double>& verify) {
        const double median = Median(verify);
        Figure(std::string(name) + ".median_ms", Median(total));
        Figure(std::string(name) + ".verify_ms", median);
        Figure(std::string(name) + ".verify_ratio", median / lineBound);
        Figure(std::string(name) + ".verify_pty_floor_ratio", median / ptyFloor);
    };
    Figure("verify.bound_ms", lineBound);
    Figure("verify.pty_floor_ms", ptyFloor);
    report("write", write, writeVerify);
    report("write_rom_verified", rom, romVerify);
}

// Saving a backup as a write does before its first frame: the file written
// beside its final name, flushed to disk, renamed, and the folder flushed.
// Each into a fresh folder, so that every one is a new file.
void BackupWrite() {
    const std::filesystem::path root = std::filesystem::temp_directory_path() /
                                       ("kelm9d-bench-backup-" + std::to_string(::getpid()));
    Backup backup;
    backup.block = {};
    backup.timeUtc = "2024-05-01T12:00:00Z";
    backup.port = "com1";
    backup.programVersion = "bench";
    const int runs = 51;
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        backup.block[0] = static_cast<std::uint8_t>(i);
        const std::string folder = (root / std::to_string(i)).string();
        const auto t0 = Clock::now();
        const SavedBackup saved = SaveBackupInFolder(folder, backup);
        times.push_back(Ms(Clock::now() - t0));
        if (!saved.error.empty()) {
            std::fprintf(stderr, "backup: %s\n", saved.error.c_str());
            std::exit(1);
        }
    }
    std::filesystem::remove_all(root);
    Figure("backup.median_ms", Median(times));
    Figure("backup.max_ms", *std::max_element(times.begin(), times.end()));
}

// Peak resident memory of the real program running a batch job.
void BatchPeakMemory(const char* program) {
    sim::SimOptions options;
    options.behaviour.pacing = false;
    sim::SimulatedDetector detector(options);
    if (detector.Start().Failed())
        std::exit(1);
    const pid_t child = ::fork();
    if (child == 0) {
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        ::execl(program, program, "--batch", "--yes", "--port", detector.SlavePath().c_str(),
                "start", "read", "write", "write-rom", "show", "stop", static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    Figure("memory.batch_peak_kib", static_cast<double>(usage.ru_maxrss));
}

}  // namespace
}  // namespace kelm9d

int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    // Every write makes a backup first: into a folder of our own, not the
    // user's.
    const std::filesystem::path state = std::filesystem::temp_directory_path() /
                                        ("kelm9d-bench-state-" + std::to_string(::getpid()));
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    struct RemoveState {
        std::filesystem::path path;
        ~RemoveState() { std::filesystem::remove_all(path); }
    } removeState{state};
    if (only.empty() || only == "clicks")
        kelm9d::ClickTimings();
    if (only.empty() || only == "alloc")
        kelm9d::AllocationsPerByte();
    if (only.empty() || only == "idle")
        kelm9d::IdleReader();
    if ((only.empty() || only == "memory") && argc > 2)
        kelm9d::BatchPeakMemory(argv[2]);
    if ((only.empty() || only == "cli") && argc > 2)
        kelm9d::CliRead(argv[2]);
    if (only.empty() || only == "verify")
        kelm9d::WriteVerification();
    if (only.empty() || only == "backup")
        kelm9d::BackupWrite();
    return 0;
}
