// The simulated detector in-process, driven from the far side of its
// pseudo-terminal with raw bytes.
#include "sim/simulated_detector.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "sim/block_file.h"
#include "tests/sim/far_end.h"
#include "tests/support/temp_folder.h"

namespace kelm9d::sim {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::Command;
using testing::FarEnd;
using testing::Hex;
using testing::MemoryWrite;
using testing::ParameterAnswerOf;
using testing::PatternBlock;
using testing::RomWrite;

constexpr auto kAnswerTimeout = 5s;  // generous: a sanitizer build is slow

// Copies InitialBlock into a byte vector, so it compares directly with blocks and answers.
Bytes Initial() {
    return Bytes(InitialBlock().begin(), InitialBlock().end());
}

Bytes ToBytes(const ParameterBlock& b) {
    return Bytes(b.begin(), b.end());
}

// Turns pacing off and sets the burn time to 0, so answers come at once and ROM writes are
// acknowledged immediately. Tests that check for an absent answer rely on this: any
// acknowledgement would arrive before the next answer.
SimOptions Fast() {
    SimOptions o;
    o.behaviour.pacing = false;
    o.behaviour.burnTime = 0ms;
    return o;
}

// A detector started on its pseudo-terminal, and the program's end of it.
struct Rig {
    // Start failures are reported with EXPECT because a constructor cannot return from the test.
    // The far end is then opened on the slave path. Members are destroyed in reverse order, so the
    // far end closes before the detector.
    explicit Rig(SimOptions options)
        : sim(std::make_unique<SimulatedDetector>(std::move(options))) {
        const SimError e = sim->Start();
        EXPECT_FALSE(e.Failed()) << e.message;
        line.emplace(sim->SlavePath());
        EXPECT_TRUE(line->IsOpen()) << sim->SlavePath();
    }

    // Sends a frame and reads the `count` bytes that should answer it.
    Bytes Ask(const Bytes& frame, std::size_t count) {
        // Read gives up after kAnswerTimeout and returns fewer bytes, so a missing answer shows up
        // as a shorter hex string.
        EXPECT_TRUE(line->Send(frame));
        return line->Read(count, kAnswerTimeout);
    }

    // For frames that get no answer, such as a reset, the received-frame counter is the only sign
    // the detector has taken them in.
    bool WaitReceived(std::uint64_t frames) {
        return sim->WaitFor([frames](const SimCounters& c) { return c.framesReceived >= frames; },
                            kAnswerTimeout);
    }

