// Opening the detector's port as Start does: the name checked, a usb: name
// looked up in a fresh listing, the device opened and set to 9600 8N1. One
// place for the window and the command line, so both refuse the same names
// with the same words.
#pragma once

#include <memory>
#include <string>

#include "link/detector_port.h"
#include "platform/serial/port_choice.h"
#include "platform/serial/port_listing.h"

namespace kelm9d {

inline constexpr std::size_t kPortNameLimit = 63;

struct OpenedPort {
    std::unique_ptr<CDetectorPort> port;  // open and set, or null
    std::string problem;                  // why not, for the operator; may be empty
    std::string device;                   // the device the name came to, links followed
};

// The device `name` stands for, as Start finds it: a usb: name matched
// against a fresh listing, any other name as the serial layer resolves it.
// doctor resolves through this too, so that it checks the port Start opens.
[[nodiscard]] PortChoice ResolveDetectorPort(const std::string& name, const PortLister& listPorts);

// `prepare` is called on the new port before it opens (change hook, trace).
[[nodiscard]] OpenedPort OpenDetectorPort(const std::string& name, const PortLister& listPorts,
                                          const std::function<void(CDetectorPort&)>& prepare);

}  // namespace kelm9d
