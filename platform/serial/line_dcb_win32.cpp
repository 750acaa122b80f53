#include "platform/serial/line_dcb_win32.h"

#include <cstdio>

namespace kelm9d {
namespace {

char ParityLetter(char parity) {
    switch (parity) {
        case 'E':
        case 'O':
        case 'M':
        case 'S':
            return parity;
        default:
            return 'N';
    }
}

}  // namespace

bool BuildLineDcb(const LineSettings& settings, DCB& dcb) {
    dcb = DCB{};
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = settings.baudRate;
    dcb.fBinary = 1;
    dcb.XonLim = 1;
    dcb.XoffLim = 1;
    // SetCommState refuses a block whose XON and XOFF characters are equal,
    // even with XON/XOFF flow control off; the mode text leaves them alone.
    // The usual DC1 and DC3 change nothing on the wire.
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.ByteSize = 8;
    dcb.StopBits = ONESTOPBIT;
    char mode[64];
    std::snprintf(mode, sizeof mode, "baud=%lu parity=%c data=%d stop=%d",
                  static_cast<unsigned long>(settings.baudRate), ParityLetter(settings.parity),
                  settings.dataBits, settings.stopBits);
    return ::BuildCommDCBA(mode, &dcb) != 0;
}

}  // namespace kelm9d
