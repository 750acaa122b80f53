// The session's transactions against two model detectors on a virtual line,
// under any schedule of delays, split, repeated, stale and noisy answers,
// silence, hang-ups and swaps of one detector for the other. The input is
// read front to back, one byte per choice, zeros once it is used up: a
// transaction, then the choices of each request and frame as the line meets
// them (ScriptedSchedule says which bits mean what), the operator's answers
// and whether the backup can be saved. SCHEDULE_FUZZ_TRACE=1 prints a run.
//
// After every transaction the run aborts when:
//   - a request was completed by anything but the whole answer the detector
//     on the line gave to that request's own frame, begun after the request
//     accepted answers (for the ROM acknowledgement: after the whole frame
//     had left), or the matcher's answer is not that answer's content; this
//     makes the read-back the detector's real answer to the read-back command;
//   - that answer came whole and in time to a matcher between frames, and
//     the request still failed;
//   - a write frame carries a serial number or date other than those the
//     detector gave in its transaction's fresh read;
//   - a ROM frame left without the operator's Yes to the preview, without
//     a saved backup of the fresh read unless the operator said Yes to going
//     on without one, or without a read just before it that found the
//     detector of the fresh read;
//   - a write succeeded while the detector that answered the read-back holds
//     anything but what was written (bytes 50, 51, 75 and 77 aside); or a
//     dry run, or anything but a write, sent a write frame.
// A swap between the fresh read and a working-memory write frame is left to
// happen: nothing but a backup's save lies between them, and the read-back
// then finds what was written.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "backup/backup_store.h"
#include "fuzz/schedule/model_detector.h"
#include "fuzz/schedule/virtual_line.h"
#include "params/parameter_fields.h"
#include "session/detector_session.h"

namespace kelm9d::fuzzing {
namespace {

// The folder of the backups to restore, removed on the way out, also when a
// check fails (an abort runs no destructor).
std::string& BackupFolder() {
    static std::string folder;
    return folder;
}

void RemoveBackupFolder() {
    if (!BackupFolder().empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(BackupFolder(), ignored);
    }
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "session_schedule_fuzz: %s\n", what);
    RemoveBackupFolder();
    std::abort();
}

void Check(bool holds, const char* what) {
    if (!holds) {
        Fail(what);
    }
}

// The input, front to back; zeros once it is used up, so that every run
// ends with a detector and a line that behave.
class Script {
  public:
    Script(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }
    [[nodiscard]] bool Done() const { return at_ >= size_; }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// --- The detectors --------------------------------------------------------------

ParameterBlock DetectorBlock(char serialEnd, std::uint16_t day, std::uint16_t timeSpan) {
    DetectorParams p;
    p.cfgType = 7;
    p.productCode = 12;
    p.pixelSize = 144;
    p.processor1Version = {3, 2, 9};
    p.timeYear = 23;
    p.timeMonth = 11;
    p.timeDay = day;
    p.integrate = 1200;
    p.timeSpan = timeSpan;
    p.vt = 150;
    p.pga = 3;
    p.tubeReadyTime = 300;
    p.trigger = 1;
    p.clearTime = 40;
    p.expTimeout = 6000;
    const std::string serial = std::string("KX2311050001") + serialEnd;
    for (std::size_t i = 0; i < serial.size(); ++i) {
        p.serialNumber[i] = static_cast<std::uint8_t>(serial[i]);
    }
    ParameterBlock block = EncodeBlock(p);
    // What no write frame carries, so that a read-back differs there.
    block[50] = 0x12;
    block[51] = 0x34;
    block[75] = 0x56;
    block[77] = 0x78;
    return block;
}

const ParameterBlock& FirstBlock() {
    static const ParameterBlock block = DetectorBlock('7', 5, 2500);
    return block;
}

const ParameterBlock& SecondBlock() {
    static const ParameterBlock block = DetectorBlock('9', 21, 1800);
    return block;
}

// --- Backups to restore, written once per process ---------------------------------

ParameterBlock WithRecord(const ParameterBlock& block, void (*change)(DetectorParams&)) {
    DetectorParams p = DecodeBlock(block);
    change(p);
    return EncodeBlock(p);
}

class BackupFiles {
  public:
    BackupFiles() {
        char folder[] = "/tmp/kelm9d-schedule-fuzz-XXXXXX";
        if (mkdtemp(folder) == nullptr) {
            Fail("no folder for the backups to restore");
        }
        folder_ = folder;
        BackupFolder() = folder_;
        const ParameterBlock blocks[] = {
            FirstBlock(),
            WithRecord(FirstBlock(), [](DetectorParams& p) { p.timeSpan = 3100; }),
            SecondBlock(),
            WithRecord(FirstBlock(), [](DetectorParams& p) { p.pga = 9; }),
        };
        for (const ParameterBlock& block : blocks) {
            const std::string path = folder_ + "/" + std::to_string(paths_.size()) + ".k9backup";
            const SavedBackup saved =
                SaveBackupAs(path, Backup{block, "2024-05-01T12:00:00Z", "com1", "0.1.0"});
            if (!saved.error.empty()) {
                Fail("a backup to restore could not be written");
            }
            paths_.push_back(path);
        }
    }
    ~BackupFiles() { RemoveBackupFolder(); }
    BackupFiles(const BackupFiles&) = delete;
    BackupFiles& operator=(const BackupFiles&) = delete;

