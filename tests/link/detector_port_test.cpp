/*
 * Drives CDetectorPort against a pseudo-terminal peer that plays the detector. The tests cover
 * opening and refusing, line settings, outgoing frames byte for byte, and incoming answers that
 * update the parameter record and status fields. They also cover waits that end on an announced
 * change or time out, the change hook, Close while data floods in, a hang-up, and a reopen that
 * drops half a frame. Answers are built here with the same shape the port expects: a start byte, a
 * code, a length, a payload, an XOR check byte and an end byte.
 */
#include "link/detector_port.h"

#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include "params/parameter_block.h"
#include "tests/link/pty_peer.h"

namespace kelm9d {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using testing::PtyPeer;

// Bounds every wait that should succeed; a passing test returns long before it.
constexpr auto kDeadline = 5s;

// Builds a frame of length + 5 bytes, so the default length gives 133, with payload byte i equal
// to seed + 3i modulo 256. For seed 0x21, i = 100 gives 33 + 300 = 333, minus 256 is 77 (0x4D).
// The check byte is the XOR of the payload alone.
Bytes ParameterAnswer(std::uint8_t seed, std::uint8_t length = 0x80) {
    Bytes frame = {0x55, 0x03, length};
    std::uint8_t check = 0;
    for (int i = 0; i < length; ++i) {
        const auto b = static_cast<std::uint8_t>(seed + 3 * i);
        frame.push_back(b);
        check = static_cast<std::uint8_t>(check ^ b);
    }
    frame.push_back(check);
    frame.push_back(0xAA);
    return frame;
}

// Runs the library's own decoder over the answer's first kParameterFrameMinBytes bytes, which
// gives the record the port should end up holding. The answer must be at least that long.
DetectorParams Decoded(const Bytes& answer) {
    DetectorParams p;
    DecodeParameterBlock(std::span<const std::uint8_t, kParameterFrameMinBytes>(
                             answer.data(), kParameterFrameMinBytes),
                         p);
    return p;
}

class DetectorPortTest : public ::testing::Test {
  protected:
    // A fatal assertion in SetUp skips the test body, so no test runs against a port that failed
    // to open.
    void SetUp() override {
        ASSERT_TRUE(peer.ok());
        ASSERT_TRUE(port.Open(peer.slavePath())) << port.LastError().Describe();
        port.ApplyLineSettings();
    }

    // The peer is declared first, so it is destroyed after the port, and the port closes while the
    // pseudo-terminal still exists.
    PtyPeer peer;
    CDetectorPort port;
};

TEST(DetectorPortLifecycle, OpenCloseReopenAndRefusals) {
    PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    CDetectorPort port;
    // The value starts at 99 so that the check proves a failing write resets it to 0.
    std::uint32_t written = 99;
    EXPECT_FALSE(port.WriteBytes(Bytes{0x55}, written));  // closed: fails at once
    EXPECT_EQ(written, 0U);
    EXPECT_FALSE(port.ApplyLineSettings());
    EXPECT_FALSE(port.SendParameterBlock(ParamWriteMode::WorkingMemory));

    EXPECT_FALSE(port.Open("/dev/kelm9d-no-such-tty"));
    EXPECT_FALSE(port.IsOpen());
    EXPECT_FALSE(port.LastError().Describe().empty());

    ASSERT_TRUE(port.Open(peer.slavePath()));
    CDetectorPort second;
    // The second object is refused because the first one holds the port.
    EXPECT_FALSE(second.Open(peer.slavePath())) << "a held port must be refused";
    // The same object reopening the same path succeeds, so Open must release its own connection
    // first, or it would be refused like second.
    ASSERT_TRUE(port.Open(peer.slavePath())) << "reopening closes the old connection first";
    port.Close();
    port.Close();  // twice is harmless
    EXPECT_FALSE(port.IsOpen());
    // Two Close calls still release the port fully.
    EXPECT_TRUE(second.Open(peer.slavePath())) << "a released port can be opened again";
}

TEST_F(DetectorPortTest, LineSettingsAlways9600_8N1) {
    // The non-default baudRate and parity values show that these fields do not steer
    // ApplyLineSettings. The result is read from the slave side of the peer.
    port.baudRate = 1200;
    port.parity = 2;
    ASSERT_TRUE(port.ApplyLineSettings());
    const termios t = peer.SlaveSettings();
    EXPECT_EQ(cfgetospeed(&t), B9600);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0U);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0U);
}

