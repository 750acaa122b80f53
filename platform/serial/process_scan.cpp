// The portable part of the process scan: how a process is named to the
// operator.
#include "platform/serial/process_scan.h"

#include "platform/serial/escaped_text.h"

namespace kelm9d {

std::string DescribeProcess(const ProcessRef& process) {
    return EscapeControlCharacters(process.command) + " (pid " + std::to_string(process.pid) + ")";
}

}  // namespace kelm9d
