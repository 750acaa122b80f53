/*
 * Turns a SerialError into the text the operator reads. Reason picks a phrase from the operation
 * first, then from the errno code, and falls back to the operation's name with the system's
 * message. Describe puts the port, and its path when that differs, in front and adds the detail on
 * a second line.
 */
#include <cerrno>
#include <string>
#include <system_error>

#include "platform/serial/serial_error.h"

namespace kelm9d {
namespace {

// Only the first letter is lowered, so that the message reads on after "open failed: ".
std::string SystemText(int code) {
    // The generic category is thread-safe, unlike strerror.
    std::string text = std::generic_category().message(code);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') {
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    }
    return text;
}

std::string Reason(const SerialError& e) {
    if (!e.Failed()) {
        return "no error";
    }
    // Used only for EIO below, where an open and a running line mean different things.
    const bool opening = e.operation == "open" || e.operation == "lock";
    if (e.operation == "resolve") {
        return "no such port";
    }
    if (e.operation == "verify") {
        return "the device did not take the line settings (9600 baud, 8N1, no flow control)";
    }
    if (e.operation == "baud") {
        return "baud rate not supported by the device";
    }
    // A connect code not listed here falls through to the general codes below.
    if (e.operation == "connect") {
        switch (e.code) {
            case ECONNREFUSED:
                return "connection refused: no device server listens there";
            case EADDRNOTAVAIL:
                return "unknown host";
            case ETIMEDOUT:
                return "the device server did not accept a connection in time";
            default:
                break;
        }
    }
    // Every negotiate code ends here, so the general codes never apply to it.
    if (e.operation == "negotiate") {
        switch (e.code) {
            case ECONNREFUSED:
                return "the device server refused the port";
            case EPROTONOSUPPORT:
                return "no RFC 2217 serial port there (the server did not take the COM-PORT "
                       "option)";
            default:
                return "the device server closed the connection";
        }
    }
    switch (e.code) {
        case EACCES:
        case EPERM:
            return "permission denied: is the user in the dialout group?";
        case EBUSY:
            return "in use by another program";
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return "no such device";
        case ENOTTY:
            return "not a serial device";
        case EBADF:
            return "port not open";
        case ETIMEDOUT:
            // For example "read timed out".
            return e.operation + " timed out";
        default:
            break;
    }
    // flock reports a lock that someone else holds this way.
    if (e.operation == "lock" && (e.code == EWOULDBLOCK || e.code == EAGAIN)) {
        return "in use by another program";
    }
    if (e.code == EIO) {
        // A serial node without hardware behind it fails its open this way;
        // an open line that fails this way was hung up or unplugged.
        return opening ? "no such device" : e.operation + " failed: the device hung up";
    }
    // The last resort: operation "purge" with a code gives "purge failed: " and the system's
    // message.
    std::string text = e.operation.empty() ? std::string("failed") : e.operation + " failed";
    if (e.code != 0) {
        text += ": " + SystemText(e.code);
    }
    return text;
}

}  // namespace

std::string SerialError::Describe() const {
    std::string who = port;
    // Port "com3" with path "/dev/ttyUSB2" gives "com3 (/dev/ttyUSB2)"; an empty port gives the
    // path alone.
    if (!path.empty() && path != port) {
        who = who.empty() ? path : who + " (" + path + ")";
    }
    // For "held" the detail names the process and is part of the one line, with no reason before
    // it.
    if (operation == "held") {
        return (port.empty() ? path : port) + " is open in " + detail;
    }
    std::string text = Reason(*this);
    if (!who.empty()) {
        text = who + ": " + text;
    }
    return detail.empty() ? text : text + "\n" + detail;
}

}  // namespace kelm9d
