// The portable part of the process scan: how a process is named to the
// operator.
#include <cstdio>

#include "platform/serial/process_scan.h"

namespace kelm9d {

std::string EscapedCommand(std::string_view command) {
    std::string text;
    for (const char c : command) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            text += hex;
        } else if (c == '\\') {
            text += "\\\\";
        } else {
            text += c;
        }
    }
    return text;
}

std::string DescribeProcess(const ProcessRef& process) {
    return EscapedCommand(process.command) + " (pid " + std::to_string(process.pid) + ")";
}

}  // namespace kelm9d
