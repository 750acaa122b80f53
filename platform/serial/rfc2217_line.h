// The line settings as COM-PORT commands, and the check of what a device
// server answers to them. Pure: the connection sends the requests and hands
// over each answer as it comes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/serial/rfc2217_codec.h"
#include "platform/serial/serial_port.h"

namespace kelm9d::rfc2217 {

class LineNegotiation {
  public:
    // Baud rate, data size, parity, stop size, no flow control, DTR off, RTS
    // off, then both directions purged. nullopt for settings no COM-PORT
    // value stands for.
    [[nodiscard]] static std::optional<LineNegotiation> For(const LineSettings& settings);

    // The commands, in the order above, as one block of bytes.
    [[nodiscard]] std::vector<std::uint8_t> Requests() const;

    // One answer of the server; an answer nothing waits for is ignored.
    void Take(const ComPortAnswer& answer);

    // Every line setting answered (the server's echo of what it set).
    [[nodiscard]] bool Settled() const;
    // The purge, sent last, answered: the server has dealt with every
    // command, so an answer still missing will not come.
    [[nodiscard]] bool Finished() const;

    // The first line setting the server answered with another value, in the
    // operator's words: "the device server set 115200 baud, not 9600".
    [[nodiscard]] std::optional<std::string> Refusal() const;
    // The line settings not answered yet: "SET-BAUDRATE, SET-PARITY".
    [[nodiscard]] std::string Unanswered() const;
    // What the server left unconfirmed among the commands it may leave
    // unanswered (flow control, DTR, RTS, purge): "DTR off, RTS off not
    // confirmed"; empty when it confirmed them all.
    [[nodiscard]] std::string Notes() const;

  private:
    struct Request {
        std::uint8_t command = 0;
        std::vector<std::uint8_t> value;
        bool required = false;  // a line setting, whose echo must match
        const char* name = "";  // for the operator
        std::optional<std::vector<std::uint8_t>> answer;
    };
    std::vector<Request> requests_;
};

// What a device server said in the data stream before the port was its
// client's, printable characters only, trimmed: "Port already in use".
[[nodiscard]] std::string ServerText(const std::vector<std::uint8_t>& preamble);

// Whether that text is a refusal a device server ends the connection with
// ("Port already in use", "Device open failure: ..."), whole up to its line end.
[[nodiscard]] bool IsServerRefusal(const std::vector<std::uint8_t>& preamble);

}  // namespace kelm9d::rfc2217