    std::unique_ptr<SimulatedDetector> sim;
    std::optional<FarEnd> line;
};

// Each line comes back without its newline; a missing file gives an empty vector.
std::vector<std::string> LogLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// ---------------------------------------------------------------------------
// Commands

TEST(SimulatedDetectorTest, ReadAnswersWithTheWorkingMemory) {
    // A read answer is 133 bytes: 55, the code, the length 0x80, the 128 bytes of working memory,
    // a check byte and AA.
    Rig rig(Fast());
    EXPECT_EQ(Hex(rig.Ask(Command(0x03), 133)), Hex(ParameterAnswerOf(Initial())));
    // The answer is the same when asked again: reading changes nothing.
    EXPECT_EQ(Hex(rig.Ask(Command(0x03), 133)), Hex(ParameterAnswerOf(Initial())));
}

TEST(SimulatedDetectorTest, TemperatureAndVersionAnswers) {
    Rig rig(Fast());
    // The cases run in order on one detector, and each starts from the current behaviour, so
    // earlier settings carry over. "code 2" keeps the 2345 hundredths (09 29) from the first case
    // and changes only the code byte. The third case then puts 0x0A back.
    const struct {
        const char* name;
        std::function<void(SimBehaviour&)> set;
        std::uint8_t command;
        Bytes answer;
    } cases[] = {
        {"23.45 degrees",
         [](SimBehaviour& b) { b.temperatureHundredths = 2345; },
         0x0A,
         {0x55, 0x0A, 0x09, 0x29, 0xAA}},
        {"code 2",
         [](SimBehaviour& b) { b.temperatureCode = 0x02; },
         0x0A,
         {0x55, 0x02, 0x09, 0x29, 0xAA}},
        {"65535 hundredths",
         [](SimBehaviour& b) {
             // 65535 hundredths goes out as FF FF, just as 2345 goes out as 09 29: the value
             // big-endian.
             b.temperatureCode = 0x0A;
             b.temperatureHundredths = 65535;
         },
         0x0A,
         {0x55, 0x0A, 0xFF, 0xFF, 0xAA}},
        {"version 1.2.5",
         [](SimBehaviour& b) {
             // 1.2.5 is sent as 12 05, with major and minor sharing one byte. 0.5.25 and 9.9.99
             // show the last part written as its decimal digits, 25 as 25 and 99 as 99.
             b.version = {1, 2, 5};
         },
         0x0C,
         {0x55, 0x02, 0x12, 0x05, 0xAA}},
        {"version 0.5.25",
         [](SimBehaviour& b) {
             b.version = {0, 5, 25};
         },
         0x0C,
         {0x55, 0x02, 0x05, 0x25, 0xAA}},
        {"version 9.9.99",
         [](SimBehaviour& b) {
             b.version = {9, 9, 99};
         },
         0x0C,
         {0x55, 0x02, 0x99, 0x99, 0xAA}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimBehaviour b = rig.sim->Behaviour();
        c.set(b);
        rig.sim->SetBehaviour(b);
        EXPECT_EQ(Hex(rig.Ask(Command(c.command), 5)), Hex(c.answer));
    }
}

TEST(SimulatedDetectorTest, MemoryWriteStoresTheBlockWhenTheCheckByteMatches) {
    Rig rig(Fast());
    const Bytes block = PatternBlock(1);
    // A good write is acknowledged with 55 02 01 AA and changes working memory only.
    EXPECT_EQ(Hex(rig.Ask(MemoryWrite(block), 4)), "55 02 01 AA");
    EXPECT_EQ(ToBytes(rig.sim->WorkingMemory()), block);
    EXPECT_EQ(ToBytes(rig.sim->Rom()), Initial()) << "a working-memory write leaves the ROM";
    EXPECT_EQ(Hex(rig.Ask(Command(0x03), 133)), Hex(ParameterAnswerOf(block)));
}

TEST(SimulatedDetectorTest, MemoryWriteWithABadCheckByteIsRefusedAndChangesNothing) {
    Rig rig(Fast());
    // The false argument spoils the check byte, and the refusal comes back as 55 02 02 AA.
    EXPECT_EQ(Hex(rig.Ask(MemoryWrite(PatternBlock(2), false), 4)), "55 02 02 AA");
    EXPECT_EQ(ToBytes(rig.sim->WorkingMemory()), Initial());
    EXPECT_EQ(Hex(rig.Ask(Command(0x03), 133)), Hex(ParameterAnswerOf(Initial())));
}

TEST(SimulatedDetectorTest, RomWriteStoresBothMemoriesAndIsAcknowledgedAfterTheBurn) {
    SimOptions o = Fast();
    o.behaviour.burnTime = 120ms;
    o.behaviour.ackDelay = 80ms;  // added to the burn
    Rig rig(o);
    const Bytes block = PatternBlock(3);
    const auto sent = testing::Clock::now();
    EXPECT_EQ(Hex(rig.Ask(RomWrite(block), 5)), "55 02 00 00 AA");
    // The 120 ms burn and the 80 ms ack delay add up to at least 200 ms before the
    // acknowledgement. The time is taken before sending, so a reader woken late cannot shrink the
    // gap.
    EXPECT_GE(testing::Clock::now() - sent, 200ms) << "acknowledged before the burn was over";
    EXPECT_EQ(ToBytes(rig.sim->WorkingMemory()), block);
    EXPECT_EQ(ToBytes(rig.sim->Rom()), block);
    EXPECT_EQ(rig.sim->Counters().romWrites, 1u);
}

TEST(SimulatedDetectorTest, ResetRestoresTheRomIntoWorkingMemory) {
    Rig rig(Fast());
    const Bytes rom = PatternBlock(4);
    const Bytes scratch = PatternBlock(5);
    EXPECT_EQ(Hex(rig.Ask(RomWrite(rom), 5)), "55 02 00 00 AA");
    EXPECT_EQ(Hex(rig.Ask(MemoryWrite(scratch), 4)), "55 02 01 AA");
    EXPECT_EQ(ToBytes(rig.sim->WorkingMemory()), scratch);

    // Three frames are awaited: the ROM write, the memory write and the reset. The reset sends
    // nothing back, so its effect is checked through the counter. The read answer that follows
    // shows no reset answer came in between.
    ASSERT_TRUE(rig.line->Send(Command(0x01)));
    ASSERT_TRUE(rig.WaitReceived(3));
    EXPECT_EQ(ToBytes(rig.sim->WorkingMemory()), rom);
    EXPECT_EQ(Hex(rig.Ask(Command(0x03), 133)), Hex(ParameterAnswerOf(rom)))
        << "the reset itself must not have answered";
}

TEST(SimulatedDetectorTest, UnknownCommandsAndGarbageAreIgnored) {
    Rig rig(Fast());
    // Stray bytes, including a repeated 55 and the unknown code 0x07, are sent in one piece before
    // the read.
    Bytes noise = {0x12, 0x34, 0x55, 0x55};
    const Bytes unknown = Command(0x07);
    noise.insert(noise.end(), unknown.begin(), unknown.end());
    ASSERT_TRUE(rig.line->Send(noise));
    // The read after the noise is answered exactly, with nothing before it.
    EXPECT_EQ(Hex(rig.Ask(Command(0x03), 133)), Hex(ParameterAnswerOf(Initial())));
    // Only the read counts as received. The ignored count may still be rising after the read is
    // answered, so at least two ignored events are awaited rather than read at once.
    EXPECT_EQ(rig.sim->Counters().framesReceived, 1u);
    EXPECT_TRUE(rig.sim->WaitFor([](const SimCounters& c) { return c.framesIgnored >= 2; },
                                 kAnswerTimeout));
}

TEST(SimulatedDetectorTest, SurvivesTheProgramClosingAndReopeningThePort) {
    Rig rig(Fast());
    EXPECT_EQ(rig.Ask(Command(0x03), 133).size(), 133u);
    // Destroying the old FarEnd closes the port before a new one is opened on the same slave path.
    rig.line.reset();  // the program closes the port
    rig.line.emplace(rig.sim->SlavePath());
    ASSERT_TRUE(rig.line->IsOpen());
    EXPECT_EQ(Hex(rig.Ask(Command(0x0C), 5)), "55 02 12 05 AA");
}

// ---------------------------------------------------------------------------
// ROM file

TEST(SimulatedDetectorTest, RomFilePersistsAcrossRuns) {
    kelm9d::testing::TempFolder dir;
    const std::string romFile = dir.Path() + "/rom.bin";
    const Bytes block = PatternBlock(6);
    {
        SimOptions o = Fast();
        o.romFile = romFile;  // absent: the ROM starts as the built-in block
        Rig rig(o);
        EXPECT_EQ(ToBytes(rig.sim->Rom()), Initial());
        EXPECT_EQ(Hex(rig.Ask(RomWrite(block), 5)), "55 02 00 00 AA");
    }
    // The file is read after the first detector is gone, and it must hold exactly the block's
    // bytes.
    std::ifstream in(romFile, std::ios::binary);
    const std::string onDisk((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    EXPECT_EQ(onDisk, std::string(block.begin(), block.end()));
    // Only rom.bin may remain in the folder, so no temporary file from the write is left behind.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"rom.bin"}) << "a temporary file was left";
    {
        SimOptions o = Fast();
        o.romFile = romFile;
        o.initialBlock = InitialBlock();  // the ROM file wins, as at power-on
        Rig rig(o);
        EXPECT_EQ(ToBytes(rig.sim->Rom()), block);
        EXPECT_EQ(Hex(rig.Ask(Command(0x03), 133)), Hex(ParameterAnswerOf(block)));
    }
}

TEST(SimulatedDetectorTest, UnusableRomFileStopsTheStart) {
    kelm9d::testing::TempFolder dir;
    const std::string romFile = dir.Path() + "/rom.bin";
    // The first path holds text that is not a block, and the second lies in a folder that does not
    // exist. Both must make Start fail with kBadInput.
    std::ofstream(romFile) << "not a block";
    for (const std::string& path : {romFile, std::string("/nonexistent/folder/rom.bin")}) {
        SCOPED_TRACE(path);
        SimOptions o = Fast();
        o.romFile = path;
        SimulatedDetector sim(o);
        const SimError e = sim.Start();
        EXPECT_EQ(e.kind, SimErrorKind::kBadInput);
        // rfind('/') cuts off the file name, so the message must mention the folder, for example
        // /nonexistent/folder.
        EXPECT_NE(e.message.find(path.substr(0, path.rfind('/'))), std::string::npos) << e.message;
    }
}

TEST(SimulatedDetectorTest, RomWriteThatCannotBePersistedIsNotAcknowledged) {
    auto dir = std::make_unique<kelm9d::testing::TempFolder>();
    SimOptions o = Fast();
    o.romFile = dir->Path() + "/rom.bin";
    Rig rig(o);
    dir.reset();  // the folder vanishes under the running detector

    const Bytes block = PatternBlock(7);
    ASSERT_TRUE(rig.line->Send(RomWrite(block)));
    // Exactly one failed persist is awaited. The frame gets no acknowledgement, so this counter is
    // the only signal.
    ASSERT_TRUE(rig.sim->WaitFor([](const SimCounters& c) { return c.romWriteFailures == 1; },
                                 kAnswerTimeout));
    EXPECT_EQ(ToBytes(rig.sim->Rom()), Initial()) << "the ROM must not claim a burn that failed";
    EXPECT_EQ(ToBytes(rig.sim->WorkingMemory()), block);
    // The failure is kept in LastError and names the ROM file.
    EXPECT_NE(rig.sim->LastError().find("rom.bin"), std::string::npos);
    // With a burn time of 0 an acknowledgement would come before this answer.
    EXPECT_EQ(Hex(rig.Ask(Command(0x0C), 5)), "55 02 12 05 AA");
}

// ---------------------------------------------------------------------------
// Link and log

TEST(SimulatedDetectorTest, LinkIsMadeReplacedWhenStaleAndRemovedAtStop) {
    kelm9d::testing::TempFolder dir;
    const std::string link = dir.Path() + "/com1";
    ASSERT_EQ(::symlink("/dev/pts/nonexistent", link.c_str()), 0);  // left by a crashed run
    SimOptions o = Fast();
    o.linkPath = link;
    {
        Rig rig(o);
        // One byte of the buffer is held back, so readlink's result, which has no terminating
        // null, ends inside the zeroed buffer.
        char target[256] = {};
        ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
        EXPECT_EQ(std::string(target), rig.sim->SlavePath());
        FarEnd viaLink(link);
        ASSERT_TRUE(viaLink.IsOpen());
        ASSERT_TRUE(viaLink.Send(Command(0x0C)));
        EXPECT_EQ(Hex(viaLink.Read(5, kAnswerTimeout)), "55 02 12 05 AA");
    }
    struct stat st {};
    // lstat fails only once the link is gone; a dangling link would still succeed.
    EXPECT_NE(::lstat(link.c_str(), &st), 0) << "the link outlived the detector";

    std::ofstream(link) << "someone's file";
    SimulatedDetector sim(o);
    // A regular file at the link path makes Start refuse with kBadInput, and the file is left as
    // it was.
    EXPECT_EQ(sim.Start().kind, SimErrorKind::kBadInput) << "a regular file must not be replaced";
    // The comma expression runs lstat first and then yields st.st_mode, which must still mark a
    // regular file.
    EXPECT_TRUE(S_ISREG((::lstat(link.c_str(), &st), st.st_mode)));
}

TEST(SimulatedDetectorTest, LogHasOneLinePerFrameWithTimestampTagAndBytes) {
    kelm9d::testing::TempFolder dir;
    SimOptions o = Fast();
    o.logFile = dir.Path() + "/sim.log";
    Rig rig(o);
    const Bytes block = PatternBlock(8);
    EXPECT_EQ(rig.Ask(Command(0x03), 133).size(), 133u);
    EXPECT_EQ(rig.Ask(MemoryWrite(block), 4).size(), 4u);
    // Two bytes that form no frame; they are logged as rx? once the detector has counted them as
    // ignored.
    ASSERT_TRUE(rig.line->Send({0x12, 0x34}));
    ASSERT_TRUE(rig.sim->WaitFor([](const SimCounters& c) { return c.framesIgnored == 1; },
                                 kAnswerTimeout));

    const std::vector<std::string> lines = LogLines(o.logFile);
    const std::vector<std::string> expected = {
        "rx " + Hex(Command(0x03)),
        "tx " + Hex(ParameterAnswerOf(Initial())),
        "rx " + Hex(MemoryWrite(block)),
        "tx 55 02 01 AA",
        "rx? 12 34",
    };
    ASSERT_EQ(lines.size(), expected.size());
    // The format is seconds, a dot, exactly six digits of microseconds, a space, then the entry;
    // m[3] is compared with the expected entry.
    const std::regex format(R"(^(\d+)\.(\d{6}) (.*)$)");
    double last = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, format)) << lines[i];
        EXPECT_EQ(m[3].str(), expected[i]);
        // The two parts are joined back into a decimal number, so 12.000345 compares as seconds.
        const double t = std::stod(m[1].str() + "." + m[2].str());
        EXPECT_GE(t, last) << "timestamps go forward";
        last = t;
    }
}

// ---------------------------------------------------------------------------
// Pacing

TEST(SimulatedDetectorTest, PacesAnswersAtTheLineRateAndKeepsListening) {
    // Default options keep pacing on, unlike Fast, and add a 50 ms latency before each answer.
    SimOptions o;
    o.behaviour.latency = 50ms;
    Rig rig(o);
    std::vector<testing::Clock::time_point> arrivals;
    const auto sent = testing::Clock::now();
    ASSERT_TRUE(rig.line->Send(Command(0x03)));
    // A query while the answer is still on its way must not be missed.
    const Bytes first = rig.line->Read(20, kAnswerTimeout, &arrivals);
    ASSERT_TRUE(rig.line->Send(Command(0x0A)));
    // 113 bytes finish the read answer, and 5 more make up the temperature answer, which must
    // follow it whole.
    const Bytes rest = rig.line->Read(113 + 5, kAnswerTimeout, &arrivals);

    Bytes all = first;
    all.insert(all.end(), rest.begin(), rest.end());
    Bytes expected = ParameterAnswerOf(Initial());
    expected.insert(expected.end(), {0x55, 0x0A, 0x0C, 0x35, 0xAA});
    ASSERT_EQ(Hex(all), Hex(expected));
    // Lower bounds only, each counted from a moment taken before the frame
    // went out: a reader woken late would shrink any gap between arrivals.
    // 960 bytes a second make 133 bytes last about 138 ms after the latency.
    EXPECT_GE(arrivals.front() - sent, 50ms) << "the latency was skipped";
    // arrivals[132] is the last byte of the read answer, so it cannot come before the latency plus
    // most of the 138 ms of sending.
    EXPECT_GE(arrivals[132] - sent, 50ms + 130ms) << "the answer came all at once";
}

// ---------------------------------------------------------------------------
// Faults

TEST(SimulatedDetectorTest, SilentDetectorActsOnFramesButAnswersNothing) {
    Rig rig(Fast());
    SimBehaviour b = rig.sim->Behaviour();
    b.silent = true;
    rig.sim->SetBehaviour(b);
    const Bytes block = PatternBlock(9);
    ASSERT_TRUE(rig.line->Send(Command(0x03)));
    ASSERT_TRUE(rig.line->Send(MemoryWrite(block)));
    // Two received frames show both were handled; the write took effect although its
    // acknowledgement was never sent.
    ASSERT_TRUE(rig.WaitReceived(2));
    EXPECT_EQ(ToBytes(rig.sim->WorkingMemory()), block);

    b.silent = false;
    rig.sim->SetBehaviour(b);
    // Had anything been sent while silent, it would arrive before this.
    EXPECT_EQ(Hex(rig.Ask(Command(0x0C), 5)), "55 02 12 05 AA");
    // A count of one shows that the read answer and the write acknowledgement were dropped, not
    // merely held back.
    EXPECT_TRUE(
        rig.sim->WaitFor([](const SimCounters& c) { return c.answersSent == 1; }, kAnswerTimeout));
    EXPECT_EQ(rig.sim->Counters().answersSent, 1u);
}

TEST(SimulatedDetectorTest, NoRomAckStoresTheRomButNeverAcknowledges) {
    SimOptions o = Fast();
    o.behaviour.romAck = false;
    Rig rig(o);
    const Bytes block = PatternBlock(10);
    ASSERT_TRUE(rig.line->Send(RomWrite(block)));
    // The ROM write sends nothing, so the received-frame counter marks when to check the ROM.
    ASSERT_TRUE(rig.WaitReceived(1));
    EXPECT_EQ(ToBytes(rig.sim->Rom()), block);
    // With a burn time of 0 an acknowledgement would come before this answer.
    EXPECT_EQ(Hex(rig.Ask(Command(0x0C), 5)), "55 02 12 05 AA");
}

TEST(SimulatedDetectorTest, BadTrailerSpoilsEveryAnswer) {
    SimOptions o = Fast();
    o.behaviour.badTrailer = true;
    Rig rig(o);
    Bytes read = ParameterAnswerOf(Initial());
    // Only the trailer changes, from AA to AB.
    read.back() = 0xAB;
    EXPECT_EQ(Hex(rig.Ask(Command(0x03), 133)), Hex(read));
    EXPECT_EQ(Hex(rig.Ask(Command(0x0A), 5)), "55 0A 0C 35 AB");
    EXPECT_EQ(Hex(rig.Ask(MemoryWrite(PatternBlock(1)), 4)), "55 02 01 AB");
    EXPECT_EQ(Hex(rig.Ask(RomWrite(PatternBlock(1)), 5)), "55 02 00 00 AB");
}

TEST(SimulatedDetectorTest, ShortAnswerPrecedesEveryParameterAnswer) {
    SimOptions o = Fast();
    o.behaviour.shortAnswer = true;
    Rig rig(o);
    const Bytes initial = Initial();
    // The short answer carries the first 16 bytes of working memory with length 0x10, their XOR as
    // check byte and AA. The normal 133-byte answer then follows it.
    const Bytes head(initial.begin(), initial.begin() + 16);
    Bytes expected = {0x55, 0x03, 0x10};
    expected.insert(expected.end(), head.begin(), head.end());
    expected.push_back(testing::Xor(head));
    expected.push_back(0xAA);
    const Bytes full = ParameterAnswerOf(Initial());
    expected.insert(expected.end(), full.begin(), full.end());
    // Two rounds show the short answer precedes every read, not only the first.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(Hex(rig.Ask(Command(0x03), expected.size())), Hex(expected));
    }
    EXPECT_EQ(Hex(rig.Ask(Command(0x0A), 5)), "55 0A 0C 35 AA") << "only parameter answers";
}

