// Figures that involve the line: click-to-status times against the
// simulated detector at the real line rate, kelm9dmaster read and write-rom
// as new processes, the idle cost of the reader, allocations per received
// byte, and the batch host's peak memory. Prints
// one "key value" line per figure; bench/run turns them into BENCHMARKS.md.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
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
#include <initializer_list>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/orvane_app.h"
#include "backup/backup_store.h"
#include "link/detector_port.h"
#include "platform/dialog/blocking_host.h"
#include "sim/block_file.h"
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

// The times of the simulator's log lines "<tag> <bytes>...", oldest first,
// in ms on the steady clock.
std::vector<double> LogTimesMs(const std::string& logPath, const std::string& wanted,
                               const std::string& bytes) {
    std::ifstream log(logPath);
    std::string line;
    std::vector<double> times;
    while (std::getline(log, line)) {
        std::istringstream fields(line);
        double seconds = 0;
        std::string tag;
        fields >> seconds >> tag;
        std::string rest;
        std::getline(fields, rest);
        if (tag == wanted && rest.find(bytes) != std::string::npos)
            times.push_back(seconds * 1000.0);
    }
    return times;
}

// The time of the last such line; -1 when there is none.
double LastLogMs(const std::string& logPath, const std::string& wanted, const std::string& bytes) {
    const std::vector<double> times = LogTimesMs(logPath, wanted, bytes);
    return times.empty() ? -1 : times.back();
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
    bool allWritten = true;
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
            // Success is shown once the read-back matched: after its answer.
            const double readBack = LastTxMs(logPath, "55 03 80");
            const double shown =
                std::chrono::duration<double, std::milli>(watch.changedAt.time_since_epoch())
                    .count();
            if (dialog.GetText(idc::kStatusLine) == text::kWriteRomSucceeded && readBack > 0) {
                romAfterReadBack.push_back(shown - readBack);
            } else {
                allWritten = false;
            }
            dialog.Click(idc::kStop);
        }
        dialog.Controls().RemoveObserver(&watch);
        dialog.Click(idc::kExit);
    });
    host.SetYesNoAnswer(kIdYes);  // the operator confirms the ROM preview
    app.InitApplication(host);
    std::remove(logPath.c_str());
    if (!allWritten) {
        std::fprintf(stderr, "a ROM write did not succeed\n");
        std::exit(1);
    }

    // The simulator paces what it sends; our own frames cross the
    // pseudo-terminal at once, so the bounds count the answers' bytes.
    const double readBound = kLatencyMs + LineMs(133);
    const double startBound = 50.0 + readBound;
    // Write(ROM) reads the detector afresh before the frame and reads the
    // set back once acknowledged: two more answers.
    const double romBound = readBound + burnMs + LineMs(5) + readBound;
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

// Runs `program` with `args` as a new process, output to /dev/null, and
// ends the bench unless it exits 0.
void RunToSuccess(const char* program, std::initializer_list<const char*> args) {
    std::vector<char*> argv = {const_cast<char*>(program)};
    for (const char* arg : args)
        argv.push_back(const_cast<char*>(arg));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        ::execv(program, argv.data());
        std::_Exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "kelm9dmaster %s failed\n", *args.begin());
        std::exit(1);
    }
}

// One `kelm9dmaster read --port PORT` as a new process, its output
// dropped, timed from the fork: to the read command on the line, to the
// answer's last byte, and to the process's end. Exits on a failed read.
struct TimedRead {
    double total = 0;
    double toCommand = 0;
    double answer = 0;
    double afterAnswer = 0;
};

TimedRead RunRead(const char* program, const std::string& port, const std::string& logPath) {
    const auto t0 = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        ::execl(program, program, "read", "--port", port.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    const auto t1 = Clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "kelm9dmaster read --port %s failed\n", port.c_str());
        std::exit(1);
    }
    const double command = LastLogMs(logPath, "rx", "55 03 00 00 AA");
    const double answered = LastLogMs(logPath, "tx", "55 03 80");
    return {Ms(t1 - t0), command - SteadyMs(t0), answered - command, SteadyMs(t1) - answered};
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
        const TimedRead read = RunRead(program, detector.SlavePath(), logPath);
        total.push_back(read.total);
        toCommand.push_back(read.toCommand);
        answer.push_back(read.answer);
        afterAnswer.push_back(read.afterAnswer);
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

