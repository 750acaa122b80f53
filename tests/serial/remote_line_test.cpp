// A device server's port through SerialDevice, against a scripted server on
// loopback: what the client asks for and how it reads the server's answers,
// data both ways with 0xFF in it, and the ends of a connection as a reader
// thread meets them.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial/posix_fd.h"
#include "platform/serial/rfc2217_line.h"
#include "platform/serial/serial_port.h"
#include "platform/serial/stop_event.h"

namespace kelm9d {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr auto kDeadline = 5s;

// What the client sends while it sets the line up, before any data.
const Bytes kOffer = {255, 251, 44};
const Bytes kPurge = {255, 250, 44, 12, 3, 255, 240};

// One accepted connection, seen from the server's side.
class Peer {
  public:
    explicit Peer(int fd) : fd_(fd) {}

    // Reads until `tail` has arrived (everything read is kept) or the deadline.
    bool ReadUntil(const Bytes& tail) {
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        while (!EndsWith(tail)) {
            pollfd entry{fd_, POLLIN, 0};
            if (std::chrono::steady_clock::now() >= deadline || ::poll(&entry, 1, 50) < 0) {
                return false;
            }
            std::uint8_t byte = 0;
            if ((entry.revents & POLLIN) != 0 && ::read(fd_, &byte, 1) == 1) {
                got_.push_back(byte);
            } else if ((entry.revents & (POLLHUP | POLLERR)) != 0) {
                return false;
            }
        }
        return true;
    }
    void Send(const Bytes& bytes) {
        ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Everything read since the last call.
    Bytes Take() { return std::exchange(got_, {}); }
    // Ends the connection both ways, as a server that is killed does.
    void Close() { ::shutdown(fd_, SHUT_RDWR); }

  private:
    bool EndsWith(const Bytes& tail) const {
        return got_.size() >= tail.size() &&
               std::equal(tail.begin(), tail.end(), got_.end() - static_cast<long>(tail.size()));
    }

    int fd_;
    Bytes got_;
};

// A server on 127.0.0.1 that takes one connection and plays `script` on it.
class ScriptedServer {
  public:
    explicit ScriptedServer(std::function<void(Peer&)> script)
        : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        auto* raw = reinterpret_cast<sockaddr*>(&address);
        if (::bind(listener_.Get(), raw, size) != 0 || ::listen(listener_.Get(), 1) != 0 ||
            ::getsockname(listener_.Get(), raw, &size) != 0) {
            ADD_FAILURE() << "no listening socket: errno " << errno;
            return;
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, script = std::move(script)] {
            pollfd entry{listener_.Get(), POLLIN, 0};
            if (::poll(&entry, 1, 5000) != 1) {
                return;
            }
            UniqueFd connection(::accept(listener_.Get(), nullptr, nullptr));
            Peer peer(connection.Get());
            script(peer);
            done_.set_value();
            // Stays open until the test is through with it, unless the
            // script closed it itself.
            pollfd hangup{connection.Get(), POLLIN, 0};
            while (::poll(&hangup, 1, 5000) == 1 && (hangup.revents & POLLIN) != 0) {
                std::uint8_t ignored[64];
                if (::read(connection.Get(), ignored, sizeof ignored) <= 0) {
                    break;
                }
            }
        });
    }
    ~ScriptedServer() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::string Name() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }
    // True once the script has run to its end.
    bool ScriptDone() {
        return done_.get_future().wait_for(kDeadline) == std::future_status::ready;
    }

  private:
    UniqueFd listener_;
    int port_ = 0;
    std::promise<void> done_;
    std::thread thread_;
};

// The server's side of a good set-up: it offers the option itself, then
// echoes each line setting and the purge, and leaves DTR and RTS unanswered,
// as ser2net does on a pseudo-terminal.
void AgreeAndEcho(Peer& peer) {
    peer.Send({255, 251, 3, 255, 253, 0, 255, 253, 44});
    ASSERT_TRUE(peer.ReadUntil(kPurge));
    peer.Send({255, 250, 44,  101, 0,   0,   0x25, 0x80, 255, 240, 255, 250, 44,  102, 8,
               255, 240, 255, 250, 44,  103, 1,    255,  240, 255, 250, 44,  104, 1,   255,
               240, 255, 250, 44,  105, 1,   255,  240,  255, 250, 44,  112, 3,   255, 240});
    peer.Take();
}