TEST(SimulatedDetectorTest, PreAnswerComesBeforeEveryReadsOwnAnswer) {
    Rig rig(Fast());
    // Blocks of one byte value show the rule: every byte XOR 0x5A.
    const struct {
        std::uint8_t code;
        std::uint8_t memory;
        std::uint8_t preAnswer;
    } cases[] = {
        {0x03, 0x00, 0x5A},
        {0x11, 0xFF, 0xA5},
        {0xE0, 0x5A, 0x00},
        {0xEA, 0x0F, 0x55},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.code));
        SimBehaviour b = rig.sim->Behaviour();
        // The pre-answer is switched off while the block is loaded, then switched on for the read.
        b.preAnswerCode = std::nullopt;
        rig.sim->SetBehaviour(b);
        // All 128 bytes hold one value, so every byte of the pre-answer is that value XOR 0x5A;
        // for example, 0x0F gives 0x55.
        const Bytes memory(128, c.memory);
        EXPECT_EQ(Hex(rig.Ask(MemoryWrite(memory), 4)), "55 02 01 AA");

        b.preAnswerCode = c.code;
        rig.sim->SetBehaviour(b);
        // The pre-answer has the form of a parameter answer, with the chosen code in place of 03.
        Bytes expected = {0x55, c.code, 0x80};
        expected.insert(expected.end(), 128, c.preAnswer);
        expected.insert(expected.end(), {0x00, 0xAA});  // 128 equal bytes XOR to 0
        const Bytes own = ParameterAnswerOf(memory);
        expected.insert(expected.end(), own.begin(), own.end());
        EXPECT_EQ(Hex(rig.Ask(Command(0x03), expected.size())), Hex(expected));
    }
    // A temperature query gets no pre-answer.
    EXPECT_EQ(Hex(rig.Ask(Command(0x0A), 5)), "55 0A 0C 35 AA") << "only reads";
}

