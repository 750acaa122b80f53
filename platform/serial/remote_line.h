// A serial line behind a device server, reached over TCP with the Telnet
// COM-PORT option: what SerialDevice does for an rfc2217://HOST:PORT name.
//
// One thread reads (ReadExact) while another writes or sets the line. The
// socket has one reader at a time: whoever holds `pumpMutex_` waits on it and
// decodes what comes; ReadExact holds it for as long as it waits, and the
// negotiation, when a reader is there already, waits for what the reader
// decoded instead.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/serial/rfc2217_codec.h"
#include "platform/serial/serial_error.h"
#include "platform/serial/serial_port.h"
#include "platform/serial/stop_event.h"
#include "platform/serial/tcp_socket.h"

namespace kelm9d {

class RemoteLine {
  public:
    // How long the server may take to accept the connection, and to answer
    // the COM-PORT offer and the line settings.
    static constexpr std::chrono::milliseconds kConnectLimit{3000};
    static constexpr std::chrono::milliseconds kAnswerLimit{2000};
    // How long answers to flow control, DTR, RTS and the purge are waited
    // for once the line settings are answered; a server that never answers
    // them is only noted.
    static constexpr std::chrono::milliseconds kControlAnswerWait{250};

    // Connects, agrees on the COM-PORT option and sets the line to
    // `settings`; nullptr with `error` filled when any of it fails.
    [[nodiscard]] static std::unique_ptr<RemoteLine> Open(const std::string& name,
                                                          const LineSettings& settings,
                                                          SerialError& error);
    RemoteLine(const RemoteLine&) = delete;
    RemoteLine& operator=(const RemoteLine&) = delete;
    ~RemoteLine();

    // SerialDevice's operations, with its contract.
    bool Purge();
    bool ApplyLineSettings(const LineSettings& settings, SerialError& error);
    ReadResult ReadExact(std::uint8_t* buffer, std::size_t count, const StopEvent& stop);
    bool Write(const std::uint8_t* bytes, std::size_t count, std::chrono::milliseconds limit,
               std::uint32_t& written, SerialError& error);
    [[nodiscard]] RemoteLineFacts Facts() const;

  private:
    using Clock = std::chrono::steady_clock;
    enum class Pumped { kProgress, kStopped, kTimedOut, kFailed };

    RemoteLine(TcpSocket socket, std::string name, std::string peer);

    bool AgreeOnComPort(SerialError& error);
    bool SetLine(const LineSettings& settings, SerialError& error);
    // Waits for what the socket brings within `timeout` (negative: no
    // limit) or until `stop`, and takes it in. Caller holds `pumpMutex_`.
    Pumped Pump(const StopEvent* stop, std::chrono::milliseconds timeout);
    // Until `done` holds (called under `stateMutex_`), the connection ends
    // or `deadline` passes; true when `done` held.
    bool Await(const std::function<bool()>& done, Clock::time_point deadline);
    bool Send(const std::vector<std::uint8_t>& bytes, Clock::time_point deadline, int& failure);
    void MarkFailed(int code);
    // The error for a connection that ended while the port was being set
    // up, in the server's words when it left some.
    SerialError EndedDuringSetup() const;
    SerialError Error(int code, const char* operation, std::string detail = {}) const;

    TcpSocket socket_;
    const std::string name_;
    const std::string peer_;

    std::mutex pumpMutex_;   // held by the one thread that reads the socket
    std::mutex writeMutex_;  // keeps the bytes of one write together

    mutable std::mutex stateMutex_;  // guards what follows, up to the next comment
    std::condition_variable changed_;
    rfc2217::TelnetCodec codec_;
    std::deque<std::uint8_t> incoming_;            // line bytes not read yet
    std::vector<std::uint8_t> preamble_;           // what the server said before the port was ours
    std::vector<rfc2217::ComPortAnswer> answers_;  // taken while a negotiation waits for them
    bool settingUp_ = true;                        // bytes go to the preamble until the line is set
    bool collecting_ = false;
    int failure_ = 0;  // why the connection ended; 0 while it lives

    // The writing thread's own: the settings the server confirmed.
    std::optional<LineSettings> confirmed_;
    std::atomic<std::uint32_t> baudRate_{9600};
    std::atomic<int> bitsPerCharacter_{10};
    std::chrono::milliseconds roundTrip_{0};
    std::string notes_;
};

}  // namespace kelm9d
