// What the service log costs: appending one entry as a write does after its
// read-back (the line written under the lock and flushed to disk), and
// checking a log of 100,000 entries. Prints one "key value" line per
// figure; bench/run turns them into BENCHMARKS.md, setting the append
// against a Write's time on the line.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "backup/atomic_file.h"
#include "backup/backup_file.h"
#include "history/chain_check.h"
#include "history/service_log.h"

namespace kelm9d {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kAppends = 51;
constexpr std::size_t kLogEntries = 100000;
constexpr int kChecks = 5;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void Figure(const std::string& key, double value) {
    std::printf("%s %.3f\n", key.c_str(), value);
}

// A write as a technician makes one: two fields changed, verified, its
// backup named.
ServiceEntry TypicalEntry(const LoggedFile& backup) {
    ServiceEntry entry;
    entry.time = "2026-12-13T09:12:00Z";
    entry.user = "technician";
    entry.host = "service-laptop-07";
    entry.program = "0.1.0";
    entry.port = "/dev/ttyUSB0";
    entry.serial = "KX23110500017";
    entry.command = "write-rom";
    entry.outcome = "succeeded";
    entry.backup = backup;
    entry.changes = {{"timeSpan", "Time Span", "2500", "1800", "ms", {}, {}},
                     {"expWindow", "EXP Window", "30000", "28000", "ms", {}, {}}};
    entry.verified = true;
    return entry;
}

// Appends to a log that holds 1,000 entries already.
void Append(const fs::path& folder, const LoggedFile& backup) {
    const std::string logs = (folder / "append").string();
    const ServiceEntry entry = TypicalEntry(backup);
    for (int i = 0; i < 1000; ++i) {
        (void)AppendEntry(logs, entry);
    }
    std::vector<double> times;
    for (int i = 0; i < kAppends; ++i) {
        const auto start = Clock::now();
        const Appended appended = AppendEntry(logs, entry);
        times.push_back(Ms(Clock::now() - start));
        if (!appended.error.empty()) {
            std::fprintf(stderr, "append: %s\n", appended.error.c_str());
        }
    }
    Figure("history.append_median_ms", Median(times));
    Figure("history.append_max_ms", *std::max_element(times.begin(), times.end()));
}

// A log of 100,000 entries naming one backup, written at once (appending
// each would only measure the disk's flushes), then checked whole.
void Check(const fs::path& folder, const LoggedFile& backup) {
    const std::string log = (folder / "check.jsonl").string();
    {
        std::ofstream out(log, std::ios::binary);
        ServiceEntry entry = TypicalEntry(backup);
        for (std::size_t i = 0; i < kLogEntries; ++i) {
            const std::string line = EntryLine(entry);
            out << line << '\n';
            entry.prev = LineHash(line);
        }
    }
    Figure("history.check_entries", static_cast<double>(kLogEntries));
    Figure("history.check_mib", static_cast<double>(fs::file_size(log)) / (1024.0 * 1024.0));
    std::vector<double> times;
    std::vector<double> cpu;
    for (int i = 0; i < kChecks; ++i) {
        const auto start = Clock::now();
        const std::clock_t cpuStart = std::clock();
        const ChainCheck check = CheckHistoryFile(log);
        cpu.push_back(1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC);
        times.push_back(Ms(Clock::now() - start));
        if (!check.Holds() || check.entries != kLogEntries) {
            std::fprintf(stderr, "check: the chain does not hold\n");
        }
    }
    Figure("history.check_median_ms", Median(times));
    // The processor time alone: on a busy machine the wall time holds waits.
    Figure("history.check_cpu_median_ms", Median(cpu));
}

}  // namespace
}  // namespace kelm9d

int main() {
    using namespace kelm9d;
    const fs::path folder =
        fs::temp_directory_path() / ("kelm9d-bench-history-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string backupPath = (folder / "KX23110500017.k9backup").string();
    (void)WriteNewFileAtomically(backupPath,
                                 FormatBackup({{}, "2026-12-13T09:12:00Z", "com1", "b"}));
    const LoggedFile backup = HashedFile(backupPath);
    Append(folder, backup);
    Check(folder, backup);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