TEST(SimulatedDetectorTest, SwapPutsAnotherDetectorOnTheLineAfterTheGivenReads) {
    kelm9d::testing::TempFolder dir;
    SimOptions o = Fast();
    const Bytes other = PatternBlock(12);
    // After two read answers, the detector behaves as a different one whose ROM and working memory
    // both hold swapBlock.
    o.swapAfterReads = 2;
    o.swapBlock.emplace();
    std::copy(other.begin(), other.end(), o.swapBlock->begin());
    o.logFile = dir.Path() + "/sim.log";
    Rig rig(o);
    // Reads one and two still see the initial block; reads three and four see the other one.
    const Bytes reads[] = {Initial(), Initial(), other, other};
    for (std::size_t i = 0; i < std::size(reads); ++i) {
        SCOPED_TRACE("read " + std::to_string(i + 1));
        EXPECT_EQ(Hex(rig.Ask(Command(0x03), 133)), Hex(ParameterAnswerOf(reads[i])));
    }
    EXPECT_EQ(ToBytes(rig.sim->Rom()), other);
    // The other detector's ROM on the wire: a reset brings it back.
    EXPECT_EQ(Hex(rig.Ask(MemoryWrite(PatternBlock(13)), 4)), "55 02 01 AA");
    ASSERT_TRUE(rig.line->Send(Command(0x01)));
    EXPECT_EQ(Hex(rig.Ask(Command(0x03), 133)), Hex(ParameterAnswerOf(other)));

    const std::vector<std::string> lines = LogLines(o.logFile);
    ASSERT_GT(lines.size(), 4u);
    EXPECT_NE(lines[2].find(" rx 55 03 00 00 AA"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find(" swap after 2 reads"), std::string::npos) << lines[3];
}

TEST(SimulatedDetectorTest, QueryLatencyHoldsBackOnlyTheQueryAnswers) {
    SimOptions o = Fast();
    o.behaviour.queryLatency = 300ms;
    Rig rig(o);
    const struct {
        std::uint8_t command;
        const char* answer;
    } cases[] = {
        {0x0A, "55 0A 0C 35 AA"},
        {0x0C, "55 02 12 05 AA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        std::vector<testing::Clock::time_point> arrivals;
        // The time is taken before the query is sent, so the 300 ms bound holds even when the
        // reader wakes late.
        const auto sent = testing::Clock::now();
        ASSERT_TRUE(rig.line->Send(Command(c.command)));
        // A read sent before the query is answered is answered first.
        ASSERT_TRUE(rig.line->Send(Command(0x03)));
        const Bytes got = rig.line->Read(133 + 5, kAnswerTimeout, &arrivals);
        // The read sent after the query is answered first, and the held-back query answer comes
        // last.
        EXPECT_EQ(Hex(got), Hex(ParameterAnswerOf(Initial())) + " " + c.answer);
        ASSERT_EQ(arrivals.size(), 138u);
        // arrivals[133] is the first byte of the query answer, directly after the 133-byte read
        // answer.
        EXPECT_GE(arrivals[133] - sent, 300ms) << "the query answer was not held back";
    }
}

TEST(SimulatedDetectorTest, DuplicateAnswersRepeatEveryAnswerOnceAfterTheGap) {
    kelm9d::testing::TempFolder dir;
    SimOptions o = Fast();
    o.behaviour.duplicateAfter = 150ms;
    o.logFile = dir.Path() + "/sim.log";
    Rig rig(o);
    const Bytes block = PatternBlock(14);
    // Each answer differs from the one before, so a copy of a copy would
    // arrive in the next row.
    const struct {
        const char* name;
        Bytes frame;
        Bytes answer;
    } cases[] = {
        {"read", Command(0x03), ParameterAnswerOf(Initial())},
        {"temperature", Command(0x0A), {0x55, 0x0A, 0x0C, 0x35, 0xAA}},
        {"write", MemoryWrite(block), {0x55, 0x02, 0x01, 0xAA}},
        {"version", Command(0x0C), {0x55, 0x02, 0x12, 0x05, 0xAA}},
        {"ROM write", RomWrite(block), {0x55, 0x02, 0x00, 0x00, 0xAA}},
        {"read after", Command(0x03), ParameterAnswerOf(block)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<testing::Clock::time_point> arrivals;
        const auto sent = testing::Clock::now();
        ASSERT_TRUE(rig.line->Send(c.frame));
        const std::size_t n = c.answer.size();
        // Both copies are read together, 2n bytes in all.
        const Bytes got = rig.line->Read(2 * n, kAnswerTimeout, &arrivals);
        EXPECT_EQ(Hex(got), Hex(c.answer) + " " + Hex(c.answer));
        ASSERT_EQ(arrivals.size(), 2 * n);
        // Counted from before the frame went out, not from the first copy's
        // arrival, which a reader woken late sees after the sim wrote it.
        EXPECT_GE(arrivals[n] - sent, 150ms) << "the copy came too early";
    }
    // Six answers, each sent twice, make twelve.
    ASSERT_TRUE(
        rig.sim->WaitFor([](const SimCounters& c) { return c.answersSent == 12; }, kAnswerTimeout));
    const std::vector<std::string> lines = LogLines(o.logFile);
    // The temperature answer appears once among the cases, so two log lines mean the copy was
    // logged as well.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return l.find(" tx 55 0A 0C 35 AA") != std::string::npos;
                            }),
              2)
        << "each copy is logged as an answer";
}