TEST_F(DetectorPortTest, WriteFramesGoOutByteForByte) {
    DetectorParams record;
    record.cfgType = 0x01;
    record.productCode = 0x0B;
    ASSERT_TRUE(port.SendParameterBlock(ParamWriteMode::WorkingMemory, record));
    Bytes expected = {0x55, 0x02, 0x80, 0x01, 0x0B};
    expected.resize(3 + 128, 0x00);
    // The check byte is 0x01 XOR 0x0B = 0x0A, since the rest of the 128 block bytes are zero.
    expected.push_back(0x0A);
    expected.push_back(0xAA);
    EXPECT_EQ(peer.Receive(133), expected);
    EXPECT_EQ(port.CopyParams(), record) << "the record sent becomes the record";

    // Without a record, the ROM send reuses the stored one: the block bytes are unchanged, and
    // only the frame's first two and last two bytes differ.
    ASSERT_TRUE(port.SendParameterBlock(ParamWriteMode::Rom));
    expected[0] = 0xEC;
    expected[1] = 0xA6;
    expected[131] = 0xBD;
    expected[132] = 0x98;
    EXPECT_EQ(peer.Receive(133), expected);

    // Every command frame is five bytes: the start byte, the code, two zero bytes and the end
    // byte.
    const std::pair<CommandCode, Bytes> commands[] = {
        {CommandCode::kRead, {0x55, 0x03, 0x00, 0x00, 0xAA}},
        {CommandCode::kReset, {0x55, 0x01, 0x00, 0x00, 0xAA}},
        {CommandCode::kTemperatureQuery, {0x55, 0x0A, 0x00, 0x00, 0xAA}},
        {CommandCode::kReadBoardVersionQuery, {0x55, 0x0C, 0x00, 0x00, 0xAA}},
    };
    for (const auto& [code, bytes] : commands) {
        std::uint32_t written = 0;
        ASSERT_TRUE(port.WriteBytes(BuildCommandFrame(code), written));
        EXPECT_EQ(written, 5U);
        EXPECT_EQ(peer.Receive(5), bytes);
    }
}

// The record must equal what the decoder makes of the same bytes, and the count must be exactly 1,
// so the answer was taken once.
TEST_F(DetectorPortTest, ParameterAnswerFillsTheRecordOnce) {
    const Bytes answer = ParameterAnswer(0x21);
    ASSERT_TRUE(peer.Send(answer));
    ASSERT_TRUE(port.WaitForParameterAnswerAfter(0, kDeadline));
    EXPECT_EQ(port.CopyParams(), Decoded(answer));
    EXPECT_EQ(port.ParameterAnswerCount(), 1U);
}

// This is a global because the callback is a plain function pointer and cannot capture. It is
// atomic because the wait predicate reads it while the callback may update it from another thread.
std::atomic<int> longAnswersSeen{0};
void CountLongAnswers(std::int32_t kind, const std::uint8_t*, std::int32_t, void*) {
    if (kind == CDetectorPort::kRawLongAnswer)
        ++longAnswersSeen;
}

TEST(DetectorPortAnswers, ShortLongAnswerLeavesTheRecordAlone) {
    PtyPeer peer;
    CDetectorPort port;
    port.rawDataCallback = &CountLongAnswers;  // observers are set before Open
    longAnswersSeen = 0;
    ASSERT_TRUE(port.Open(peer.slavePath()));
    // A code 0x03 frame with only 16 payload bytes is still reported as a long answer, but it
    // neither counts as a parameter answer nor touches the record.
    ASSERT_TRUE(peer.Send(ParameterAnswer(0x40, 16)));
    ASSERT_TRUE(port.WaitFor([] { return longAnswersSeen.load() == 1; }, kDeadline));
    EXPECT_EQ(port.ParameterAnswerCount(), 0U);
    EXPECT_EQ(port.CopyParams(), DetectorParams{});

    // A full answer afterwards decodes normally, so the short one left nothing behind.
    const Bytes full = ParameterAnswer(0x50);
    ASSERT_TRUE(peer.Send(full));
    ASSERT_TRUE(port.WaitForParameterAnswerAfter(0, kDeadline));
    EXPECT_EQ(port.CopyParams(), Decoded(full));
}

