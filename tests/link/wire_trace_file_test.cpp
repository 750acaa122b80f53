// Where a wire trace may be written, and a trace that stops reaching its
// file: refused targets are refused at once (a FIFO with no reader must not
// hold the program), and a failed write is remembered, not lost.
#include "link/wire_trace_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/serial/posix_fd.h"
#include "tests/ui/window_harness.h"

namespace kelm9d {
namespace {

using testing::TempFolder;

std::string Contents(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void RecordOne(WireTrace& trace) {
    const std::vector<std::uint8_t> bytes{0x02, 0x10, 0x03};
    trace.Record(TraceEvent::kSent, bytes, "");
}

TEST(WireTraceFile, TakesARegularFileATerminalOrStandardError) {
    const TempFolder folder;
    const std::string file = folder / "wire.trace";
    std::ofstream(file) << "an older trace\n";
    {
        WireTraceFile trace(file);
        ASSERT_TRUE(trace.IsOpen()) << trace.Error();
        RecordOne(trace);
        EXPECT_EQ(trace.WriteFailure(), "");
    }
    const std::string written = Contents(file);
    EXPECT_EQ(written.find("an older trace"), std::string::npos) << written;
    EXPECT_NE(written.find("02 10 03"), std::string::npos) << written;

    int master = -1;
    int slave = -1;
    char name[256] = {};
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    const UniqueFd ownMaster(master);
    const UniqueFd ownSlave(slave);
    EXPECT_TRUE(WireTraceFile(name).IsOpen());

    const WireTraceFile standardError("-");
    EXPECT_TRUE(standardError.IsOpen());
    EXPECT_EQ(standardError.Target(), "standard error");
}

TEST(WireTraceFile, RefusesWhatIsNeitherFileNorTerminalWithoutWaiting) {
    const TempFolder folder;
    const std::string fifo = folder / "fifo";
    const std::string readFifo = folder / "read-fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(readFifo.c_str(), 0600), 0);
    // A reader on the second FIFO: its open would succeed.
    const UniqueFd reader(::open(readFifo.c_str(), O_RDONLY | O_NONBLOCK));
    ASSERT_TRUE(reader.Valid());

    const std::string rest = "; a trace goes to a regular file, a terminal or - (standard error)";
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {fifo, fifo + ": a FIFO" + rest},
        {readFifo, readFifo + ": a FIFO" + rest},
        {folder.Path(), folder.Path() + ": a folder" + rest},
        {"/dev/null", "/dev/null: a device that is no terminal" + rest},
        {folder / "no-folder/t", folder / "no-folder/t" + ": No such file or directory"},
    };
    for (const auto& c : cases) {
        const WireTraceFile trace(c.path);
        EXPECT_FALSE(trace.IsOpen()) << c.path;
        EXPECT_EQ(trace.Error(), c.error);
    }
}

// A file that cannot grow: every write past the limit fails with EFBIG
// (the signal that would end the process is ignored meanwhile).
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
    void (*oldHandler_)(int) = SIG_DFL;
};

TEST(WireTraceFile, AFailedWriteIsRememberedAndEndsTheTrace) {
    const TempFolder folder;
    const std::string file = folder / "wire.trace";
    WireTraceFile trace(file);
    ASSERT_TRUE(trace.IsOpen()) << trace.Error();
    RecordOne(trace);
    const std::string whole = Contents(file);
    {
        const FileSizeLimit limit(whole.size() + 4);  // room for part of a line
        RecordOne(trace);
        RecordOne(trace);
    }
    EXPECT_EQ(trace.WriteFailure(), "the trace " + file + " is incomplete: File too large");
    RecordOne(trace);  // room again, but no line after the gap
    EXPECT_EQ(Contents(file).size(), whole.size() + 4);
}

}  // namespace
}  // namespace kelm9d