TEST(SimulatedDetectorTest, InnerDelayAnswersComeUnasked) {
    SimOptions o = Fast();
    // Every 30 ms, 55 12 12 34 AA is sent unasked, with innerDelay in its two middle bytes.
    o.behaviour.innerDelayEvery = 30ms;
    o.behaviour.innerDelay = 0x1234;
    Rig rig(o);
    EXPECT_EQ(Hex(rig.line->Read(10, kAnswerTimeout)), "55 12 12 34 AA 55 12 12 34 AA");

    // Switched off at run time: what was already queued may still come, then
    // nothing more.
    SimBehaviour b = rig.sim->Behaviour();
    b.innerDelayEvery = 0ms;
    rig.sim->SetBehaviour(b);
    ASSERT_TRUE(rig.line->Send(Command(0x0A)));
    // Drains any inner-delay answers already queued until the temperature answer arrives; anything
    // else fails the test.
    for (;;) {
        const std::string answer = Hex(rig.line->Read(5, kAnswerTimeout));
        if (answer == "55 0A 0C 35 AA") {
            break;
        }
        ASSERT_EQ(answer, "55 12 12 34 AA");
    }
    // Once drained, nothing unasked remains, so the next answer is the query's own.
    EXPECT_EQ(Hex(rig.Ask(Command(0x0A), 5)), "55 0A 0C 35 AA");
}

