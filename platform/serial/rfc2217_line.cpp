/*
 * Turns LineSettings into an ordered list of COM-PORT requests, matches the server's answers back
 * to them and judges the result. For builds the list, Requests gives the bytes to send, and Take
 * files each answer. Settled, Finished, Refusal, Unanswered and Notes then read that same list.
 * Required requests (baud, data size, parity, stop size) decide success, while flow control, DTR,
 * RTS and the purge are only noted. ServerText and IsServerRefusal read any text the server
 * printed before the port was set up.
 */
#include "platform/serial/rfc2217_line.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace kelm9d::rfc2217 {
namespace {

// Any letter other than these five makes For fail.
std::optional<std::uint8_t> ParityValue(char parity) {
    switch (parity) {
        case 'N':
            return kParityNone;
        case 'O':
            return kParityOdd;
        case 'E':
            return kParityEven;
        case 'M':
            return kParityMark;
        case 'S':
            return kParitySpace;
        default:
            return std::nullopt;
    }
}

const char* ParityName(std::uint8_t value) {
    switch (value) {
        case kParityNone:
            return "none";
        case kParityOdd:
            return "odd";
        case kParityEven:
            return "even";
        case kParityMark:
            return "mark";
        case kParitySpace:
            return "space";
        default:
            return "unknown";
    }
}

// A baud rate travels as four bytes, most significant first. Some servers
// send a longer field (eight bytes from a 64-bit long); the first four count.
std::uint32_t BaudOf(const std::vector<std::uint8_t>& value) {
    // Example: {0, 0, 0x25, 0x80} gives 9600; with an eight-byte field, only its first four bytes
    // are read.
    std::uint32_t baud = 0;
    for (std::size_t i = 0; i < 4 && i < value.size(); ++i) {
        baud = (baud << 8) | value[i];
    }
    return baud;
}

bool SameValue(const std::vector<std::uint8_t>& asked, const std::vector<std::uint8_t>& got,
               std::uint8_t command) {
    // An answer shorter than four bytes never matches, even when BaudOf of what it has would
    // agree.
    if (command == kSetBaudRate) {
        return got.size() >= 4 && BaudOf(asked) == BaudOf(got);
    }
    // Other commands compare only the first byte; `asked` is never empty, since For gives every
    // request a value.
    return !got.empty() && got.front() == asked.front();
}

std::string ValueText(std::uint8_t command, const std::vector<std::uint8_t>& value) {
    if (command == kSetBaudRate) {
        return std::to_string(BaudOf(value)) + " baud";
    }
    // An empty answer is shown as 0.
    const std::uint8_t first = value.empty() ? 0 : value.front();
    switch (command) {
        case kSetDataSize:
            return std::to_string(first) + " data bits";
        case kSetParity:
            return std::string("parity ") + ParityName(first);
        case kSetStopSize:
            return first == kStopTwo   ? "2 stop bits"
                   : first == kStopOne ? "1 stop bit"
                                       : "stop size " + std::to_string(first);
        default:
            return std::to_string(first);
    }
}

}  // namespace

std::optional<LineNegotiation> LineNegotiation::For(const LineSettings& settings) {
    const std::optional<std::uint8_t> parity = ParityValue(settings.parity);
    // Baud 0, data bits outside 5 to 8, stop bits other than 1 or 2, or an unknown parity letter
    // give no negotiation.
    if (!parity || settings.baudRate == 0 || settings.dataBits < 5 || settings.dataBits > 8 ||
        (settings.stopBits != 1 && settings.stopBits != 2)) {
        return std::nullopt;
    }
    const std::uint32_t baud = settings.baudRate;
    LineNegotiation negotiation;
    // The order matters: Take matches answers to requests in this order, and Finished relies on
    // the purge coming last.
    negotiation.requests_ = {
        {kSetBaudRate,
         {static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
          static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)},
         true,
         "SET-BAUDRATE",
         {}},
        {kSetDataSize, {static_cast<std::uint8_t>(settings.dataBits)}, true, "SET-DATASIZE", {}},
        {kSetParity, {*parity}, true, "SET-PARITY", {}},
        {kSetStopSize, {settings.stopBits == 2 ? kStopTwo : kStopOne}, true, "SET-STOPSIZE", {}},
        {kSetControl, {kControlNoFlow}, false, "no flow control", {}},
        {kSetControl, {kControlDtrOff}, false, "DTR off", {}},
        {kSetControl, {kControlRtsOff}, false, "RTS off", {}},
        {kPurgeData, {kPurgeBoth}, false, "purge", {}},
    };
    return negotiation;
}

