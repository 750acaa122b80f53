/*
 * Parses the simulator's arguments into a CommandLine and supplies its help, usage and version
 * texts. ParseCommandLine walks the arguments, maps -h and -V to their long forms, and splits
 * --name=value. It then looks the name up in one static table of option definitions and hands the
 * value to that row's setter, which parses it and stores it into a fresh CommandLine. The number
 * parsers share one strict rule: the whole text must be the number, and it must fit a maximum set
 * per option. The caller's object is written only after every argument and the pairing of the swap
 * options have passed, so a failed parse leaves it as it was.
 */
#include "sim/command_line.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>

#include "sim/answers.h"
#include "sim/block_file.h"
#include "version/program_version.h"

namespace kelm9d::sim {

namespace {

// This is the upper bound for every millisecond option, and 3600000 itself is accepted.
constexpr std::uint64_t kMaxMilliseconds = 3'600'000;  // an hour is more than any test waits

// Decimal, or hexadecimal with a 0x prefix; the whole text must be the number.
bool ParseUnsigned(const std::string& text, std::uint64_t max, std::uint64_t& value) {
    // strtoull skips leading white space and accepts a sign, which turns "-1" into the largest
    // value, so a leading sign or space is refused here.
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') {
        return false;
    }
    int base = 10;
    std::string digits = text;
    // "0x" alone has size 2, so it stays decimal and fails at the x. "0x1F" is parsed as 1F in
    // base 16, giving 31.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        digits = text.substr(2);
    }
    // errno is cleared first because strtoull sets it only on overflow, and a value left over from
    // an earlier call would reject good input.
    errno = 0;
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(digits.c_str(), &end, base);
    // This rejects overflow, text with no digits, trailing text such as "12ms", and values above
    // max, so "256" fails for an option whose max is 0xFF.
    if (errno != 0 || end == digits.c_str() || *end != '\0' || parsed > max) {
        return false;
    }
    value = parsed;
    return true;
}

bool ParseTemperature(const std::string& text, std::uint16_t& hundredths) {
    errno = 0;
    char* end = nullptr;
    // strtod accepts forms such as "31.25" or "3.125e1" as well as "inf" and "nan", and the
    // isfinite test drops the last two.
    const double degrees = std::strtod(text.c_str(), &end);
    if (text.empty() || errno != 0 || *end != '\0' || !std::isfinite(degrees)) {
        return false;
    }
    // The value is rounded to the nearest hundredth: 31.25 gives 3125, 31.256 gives 3126, and
    // 655.35 gives 65535, the largest accepted.
    const double scaled = std::round(degrees * 100.0);
    // The wire carries an unsigned 16-bit count: no negative temperatures.
    if (scaled < 0.0 || scaled > 65535.0) {
        return false;
    }
    hundredths = static_cast<std::uint16_t>(scaled);
    return true;
}

bool ParseVersion(const std::string& text, BoardVersion& version) {
    std::uint64_t parts[3] = {};
    std::size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        const std::size_t dot = text.find('.', start);
        const bool last = i == 2;
        if (last != (dot == std::string::npos)) {
            return false;
        }
        const std::string part = text.substr(start, last ? std::string::npos : dot - start);
        // The digit check refuses what ParseUnsigned alone would take, such as a 0x prefix. Major
        // and minor may be 0 to 9 and patch 0 to 99, which matches VersionAnswer's nibbles and two
        // decimal digits.
        if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos ||
            !ParseUnsigned(part, last ? 99 : 9, parts[i])) {
            return false;
        }
        start = dot + 1;
    }
    version.major = static_cast<std::uint8_t>(parts[0]);
    version.minor = static_cast<std::uint8_t>(parts[1]);
    version.patch = static_cast<std::uint8_t>(parts[2]);
    return true;
}

// Each row of the option table holds the exact name matched, the value's placeholder used in the
// missing-value message, and the setter.
struct OptionDef {
    const char* name;
    const char* valueName;  // nullptr for a flag
    // Applies the value; returns false when it is unusable. `error` may carry
    // a fuller message (the --block file).
    std::function<bool(CommandLine&, const std::string&, SimError&)> apply;
};

// Every millisecond option goes through here, so each is capped at kMaxMilliseconds.
bool SetMilliseconds(const std::string& value, std::chrono::milliseconds& field) {
    std::uint64_t n = 0;
    if (!ParseUnsigned(value, kMaxMilliseconds, n)) {
        return false;
    }
    field = std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(n));
    return true;
}

// A count may take any 64-bit value, and setting the optional is what marks the option as given.
bool SetCount(const std::string& value, std::optional<std::uint64_t>& field) {
    std::uint64_t n = 0;
    if (!ParseUnsigned(value, std::numeric_limits<std::uint64_t>::max(), n)) {
        return false;
    }
    field = n;
    return true;
}