// The program's receiving rules, reduced to what this test needs: hunt for
// 0x55, take the code, read an answer of that kind (which kind a 0x02 starts
// depends on the awaited query), keep it only when its trailer is 0xAA; a
// byte that breaks a frame is consumed.
class ReferenceReceiver {
  public:
    enum Query { kNone = 0, kTemperature = 1, kVersion = 3, kRomAck = 4 };

    // Takes one byte and the kind of answer awaited, and returns the whole frame once its trailer
    // is AA. Otherwise it returns nullopt. A wrong trailer byte is dropped rather than read again
    // as a header.
    std::optional<Bytes> Feed(std::uint8_t b, Query pending) {
        switch (state_) {
            case State::kHeader:
                if (b == 0x55) {
                    frame_ = {b};
                    state_ = State::kCode;
                }
                return std::nullopt;
            case State::kCode:
                frame_.push_back(b);
                // Codes 0x03, 0x11 and 0xE0 to 0xEA carry a length byte, a payload and a check
                // byte.
                if (b == 0x03 || b == 0x11 || (b >= 0xE0 && b <= 0xEA)) {
                    state_ = State::kLength;
                } else if (b == 0x02) {
                    status_ = pending == kNone;
                    dataLeft_ = 2;
                    state_ = State::kShort;
                } else if (b == 0x12 || (b == 0x0A && pending == kTemperature)) {
                    status_ = false;
                    dataLeft_ = 2;
                    state_ = State::kShort;
                } else {
                    state_ = State::kHeader;
                }
                return std::nullopt;
            case State::kShort:
                frame_.push_back(b);
                if (status_) {
                    if (b != 0xE0) {
                        state_ = State::kTrailer;
                    }
                } else if (--dataLeft_ == 0) {
                    state_ = State::kTrailer;
                }
                return std::nullopt;
            case State::kLength:
                frame_.push_back(b);
                dataLeft_ = b;
                // A zero length skips the payload and goes straight to the check byte.
                state_ = b == 0 ? State::kCheck : State::kPayload;
                return std::nullopt;
            case State::kPayload:
                frame_.push_back(b);
                if (--dataLeft_ == 0) {
                    state_ = State::kCheck;
                }
                return std::nullopt;
            case State::kCheck:
                frame_.push_back(b);
                state_ = State::kTrailer;
                return std::nullopt;
            case State::kTrailer:
                state_ = State::kHeader;
                if (b != 0xAA) {
                    return std::nullopt;
                }
                frame_.push_back(b);
                return frame_;
        }
        return std::nullopt;
    }