TEST_F(DetectorPortTest, ShortAnswersLandInTheStatusFields) {
    EXPECT_EQ(port.temperature.load(), 0.0F);
    EXPECT_EQ(port.readBoardVersionValue(), ReadBoardVersion{});

    // The pending query set by hand tells the port which field the next short answer belongs to.
    port.pendingQuery = kTemperatureQuery;
    // The stray leading 0x41 is skipped. The payload 0x09, 0xC4 read high byte first is 2500.
    ASSERT_TRUE(peer.Send({0x41, 0x55, 0x0A, 0x09, 0xC4, 0xAA}));
    ASSERT_TRUE(port.WaitForPendingQueryClear(kDeadline));
    EXPECT_EQ(port.temperature.load(), 2500.0F);

    port.pendingQuery = kReadBoardVersionQuery;
    ASSERT_TRUE(peer.Send({0x55, 0x02, 0x12, 0x05, 0xAA}));
    ASSERT_TRUE(port.WaitForPendingQueryClear(kDeadline));
    EXPECT_EQ(port.readBoardVersionValue(), (ReadBoardVersion{1, 2, 5}));

    // No query is pending for this code, yet it still sets innerDelayMeasured: 0x01F4 is 500. No
    // dedicated wait exists for it, so a predicate is polled.
    ASSERT_TRUE(peer.Send({0x55, 0x12, 0x01, 0xF4, 0xAA}));
    ASSERT_TRUE(port.WaitFor([&] { return port.innerDelayMeasured.load() == 500; }, kDeadline));

    port.pendingQuery = kWriteRomAck;
    port.writeRomPending = true;
    ASSERT_TRUE(peer.Send({0x55, 0x02, 0x00, 0x00, 0xAA}));
    ASSERT_TRUE(port.WaitForWriteRomAck(kDeadline));
    EXPECT_EQ(port.pendingQuery.load(), kNoQuery);
    // The acknowledgement must be used up: a zero-length wait may not report it again while
    // writeRomPending still holds.
    EXPECT_FALSE(port.WaitForWriteRomAck(0ms) && port.writeRomPending.load());
}

// Short limits keep the test fast; with nothing sent, both waits must report failure.
TEST_F(DetectorPortTest, WaitsTimeOutWhenNothingArrives) {
    EXPECT_FALSE(port.WaitForParameterAnswerAfter(0, 20ms));
    port.pendingQuery = kTemperatureQuery;
    EXPECT_FALSE(port.WaitForPendingQueryClear(20ms));
}

TEST(DetectorPortHook, CalledOnTheReaderThreadAfterEachAnswer) {
    PtyPeer peer;
    CDetectorPort port;
    std::atomic<int> calls{0};
    port.SetChangeHook([&] { ++calls; });
    ASSERT_TRUE(port.Open(peer.slavePath()));
    ASSERT_TRUE(peer.Send(ParameterAnswer(0x10)));
    ASSERT_TRUE(peer.Send({0x55, 0x12, 0x00, 0x01, 0xAA}));
    // One parameter answer plus one short answer gives two calls.
    EXPECT_TRUE(port.WaitFor([&] { return calls.load() == 2; }, kDeadline));
}