// `kelm9dmaster write-rom --yes` as a new process against the simulator at
// the line rate with a 100 ms burn time, and where the time goes. Each run
// meets a detector that holds a set of its own, so that each saves a new
// backup as a write that changes something does.
void CliWriteRom(const char* program) {
    constexpr int kBurnMs = 100;
    std::vector<double> total, toCommand, fresh, toRom, ack, toReadBack, readBack, afterAnswer;
    for (int i = 0; i < kRepetitions; ++i) {
        const std::string logPath = "/tmp/kelm9d-bench-rom-" + std::to_string(::getpid()) + "-" +
                                    std::to_string(i) + ".log";
        sim::SimOptions options = PacedSimulator(logPath);
        options.behaviour.burnTime = std::chrono::milliseconds(kBurnMs);
        ParameterBlock block = sim::InitialBlock();
        block[8] = static_cast<std::uint8_t>(i + 1);  // reserved1: nothing writes over it
        options.initialBlock = block;
        sim::SimulatedDetector detector(options);
        if (detector.Start().Failed())
            std::exit(1);
        const auto t0 = Clock::now();
        RunToSuccess(program, {"write-rom", "--yes", "--port", detector.SlavePath().c_str()});
        const auto t1 = Clock::now();
        detector.Stop();
        // The one read before the write (Start's and the fresh read at
        // once) and the read-back; the ROM frame and its acknowledgement.
        const std::vector<double> commands = LogTimesMs(logPath, "rx", "55 03 00 00 AA");
        const std::vector<double> answers = LogTimesMs(logPath, "tx", "55 03 80");
        const double rom = LastLogMs(logPath, "rx", "EC A6 80");
        const double acked = LastLogMs(logPath, "tx", "55 02 00 00 AA");
        std::remove(logPath.c_str());
        if (commands.size() != 2 || answers.size() != 2 || rom < 0 || acked < 0) {
            std::fprintf(stderr, "write-rom: not the exchanges expected\n");
            std::exit(1);
        }
        total.push_back(Ms(t1 - t0));
        toCommand.push_back(commands[0] - SteadyMs(t0));
        fresh.push_back(answers[0] - commands[0]);
        toRom.push_back(rom - answers[0]);
        ack.push_back(acked - rom);
        toReadBack.push_back(commands[1] - acked);
        readBack.push_back(answers[1] - commands[1]);
        afterAnswer.push_back(SteadyMs(t1) - answers[1]);
    }
    // The program's own start and end, with nothing to do.
    std::vector<double> bare;
    for (int i = 0; i < kRepetitions; ++i) {
        const auto t0 = Clock::now();
        RunToSuccess(program, {"--version"});
        bare.push_back(Ms(Clock::now() - t0));
    }
    // On the line: the settle, the fresh read, the ROM frame, the burn, the
    // acknowledgement and the read-back. Our 143 bytes out (two read
    // commands and the ROM frame) cross the pseudo-terminal for free.
    const double read = LineMs(5) + kLatencyMs + LineMs(133);
    const double lineBound = 50.0 + read + LineMs(133) + kBurnMs + LineMs(5) + read;
    const double ptyFloor = lineBound - LineMs(5 + 133 + 5);
    const double median = Median(total);
    Figure("cli_write_rom.burn_ms", kBurnMs);
    Figure("cli_write_rom.median_ms", median);
    Figure("cli_write_rom.bound_ms", lineBound);
    Figure("cli_write_rom.ratio", median / lineBound);
    Figure("cli_write_rom.pty_floor_ms", ptyFloor);
    Figure("cli_write_rom.pty_floor_ratio", median / ptyFloor);
    // On a real line every byte we send takes its time: the two read
    // commands and the ROM frame.
    const double lineEstimate = median + LineMs(2 * 5 + 133);
    Figure("cli_write_rom.line_estimate_ms", lineEstimate);
    Figure("cli_write_rom.line_estimate_ratio", lineEstimate / lineBound);
    Figure("cli_write_rom.to_command_ms", Median(toCommand));
    Figure("cli_write_rom.version_run_ms", Median(bare));
    Figure("cli_write_rom.fresh_read_ms", Median(fresh));
    Figure("cli_write_rom.to_rom_frame_ms", Median(toRom));
    Figure("cli_write_rom.ack_ms", Median(ack));
    Figure("cli_write_rom.to_read_back_ms", Median(toReadBack));
    Figure("cli_write_rom.read_back_ms", Median(readBack));
    Figure("cli_write_rom.after_answer_ms", Median(afterAnswer));
}