  private:
    enum class State { kHeader, kCode, kShort, kLength, kPayload, kCheck, kTrailer };
    State state_ = State::kHeader;
    Bytes frame_;
    bool status_ = false;
    int dataLeft_ = 0;
};

// Runs a fixed dialogue against a noisy detector; returns every byte that
// arrived. Each answer must come through the noise intact.
Bytes NoisyDialogue(std::uint32_t seed) {
    SimOptions o = Fast();
    o.behaviour.noise = true;
    // The seed fixes the noise, so the same seed must reproduce the same byte stream.
    o.seed = seed;
    Rig rig(o);
    const Bytes block = PatternBlock(11);
    const struct {
        Bytes frame;
        ReferenceReceiver::Query pending;
        Bytes answer;
    } steps[] = {
        {MemoryWrite(block), ReferenceReceiver::kNone, {0x55, 0x02, 0x01, 0xAA}},
        {Command(0x03), ReferenceReceiver::kNone, ParameterAnswerOf(block)},
        {Command(0x0A), ReferenceReceiver::kTemperature, {0x55, 0x0A, 0x0C, 0x35, 0xAA}},
        {Command(0x0C), ReferenceReceiver::kVersion, {0x55, 0x02, 0x12, 0x05, 0xAA}},
        {RomWrite(block), ReferenceReceiver::kRomAck, {0x55, 0x02, 0x00, 0x00, 0xAA}},
    };
    Bytes stream;
    std::size_t answerBytes = 0;
    ReferenceReceiver receiver;
    // Five steps over four rounds make twenty answers, checked against answersSent at the end.
    for (int round = 0; round < 4; ++round) {
        for (const auto& step : steps) {
            EXPECT_TRUE(rig.line->Send(step.frame));
            std::optional<Bytes> answer;
            while (!answer) {
                // Bytes are read one at a time, so the receiver sees noise and answer bytes in
                // arrival order.
                const Bytes one = rig.line->Read(1, kAnswerTimeout);
                if (one.empty()) {
                    // Only the first 14 hex characters of the frame are printed, which is five
                    // bytes.
                    ADD_FAILURE() << "no answer to " << Hex(step.frame).substr(0, 14) << " after "
                                  << Hex(stream);
                    return stream;
                }
                stream.push_back(one[0]);
                answer = receiver.Feed(one[0], step.pending);
            }
            EXPECT_EQ(Hex(*answer), Hex(step.answer)) << "round " << round;
            answerBytes += step.answer.size();
        }
    }
    // The stream must be longer than the answers alone, or no noise reached the line.
    EXPECT_GT(stream.size(), answerBytes) << "no noise at all";
    EXPECT_TRUE(
        rig.sim->WaitFor([](const SimCounters& c) { return c.answersSent == 20; }, kAnswerTimeout));
    return stream;
}

