// Parsing kelm9d-sim's command line into options.
#include "sim/command_line.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/sim/far_end.h"
#include "tests/support/temp_folder.h"

namespace kelm9d::sim {
namespace {

using namespace std::chrono_literals;
using Args = std::vector<std::string>;

// No arguments at all must give the defaults below, with the file-backed options left unset.
TEST(CommandLineTest, DefaultsAreTheRealDetector) {
    CommandLine c;
    ASSERT_FALSE(ParseCommandLine({}, c).Failed());
    const SimBehaviour& b = c.options.behaviour;
    EXPECT_TRUE(b.pacing);
    EXPECT_EQ(b.latency, 2ms);
    EXPECT_EQ(b.burnTime, 300ms);
    EXPECT_TRUE(b.romAck);
    // None of the fault behaviours is on by default.
    EXPECT_FALSE(b.silent || b.noise || b.badTrailer || b.shortAnswer);
    EXPECT_EQ(b.innerDelayEvery, 0ms);
    EXPECT_EQ(b.innerDelay, 250);
    EXPECT_EQ(b.temperatureCode, 0x0A);
    EXPECT_FALSE(c.options.initialBlock.has_value());
    EXPECT_FALSE(c.options.hangupAfterBytes.has_value());
    EXPECT_FALSE(b.preAnswerCode.has_value());
    EXPECT_EQ(b.queryLatency, 0ms);
    EXPECT_FALSE(b.duplicateAfter.has_value());
    EXPECT_FALSE(c.options.swapAfterReads.has_value() || c.options.swapBlock.has_value());
    EXPECT_FALSE(c.help || c.ignoreStdin);
}

// Each case parses alone into a fresh CommandLine, so one option cannot set up another's field.
TEST(CommandLineTest, EveryOptionReachesItsField) {
    // Both --option value and --option=value are accepted. Temperatures are kept in hundredths,
    // rounded to nearest (0.005 gives 1), up to 655.35, which gives 65535. --temp-code and
    // --pre-answer take decimal or 0x hex, so 224 and 0xE0 give the same code.
    const struct {
        Args args;
        // A predicate over the parsed result, so each case checks only the field its option sets.
        std::function<bool(const CommandLine&)> holds;
    } cases[] = {
        {{"--link", "/tmp/x/com1"}, [](auto& c) { return c.options.linkPath == "/tmp/x/com1"; }},
        {{"--link=/tmp/y"}, [](auto& c) { return c.options.linkPath == "/tmp/y"; }},
        {{"--rom", "r.bin"}, [](auto& c) { return c.options.romFile == "r.bin"; }},
        {{"--log", "l.txt"}, [](auto& c) { return c.options.logFile == "l.txt"; }},
        {{"--burn-ms", "1200"}, [](auto& c) { return c.options.behaviour.burnTime == 1200ms; }},
        {{"--latency-ms", "0"}, [](auto& c) { return c.options.behaviour.latency == 0ms; }},
        {{"--no-pacing"}, [](auto& c) { return !c.options.behaviour.pacing; }},
        {{"--temperature", "23.45"},
         [](auto& c) { return c.options.behaviour.temperatureHundredths == 2345; }},
        {{"--temperature", "0.005"},  // rounds to nearest
         [](auto& c) { return c.options.behaviour.temperatureHundredths == 1; }},
        {{"--temperature", "655.35"},
         [](auto& c) { return c.options.behaviour.temperatureHundredths == 65535; }},
        {{"--temp-code", "2"}, [](auto& c) { return c.options.behaviour.temperatureCode == 2; }},
        {{"--temp-code", "0x0B"},
         [](auto& c) { return c.options.behaviour.temperatureCode == 0x0B; }},
        {{"--board-version", "1.2.5"},
         [](auto& c) {
             // The three dotted numbers go to major, minor and patch in order.
             const BoardVersion& v = c.options.behaviour.version;
             return v.major == 1 && v.minor == 2 && v.patch == 5;
         }},
        {{"--board-version", "9.0.99"},
         [](auto& c) {
             const BoardVersion& v = c.options.behaviour.version;
             // 9.0.99 is accepted while 10.0.0 and 1.2.100 are refused below, so these are the
             // largest major and patch values shown to pass.
             return v.major == 9 && v.minor == 0 && v.patch == 99;
         }},
        {{"--silent"}, [](auto& c) { return c.options.behaviour.silent; }},
        {{"--no-rom-ack"}, [](auto& c) { return !c.options.behaviour.romAck; }},
        {{"--ack-delay-ms", "7000"},
         [](auto& c) { return c.options.behaviour.ackDelay == 7000ms; }},
        {{"--noise", "--seed", "42"},
         [](auto& c) { return c.options.behaviour.noise && c.options.seed == 42; }},
        {{"--bad-trailer"}, [](auto& c) { return c.options.behaviour.badTrailer; }},
        {{"--short-answer"}, [](auto& c) { return c.options.behaviour.shortAnswer; }},
        {{"--inner-delay-every-ms", "250", "--inner-delay", "65535"},
         [](auto& c) {
             // Both settings together; 65535 is accepted as the inner delay, while 65536 is
             // refused below.
             return c.options.behaviour.innerDelayEvery == 250ms &&
                    c.options.behaviour.innerDelay == 65535;
         }},
        {{"--pre-answer", "0x11"},
         [](auto& c) { return c.options.behaviour.preAnswerCode == std::uint8_t{0x11}; }},
        {{"--pre-answer", "224"},
         [](auto& c) { return c.options.behaviour.preAnswerCode == std::uint8_t{0xE0}; }},
        {{"--pre-answer", "0xEA"},
         [](auto& c) { return c.options.behaviour.preAnswerCode == std::uint8_t{0xEA}; }},
        {{"--pre-answer", "3"},
         [](auto& c) { return c.options.behaviour.preAnswerCode == std::uint8_t{0x03}; }},
        {{"--query-latency-ms", "800"},
         [](auto& c) { return c.options.behaviour.queryLatency == 800ms; }},
        {{"--duplicate-answers", "0"},  // at once, but still on
         [](auto& c) { return c.options.behaviour.duplicateAfter == 0ms; }},
        {{"--duplicate-answers=40"},
         [](auto& c) { return c.options.behaviour.duplicateAfter == 40ms; }},
        {{"--hangup-after-bytes", "0"},
         [](auto& c) { return c.options.hangupAfterBytes == std::uint64_t{0}; }},
        {{"--hangup-after-bytes", "140"},
         [](auto& c) { return c.options.hangupAfterBytes == std::uint64_t{140}; }},
        {{"--ignore-stdin"}, [](auto& c) { return c.ignoreStdin; }},
        {{"--help"}, [](auto& c) { return c.help; }},
        {{"-h"}, [](auto& c) { return c.help; }},
        {{"--version"}, [](auto& c) { return c.version; }},
        {{"-V"}, [](auto& c) { return c.version; }},
    };
    // Any parse error fails the case at once with its message; SCOPED_TRACE labels it with the
    // first argument.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        CommandLine parsed;
        const SimError e = ParseCommandLine(c.args, parsed);
        ASSERT_FALSE(e.Failed()) << e.message;
        EXPECT_TRUE(c.holds(parsed));
    }
}

// Every refusal is bad input, and its message must contain the named text. That is usually the
// option, but for a stray argument it is the argument itself, and for range and pairing errors
// their explanation.
TEST(CommandLineTest, RefusesBadOptionsNamingThem) {
    const struct {
        // Refused values include a negative or unit-suffixed number and an empty one. Also
        // refused: numbers too large for their field (99999999999 ms, 2^32 as a seed, 65536 inner
        // delay, 256 as a code), temperatures below zero, over 655.35 or not numbers, board
        // versions not of three parts, above 9 or signed, and the pre-answer codes listed.
        Args args;
        const char* named;  // the message must mention this
    } cases[] = {
        {{"--frobnicate"}, "--frobnicate"},
        {{"com1"}, "com1"},
        {{"--link"}, "--link"},
        {{"--burn-ms", "-5"}, "--burn-ms"},
        {{"--burn-ms", "12ms"}, "--burn-ms"},
        {{"--latency-ms", ""}, "--latency-ms"},
        {{"--ack-delay-ms", "99999999999"}, "--ack-delay-ms"},
        {{"--temperature", "-1"}, "--temperature"},
        {{"--temperature", "655.36"}, "--temperature"},
        {{"--temperature", "warm"}, "--temperature"},
        {{"--temperature", "nan"}, "--temperature"},
        {{"--temp-code", "256"}, "--temp-code"},
        {{"--board-version", "10.0.0"}, "--board-version"},
        {{"--board-version", "1.2"}, "--board-version"},
        {{"--board-version", "1.2.100"}, "--board-version"},
        {{"--board-version", "1.2.5.1"}, "--board-version"},
        {{"--board-version", "1.+2.5"}, "--board-version"},
        // The board's version moved to --board-version; --version takes none.
        {{"--version", "1.2.5"}, "1.2.5"},
        {{"--version=1.2.5"}, "--version"},
        {{"--inner-delay", "65536"}, "--inner-delay"},
        {{"--seed", "4294967296"}, "--seed"},
        {{"--pre-answer", "0x02"}, "0xE0 to 0xEA"},
        {{"--pre-answer", "0x12"}, "--pre-answer"},
        {{"--pre-answer", "0xDF"}, "--pre-answer"},
        {{"--pre-answer", "0xEB"}, "--pre-answer"},
        {{"--pre-answer", "0x103"}, "--pre-answer"},
        {{"--query-latency-ms", "-1"}, "--query-latency-ms"},
        {{"--duplicate-answers", "soon"}, "--duplicate-answers"},
        {{"--swap-after-reads", "2"}, "needs --swap-block"},
        {{"--swap-after-reads", "two"}, "--swap-after-reads"},
        {{"--swap-block", "/nonexistent/other.bin"}, "/nonexistent/other.bin"},
        {{"--silent=yes"}, "--silent"},
        {{"--block", "/nonexistent/block.bin"}, "/nonexistent/block.bin"},
    };
    for (const auto& c : cases) {
        // Labels the case by its first two arguments, since the value is what differs between the
        // cases of one option.
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : std::string()));
        CommandLine parsed;
        const SimError e = ParseCommandLine(c.args, parsed);
        EXPECT_EQ(e.kind, SimErrorKind::kBadInput);
        EXPECT_NE(e.message.find(c.named), std::string::npos) << e.message;
    }
}

