#include "cli/doctor_probe.h"

#include "link/detector_port.h"
#include "platform/serial/port_names.h"

namespace kelm9d {
namespace {

class SystemDoctorProbe : public DoctorProbe {
  public:
    explicit SystemDoctorProbe(WireTrace* trace) : trace_(trace) {}

    std::vector<SerialPortInfo> Ports() override { return ListSerialPorts(); }
    std::optional<std::string> Resolve(const std::string& name) override {
        return ResolvePortName(name);
    }
    std::optional<DeviceFacts> Device(const std::string& path) override {
        return PlatformDeviceFacts(path);
    }
    std::optional<UserFacts> User() override { return PlatformUserFacts(); }
    std::optional<ProcessScan> Processes(const DeviceFacts& device) override {
        return PlatformProcessScan(device);
    }

    // The port object's own Open and line settings, so that what doctor
    // finds is what Start will find.
    SerialError TryOpen(const std::string& name) override {
        CDetectorPort port;
        port.SetTrace(trace_);
        SerialError error;
        if (!port.Open(name) || !port.ApplyLineSettings()) {
            error = port.LastError();
        }
        port.Close();
        return error;
    }

  private:
    WireTrace* trace_;
};

}  // namespace

std::unique_ptr<DoctorProbe> MakeSystemDoctorProbe(WireTrace* trace) {
    return std::make_unique<SystemDoctorProbe>(trace);
}

}  // namespace kelm9d