TEST(SimulatedDetectorTest, NoiseNeverBreaksAnAnswerAndRepeatsForASeed) {
    const Bytes first = NoisyDialogue(7);
    EXPECT_EQ(Hex(NoisyDialogue(7)), Hex(first)) << "the same seed must give the same line";
    // A different seed must change the stream.
    EXPECT_NE(Hex(NoisyDialogue(8)), Hex(first));
}

TEST(SimulatedDetectorTest, HangUpClosesTheLineAfterTheGivenBytes) {
    kelm9d::testing::TempFolder dir;
    SimOptions o = Fast();
    // The line is cut after 10 bytes have gone out, here the first 10 bytes of the read answer.
    o.hangupAfterBytes = 10;
    o.logFile = dir.Path() + "/sim.log";
    Rig rig(o);
    ASSERT_TRUE(rig.line->Send(Command(0x03)));
    const Bytes got = rig.line->Read(133, kAnswerTimeout);
    const Bytes whole = ParameterAnswerOf(Initial());
    EXPECT_EQ(Hex(got), Hex(Bytes(whole.begin(), whole.begin() + 10)));
    // LineFailed separates a closed line from a plain time-out.
    EXPECT_TRUE(rig.line->LineFailed()) << "the read must fail, not time out";
    EXPECT_TRUE(rig.sim->WaitFor([](const SimCounters& c) { return c.hungUp; }, kAnswerTimeout));
    // Either the send fails or nothing comes back within 200 ms.
    EXPECT_FALSE(rig.line->Send(Command(0x03)) && rig.line->Read(1, 200ms).size() == 1);

    FarEnd again(rig.sim->SlavePath());
    // Once hung up, the slave path can no longer be opened.
    EXPECT_FALSE(again.IsOpen()) << "an unplugged adapter cannot be opened again";

    const std::vector<std::string> lines = LogLines(o.logFile);
    // Three log lines are expected: the read's rx, the cut answer marked tx!, and the hang-up.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[1].find(" tx! 55 03 80 00 0B"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find(" hup after 10 bytes"), std::string::npos) << lines[2];
    rig.sim->Stop();  // and it still stops cleanly
}

}  // namespace
}  // namespace kelm9d::sim
