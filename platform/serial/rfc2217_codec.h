// The Telnet side of a device server connection, pure: data bytes with IAC
// doubled, option negotiation in which this client offers the COM-PORT
// option itself (WILL), and the server's COM-PORT subnegotiations, which may
// arrive split across any number of reads. No socket, no clock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kelm9d::rfc2217 {

// Telnet commands and the options this client knows.
inline constexpr std::uint8_t kIac = 255;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kSe = 240;
inline constexpr std::uint8_t kBinary = 0;
inline constexpr std::uint8_t kSuppressGoAhead = 3;
inline constexpr std::uint8_t kComPortOption = 44;

// COM-PORT commands as the client sends them; the server answers each with
// the same number plus kServerOffset.
inline constexpr std::uint8_t kSetBaudRate = 1;
inline constexpr std::uint8_t kSetDataSize = 2;
inline constexpr std::uint8_t kSetParity = 3;
inline constexpr std::uint8_t kSetStopSize = 4;
inline constexpr std::uint8_t kSetControl = 5;
inline constexpr std::uint8_t kNotifyLineState = 6;
inline constexpr std::uint8_t kNotifyModemState = 7;
inline constexpr std::uint8_t kFlowControlSuspend = 8;
inline constexpr std::uint8_t kFlowControlResume = 9;
inline constexpr std::uint8_t kPurgeData = 12;
inline constexpr std::uint8_t kServerOffset = 100;

// Values of those commands.
inline constexpr std::uint8_t kParityNone = 1;
inline constexpr std::uint8_t kParityOdd = 2;
inline constexpr std::uint8_t kParityEven = 3;
inline constexpr std::uint8_t kParityMark = 4;
inline constexpr std::uint8_t kParitySpace = 5;
inline constexpr std::uint8_t kStopOne = 1;
inline constexpr std::uint8_t kStopTwo = 2;
inline constexpr std::uint8_t kControlNoFlow = 1;
inline constexpr std::uint8_t kControlDtrOff = 9;
inline constexpr std::uint8_t kControlRtsOff = 12;
inline constexpr std::uint8_t kPurgeBoth = 3;

// The longest subnegotiation kept; a longer one is read to its end and dropped.
inline constexpr std::size_t kSubnegotiationLimit = 64;

// A COM-PORT subnegotiation from the server, other than a notification.
struct ComPortAnswer {
    std::uint8_t command = 0;         // the client's number: the server's minus 100
    std::vector<std::uint8_t> value;  // IAC undoubled
    bool operator==(const ComPortAnswer&) const = default;
};

// What one Feed found, in the order each kind arrived.
struct Decoded {
    std::vector<std::uint8_t> data;      // bytes of the serial line
    std::vector<std::uint8_t> reply;     // option answers to send back at once
    std::vector<ComPortAnswer> answers;  // the server's answers to COM-PORT commands
    std::size_t notifications = 0;       // line and modem state reports, taken and ignored
};

enum class OptionState : std::uint8_t {
    kNo,
    kAsked,  // we sent WILL (ours) and wait for DO or DONT
    kYes,
};

class TelnetCodec {
  public:
    // The bytes that begin the negotiation: IAC WILL COM-PORT-OPTION. A
    // server may offer DO COM-PORT-OPTION itself before it sees them.
    [[nodiscard]] std::vector<std::uint8_t> Start();

    // Takes bytes from the server; appends what they mean to `out`.
    void Feed(std::span<const std::uint8_t> bytes, Decoded& out);

    // Our side of an option (WILL/WONT from us, DO/DONT from the server) and
    // the server's side (WILL/WONT from it, DO/DONT from us).
    [[nodiscard]] OptionState Ours(std::uint8_t option) const { return ours_[option]; }
    [[nodiscard]] OptionState Theirs(std::uint8_t option) const { return theirs_[option]; }

    [[nodiscard]] bool ComPortAgreed() const { return ours_[kComPortOption] == OptionState::kYes; }
    // The server answered our WILL COM-PORT-OPTION with DONT.
    [[nodiscard]] bool ComPortRefused() const { return comPortRefused_; }
    // The server sent a COM-PORT command that only a server takes (our own
    // SET-BAUDRATE, say): an echo of what we sent, from no RFC 2217 server.
    [[nodiscard]] bool SentRequests() const { return sentRequests_; }

  private:
    enum class Parse : std::uint8_t { kData, kCommand, kOption, kSub, kSubCommand };

    void Command(std::uint8_t verb, std::uint8_t option, Decoded& out);
    void EndSubnegotiation(Decoded& out);

    Parse parse_ = Parse::kData;
    std::uint8_t verb_ = 0;
    std::vector<std::uint8_t> sub_;
    bool subOverflow_ = false;
    bool comPortRefused_ = false;
    bool sentRequests_ = false;
    std::array<OptionState, 256> ours_{};
    std::array<OptionState, 256> theirs_{};
};

// Whether this client takes up an option on its own side, and on the
// server's side: binary both ways, suppress-go-ahead and COM-PORT.
[[nodiscard]] bool Accepted(std::uint8_t option);

// Data for the server: every IAC doubled.
void AppendEscaped(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out);

// IAC SB COM-PORT-OPTION command value IAC SE, IAC in the value doubled.
void AppendComPortCommand(std::uint8_t command, std::span<const std::uint8_t> value,
                          std::vector<std::uint8_t>& out);

}  // namespace kelm9d::rfc2217