// The file is read into a local block first, so on failure the field keeps its earlier value and
// ReadBlockFile's error becomes the message.
bool SetBlock(const std::string& path, std::optional<ParameterBlock>& field, SimError& error) {
    ParameterBlock block{};
    error = ReadBlockFile(path, block);
    if (error.Failed()) {
        return false;
    }
    field = block;
    return true;
}

// The table is built once, on first use. The lookup keeps the last matching row, so if a name were
// listed twice the later row would win.
const std::vector<OptionDef>& OptionTable() {
    static const std::vector<OptionDef> table = {
        {"--help", nullptr,
         [](CommandLine& c, const std::string&, SimError&) { return c.help = true; }},
        {"--link", "PATH",
         [](CommandLine& c, const std::string& v, SimError&) {
             // The path is stored even when it is empty, but an empty one is then refused by
             // returning false.
             c.options.linkPath = v;
             return !v.empty();
         }},
        {"--block", "FILE",
         [](CommandLine& c, const std::string& v, SimError& error) {
             // blockFile is recorded before the file is read, so it holds the name even when
             // reading fails.
             c.options.blockFile = v;
             return SetBlock(v, c.options.initialBlock, error);
         }},
        {"--rom", "FILE",
         [](CommandLine& c, const std::string& v, SimError&) {
             c.options.romFile = v;
             return !v.empty();
         }},
        {"--log", "FILE",
         [](CommandLine& c, const std::string& v, SimError&) {
             c.options.logFile = v;
             return !v.empty();
         }},
        {"--burn-ms", "N",
         [](CommandLine& c, const std::string& v, SimError&) {
             return SetMilliseconds(v, c.options.behaviour.burnTime);
         }},
        {"--latency-ms", "N",
         [](CommandLine& c, const std::string& v, SimError&) {
             return SetMilliseconds(v, c.options.behaviour.latency);
         }},
        {"--no-pacing", nullptr,
         [](CommandLine& c, const std::string&, SimError&) {
             c.options.behaviour.pacing = false;
             return true;
         }},
        {"--temperature", "DEGREES",
         [](CommandLine& c, const std::string& v, SimError&) {
             return ParseTemperature(v, c.options.behaviour.temperatureHundredths);
         }},
        {"--temp-code", "N",
         [](CommandLine& c, const std::string& v, SimError&) {
             std::uint64_t n = 0;
             if (!ParseUnsigned(v, 0xFF, n)) {
                 return false;
             }
             // Decimal and 0xNN forms both work, so 10 and 0x0A give the same code byte.
             c.options.behaviour.temperatureCode = static_cast<std::uint8_t>(n);
             return true;
         }},
        {"--version", nullptr,
         [](CommandLine& c, const std::string&, SimError&) { return c.version = true; }},
        {"--board-version", "M.m.p",
         [](CommandLine& c, const std::string& v, SimError&) {
             return ParseVersion(v, c.options.behaviour.version);
         }},
        {"--silent", nullptr,
         [](CommandLine& c, const std::string&, SimError&) {
             // Flag setters return the assigned value or true, so no flag ever fails and only
             // options with a value reach the generic error.
             return c.options.behaviour.silent = true;
         }},
        {"--no-rom-ack", nullptr,
         [](CommandLine& c, const std::string&, SimError&) {
             c.options.behaviour.romAck = false;
             return true;
         }},
        {"--ack-delay-ms", "N",
         [](CommandLine& c, const std::string& v, SimError&) {
             return SetMilliseconds(v, c.options.behaviour.ackDelay);
         }},
        {"--query-latency-ms", "N",
         [](CommandLine& c, const std::string& v, SimError&) {
             return SetMilliseconds(v, c.options.behaviour.queryLatency);
         }},
        {"--corrupt-write", "OFFSET",
         [](CommandLine& c, const std::string& v, SimError&) {
             std::uint64_t n = 0;
             // kBlockSize - 1 bounds the offset, so in a 128-byte block 127 is the last offset
             // accepted.
             if (!ParseUnsigned(v, kBlockSize - 1, n)) {
                 return false;
             }
             c.options.behaviour.corruptWriteOffset = static_cast<std::size_t>(n);
             return true;
         }},
        {"--noise", nullptr,
         [](CommandLine& c, const std::string&, SimError&) {
             return c.options.behaviour.noise = true;
         }},
        {"--seed", "N",
         [](CommandLine& c, const std::string& v, SimError&) {
             std::uint64_t n = 0;
             // The value must fit the 32-bit seed field, so 4294967295 is the largest seed.
             if (!ParseUnsigned(v, std::numeric_limits<std::uint32_t>::max(), n)) {
                 return false;
             }
             c.options.seed = static_cast<std::uint32_t>(n);
             return true;
         }},
        {"--bad-trailer", nullptr,
         [](CommandLine& c, const std::string&, SimError&) {
             return c.options.behaviour.badTrailer = true;
         }},
        {"--short-answer", nullptr,
         [](CommandLine& c, const std::string&, SimError&) {
             return c.options.behaviour.shortAnswer = true;
         }},
        {"--pre-answer", "CODE",
         [](CommandLine& c, const std::string& v, SimError& error) {
             std::uint64_t n = 0;
             // Range and code are both checked, so 0x04 parses but is refused as not a long-answer
             // code. The fuller message is put in `error`, which the caller returns instead of the
             // generic one.
             if (!ParseUnsigned(v, 0xFF, n) || !IsLongAnswerCode(static_cast<std::uint8_t>(n))) {
                 error = SimError::BadInput("bad value for --pre-answer: \"" + v +
                                            "\" (a long-answer code: 0x03, 0x11 or 0xE0 to 0xEA)");
                 return false;
             }
             c.options.behaviour.preAnswerCode = static_cast<std::uint8_t>(n);
             return true;
         }},
        {"--duplicate-answers", "MS",
         [](CommandLine& c, const std::string& v, SimError&) {
             // The value is parsed into a local and stored in duplicateAfter only when it is
             // valid.
             std::chrono::milliseconds after{0};
             if (!SetMilliseconds(v, after)) {
                 return false;
             }
             c.options.behaviour.duplicateAfter = after;
             return true;
         }},
        {"--inner-delay-every-ms", "N",
         [](CommandLine& c, const std::string& v, SimError&) {
             return SetMilliseconds(v, c.options.behaviour.innerDelayEvery);
         }},
        {"--inner-delay", "N",
         [](CommandLine& c, const std::string& v, SimError&) {
             // The value is stored as 16 bits, which the help text says goes out as hi and lo in
             // 55 12 hi lo AA, so 65535 is the largest.
             std::uint64_t n = 0;
             if (!ParseUnsigned(v, 0xFFFF, n)) {
                 return false;
             }
             c.options.behaviour.innerDelay = static_cast<std::uint16_t>(n);
             return true;
         }},
        {"--hangup-after-bytes", "N",
         [](CommandLine& c, const std::string& v, SimError&) {
             // An empty optional means no hang-up. Any count given, 0 included, sets it.
             return SetCount(v, c.options.hangupAfterBytes);
         }},
        {"--swap-after-reads", "N",
         [](CommandLine& c, const std::string& v, SimError&) {
             return SetCount(v, c.options.swapAfterReads);
         }},
        {"--swap-block", "FILE",
         [](CommandLine& c, const std::string& v, SimError& error) {
             // Unlike --block, this option does not store the file name itself.
             return SetBlock(v, c.options.swapBlock, error);
         }},
        {"--ignore-stdin", nullptr,
         [](CommandLine& c, const std::string&, SimError&) { return c.ignoreStdin = true; }},
    };
    return table;
}

}  // namespace

