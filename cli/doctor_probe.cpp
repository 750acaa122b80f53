/*
 * Runs the doctor's checks against this system. The port list and name resolution come from the
 * lister the probe was built with, and device, user and process facts come from the platform
 * functions. The trial open goes through Start's own port opener and a detector session. It opens
 * the port, reads once through a session attached to a port line, then detaches and closes.
 */
#include "cli/doctor_probe.h"

#include <thread>

#include "session/confirmation_policy.h"
#include "session/open_port.h"
#include "session/port_line.h"
#include "ui/orvane_dlg.h"

namespace kelm9d {
namespace {

class SystemDoctorProbe : public DoctorProbe {
  public:
    SystemDoctorProbe(PortLister listPorts, WireTrace* trace)
        : listPorts_(std::move(listPorts)), trace_(trace) {}

    std::vector<SerialPortInfo> Ports() override { return listPorts_(); }
    PortChoice Resolve(const std::string& name) override {
        return ResolveDetectorPort(name, listPorts_);
    }
    std::optional<DeviceFacts> Device(const std::string& path) override {
        return PlatformDeviceFacts(path);
    }
    std::optional<UserFacts> User() override { return PlatformUserFacts(); }
    std::optional<ProcessScan> Processes(const DeviceFacts& device) override {
        return PlatformProcessScan(device);
    }

    // Start's own open and the session's own read, so that what doctor
    // finds is what Start will find.
    DoctorTrial TryOpen(const std::string& name) override {
        // The callback hands the trace to the port as it is opened, so the trial open itself is
        // traced along with the read.
        OpenedPort opened = OpenDetectorPort(
            name, listPorts_, [this](CDetectorPort& port) { port.SetTrace(trace_); });
        if (!opened.port) {
            // When the opener gives no reason, the problem is "<name>: did not open", and there is
            // no read result.
            return {opened.problem.empty() ? name + ": did not open" : opened.problem,
                    std::nullopt};
        }
        CDetectorPort& port = *opened.port;
        // The line waits through the port's own WaitFor and pauses by sleeping this thread, so the
        // trial runs in real time.
        PortLine line(
            port,
            [&port](const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
                return port.WaitFor(condition, timeout);
            },
            [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); });
        PolicyOperator nobody({}, std::nullopt);  // a read asks nothing
        DetectorSession session(nobody, BackupSettings{});
        session.Attach(line, name);
        // The line settles for the window's settle time before the read, the same pause the window
        // takes.
        line.Pause(COrvaneDlg::kLineSettle);
        // An empty problem text marks a port that opened; the read's result goes along in the
        // second member.
        DoctorTrial trial{"", session.Read()};
        // The session lets go of the line while the port is still open, and only then does the
        // port close.
        session.Detach();
        port.Close();
        return trial;
    }

  private:
    PortLister listPorts_;
    WireTrace* trace_;
};

}  // namespace

std::unique_ptr<DoctorProbe> MakeSystemDoctorProbe(PortLister listPorts, WireTrace* trace) {
    return std::make_unique<SystemDoctorProbe>(std::move(listPorts), trace);
}

}  // namespace kelm9d
