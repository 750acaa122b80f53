// The device server protocol without a socket: what the codec makes of the
// server's bytes however they are split, what it answers, and how the line
// settings' answers are judged. The byte sequences are those ser2net,
// sredird and pyserial's server send.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/serial/rfc2217_codec.h"
#include "platform/serial/rfc2217_line.h"

namespace kelm9d::rfc2217 {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the characters as bytes with no terminator added, so Text("ab\r\n") gives four bytes.
Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Feeds `chunks` one after another to a codec that has sent its WILL COM-PORT-OPTION.
Decoded FeedAll(TelnetCodec& codec, const std::vector<Bytes>& chunks) {
    // Start is called for its effect on the codec, which the comment above requires. Its bytes are
    // checked in the next test and are not wanted among the results here.
    static_cast<void>(codec.Start());
    // One Decoded gathers the results of every chunk. A byte-by-byte run must therefore end with
    // the same fields as a single read.
    Decoded out;
    for (const Bytes& chunk : chunks) {
        codec.Feed(chunk, out);
    }
    return out;
}

// Every split of `bytes` into single bytes, for the cases that must not
// depend on where a read ends.
std::vector<Bytes> OneByOne(const Bytes& bytes) {
    // For {0x55, 0xFF, 0xAA} the result is three one-byte chunks. An empty input gives no chunks
    // at all.
    std::vector<Bytes> chunks;
    for (const std::uint8_t byte : bytes) {
        chunks.push_back({byte});
    }
    return chunks;
}

// Each case runs twice, once as a whole and once byte by byte. Whatever state the codec keeps
// between Feed calls, such as being inside a command or a subnegotiation, must lead to the same
// result as a single read.
TEST(TelnetCodec, DecodesDataAnswersOptionsAndTakesSubnegotiationsAcrossReads) {
    const struct {
        const char* what;
        Bytes in;
        Bytes data;
        Bytes reply;
        std::vector<ComPortAnswer> answers;
        // Counts the state reports the codec took and dropped, as in the case with two of them
        // between data bytes.
        std::size_t notifications;
    } cases[] = {
        {"data with a doubled IAC", {0x55, 0xFF, 0xFF, 0xAA}, {0x55, 0xFF, 0xAA}, {}, {}, 0},
        {"ser2net's greeting: binary and suppress-go-ahead taken up, echo refused, its DO "
         "COM-PORT-OPTION the answer to ours",
         {255, 251, 3,   255, 253, 3,   255, 251, 1,   255, 254,
          1,   255, 253, 0,   255, 251, 0,   255, 253, 44},
         {},
         {255, 253, 3, 255, 251, 3, 255, 254, 1, 255, 251, 0, 255, 253, 0},
         {},
         0},
        {"options it does not know refused, each once",
         {255, 253, 24, 255, 251, 31, 255, 253, 24},
         {},
         {255, 252, 24, 255, 254, 31, 255, 252, 24},
         {},
         0},
        {"an offer already taken up is not answered again, and a refusal of what is off not "
         "at all",
         {255, 251, 3, 255, 251, 3, 255, 252, 5, 255, 254, 5},
         {},
         {255, 253, 3},
         {},
         0},
        {"the server withdraws binary: acknowledged",
         {255, 251, 0, 255, 252, 0},
         {},
         {255, 253, 0, 255, 254, 0},
         {},
         0},
        {"a baud rate answer",
         {255, 250, 44, 101, 0, 0, 0x25, 0x80, 255, 240},
         {},
         {},
         {{1, {0, 0, 0x25, 0x80}}},
         0},
        {"a doubled IAC inside a subnegotiation",
         {255, 250, 44, 101, 0, 0, 255, 255, 0, 255, 240},
         {},
         {},
         {{1, {0, 0, 0xFF, 0}}},
         0},
        {"line and modem state reports between data bytes: taken and ignored",
         {0x55, 255, 250, 44, 106, 0x60, 255, 240, 0x03, 255, 250, 44, 107, 0x88, 255, 240, 0xAA},
         {0x55, 0x03, 0xAA},
         {},
         {},
         2},
        {"a plain echo server's copy of our own request: no answer",
         {255, 250, 44, 1, 0, 0, 0x25, 0x80, 255, 240},
         {},
         {},
         {},
         0},
        {"NOP and go-ahead between data bytes",
         {0x01, 255, 241, 0x02, 255, 249, 0x03},
         {0x01, 0x02, 0x03},
         {},
         {},
         0},
        {"a subnegotiation cut short by a command: dropped, the command taken",
         {255, 250, 44, 101, 0, 255, 251, 3, 0x55},
         {0x55},
         {255, 253, 3},
         {},
         0},
        {"another option's subnegotiation", {255, 250, 24, 1, 255, 240, 0x10}, {0x10}, {}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The split run proves that a read ending in the middle of a sequence, for example right
        // after a lone 255, loses nothing.
        for (const bool split : {false, true}) {
            SCOPED_TRACE(split ? "one byte per read" : "one read");
            // A fresh codec per run, so nothing from the one-read pass carries into the
            // byte-by-byte pass.
            TelnetCodec codec;
            const Decoded out = FeedAll(codec, split ? OneByOne(c.in) : std::vector<Bytes>{c.in});
            EXPECT_EQ(out.data, c.data);
            EXPECT_EQ(out.reply, c.reply);
            EXPECT_EQ(out.answers, c.answers);
            EXPECT_EQ(out.notifications, c.notifications);
        }
    }
}

// Agreement comes only from a DO for the option, never from the server's own WILL alone.
// SentRequests marks a peer that sends back our own request, as the echo case does.
TEST(TelnetCodec, TellsWhetherTheServerTookTheComPortOptionOrEchoesUs) {
    const struct {
        const char* what;
        Bytes in;
        bool agreed;
        bool refused;
        bool requests;  // SentRequests
    } cases[] = {
        {"DO", {255, 253, 44}, true, false, false},
        {"DONT", {255, 254, 44}, false, true, false},
        {"silence", {}, false, false, false},
        {"only the server's own WILL: taken up, but ours is still unanswered",
         {255, 251, 44},
         false,
         false,
         false},
        {"an echo server: our offer and our baud rate come back",
         {255, 251, 44, 255, 253, 44, 255, 250, 44, 1, 0, 0, 0x25, 0x80, 255, 240},
         true,
         false,
         true},
        {"a server that asks for our signature",
         {255, 253, 44, 255, 250, 44, 0, 255, 240},
         true,
         false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TelnetCodec codec;
        // Start must return exactly the offer of the option. Every case checks this before
        // anything is fed.
        EXPECT_EQ(codec.Start(), (Bytes{255, 251, 44}));
        Decoded out;
        codec.Feed(c.in, out);
        EXPECT_EQ(codec.ComPortAgreed(), c.agreed);
        EXPECT_EQ(codec.ComPortRefused(), c.refused);
        EXPECT_EQ(codec.SentRequests(), c.requests);
        // The only reply allowed in any case is the DO that takes up a server's WILL of the
        // option, or no reply at all.
        EXPECT_TRUE(out.reply.empty() || out.reply == (Bytes{255, 253, 44}));
    }
}

// The body runs ten bytes past kSubnegotiationLimit. The codec must drop that subnegotiation and
// still find its end, so that the data byte 0x55 and the later answer decode as usual.
TEST(TelnetCodec, AnOverlongSubnegotiationIsDroppedAndWhatFollowsStillDecodes) {
    Bytes in = {255, 250, 44, 101};
    in.insert(in.end(), kSubnegotiationLimit + 10, 0x42);
    in.insert(in.end(), {255, 240, 0x55, 255, 250, 44, 102, 8, 255, 240});
    TelnetCodec codec;
    const Decoded out = FeedAll(codec, {in});
    EXPECT_EQ(out.data, Bytes{0x55});
    // Only the second subnegotiation yields an answer: code 2 with the single byte 8.
    EXPECT_EQ(out.answers, (std::vector<ComPortAnswer>{{2, {8}}}));
}

TEST(TelnetCodec, EncodesDataAndCommandsWithEveryIacDoubled) {
    const struct {
        const char* what;
        // A captureless lambda converts to this plain function pointer. Each case therefore builds
        // its own output buffer inside the lambda.
        Bytes (*encode)();
        Bytes expected;
    } cases[] = {
        {"data",
         [] {
             Bytes out;
             // Each 0xFF in the data becomes two, so five bytes in give seven out.
             AppendEscaped(Bytes{0x55, 0xFF, 0x00, 0xFF, 0xAA}, out);
             return out;
         },
         {0x55, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xAA}},
        {"a purge",
         [] {
             Bytes out;
             // The command goes out wrapped in a subnegotiation frame. Its single-byte payload
             // needs no escaping.
             AppendComPortCommand(kPurgeData, Bytes{kPurgeBoth}, out);
             return out;
         },
         {255, 250, 44, 12, 3, 255, 240}},
        {"a baud rate with 0xFF in it",
         [] {
             Bytes out;
             // The 0xFF inside the payload is doubled while the framing bytes around it are not,
             // giving eleven bytes in all.
             AppendComPortCommand(kSetBaudRate, Bytes{0, 0, 0xFF, 0}, out);
             return out;
         },
         {255, 250, 44, 1, 0, 0, 255, 255, 0, 255, 240}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.encode(), c.expected);
    }
}

// The default LineSettings must yield all eight commands as one block, in the order shown.
TEST(LineNegotiation, AsksForTheDetectorsLineInOneBlock) {
    const std::optional<LineNegotiation> n = LineNegotiation::For(LineSettings{});
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(n->Requests(), (Bytes{
                                 255, 250, 44, 1,  0,  0,   0x25, 0x80, 255, 240,  // 9600 baud
                                 255, 250, 44, 2,  8,  255, 240,                   // 8 data bits
                                 255, 250, 44, 3,  1,  255, 240,                   // no parity
                                 255, 250, 44, 4,  1,  255, 240,                   // 1 stop bit
                                 255, 250, 44, 5,  1,  255, 240,  // no flow control
                                 255, 250, 44, 5,  9,  255, 240,  // DTR off
                                 255, 250, 44, 5,  12, 255, 240,  // RTS off
                                 255, 250, 44, 12, 3,  255, 240,  // purge both ways
                             }));
    // Parity X, nine data bits, three stop bits and a zero baud rate each make For return nothing
    // rather than a partial negotiation.
    for (const LineSettings odd : {LineSettings{9600, 'X', 8, 1}, LineSettings{9600, 'N', 9, 1},
                                   LineSettings{9600, 'N', 8, 3}, LineSettings{0, 'N', 8, 1}}) {
        EXPECT_FALSE(LineNegotiation::For(odd).has_value());
    }
}

TEST(LineNegotiation, JudgesTheServersAnswers) {
    // The four answers that echo the default line: 0x2580 is 9600, then 8 data bits, then the
    // parity and stop answers with value 1.
    const std::vector<ComPortAnswer> line = {{1, {0, 0, 0x25, 0x80}}, {2, {8}}, {3, {1}}, {4, {1}}};
    // Appends the given extras to the basic line answers, for cases that differ only in what
    // follows them.
    auto with = [&line](std::vector<ComPortAnswer> more) {
        std::vector<ComPortAnswer> all = line;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const struct {
        const char* what;
        std::vector<ComPortAnswer> answers;
        // Becomes true once baud rate, data size, parity and stop size have each been answered,
        // matching or not. In the even parity case the stop size is still missing, so it stays
        // false, while the seven-data-bits case settles despite its wrong values.
        bool settled;
        // Needs more than the four line answers, yet not the DTR and RTS ones. The ser2net case
        // finishes without them, and they then only appear in Notes.
        bool finished;
        // Holds only the first mismatch in request order. In the seven-data-bits case the stop
        // size of 2 is wrong too, but only the data size is named.
        std::optional<std::string> refusal;
        // Lists, in request order, the line settings that have no answer at all. A too-short
        // answer counts as answered, as the short baud rate case shows.
        std::string unanswered;
        std::string notes;
    } cases[] = {
        {"everything echoed", with({{5, {1}}, {5, {9}}, {5, {12}}, {12, {3}}}), true, true,
         std::nullopt, "", ""},
        {"ser2net on a pty: no answer to DTR and RTS", with({{5, {1}}, {12, {3}}}), true, true,
         std::nullopt, "", "DTR off, RTS off not confirmed"},
        {"sredird: an eight-byte baud rate, every control answered with the flow setting",
         {{1, {0, 0, 0x25, 0x80, 0, 0, 0, 0}},
          {2, {8}},
          {3, {1}},
          {4, {1}},
          {5, {1}},
          {5, {1}},
          {5, {1}},
          {12, {3}}},
         true,
         true,
         std::nullopt,
         "",
         "DTR off, RTS off not confirmed"},
        {"the line answered, nothing else yet", line, true, false, std::nullopt, "",
         "no flow control, DTR off, RTS off, purge not confirmed"},
        {"another baud rate",
         {{1, {0, 1, 0xC2, 0x00}}, {2, {8}}, {3, {1}}, {4, {1}}},
         true,
         false,
         "the device server set 115200 baud, not 9600 baud",
         "",
         "no flow control, DTR off, RTS off, purge not confirmed"},
        {"even parity",
         {{1, {0, 0, 0x25, 0x80}}, {2, {8}}, {3, {3}}},
         false,
         false,
         "the device server set parity even, not parity none",
         "SET-STOPSIZE",
         "no flow control, DTR off, RTS off, purge not confirmed"},
        {"seven data bits, two stop bits: the first one named",
         {{1, {0, 0, 0x25, 0x80}}, {2, {7}}, {3, {1}}, {4, {2}}},
         true,
         false,
         "the device server set 7 data bits, not 8 data bits",
         "",
         "no flow control, DTR off, RTS off, purge not confirmed"},
        {"a short baud rate answer is no echo of 9600",
         {{1, {0x25, 0x80}}},
         false,
         false,
         "the device server's answer to SET-BAUDRATE is too short",
         "SET-DATASIZE, SET-PARITY, SET-STOPSIZE",
         "no flow control, DTR off, RTS off, purge not confirmed"},
        {"silence",
         {},
         false,
         false,
         std::nullopt,
         "SET-BAUDRATE, SET-DATASIZE, SET-PARITY, SET-STOPSIZE",
         "no flow control, DTR off, RTS off, purge not confirmed"},
        {"an answer no one asked for changes nothing",
         {{8, {}}, {11, {0xFF}}},
         false,
         false,
         std::nullopt,
         "SET-BAUDRATE, SET-DATASIZE, SET-PARITY, SET-STOPSIZE",
         "no flow control, DTR off, RTS off, purge not confirmed"},
    };
    // Each case starts from a fresh negotiation for the default line, so answers never carry over
    // from one case to the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<LineNegotiation> n = LineNegotiation::For(LineSettings{});
        ASSERT_TRUE(n.has_value());
        // Answers are taken in the order listed. Codes nobody asked for, like 8 and 11, leave
        // every result as it is in silence.
        for (const ComPortAnswer& answer : c.answers) {
            n->Take(answer);
        }
        EXPECT_EQ(n->Settled(), c.settled);
        EXPECT_EQ(n->Finished(), c.finished);
        EXPECT_EQ(n->Refusal(), c.refusal);
        EXPECT_EQ(n->Unanswered(), c.unanswered);
        EXPECT_EQ(n->Notes(), c.notes);
    }
}

// Device servers report failure as plain text in the data stream. A refusal therefore counts only
// once its line is complete with CR LF.
TEST(ServerText, RecognisesTheRefusalsDeviceServersSendAsData) {
    const struct {
        Bytes preamble;
        const char* text;
        // True only for the known refusal texts, and only when the line has ended.
        bool refusal;
    } cases[] = {
        {Text("Port already in use\r\n"), "Port already in use", true},
        {Text("Device open failure: Value or file not found\r\n"),
         "Device open failure: Value or file not found", true},
        {Text("Port already in use"), "Port already in use", false},  // the line not ended yet
        {Text("Welcome to the terminal server\r\n"), "Welcome to the terminal server", false},
        {{0x00, 'O', 'K', 0x07, '\r', '\n', 'b', 'y', 'e', 0xFF}, "OK bye", false},
        {{}, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // ServerText drops control and non-printable bytes. In the mixed case this yields "OK
        // bye", with the line break showing as one space.
        EXPECT_EQ(ServerText(c.preamble), c.text);
        EXPECT_EQ(IsServerRefusal(c.preamble), c.refusal);
    }
}

}  // namespace
}  // namespace kelm9d::rfc2217