std::string VersionText() {
    // The simulator ships with the program and carries its version.
    return std::string("kelm9d-sim ") + kProgramVersion + "\n";
}

std::string UsageLine() {
    return "usage: kelm9d-sim [OPTION]...   (kelm9d-sim --help lists the options)";
}

SimError ParseCommandLine(const std::vector<std::string>& args, CommandLine& result) {
    // Options land in a fresh object that starts from CommandLine's defaults, not from result's
    // earlier contents, so a failed parse never touches result.
    CommandLine parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        // Only the exact short forms are mapped, so "-h=1" is reported as an unknown option.
        if (name == "-h") {
            name = "--help";
        } else if (name == "-V") {
            name = "--version";
        }
        // Only names starting with -- split, and they split at the first =. "--seed=0x10" gives
        // the name --seed and the value 0x10, "--link=a=b" keeps "a=b" as the value, and an empty
        // text after = still counts as a value.
        if (const std::size_t eq = name.find('=');
            name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        const OptionDef* def = nullptr;
        // The whole table is scanned for an exact match with no prefix matching, so "--temp" is
        // unknown.
        for (const OptionDef& s : OptionTable()) {
            if (name == s.name) {
                def = &s;
            }
        }
        if (def == nullptr) {
            // Text not starting with - is reported as a stray argument, since no row matches
            // anything but an option name.
            return SimError::BadInput(name.rfind("-", 0) == 0 ? "unknown option " + name
                                                              : "unexpected argument " + name);
        }
        if (def->valueName == nullptr && value) {
            return SimError::BadInput(name + " takes no value");
        }
        if (def->valueName != nullptr && !value) {
            // A value given without = is the next argument, taken as it is even if it starts with
            // --, so "--log --noise" logs to a file named --noise.
            if (i + 1 == args.size()) {
                return SimError::BadInput(name + " needs a value " + def->valueName);
            }
            value = args[++i];
        }
        SimError error;
        // Flags receive an empty string and ignore it.
        if (!def->apply(parsed, value.value_or(std::string()), error)) {
            // A setter that filled `error`, such as --block or --pre-answer, keeps its own
            // message.
            if (error.Failed()) {
                return error;
            }
            // Only options with a value can return false, so `value` is set whenever this line
            // runs.
            return SimError::BadInput("bad value for " + name + ": \"" + *value + "\"");
        }
    }
    // The swap needs both its moment and the other detector's block.
    if (parsed.options.swapAfterReads.has_value() != parsed.options.swapBlock.has_value()) {
        return SimError::BadInput(parsed.options.swapBlock
                                      ? "--swap-block needs --swap-after-reads"
                                      : "--swap-after-reads needs --swap-block");
    }
    result = std::move(parsed);
    return {};
}