// Whether something listens on TCP `port` of this machine, without
// connecting: a connection would make the device server open its device.
bool Listening(int port) {
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            if (local.ends_with(wanted) && state == "0A")
                return true;
        }
    }
    return false;
}

int FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    const bool bound = ::bind(s, raw, size) == 0 && ::getsockname(s, raw, &size) == 0;
    ::close(s);
    return bound ? ntohs(address.sin_port) : -1;
}

// The same `kelm9dmaster read` through ser2net on loopback (the README's
// configuration) to the same paced simulator, runs taking turns with the
// read over the pseudo-terminal, so that both meet the same machine.
void RemoteRead(const char* program) {
    const std::string logPath = "/tmp/kelm9d-bench-remote-" + std::to_string(::getpid()) + ".log";
    const std::string config = "/tmp/kelm9d-bench-ser2net-" + std::to_string(::getpid()) + ".yaml";
    sim::SimulatedDetector detector(PacedSimulator(logPath));
    const int port = FreePort();
    if (detector.Start().Failed() || port < 0)
        std::exit(1);
    {
        std::ofstream yaml(config);
        yaml << "connection: &detector\n"
             << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << port << "\n"
             << "  connector: serialdev(nouucplock=true)," << detector.SlavePath()
             << ",115200n81,local\n"
             << "  options:\n    max-connections: 1\n    kickolduser: false\n";
    }
    const pid_t server = ::fork();
    if (server == 0) {
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        const std::string pidFile = config + ".pid";
        ::execlp("ser2net", "ser2net", "-n", "-d", "-c", config.c_str(), "-P", pidFile.c_str(),
                 static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    const auto deadline = Clock::now() + 10s;
    int status = 0;
    while (!Listening(port) && Clock::now() < deadline && ::waitpid(server, &status, WNOHANG) == 0)
        std::this_thread::sleep_for(10ms);
    if (!Listening(port)) {
        std::fprintf(stderr, "ser2net did not start: is it installed?\n");
        ::kill(server, SIGTERM);
        ::waitpid(server, &status, 0);
        std::exit(1);
    }
    const std::string name = "rfc2217://127.0.0.1:" + std::to_string(port);
    std::vector<double> remote, local, remoteToCommand, localToCommand;
    for (int i = 0; i < kRepetitions; ++i) {
        const TimedRead overNetwork = RunRead(program, name, logPath);
        const TimedRead overPty = RunRead(program, detector.SlavePath(), logPath);
        remote.push_back(overNetwork.total);
        remoteToCommand.push_back(overNetwork.toCommand);
        local.push_back(overPty.total);
        localToCommand.push_back(overPty.toCommand);
    }
    ::kill(server, SIGTERM);
    ::waitpid(server, &status, 0);
    std::remove(logPath.c_str());
    std::remove(config.c_str());
    Figure("remote_read.median_ms", Median(remote));
    Figure("remote_read.pty_median_ms", Median(local));
    Figure("remote_read.ratio", Median(remote) / Median(local));
    Figure("remote_read.to_command_ms", Median(remoteToCommand));
    Figure("remote_read.pty_to_command_ms", Median(localToCommand));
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
            allVerified =
                allVerified && host.MessageBoxes().size() - boxes <= 1 &&
                dialog.GetText(idc::kStatusLine) ==
                    (id == idc::kWrite ? text::kWriteSucceeded : text::kWriteRomSucceeded);
        };
        for (int i = 0; i < kRepetitions; ++i) {
            timed(idc::kWrite, write, writeVerify);
            timed(idc::kWriteRom, rom, romVerify);
        }
        dialog.Click(idc::kExit);
    });
    host.SetYesNoAnswer(kIdYes);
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
    if ((only.empty() || only == "cli-write-rom") && argc > 2)
        kelm9d::CliWriteRom(argv[2]);
    if (only == "remote" && argc > 2)
        kelm9d::RemoteRead(argv[2]);
    if (only.empty() || only == "verify")
        kelm9d::WriteVerification();
    if (only.empty() || only == "backup")
        kelm9d::BackupWrite();
    return 0;
}