    // The first detector's set, the same with another time span, the second
    // detector's, and one with a value no write may carry.
    [[nodiscard]] const std::string& Path(std::uint8_t choice) const {
        return paths_[choice % paths_.size()];
    }

  private:
    std::string folder_;
    std::vector<std::string> paths_;
};

// --- The schedule -------------------------------------------------------------------

std::uint8_t NoHeader(std::uint8_t byte) {
    return byte == kHeader ? 0x54 : byte;
}

constexpr std::uint8_t kLongCodes[] = {0x03, 0x11, 0xE0, 0xE1, 0xE2, 0xE3, 0xE4,
                                       0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA};

// Noise a detector sends ahead of its answer: never the awaited form and
// never a header byte but the first of a whole frame (virtual_line.h).
std::vector<std::uint8_t> NoiseAhead(Script& s, Awaited awaited) {
    const std::uint8_t choice = s.Next();
    std::vector<std::uint8_t> noise;
    const bool shares02 = awaited == Awaited::kTemperature ||
                          awaited == Awaited::kReadBoardVersion || awaited == Awaited::kRomAck;
    switch (choice % 5) {
        case 1: {  // a long answer of another code or length
            const std::uint8_t code = kLongCodes[s.Next() % sizeof kLongCodes];
            std::uint8_t length = s.Next();
            if (code == kParameterAnswerCode && length == kParameterBlockBytes) {
                length = 0x7F;
            }
            noise = {kHeader, code, length};
            std::uint8_t x = s.Next();
            std::uint8_t check = 0;
            for (int i = 0; i < length; ++i) {
                x = static_cast<std::uint8_t>(x * 73 + 41);
                noise.push_back(NoHeader(x));
                check = static_cast<std::uint8_t>(check ^ noise.back());
            }
            noise.push_back(NoHeader(check));
            noise.push_back(kTrailer);
            return noise;
        }
        case 2:  // an inner delay, always welcome
            return {kHeader, kInnerDelayAnswerCode, NoHeader(s.Next()), NoHeader(s.Next()),
                    kTrailer};
        case 3:  // a status answer, where 0x02 is not the awaited code
            if (!shares02) {
                noise = {kHeader, kShortAnswerCode};
                for (int fill = s.Next() % 3; fill > 0; --fill) {
                    noise.push_back(kStatusFill);
                }
                const std::uint8_t status = NoHeader(s.Next());
                noise.push_back(status == kStatusFill ? 0x01 : status);
                noise.push_back(kTrailer);
                return noise;
            }
            break;
        case 4:  // a temperature nobody asked for
            if (awaited != Awaited::kTemperature) {
                return {kHeader, kTemperatureAnswerCode, NoHeader(s.Next()), NoHeader(s.Next()),
                        kTrailer};
            }
            break;
        default:
            break;
    }
    for (int n = 1 + (choice >> 3) % 8; n > 0; --n) {  // stray bytes
        noise.push_back(NoHeader(s.Next()));
    }
    return noise;
}

std::size_t AnswerBytes(Command::Kind kind) {
    switch (kind) {
        case Command::kRead:
            return kParameterBlockBytes + 5;
        case Command::kWriteWorking:
            return 4;
        case Command::kReset:
            return 0;
        default:
            return 5;
    }
}

class ScriptedSchedule final : public LineSchedule {
  public:
    ScriptedSchedule(Script& script, const ModelDetector& first, const ModelDetector& second)
        : s_(script), detectors_{&first, &second} {}