// --block loads the file while parsing: 128 raw bytes are taken, while two hex pairs are too few
// and refused, with the message naming the file.
TEST(CommandLineTest, BlockFileIsLoadedOrRefused) {
    kelm9d::testing::TempFolder dir;
    const testing::Bytes block = testing::PatternBlock(5);
    const std::string good = dir.Path() + "/good.blk";
    const std::string bad = dir.Path() + "/bad.blk";
    std::ofstream(good, std::ios::binary)
        .write(reinterpret_cast<const char*>(block.data()),
               static_cast<std::streamsize>(block.size()));
    std::ofstream(bad, std::ios::binary) << "55 03";

    CommandLine parsed;
    ASSERT_FALSE(ParseCommandLine({"--block", good}, parsed).Failed());
    ASSERT_TRUE(parsed.options.initialBlock.has_value());
    EXPECT_EQ(
        testing::Bytes(parsed.options.initialBlock->begin(), parsed.options.initialBlock->end()),
        block);

    // The same CommandLine is reused for the refused parse, which must still report bad input.
    const SimError e = ParseCommandLine({"--block", bad}, parsed);
    EXPECT_EQ(e.kind, SimErrorKind::kBadInput);
    EXPECT_NE(e.message.find("bad.blk"), std::string::npos) << e.message;
}

