// Port names for a serial line behind a device server on the network:
// "rfc2217://HOST:PORT", the host a name, an IPv4 address or an IPv6 address
// in brackets ("rfc2217://[fe80::1%eth0]:7001").
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kelm9d {

struct NetworkPortAddress {
    std::string host;  // without the brackets of an IPv6 literal
    std::uint16_t port = 0;
};

// Whether the name asks for a device server ("rfc2217://" in any letter
// case), well formed or not.
[[nodiscard]] bool IsNetworkPortName(const std::string& name);

// The host and TCP port of "rfc2217://HOST:PORT" (port 1 to 65535, nothing
// after it); nullopt for any other text.
[[nodiscard]] std::optional<NetworkPortAddress> ParseNetworkPortName(const std::string& name);

// "HOST:PORT", with an IPv6 host in brackets again.
[[nodiscard]] std::string AddressText(const NetworkPortAddress& address);

}  // namespace kelm9d