std::vector<std::uint8_t> LineNegotiation::Requests() const {
    std::vector<std::uint8_t> bytes;
    for (const Request& request : requests_) {
        // One subnegotiation per request, joined so all of them can go out in a single write.
        AppendComPortCommand(request.command, request.value, bytes);
    }
    return bytes;
}

void LineNegotiation::Take(const ComPortAnswer& answer) {
    // Answers come in the order of the requests: each goes to the first
    // request of its command that has none yet.
    const auto waiting = std::find_if(requests_.begin(), requests_.end(), [&](const Request& r) {
        return r.command == answer.command && !r.answer;
    });
    // An answer with no request still waiting for it is dropped.
    if (waiting != requests_.end()) {
        waiting->answer = answer.value;
    }
}

bool LineNegotiation::Settled() const {
    return std::all_of(requests_.begin(), requests_.end(),
                       [](const Request& r) { return !r.required || r.answer.has_value(); });
}

bool LineNegotiation::Finished() const {
    // The server answers in order, so once the purge, sent last, has its
    // answer, nothing else is still on its way.
    return !requests_.empty() && requests_.back().answer.has_value();
}

std::optional<std::string> LineNegotiation::Refusal() const {
    for (const Request& r : requests_) {
        // A too-short answer is reported before any comparison of values, and only the first
        // problem in request order is returned.
        const std::size_t needed = r.command == kSetBaudRate ? 4 : 1;
        if (r.required && r.answer && r.answer->size() < needed) {
            return "the device server's answer to " + std::string(r.name) + " is too short";
        }
        if (r.required && r.answer && !SameValue(r.value, *r.answer, r.command)) {
            return "the device server set " + ValueText(r.command, *r.answer) + ", not " +
                   ValueText(r.command, r.value);
        }
    }
    return std::nullopt;
}

std::string LineNegotiation::Unanswered() const {
    std::string names;
    for (const Request& r : requests_) {
        // Empty when every required request has its answer.
        if (r.required && !r.answer) {
            names += (names.empty() ? "" : ", ") + std::string(r.name);
        }
    }
    return names;
}

std::string LineNegotiation::Notes() const {
    std::string unconfirmed;
    for (const Request& r : requests_) {
        // The purge counts as confirmed on any answer, since its value is not compared.
        const bool confirmed =
            r.answer && (r.command == kPurgeData || SameValue(r.value, *r.answer, r.command));
        if (!r.required && !confirmed) {
            unconfirmed += (unconfirmed.empty() ? "" : ", ") + std::string(r.name);
        }
    }
    // Example: "DTR off, RTS off not confirmed"; empty when every optional request is confirmed.
    return unconfirmed.empty() ? unconfirmed : unconfirmed + " not confirmed";
}

// Keeps printable ASCII and turns each run of CR, LF or tab into one space, with none at the
// start; for example "Port already in use\r\n" becomes "Port already in use".
std::string ServerText(const std::vector<std::uint8_t>& preamble) {
    std::string text;
    for (const std::uint8_t byte : preamble) {
        if (byte >= 0x20 && byte < 0x7F) {
            text += static_cast<char>(byte);
        } else if ((byte == '\r' || byte == '\n' || byte == '\t') && !text.empty() &&
                   text.back() != ' ') {
            text += ' ';
        }
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

bool IsServerRefusal(const std::vector<std::uint8_t>& preamble) {
    // The texts of the device servers we know; any other text counts only
    // when the server then ends the connection.
    static constexpr std::string_view kRefusals[] = {"Port already in use", "Device open failure"};
    const std::string text = ServerText(preamble);
    // Without a newline the line may be incomplete, so it is not judged yet.
    const bool lineEnded = std::find(preamble.begin(), preamble.end(), '\n') != preamble.end();
    return lineEnded && std::any_of(std::begin(kRefusals), std::end(kRefusals),
                                    [&](std::string_view r) { return text.starts_with(r); });
}

}  // namespace kelm9d::rfc2217