SerialDevice OpenOn(const ScriptedServer& server, SerialError& error) {
    return SerialDevice::Open(server.Name(), error);
}

TEST(RemoteLine, SetsTheLineThenCarriesDataWithEveryIacIntact) {
    Bytes setUp;
    Bytes written;
    ScriptedServer server([&](Peer& peer) {
        peer.Send({255, 253, 44});
        ASSERT_TRUE(peer.ReadUntil(kPurge));
        setUp = peer.Take();
        peer.Send({255, 250, 44,  101, 0,   0,   0x25, 0x80, 255, 240, 255, 250, 44,  102, 8,
                   255, 240, 255, 250, 44,  103, 1,    255,  240, 255, 250, 44,  104, 1,   255,
                   240, 255, 250, 44,  105, 1,   255,  240,  255, 250, 44,  112, 3,   255, 240});
        ASSERT_TRUE(peer.ReadUntil({0xAA}));
        written = peer.Take();
        // An answer with 0xFF in it, split by a modem state report.
        peer.Send({0x55, 0xFF, 0xFF, 255, 250, 44, 107, 0x30, 255, 240, 0x01, 0xAA});
    });
    SerialError error;
    SerialDevice device = OpenOn(server, error);
    ASSERT_TRUE(device.IsOpen()) << error.Describe();
    // The offer, then the line's commands in one block (their bytes are
    // checked in rfc2217_test.cpp), nothing else.
    Bytes expected = kOffer;
    const Bytes line = rfc2217::LineNegotiation::For(LineSettings{})->Requests();
    expected.insert(expected.end(), line.begin(), line.end());
    EXPECT_EQ(setUp, expected);
    const RemoteLineFacts facts = device.Remote();
    EXPECT_EQ(facts.peer, server.Name().substr(10));
    EXPECT_EQ(facts.notes, "DTR off, RTS off not confirmed");
    EXPECT_TRUE(device.ApplyLineSettings(LineSettings{}, error)) << error.Describe();

    const Bytes frame = {0x55, 0xFF, 0x00, 0xAA};
    std::uint32_t sent = 0;
    ASSERT_TRUE(device.Write(frame.data(), frame.size(), 1s, sent, error)) << error.Describe();
    EXPECT_EQ(sent, frame.size());
    StopEvent stop;
    Bytes answer(4);
    const ReadResult read = device.ReadExact(answer.data(), answer.size(), stop);
    EXPECT_EQ(read.outcome, ReadOutcome::kCompleted);
    EXPECT_EQ(answer, (Bytes{0x55, 0xFF, 0x01, 0xAA}));
    EXPECT_TRUE(server.ScriptDone());
    EXPECT_EQ(written, (Bytes{0x55, 0xFF, 0xFF, 0x00, 0xAA}));
}

TEST(RemoteLine, TheStopEventEndsABlockedReadAndAClosedConnectionFailsItLikeAnUnpluggedAdapter) {
    std::promise<void> closeNow;
    ScriptedServer server([&](Peer& peer) {
        AgreeAndEcho(peer);
        // Long after the test's deadline, so that only the stop event can
        // end the first read in time; a failed test still ends.
        closeNow.get_future().wait_for(3 * kDeadline);
        peer.Close();
    });
    SerialError error;
    SerialDevice device = OpenOn(server, error);
    ASSERT_TRUE(device.IsOpen()) << error.Describe();

    StopEvent stop;
    std::uint8_t byte = 0;
    auto blocked = std::async(std::launch::async, [&] { return device.ReadExact(&byte, 1, stop); });
    EXPECT_EQ(blocked.wait_for(50ms), std::future_status::timeout);
    stop.Signal();
    ASSERT_EQ(blocked.wait_for(kDeadline), std::future_status::ready);
    EXPECT_EQ(blocked.get().outcome, ReadOutcome::kStopped);
    stop.Reset();

    auto lost = std::async(std::launch::async, [&] { return device.ReadExact(&byte, 1, stop); });
    closeNow.set_value();
    EXPECT_TRUE(server.ScriptDone());
    ASSERT_EQ(lost.wait_for(kDeadline), std::future_status::ready);
    const ReadResult result = lost.get();
    EXPECT_EQ(result.outcome, ReadOutcome::kFailed);
    EXPECT_EQ(result.error.Describe(), server.Name() + ": read failed: the device hung up");
    // Every later read fails at once, and so does a write.
    EXPECT_EQ(device.ReadExact(&byte, 1, stop).outcome, ReadOutcome::kFailed);
    std::uint32_t sent = 0;
    EXPECT_FALSE(device.Write(&byte, 1, 1s, sent, error));
    EXPECT_EQ(error.code, EIO);
}