// An answer announced while the waiter is evaluating its condition must end
// the wait at once: the waiter saw "not yet" just before the change, so only
// the announcement can tell it to look again.
TEST(DetectorPortWait, ChangeAnnouncedWhileTheConditionRunsIsNotMissed) {
    PtyPeer peer;
    CDetectorPort port;
    std::atomic<int> announced{0};
    port.SetChangeHook([&] { ++announced; });  // runs after the waiters are notified
    ASSERT_TRUE(port.Open(peer.slavePath()));
    port.pendingQuery = kTemperatureQuery;

    // The first evaluation sends the answer and waits until the hook has run, then still reports
    // false. Only a second evaluation sees the temperature.
    bool first = true;
    const auto condition = [&] {
        if (!first) {
            return port.temperature.load() != 0.0F;
        }
        first = false;
        // The answer arrives and is announced while this look is under way.
        EXPECT_TRUE(peer.Send({0x55, 0x0A, 0x09, 0xC4, 0xAA}));
        const auto until = std::chrono::steady_clock::now() + kDeadline;
        // Once the hook has fired, the port has already notified its waiters, so WaitFor must look
        // again without any further notification.
        while (announced.load() == 0 && std::chrono::steady_clock::now() < until) {
            std::this_thread::yield();
        }
        return false;
    };
    constexpr auto kWaitLimit = 10s;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(port.WaitFor(condition, kWaitLimit));
    // The limit is 10 s but success must come within 5 s, so a wait that ends only at its deadline
    // fails.
    EXPECT_LT(std::chrono::steady_clock::now() - started, kWaitLimit / 2)
        << "the wait ran to its deadline: the announcement was missed";
    EXPECT_EQ(announced.load(), 1);
}

TEST(DetectorPortClose, ReturnsWhileThePeerKeepsSending) {
    PtyPeer peer;
    CDetectorPort port;
    ASSERT_TRUE(port.Open(peer.slavePath()));
    std::atomic<bool> sending{true};
    std::thread flood([&] {
        const Bytes noise(64, 0x33);
        while (sending) {
            // Never blocks: once the port is closed nobody drains the line.
            if (::write(peer.master(), noise.data(), noise.size()) < 0)
                std::this_thread::yield();
        }
    });
    // Close runs on another thread so that a hang shows as a missed deadline instead of blocking
    // the test.
    auto closed = std::async(std::launch::async, [&] { port.Close(); });
    EXPECT_EQ(closed.wait_for(kDeadline), std::future_status::ready);
    sending = false;
    flood.join();
    // The test waits for Close to finish even after a missed deadline, so that the port is not
    // destroyed while Close is still running.
    closed.wait();
    EXPECT_FALSE(port.IsOpen());
}

// Reports CPU time summed over every thread of the process, the port's reader included.
double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

TEST(DetectorPortHangUp, ReaderStopsReadingInsteadOfSpinning) {
    PtyPeer peer;
    CDetectorPort port;
    ASSERT_TRUE(port.Open(peer.slavePath()));
    peer.CloseMaster();  // the adapter is unplugged
    ASSERT_TRUE(port.WaitFor([&] { return port.ReadFailed(); }, kDeadline));

    // A spinning reader would burn a whole core over this window.
    const double before = ProcessCpuSeconds();
    std::this_thread::sleep_for(300ms);
    // A reader that kept retrying failed reads would use close to 0.3 s of CPU in this window; the
    // limit is 0.1 s.
    EXPECT_LT(ProcessCpuSeconds() - before, 0.1);

    // Once reading has failed, sends are refused.
    EXPECT_FALSE(port.SendParameterBlock(ParamWriteMode::WorkingMemory));
    auto closed = std::async(std::launch::async, [&] { port.Close(); });
    EXPECT_EQ(closed.wait_for(kDeadline), std::future_status::ready);
}

TEST(DetectorPortReconnect, HalfAnAnswerDoesNotSurviveAReopen) {
    PtyPeer peer;
    CDetectorPort port;
    ASSERT_TRUE(port.Open(peer.slavePath()));
    const Bytes first = ParameterAnswer(0x01);
    // Sends 70 of the 133 bytes, which is not enough to complete the frame.
    ASSERT_TRUE(peer.Send(Bytes(first.begin(), first.begin() + 70)));
    // Let the reader take in the half answer before the connection ends.
    ASSERT_TRUE(port.WaitFor([&] { return peer.UnreadBySlave() == 0; }, kDeadline));
    port.Close();
    ASSERT_TRUE(port.Open(peer.slavePath()));
    const Bytes second = ParameterAnswer(0x77);
    ASSERT_TRUE(peer.Send(second));
    ASSERT_TRUE(port.WaitForParameterAnswerAfter(0, kDeadline));
    EXPECT_EQ(port.CopyParams(), Decoded(second));
    // The record matches only the second answer and exactly one answer counted, so the first 70
    // bytes were not joined with the new frame.
    EXPECT_EQ(port.ParameterAnswerCount(), 1U);
}

}  // namespace
}  // namespace kelm9d