    // One byte per request: bits 0-2 what is on the line from before, bits
    // 3-7 how far ahead of the request it begins (5 byte times a step).
    // Whatever it is, it is one frame from its header on, so that nothing
    // in it could pass for a new answer but by the matcher's fault.
    StalePlan Stale(Awaited /*awaited*/) override {
        StalePlan plan;
        const std::uint8_t choice = s_.Next();
        plan.lead = static_cast<std::size_t>(choice >> 3) * 5;
        switch (choice & 7) {
            case 1:
                plan.hostDelay = Milliseconds(1);
                return plan;
            case 2:
                plan.hostDelay = Milliseconds(20);
                return plan;
            case 3:
                plan.hostDelay = Milliseconds(s_.Next() * 4);
                return plan;
            case 4:  // the detector's last answer once more
                plan.repeatLastAnswer = true;
                break;
            case 5: {  // a parameter answer of either detector's working memory
                const ParameterBlock& block = detectors_[s_.Next() & 1]->WorkingMemory();
                plan.bytes = {kHeader, kParameterAnswerCode, 0x80};
                plan.bytes.insert(plan.bytes.end(), block.begin(), block.end());
                plan.bytes.push_back(BlockCheckByte(block));
                plan.bytes.push_back(kTrailer);
                break;
            }
            case 6: {  // a short answer
                static constexpr std::uint8_t kCodes[] = {kShortAnswerCode, kInnerDelayAnswerCode,
                                                          kTemperatureAnswerCode};
                const std::uint8_t code = kCodes[s_.Next() % sizeof kCodes];
                // Unasked for, a temperature is dropped at its code and its
                // data hunted for a header: it holds none.
                const auto data = [&] {
                    return code == kTemperatureAnswerCode ? NoHeader(s_.Next()) : s_.Next();
                };
                const std::uint8_t high = data();
                plan.bytes = {kHeader, code, high, data(), kTrailer};
                break;
            }
            case 7:  // a long answer, any payload, maybe cut short
                plan.bytes = StaleLongAnswer();
                break;
            default:
                return plan;
        }
        // The host idles long enough for the stale bytes to begin before it sends.
        plan.hostDelay = static_cast<Nanos>(plan.lead + 2) * kByteTime;
        return plan;
    }

    // One byte per frame the detector takes: bits 0-1 the latency (ROM:
    // burn time), bit 2 noise ahead, bit 3 a pause inside the answer, bit 4
    // silence, bits 5-6 the write stored, ignored or stored wrongly.
    ReplyPlan Reply(const Command& command, Awaited awaited) override {
        ReplyPlan plan;
        const std::uint8_t choice = s_.Next();
        switch (choice & 3) {
            case 0:
                plan.latency = Milliseconds(3);
                break;
            case 1:
                plan.latency = Milliseconds(s_.Next() * 2);
                break;
            case 2:
                plan.latency = Milliseconds(s_.Next() * 8);
                break;
            default:
                plan.latency = Milliseconds(s_.Next() * 32);
                break;
        }
        if (choice & 4) {
            for (int n = 1 + s_.Next() % 3; n > 0; --n) {
                plan.ahead.push_back(NoiseAhead(s_, awaited));
            }
        }
        const std::size_t length = AnswerBytes(command.kind);
        if ((choice & 8) && length > 1) {
            plan.splitAfter = 1 + s_.Next() % (length - 1);
            plan.splitGap = Milliseconds(s_.Next() * 4);
        }
        plan.silent = (choice & 16) != 0;
        switch ((choice >> 5) & 3) {
            case 1:
                plan.store.kind = StoreFault::kIgnored;
                break;
            case 2: {
                // Any byte but the serial number, date and product code: a
                // detector that garbles those is another detector to anyone.
                static constexpr std::uint8_t kOrdinary[] = {0,  2,  20, 28, 36, 38, 39,  46,
                                                             47, 48, 58, 72, 73, 90, 100, 127};
                plan.store.kind = StoreFault::kCorrupted;
                plan.store.offset = kOrdinary[s_.Next() % sizeof kOrdinary];
                plan.store.flip = static_cast<std::uint8_t>(s_.Next() | 1);
                break;
            }
            default:
                break;
        }
        return plan;
    }

