// The window's time from the program's start to shown (the port list filled
// from the listing), and its peak memory: the real Qt window, connected to
// the simulated detector, after Start, Read and Exit.
#include <QApplication>
#include <QComboBox>
#include <QPushButton>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/orvane_app.h"
#include "qt/qt_dialog_host.h"
#include "qt/template_window.h"
#include "sim/simulated_detector.h"
#include "ui/control_ids.h"

namespace {

long PeakResidentKib() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(1 << 16, '\n');
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    const auto started = std::chrono::steady_clock::now();
    double startToShownMs = -1;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    kelm9d::sim::SimOptions options;
    options.behaviour.pacing = false;
    kelm9d::sim::SimulatedDetector detector(options);
    if (detector.Start().Failed())
        return 1;

    kelm9d::COrvaneApp app;
    kelm9d::QtDialogHost host;
    host.SetOnShown([&](kelm9d::TemplateWindow& window) {
        startToShownMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                .count();
        // As an operator would: type the port, Start, Read, Exit.
        auto* port = static_cast<QComboBox*>(window.WidgetFor(kelm9d::idc::kComPort));
        port->setEditText(QString::fromStdString(detector.SlavePath()));
        const auto click = [&](int id) {
            static_cast<QPushButton*>(window.WidgetFor(id))->click();
        };
        click(kelm9d::idc::kStart);
        click(kelm9d::idc::kRead);
        click(kelm9d::idc::kExit);
    });
    app.InitApplication(host);
    std::printf("memory.window_peak_kib %ld\n", PeakResidentKib());
    std::printf("window.start_to_shown_ms %.1f\n", startToShownMs);
    return 0;
}