std::string HelpText() {
    return R"(usage: kelm9d-sim [OPTION]...

A simulated Kelm9d detector on a pseudo-terminal. Prints the slave's path as
its first line, then answers the detector protocol on it until SIGINT,
SIGTERM, SIGHUP or end of standard input, and exits 0. Bad options exit 2.

Where the detector is
  --link PATH             also make a symbolic link PATH to the slave, removed
                          at exit (e.g. --link "$KELM9D_PORT_DIR/com1"). A stale
                          link there is replaced; any other file is refused.
  --ignore-stdin          run until a signal only; use it when standard input
                          is /dev/null or a terminal shared with other jobs.

Memory
  --block FILE            initial working memory and ROM: exactly 128 raw bytes,
                          or hex text of 128 byte pairs with any white space.
                          Default: a built-in 17 x 17 inch panel.
  --rom FILE              keep the ROM in FILE: read at start when present (then
                          working memory starts as that ROM), rewritten
                          atomically as 128 raw bytes on every ROM write.

Answers
  --temperature DEGREES   temperature answered, 0 to 655.35, kept to the
                          hundredth (default 31.25)
  --temp-code N           code byte of the temperature answer, 0 to 255 or 0xNN
                          (default 10 = 0x0A; 2 answers with code 0x02)
  --board-version M.m.p   READ-board version answered, M and m 0 to 9, p 0 to 99
                          (default 1.2.5, sent as 12 05)
  --burn-ms N             time from a ROM write to its acknowledgement (300)

Timing
  --latency-ms N          time from a received frame to the answer's first
                          byte (default 2)
  --no-pacing             send answers at once instead of at the line rate of
                          960 bytes a second; also drops the latency

Faults
  --silent                act on every frame but send nothing at all
  --no-rom-ack            never acknowledge a ROM write
  --ack-delay-ms N        delay the ROM acknowledgement by N ms more
  --query-latency-ms N    send the temperature and version answers N ms later
                          than the latency; answers behind them go out as usual,
                          so a late one may arrive during the next request
  --corrupt-write OFFSET  store block byte OFFSET (0 to 127) of every write
                          inverted, so that the next read differs from what
                          was written
  --noise                 stray bytes, false headers and broken frames before
                          each answer, never inside one
  --seed N                seed of the noise, so runs repeat (default 1)
  --bad-trailer           end every answer with 0xAB instead of 0xAA
  --short-answer          send a long answer with a 16-byte payload right before
                          each parameter answer
  --pre-answer CODE       answer every read first with the long answer CODE
                          (0x03, 0x11 or 0xE0 to 0xEA) carrying the working
                          memory with every byte XOR 0x5A, then as usual
  --duplicate-answers MS  send every answer again, unchanged, MS ms after it
                          finished leaving
  --inner-delay-every-ms N
                          send an unsolicited inner-delay answer 55 12 hi lo AA
                          every N ms (0, the default, is off)
  --inner-delay N         the value those answers carry, 0 to 65535 (250)
  --hangup-after-bytes N  close the master once N bytes have been sent (and
                          read, or 1 s passed), as an unplugged cable does:
                          reads on the slave then fail and it cannot be opened
                          again. The simulator then idles until told to exit.
  --swap-after-reads N    once N reads have been answered, another detector is
                          on the line: working memory and ROM become the
                          --swap-block (the --rom file is rewritten only by
                          later ROM writes). Needs --swap-block.
  --swap-block FILE       that detector's block, in the format of --block.
                          Needs --swap-after-reads.

Record
  --log FILE              one line per frame received and per answer sent:
                          monotonic seconds, a tag, the bytes in hex. Tags:
                          rx (a frame acted on), rx? (bytes ignored: noise or
                          an unknown command), tx (an answer), tx~ (noise),
                          tx! (an answer cut by the hang-up), hup, swap, err.

  --help, -h              show this text and exit
  --version, -V           show the simulator's version and exit
)";
}

}  // namespace kelm9d::sim
