#include "platform/serial/network_port_name.h"

#include <cstddef>
#include <string_view>

namespace kelm9d {
namespace {

// Kept in lowercase because IsNetworkPortName lowercases only the name's ASCII letters before
// comparing.
constexpr std::string_view kScheme = "rfc2217://";

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A host name or an IPv4 address: letters, digits, '-', '.' and '_'.
bool IsPlainHost(std::string_view host) {
    if (host.empty()) {
        return false;
    }
    for (const char c : host) {
        if (!IsLetter(c) && !IsDigit(c) && c != '-' && c != '.' && c != '_') {
            return false;
        }
    }
    return true;
}

// What may stand between the brackets: hex digits, colons and dots (an
// embedded IPv4 part), then perhaps '%' and an interface name.
bool IsBracketedHost(std::string_view host) {
    // With no '%', percent is npos and substr takes the whole host as the address.
    const std::size_t percent = host.find('%');
    const std::string_view address = host.substr(0, percent);
    if (address.find(':') == std::string_view::npos) {
        return false;
    }
    for (const char c : address) {
        const bool hex = IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex && c != ':' && c != '.') {
            return false;
        }
    }
    // An interface name must itself be a plain host, so "fe80::1%" with nothing after '%' fails
    // because IsPlainHost rejects empty text.
    return percent == std::string_view::npos || IsPlainHost(host.substr(percent + 1));
}

std::optional<std::uint16_t> ParsePort(std::string_view text) {
    // At most five digits keeps value at or below 99999, so it cannot overflow unsigned. Leading
    // zeros pass: "07001" gives 7001.
    if (text.empty() || text.size() > 5) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (const char c : text) {
        if (!IsDigit(c)) {
            return std::nullopt;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value < 1 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace

bool IsNetworkPortName(const std::string& name) {
    if (name.size() < kScheme.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
        const char c = name[i];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != kScheme[i]) {
            return false;
        }
    }
    return true;
}

std::optional<NetworkPortAddress> ParseNetworkPortName(const std::string& name) {
    if (!IsNetworkPortName(name)) {
        return std::nullopt;
    }
    const std::string_view rest = std::string_view(name).substr(kScheme.size());
    std::string_view host;
    std::string_view port;
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        // "[::1]" alone has no ':' after ']' and fails. "[::1]:" passes here but leaves an empty
        // port, which ParsePort rejects.
        if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
            return std::nullopt;
        }
        host = rest.substr(1, close - 1);
        port = rest.substr(close + 2);
        if (!IsBracketedHost(host)) {
            return std::nullopt;
        }
    } else {
        // The first colon splits the text, so an unbracketed "fe80::1:7001" gives host "fe80" and
        // port ":1:7001", which ParsePort rejects.
        const std::size_t colon = rest.find(':');
        if (colon == std::string_view::npos) {
            return std::nullopt;
        }
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
        if (!IsPlainHost(host)) {
            return std::nullopt;
        }
    }
    const std::optional<std::uint16_t> number = ParsePort(port);
    if (!number) {
        return std::nullopt;
    }
    return NetworkPortAddress{std::string(host), *number};
}

std::string AddressText(const NetworkPortAddress& address) {
    // A host reaches here with a colon only from the bracketed branch, so brackets come back
    // exactly where parsing removed them.
    const bool v6 = address.host.find(':') != std::string::npos;
    const std::string host = v6 ? "[" + address.host + "]" : address.host;
    return host + ":" + std::to_string(address.port);
}

}  // namespace kelm9d