  private:
    // Code, length and how many bytes of it come (0: all), then those bytes
    // of the payload and the check byte.
    std::vector<std::uint8_t> StaleLongAnswer() {
        const std::uint8_t code = kLongCodes[s_.Next() % sizeof kLongCodes];
        const std::uint8_t length = s_.Next();
        const std::size_t whole = std::size_t{length} + 5;
        const std::size_t keep = std::min<std::size_t>(s_.Next(), whole);
        const std::size_t end = keep == 0 ? whole : keep;
        std::vector<std::uint8_t> frame = {kHeader, code, length};
        while (frame.size() < end) {
            frame.push_back(frame.size() + 1 == whole ? kTrailer : s_.Next());
        }
        frame.resize(end);
        return frame;
    }

    Script& s_;
    const ModelDetector* detectors_[2];
};

// --- The operator and the backup --------------------------------------------------

struct TransactionLog {
    std::vector<std::pair<QuestionId, bool>> answers;
    std::vector<std::pair<ParameterBlock, bool>> saves;  // the block, and whether it was saved

    [[nodiscard]] bool SaidYes(QuestionId id) const {
        for (const auto& [question, yes] : answers) {
            if (question == id && yes) {
                return true;
            }
        }
        return false;
    }
    [[nodiscard]] bool Saved(const ParameterBlock& block) const {
        for (const auto& [saved, ok] : saves) {
            if (ok && saved == block) {
                return true;
            }
        }
        return false;
    }
};

class ScriptedOperator final : public SessionOperator {
  public:
    ScriptedOperator(Script& script, TransactionLog& log) : s_(script), log_(log) {}
    Reply Ask(const Question& question) override {
        const bool yes = (s_.Next() & 1) == 0;
        log_.answers.emplace_back(question.id, yes);
        return Reply{yes, {}};
    }
    void Tell(const Notice& /*notice*/) override {}