TEST(RemoteLine, NewSettingsWhileAReaderWaitsAreAnsweredThroughTheReader) {
    ScriptedServer server([](Peer& peer) {
        AgreeAndEcho(peer);
        ASSERT_TRUE(peer.ReadUntil(kPurge));
        peer.Send({255, 250, 44,  101, 0,   0, 0x4B, 0x00, 255, 240, 255, 250, 44, 102, 7,   255,
                   240, 255, 250, 44,  103, 3, 255,  240,  255, 250, 44,  104, 2,  255, 240, 0x42});
    });
    SerialError error;
    SerialDevice device = OpenOn(server, error);
    ASSERT_TRUE(device.IsOpen()) << error.Describe();
    StopEvent stop;
    std::uint8_t byte = 0;
    auto reader = std::async(std::launch::async, [&] { return device.ReadExact(&byte, 1, stop); });
    EXPECT_TRUE(device.ApplyLineSettings(LineSettings{19200, 'E', 7, 2}, error))
        << error.Describe();
    ASSERT_EQ(reader.wait_for(kDeadline), std::future_status::ready);
    EXPECT_EQ(reader.get().outcome, ReadOutcome::kCompleted);
    EXPECT_EQ(byte, 0x42);
}

TEST(RemoteLine, ServersThatWillNotServeThePortFailTheOpenWithTheirReason) {
    const struct {
        const char* what;
        std::function<void(Peer&)> script;
        int code;
        const char* describe;  // after the name and ": "
    } cases[] = {
        {"a second client at ser2net",
         [](Peer& peer) {
             peer.Send({255, 251, 3, 255, 253, 44});
             peer.Send({'P', 'o', 'r', 't', ' ', 'a', 'l', 'r', 'e',  'a', 'd',
                        'y', ' ', 'i', 'n', ' ', 'u', 's', 'e', '\r', '\n'});
         },
         ECONNREFUSED, "the device server refused the port\nPort already in use"},
        {"a text, then the end of the connection",
         [](Peer& peer) {
             peer.Send({'n', 'o', ' ', 'd', 'e', 'v', 'i', 'c', 'e'});
             peer.Close();
         },
         ECONNREFUSED, "the device server refused the port\nno device"},
        {"the option refused",
         [](Peer& peer) {
             peer.Send({255, 254, 44});
         },
         EPROTONOSUPPORT,
         "no RFC 2217 serial port there (the server did not take the COM-PORT option)\n"
         "it answered WILL COM-PORT-OPTION with DONT"},
        {"another baud rate",
         [](Peer& peer) {
             peer.Send({255, 253, 44});
             ASSERT_TRUE(peer.ReadUntil(kPurge));
             peer.Send({255, 250, 44, 101, 0, 1, 0xC2, 0x00, 255, 240});
         },
         EIO,
         "the device did not take the line settings (9600 baud, 8N1, no flow control)\n"
         "the device server set 115200 baud, not 9600 baud"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server(c.script);
        SerialError error;
        const SerialDevice device = OpenOn(server, error);
        EXPECT_FALSE(device.IsOpen());
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.Describe(), server.Name() + ": " + c.describe);
    }
}

}  // namespace
}  // namespace kelm9d
