#include "link/request_matcher.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelm9d {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes LongAnswer(std::uint8_t code, std::uint8_t length, std::uint8_t seed) {
    Bytes frame = {0x55, code, length};
    std::uint8_t check = 0;
    for (int i = 0; i < length; ++i) {
        frame.push_back(static_cast<std::uint8_t>(seed + i));
        check = static_cast<std::uint8_t>(check ^ frame.back());
    }
    frame.push_back(check);
    frame.push_back(0xAA);
    return frame;
}

Bytes Join(const Bytes& a, const Bytes& b) {
    Bytes joined = a;
    joined.insert(joined.end(), b.begin(), b.end());
    return joined;
}

Bytes Head(const Bytes& bytes, std::size_t n) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

Bytes Tail(const Bytes& bytes, std::size_t n) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(n), bytes.end());
}

const Bytes kRead = LongAnswer(0x03, 0x80, 0x10);  // the read's own answer
const Bytes kOldRead = LongAnswer(0x03, 0x80, 0x70);
const Bytes kTemperature = {0x55, 0x0A, 0x09, 0xC4, 0xAA};  // 2500
const Bytes kVersion = {0x55, 0x02, 0x12, 0x05, 0xAA};      // 1.2.5
const Bytes kAck = {0x55, 0x02, 0x00, 0x00, 0xAA};

// The bytes a request meets: before it begins, while its frame leaves and
// after. `arrived`: whether they complete it; `first` the first block byte
// of the parameter set taken, `temperature` the temperature taken.
struct MatchCase {
    const char* name;
    Awaited awaited;
    Bytes before;
    Bytes whileSending;
    Bytes after;
    bool arrived;
    std::uint8_t first = 0;
    float temperature = 0.0F;
};

TEST(RequestMatcher, OnlyTheAwaitedAnswerBegunInTimeCompletesARequest) {
    const MatchCase cases[] = {
        {"the read's answer", Awaited::kParameterSet, {}, {}, kRead, true, 0x10},
        {"an answer begun before the read",
         Awaited::kParameterSet,
         Head(kOldRead, 40),
         Tail(kOldRead, 40),
         {},
         false},
        {"a stale answer, then the read's own", Awaited::kParameterSet, Head(kOldRead, 1),
         Tail(kOldRead, 1), kRead, true, 0x10},
        {"a duplicate begun before the read-back's command",
         Awaited::kParameterSet,
         Head(kOldRead, 132),
         {},
         Join({0xAA}, kRead),
         true,
         0x10},
        {"a long answer of another code",
         Awaited::kParameterSet,
         {},
         {},
         LongAnswer(0xE5, 0x80, 0x10),
         false},
        {"code 0x03 with 127 bytes",
         Awaited::kParameterSet,
         {},
         {},
         LongAnswer(0x03, 0x7F, 0x10),
         false},
        {"code 0x03 with 129 bytes",
         Awaited::kParameterSet,
         {},
         {},
         LongAnswer(0x03, 0x81, 0x10),
         false},
        {"another long answer ahead of the read's own",
         Awaited::kParameterSet,
         {},
         {},
         Join(LongAnswer(0xE5, 0x80, 0x55), kRead),
         true,
         0x10},
        {"a temperature begun before the query",
         Awaited::kTemperature,
         Head(kTemperature, 2),
         Tail(kTemperature, 2),
         {},
         false},
        {"the query's own temperature",
         Awaited::kTemperature,
         {},
         {},
         kTemperature,
         true,
         0,
         2500.0F},
        // A late answer's payload may hold what looks like an answer: the
        // frame begun before the request is never searched for one.
        {"an answer inside a stale frame's payload",
         Awaited::kTemperature,
         {0x55},
         {0xE5, 0x08, 0x55, 0x0A, 0x09, 0xC4, 0xAA, 0x00, 0x00, 0x00, 0x5A, 0xAA},
         {},
         false},
        {"the same with the length still to come",
         Awaited::kReadBoardVersion,
         {0x55, 0xE5},
         {0x08, 0x55, 0x02, 0x12, 0x05, 0xAA, 0x00, 0x00, 0x00, 0x5A, 0xAA},
         {},
         false},
        {"a late query answer during the ROM frame", Awaited::kRomAck, {}, kVersion, {}, false},
        {"a late answer straddling the end of the ROM frame",
         Awaited::kRomAck,
         {},
         Head(kAck, 3),
         Tail(kAck, 3),
         false},
        {"the acknowledgement after the ROM frame", Awaited::kRomAck, {}, kVersion, kAck, true},
    };
    for (const MatchCase& c : cases) {
        RequestMatcher matcher;
        matcher.Feed(c.before);
        matcher.BeginRequest(c.awaited);
        matcher.Feed(c.whileSending);
        matcher.FrameSent();
        matcher.Feed(c.after);
        EXPECT_EQ(matcher.Arrived(), c.arrived) << c.name;
        const LineAnswer answer = matcher.EndRequest(true, false);
        EXPECT_EQ(answer.result, c.arrived ? ExchangeResult::kAnswered : ExchangeResult::kNoAnswer)
            << c.name;
        EXPECT_EQ(answer.block[0], c.first) << c.name;
        EXPECT_EQ(answer.temperature, c.temperature) << c.name;
        EXPECT_FALSE(matcher.InRequest()) << c.name;
        EXPECT_EQ(matcher.PendingQuery(), kNoQuery) << c.name;
    }
}