  private:
    Script& s_;
    TransactionLog& log_;
};

// --- The checks ----------------------------------------------------------------------

bool IsWriteFrame(const std::vector<std::uint8_t>& frame) {
    return frame.size() == kWriteFrameBytes &&
           (std::equal(kRomWriteHead.begin(), kRomWriteHead.end(), frame.begin()) ||
            std::equal(kWorkingMemoryWriteHead.begin(), kWorkingMemoryWriteHead.end(),
                       frame.begin()));
}

ParameterBlock BlockOf(const std::vector<std::uint8_t>& frame) {
    ParameterBlock block{};
    std::copy_n(frame.begin() + kParameterBlockFrameOffset, kParameterBlockBytes, block.begin());
    return block;
}

void CheckRequest(const VirtualLine& line, const RequestRecord& r) {
    const bool completed = r.completedAt >= 0;
    Check(completed ==
              (r.awaited != Awaited::kNothing && r.answer.result == ExchangeResult::kAnswered),
          "the request's result and what completed it disagree");
    if (completed) {
        Check(r.completedBy >= 0, "a request was completed by bytes that are not one whole answer");
        const Emission& e = line.Emissions()[static_cast<std::size_t>(r.completedBy)];
        Check(e.first > r.accepting,
              "an answer begun before its request accepted answers completed it");
        Check(r.completedBy == r.reply,
              "a request was completed by an answer other than the detector's to its frame");
        switch (r.awaited) {
            case Awaited::kParameterSet:
                Check(std::equal(r.answer.block.begin(), r.answer.block.end(),
                                 e.bytes.begin() + kParameterBlockFrameOffset),
                      "the parameter set is not the answer's block");
                break;
            case Awaited::kTemperature:
                Check(r.answer.temperature == TemperatureFromBytes(e.bytes[2], e.bytes[3]),
                      "the temperature is not the answer's");
                break;
            case Awaited::kReadBoardVersion:
                Check(r.answer.version == ReadBoardVersionFromBytes(e.bytes[2], e.bytes[3]),
                      "the version is not the answer's");
                break;
            default:
                break;
        }
        return;
    }
    // A version query that was given up may still be answered, late, with
    // the acknowledgement's code and shape: until such an answer has come,
    // the port takes the first one after a ROM frame for it. Missing an
    // acknowledgement then is the price of never taking a late version
    // answer for one (the write is read back and reported as unacknowledged).
    bool versionOwed = false;
    for (const RequestRecord& earlier : line.Requests()) {
        if (&earlier == &r) {
            break;
        }
        versionOwed =
            versionOwed || (earlier.awaited == Awaited::kReadBoardVersion && earlier.sent >= 0 &&
                            earlier.answer.result != ExchangeResult::kAnswered);
    }
    if (r.awaited == Awaited::kRomAck && versionOwed) {
        return;
    }
    if (r.reply >= 0 && r.replyAligned && r.deadline >= 0) {
        const auto reply = static_cast<std::size_t>(r.reply);
        Check(!(line.Fed(r.reply) == line.Emissions()[reply].bytes.size() &&
                line.LastByteAt(r.reply) <= r.deadline),
              "the detector's whole answer came in time, between frames, and was missed");
    }
}

void CheckWrites(const VirtualLine& line, std::size_t from, std::size_t to,
                 const SessionWrite& result, const TransactionLog& log, bool dryRun) {
    const std::vector<RequestRecord>& requests = line.Requests();
    const RequestRecord* write = nullptr;
    for (std::size_t i = from; i < to; ++i) {
        const RequestRecord& r = requests[i];
        if (!IsWriteFrame(r.frame)) {
            continue;
        }
        Check(!dryRun, "a dry run sent a write frame");
        write = &r;
        const RequestRecord& fresh = requests[from];
        Check(i > from && fresh.awaited == Awaited::kParameterSet &&
                  fresh.answer.result == ExchangeResult::kAnswered,
              "a write frame went out without a fresh read in its transaction");
        // The detector's own answer to the fresh read: CheckRequest has made
        // sure it is what the session got.
        const Emission& read = line.Emissions()[static_cast<std::size_t>(fresh.completedBy)];
        Check(SameIdentity(BlockOf(r.frame), BlockOf(read.bytes)),
              "a write frame carries a serial number or date other than those the detector "
              "gave in the fresh read");
        if (r.frame[0] == kRomWriteHead[0]) {
            Check(log.SaidYes(QuestionId::kRomPreview), "a ROM frame left without a Yes");
            Check(log.Saved(fresh.answer.block) || log.SaidYes(QuestionId::kRomWithoutBackup),
                  "a ROM frame left without a backup of the fresh read");
            // The operator's answer may take long enough for a swap.
            const RequestRecord& again = requests[i - 1];
            Check(i - 1 > from && again.awaited == Awaited::kParameterSet &&
                      again.answer.result == ExchangeResult::kAnswered &&
                      SameIdentity(again.answer.block, fresh.answer.block),
                  "a ROM frame left without a read after the operator's answer finding the "
                  "detector of the fresh read");
        }
    }
    if (!result.outcome.Succeeded() || dryRun) {
        return;
    }
    Check(write != nullptr, "a write succeeded without a write frame");
    // The read-back: CheckRequest has made it the real answer of the
    // detector on the line to the read-back's own command.
    const RequestRecord& readBack = requests[to - 1];
    Check(readBack.awaited == Awaited::kParameterSet && &readBack != write &&
              readBack.answer.result == ExchangeResult::kAnswered,
          "a write succeeded without a read-back");
    const int detector = line.Emissions()[static_cast<std::size_t>(readBack.completedBy)].detector;
    Check(EqualAsWritten(line.Detector(detector).WorkingMemory(), BlockOf(write->frame)),
          "a write succeeded, but the detector holds something else");
}

// --- Reading a crash ---------------------------------------------------------------------

// With SCHEDULE_FUZZ_TRACE set, every transaction's requests and what came
// back are printed, so that a crash input can be read.
const bool kTrace = std::getenv("SCHEDULE_FUZZ_TRACE") != nullptr;

const char* AwaitedName(Awaited awaited) {
    switch (awaited) {
        case Awaited::kNothing:
            return "nothing";
        case Awaited::kParameterSet:
            return "set";
        case Awaited::kTemperature:
            return "temperature";
        case Awaited::kReadBoardVersion:
            return "version";
        case Awaited::kRomAck:
            return "ack";
    }
    return "?";
}

double Ms(Nanos t) {
    return static_cast<double>(t) / 1e6;
}

void TraceTransaction(const VirtualLine& line, int op, std::size_t from, std::size_t to,
                      const char* outcome) {
    std::fprintf(stderr, "op %d at %.3f ms, %s\n", op, Ms(line.Now()), outcome);
    for (std::size_t i = from; i < to; ++i) {
        const RequestRecord& r = line.Requests()[i];
        std::fprintf(stderr,
                     "  request %zu: %02X %02X.. awaits %s, started %.3f accepting %.3f sent %.3f"
                     " deadline %.3f, detector %d took %d, reply %d (aligned %d), completed by %d"
                     " at %.3f, result %d\n",
                     i, r.frame[0], r.frame[1], AwaitedName(r.awaited), Ms(r.started),
                     Ms(r.accepting), Ms(r.sent), Ms(r.deadline), r.detectorAtStart, r.tookFrame,
                     r.reply, r.replyAligned, r.completedBy, Ms(r.completedAt),
                     static_cast<int>(r.answer.result));
    }
}

void TraceEmissions(const VirtualLine& line) {
    for (std::size_t i = 0; i < line.Emissions().size(); ++i) {
        const Emission& e = line.Emissions()[i];
        std::fprintf(stderr,
                     "  emission %zu: kind %d detector %d request %d phantom %d first %.3f"
                     " last %.3f fed %zu/%zu:",
                     i, static_cast<int>(e.kind), e.detector, e.request, e.phantom, Ms(e.first),
                     Ms(line.LastByteAt(static_cast<int>(i))), line.Fed(static_cast<int>(i)),
                     e.bytes.size());
        for (std::size_t k = 0; k < e.bytes.size() && k < 24; ++k) {
            std::fprintf(stderr, " %02X", e.bytes[k]);
        }
        std::fprintf(stderr, e.bytes.size() > 24 ? " ...\n" : "\n");
    }
}

// --- One run ---------------------------------------------------------------------------

DetectorParams Collected(Script& s, const DetectorSession& session) {
    DetectorParams p = session.Shown() ? DecodeBlock(*session.Shown()) : DetectorParams{};
    for (int n = s.Next() % 4; n > 0; --n) {
        const std::uint8_t value = s.Next();
        switch (s.Next() % 8) {
            case 0:
                p.timeSpan = static_cast<std::uint16_t>(value * 20);
                break;
            case 1:
                p.vt = value;
                break;
            case 2:
                p.pga = value % 12;  // above 7 is refused
                break;
            case 3:
                p.expTimeout = static_cast<std::uint16_t>(4000 + value * 16);  // under 5000 too
                break;
            case 4:
                p.clearTime = static_cast<std::uint16_t>(value * 257);
                break;
            case 5:
                p.integrate = static_cast<std::uint16_t>(value * 100);
                break;
            case 6:
                p.trigger = value % 4;
                break;
            default:
                p.reservedBlock[value % p.reservedBlock.size()] = s.Next();
                break;
        }
    }
    return p;
}

enum Op : std::uint8_t {
    kRead,
    kTemperature,
    kVersion,
    kWrite,
    kWriteRom,
    kRestore,
    kRestoreRom,
    kReset,
    kIdle,
    kSwap,
    kHangUp,
    kReconnect,
    kDryRun,
    kOps,
};

void Run(Script& s) {
    static const BackupFiles backups;
    ModelDetector first(0, FirstBlock(), {0x09, 0xC4}, {0x12, 0x05});
    ModelDetector second(1, SecondBlock(), {0x0A, 0x28}, {0x13, 0x07});
    const bool asTheReaderReads = (s.Next() & 1) != 0;
    ScriptedSchedule schedule(s, first, second);
    VirtualLine line(first, second, schedule, asTheReaderReads);
    TransactionLog log;
    ScriptedOperator asker(s, log);
    BackupSettings settings;
    settings.utcNow = [] { return std::string("2024-05-01T12:00:00Z"); };
    settings.saveBeforeWrite = [&](const Backup& backup) {
        const bool saved = (s.Next() & 1) == 0;
        log.saves.emplace_back(backup.block, saved);
        return saved ? SavedBackup{"memory", "", false, false}
                     : SavedBackup{"", "no room on the disk", false, false};
    };
    DetectorSession session(asker, settings);
    session.Attach(line, "com1");
    bool dryRun = false;

    for (int transactions = 0; !s.Done() && transactions < 48; ++transactions) {
        log = {};
        const std::size_t from = line.Requests().size();
        const auto op = static_cast<Op>(s.Next() % kOps);
        SessionWrite written;
        bool writes = false;
        switch (op) {
            case kRead: {
                const SessionRead read = session.Read();
                Check(!read.outcome.Succeeded() || session.Shown() == read.block,
                      "a read succeeded but shows another set");
                break;
            }
            case kTemperature:
                static_cast<void>(session.AskTemperature());
                break;
            case kVersion:
                static_cast<void>(session.AskReadBoardVersion());
                break;
            case kWrite:
            case kWriteRom: {
                const DetectorParams record = Collected(s, session);
                written = session.Write(
                    op == kWriteRom ? ParamWriteMode::Rom : ParamWriteMode::WorkingMemory, record);
                writes = true;
                break;
            }
            case kRestore:
            case kRestoreRom:
                written = session.Restore(
                    backups.Path(s.Next()),
                    op == kRestoreRom ? ParamWriteMode::Rom : ParamWriteMode::WorkingMemory);
                writes = true;
                break;
            case kReset:
                static_cast<void>(session.Reset());
                break;
            case kIdle:
                line.Pause(std::chrono::milliseconds(s.Next() * 8));
                break;
            case kSwap:
                line.SwapAt(line.Now() + Milliseconds(s.Next() * 2));
                break;
            case kHangUp:
                line.HangUpAt(line.Now() + Milliseconds(s.Next() * 2));
                break;
            case kReconnect:
                line.Reconnect();
                session.Attach(line, "com1");
                break;
            case kDryRun:
                dryRun = (s.Next() & 1) != 0;
                session.SetDryRun(dryRun);
                break;
            case kOps:
                break;
        }
        const std::size_t to = line.Requests().size();
        if (kTrace) {
            TraceTransaction(line, op, from, to,
                             writes ? (written.outcome.Succeeded() ? "succeeded"
                                                                   : written.outcome.reason.c_str())
                                    : "");
            TraceEmissions(line);
        }
        for (std::size_t i = from; i < to; ++i) {
            CheckRequest(line, line.Requests()[i]);
        }
        if (writes) {
            CheckWrites(line, from, to, written, log, dryRun);
        } else {
            Check(std::none_of(line.Requests().begin() + static_cast<std::ptrdiff_t>(from),
                               line.Requests().end(),
                               [](const RequestRecord& r) { return IsWriteFrame(r.frame); }),
                  "a write frame outside a write");
        }
    }
}

}  // namespace
}  // namespace kelm9d::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelm9d::fuzzing::Script script(data, size);
    kelm9d::fuzzing::Run(script);
    return 0;
}