// --swap-block and --swap-after-reads must come together; the accepted block file here is written
// as hex pairs, and a bad one is refused by name.
TEST(CommandLineTest, SwapNeedsItsMomentAndTheOtherBlock) {
    kelm9d::testing::TempFolder dir;
    const testing::Bytes block = testing::PatternBlock(6);
    const std::string good = dir.Path() + "/other.blk";
    const std::string bad = dir.Path() + "/bad.blk";
    std::ofstream(good) << testing::Hex(block);
    std::ofstream(bad) << "55 03";

    CommandLine parsed;
    const SimError ok = ParseCommandLine({"--swap-block", good, "--swap-after-reads", "3"}, parsed);
    ASSERT_FALSE(ok.Failed()) << ok.message;
    EXPECT_EQ(parsed.options.swapAfterReads, std::uint64_t{3});
    ASSERT_TRUE(parsed.options.swapBlock.has_value());
    EXPECT_EQ(testing::Bytes(parsed.options.swapBlock->begin(), parsed.options.swapBlock->end()),
              block);

    // --swap-block alone is refused with its missing partner named (the reverse is among the
    // refusals above), and a malformed swap block is refused by its file name.
    const struct {
        Args args;
        const char* named;
    } refused[] = {
        {{"--swap-block", good}, "--swap-block needs --swap-after-reads"},
        {{"--swap-after-reads", "3", "--swap-block", bad}, "bad.blk"},
    };
    for (const auto& c : refused) {
        // Labels by the last argument, which differs between the two cases.
        SCOPED_TRACE(c.args.back());
        const SimError e = ParseCommandLine(c.args, parsed);
        EXPECT_EQ(e.kind, SimErrorKind::kBadInput);
        EXPECT_NE(e.message.find(c.named), std::string::npos) << e.message;
    }
}

}  // namespace
}  // namespace kelm9d::sim