struct ResultCase {
    const char* name;
    Awaited awaited;
    bool sent;
    bool lost;
    bool awaits;
    ExchangeResult result;
};

TEST(RequestMatcher, ARequestWithoutItsAnswerSaysWhy) {
    const ResultCase cases[] = {
        {"send only", Awaited::kNothing, true, false, false, ExchangeResult::kAnswered},
        {"send only, cut short", Awaited::kNothing, false, false, false, ExchangeResult::kNotSent},
        // Given its time all the same, but what failed is the frame.
        {"a read cut short may still be answered", Awaited::kParameterSet, false, false, true,
         ExchangeResult::kNotSent},
        {"a read on a lost line", Awaited::kParameterSet, false, true, true,
         ExchangeResult::kConnectionLost},
        {"a query cut short", Awaited::kTemperature, false, false, false, ExchangeResult::kNotSent},
        {"a query unanswered", Awaited::kReadBoardVersion, true, false, true,
         ExchangeResult::kNoAnswer},
        {"a ROM frame on a lost line", Awaited::kRomAck, true, true, true,
         ExchangeResult::kConnectionLost},
    };
    for (const ResultCase& c : cases) {
        RequestMatcher matcher;
        matcher.BeginRequest(c.awaited);
        if (c.sent) {
            matcher.FrameSent();
        }
        EXPECT_EQ(matcher.AwaitsAnswer(c.sent), c.awaits) << c.name;
        EXPECT_EQ(matcher.EndRequest(c.sent, c.lost).result, c.result) << c.name;
    }
}

// With no request every answer counts as the receiver alone would have it,
// the query set by hand included; a request's query ends with it.
TEST(RequestMatcher, AtRestAnswersCountAsTheReceiverHasThem) {
    struct Seen final : AnswerObserver {
        float temperature = 0.0F;
        int longAnswers = 0;
        void OnTemperature(float hundredths) override { temperature = hundredths; }
        void OnLongAnswer(std::span<const std::uint8_t>) override { ++longAnswers; }
    } seen;
    RequestMatcher matcher;
    matcher.SetPendingQuery(kTemperatureQuery);
    matcher.Feed(Bytes{0x55, 0x02, 0x03, 0xE8, 0xAA}, seen);
    EXPECT_EQ(seen.temperature, 1000.0F);
    EXPECT_EQ(matcher.PendingQuery(), kNoQuery);

    // A request ends before its late answer: the answer still counts at
    // rest, for the record, but answers no request.
    matcher.BeginRequest(Awaited::kParameterSet);
    matcher.FrameSent();
    matcher.Feed(Head(kRead, 60), seen);
    EXPECT_EQ(matcher.EndRequest(true, false).result, ExchangeResult::kNoAnswer);
    matcher.Feed(Tail(kRead, 60), seen);
    EXPECT_EQ(seen.longAnswers, 1);
    EXPECT_FALSE(matcher.Arrived());
}

// A version query given up may still be answered, late. That answer has
// the acknowledgement's code and shape: it is taken for the version answer
// it is, during a read or the ROM write alike, and only the answer after it
// acknowledges the ROM write.
TEST(RequestMatcher, AVersionAnswerStillOwedIsNeverTheAcknowledgement) {
    for (const bool duringRead : {false, true}) {
        SCOPED_TRACE(duringRead ? "paid during a read" : "paid during the ROM write");
        RequestMatcher matcher;
        matcher.BeginRequest(Awaited::kReadBoardVersion);
        matcher.FrameSent();
        EXPECT_EQ(matcher.EndRequest(true, false).result, ExchangeResult::kNoAnswer);
        if (duringRead) {
            matcher.BeginRequest(Awaited::kParameterSet);
            matcher.FrameSent();
            matcher.Feed(kVersion);
            matcher.Feed(kRead);
            EXPECT_TRUE(matcher.Arrived());
            EXPECT_EQ(matcher.EndRequest(true, false).result, ExchangeResult::kAnswered);
        }
        matcher.BeginRequest(Awaited::kRomAck);
        matcher.FrameSent();
        if (!duringRead) {
            matcher.Feed(kVersion);
            EXPECT_FALSE(matcher.Arrived()) << "the late version answer acknowledged the write";
        }
        matcher.Feed(kAck);
        EXPECT_TRUE(matcher.Arrived());
        EXPECT_EQ(matcher.EndRequest(true, false).result, ExchangeResult::kAnswered);
    }
}

}  // namespace
}  // namespace kelm9d
