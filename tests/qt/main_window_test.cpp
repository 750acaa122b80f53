// The real window under the offscreen platform: its geometry follows the
// template, the visible controls are there and the hidden ones are not, and
// Start, a click during a wait and Escape behave as an operator expects.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/orvane_app.h"
#include "app/window_title.h"
#include "link/wire_trace_file.h"
#include "qt/qt_dialog_host.h"
#include "qt/template_window.h"
#include "sim/simulated_detector.h"
#include "ui/control_ids.h"
#include "ui/main_dialog_template.h"

namespace kelm9d {
namespace {

using namespace std::chrono_literals;

// A simulated detector reachable as com1 through a port folder of its own.
class SimAsCom1 {
  public:
    // Creates a folder named by the process id, points KELM9D_PORT_DIR at it, and starts a
    // simulated detector whose link is com1 in that folder. Pacing is turned off whatever the
    // caller passed. started_ records whether Start succeeded, and every test asserts it before
    // driving the window.
    explicit SimAsCom1(sim::SimBehaviour behaviour = {}) {
        folder_ = std::filesystem::temp_directory_path() /
                  ("kelm9d-qt-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        ::setenv("KELM9D_PORT_DIR", folder_.c_str(), 1);
        sim::SimOptions options;
        behaviour.pacing = false;
        options.behaviour = behaviour;
        options.linkPath = (folder_ / "com1").string();
        sim_ = std::make_unique<sim::SimulatedDetector>(options);
        started_ = !sim_->Start().Failed();
    }
    // The detector is destroyed before its folder is removed and the variable is unset. Two
    // instances alive at once would share one folder, since the name depends only on the process
    // id.
    ~SimAsCom1() {
        sim_.reset();
        std::filesystem::remove_all(folder_);
        ::unsetenv("KELM9D_PORT_DIR");
    }
    bool started() const { return started_; }
    sim::SimulatedDetector& detector() { return *sim_; }

  private:
    std::filesystem::path folder_;
    std::unique_ptr<sim::SimulatedDetector> sim_;
    bool started_ = false;
};

// Looks up a control by id and casts it; the result is null when the control has no widget or is
// another widget type.
template <typename W>
W* Find(TemplateWindow& window, int id) {
    return qobject_cast<W*>(window.WidgetFor(id));
}

// Runs the application in the Qt host; `drive` acts as the operator once the
// window is up and must end it. Returns 0 when the port was released.
int RunWindow(COrvaneApp& app, const std::function<void(TemplateWindow&, QtDialogHost&)>& drive) {
    // The host calls drive once the window is shown. InitApplication returns only after the window
    // has ended, so drive must end it, for example with Escape.
    QtDialogHost host;
    host.SetOnShown([&](TemplateWindow& window) { drive(window, host); });
    app.InitApplication(host);
    return app.m_pDetectorPort ? -2 : 0;  // the window must have released the port
}

TEST(MainWindow, AFontIsThere) {
    // Without any font Qt draws empty boxes and says nothing.
    EXPECT_FALSE(QFontDatabase::families().isEmpty());
    const QFontInfo info(QApplication::font());
    EXPECT_FALSE(info.family().isEmpty());
}

TEST(MainWindow, ControlsFollowTheTemplate) {
    COrvaneApp app;
    RunWindow(app, [](TemplateWindow& window, QtDialogHost&) {
        const DialogTemplate& t = MainDialogTemplate();
        const DialogBaseUnits& u = window.baseUnits();
        // The expected size is the template's dialog units converted with the window's own base
        // units.
        EXPECT_EQ(window.size(), QSize(u.ToPixelsX(t.width), u.ToPixelsY(t.height)));
        EXPECT_EQ(window.windowTitle(), QStringLiteral("Kelm9dMaster"));
        EXPECT_FALSE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
        EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
        EXPECT_FALSE(window.windowIcon().isNull());

        // Counts every visible control, including those without an id; a hidden control with an id
        // must have no widget at all.
        int visible = 0;
        for (const ControlTemplate& c : t.controls) {
            if (!c.Has(ControlStyle::kVisible)) {
                if (c.id != kNoId) {
                    EXPECT_EQ(window.WidgetFor(c.id), nullptr) << "hidden control " << c.id;
                }
                continue;
            }
            ++visible;
            if (c.id == kNoId)
                continue;
            QWidget* w = window.WidgetFor(c.id);
            ASSERT_NE(w, nullptr) << "visible control " << c.id;
            // Each visible control with an id must sit at its template rectangle converted to
            // pixels; buttons and labels must also show the template text.
            EXPECT_EQ(w->pos(), u.ToPixels(c.rect).topLeft()) << c.id;
            if (auto* b = qobject_cast<QPushButton*>(w)) {
                EXPECT_EQ(b->text().toStdString(), c.text);
            }
            if (auto* l = qobject_cast<QLabel*>(w)) {
                EXPECT_EQ(l->text().toStdString(), c.text);
            }
        }
        // Counts every child widget that carries a control id property. Equality with the visible
        // count means no widget is extra and none is missing, id-less visible controls included.
        int widgets = 0;
        for (QObject* child : window.children()) {
            if (child->isWidgetType() && child->property(kControlIdProperty).isValid())
                ++widgets;
        }
        EXPECT_EQ(widgets, visible);

        // Value boxes carry their label's name; the units render as text.
        EXPECT_EQ(Find<QLineEdit>(window, idc::kTimeSpan)->accessibleName(),
                  QStringLiteral("Time Span:"));
        EXPECT_TRUE(Find<QLineEdit>(window, idc::kTimeSpan)->isReadOnly());
        EXPECT_FALSE(Find<QComboBox>(window, idc::kTrigger)->isEnabled());
        EXPECT_FALSE(Find<QPushButton>(window, idc::kStop)->isEnabled());
        // Escape ends the window so RunWindow can return.
        QTest::keyClick(&window, Qt::Key_Escape);
    });
}

TEST(MainWindow, WhileTracingTheTitleSaysWhereTheTraceGoes) {
    SimAsCom1 sim;
    ASSERT_TRUE(sim.started());
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("kelm9d-qt-trace-" + std::to_string(::getpid()));
    {
        // The inner scope ends the app, the host and the trace before the file is read back below.
        WireTraceFile trace(path.string());
        ASSERT_TRUE(trace.IsOpen());
        COrvaneApp app;
        app.wireTrace = &trace;
        QtDialogHost host;
        host.SetTitleSuffix(TraceTitleSuffix(path.string()));
        host.SetOnShown([&](TemplateWindow& window) {
            EXPECT_EQ(window.windowTitle().toStdString(),
                      "Kelm9dMaster \u2014 trace: " + path.string());
            // Start opens com1 and sends a read command. Both must appear in the trace, along with
            // the close when the window ends.
            Find<QPushButton>(window, idc::kStart)->click();
            QTest::keyClick(&window, Qt::Key_Escape);
        });
        app.InitApplication(host);
    }
    std::ifstream file(path);
    const std::string traced((std::istreambuf_iterator<char>(file)), {});
    std::filesystem::remove(path);
    EXPECT_NE(traced.find(" open com1\n"), std::string::npos) << traced;
    EXPECT_NE(traced.find(" tx 55 03 00 00 AA\n"), std::string::npos) << traced;
    EXPECT_NE(traced.find(" close"), std::string::npos) << traced;
    // The name "-" is shown in the title as standard error.
    EXPECT_EQ(TraceTitleSuffix("-"), " \u2014 trace: standard error");
}

TEST(MainWindow, StartShowsTheFactoryProfileAndEscapeReleasesThePort) {
    SimAsCom1 sim;
    ASSERT_TRUE(sim.started());
    COrvaneApp app;
    bool sawPort = false;
    const int released = RunWindow(app, [&](TemplateWindow& window, QtDialogHost&) {
        EXPECT_EQ(Find<QComboBox>(window, idc::kComPort)->currentText(), QStringLiteral("com1"));
        Find<QPushButton>(window, idc::kStart)->click();  // runs the whole Start handler
        // Checked while the window is still up: the port must be held after Start, yet released by
        // the time RunWindow returns.
        sawPort = app.m_pDetectorPort != nullptr;
        // Once connected, Start is disabled and Stop, Write ROM, Write and Read are enabled.
        EXPECT_FALSE(Find<QPushButton>(window, idc::kStart)->isEnabled());
        for (int id : {idc::kStop, idc::kWriteRom, idc::kWrite, idc::kRead}) {
            EXPECT_TRUE(Find<QPushButton>(window, id)->isEnabled()) << id;
        }
        // These values and the Inner trigger are the simulated detector's factory profile, read
        // back by Start.
        EXPECT_EQ(Find<QLineEdit>(window, idc::kTimeSpan)->text(), QStringLiteral("1800"));
        EXPECT_EQ(Find<QLineEdit>(window, idc::kVt)->text(), QStringLiteral("1.68"));
        EXPECT_EQ(Find<QLineEdit>(window, idc::kExpWindow)->text(), QStringLiteral("28000"));
        EXPECT_EQ(Find<QComboBox>(window, idc::kTrigger)->currentText(), QStringLiteral("Inner"));
        EXPECT_EQ(Find<QLabel>(window, idc::kStatusLine)->text(),
                  QStringLiteral("Read parameters is successful."));
        // The status line's accessible description carries the same text as the label.
        EXPECT_EQ(Find<QLabel>(window, idc::kStatusLine)->accessibleDescription(),
                  QStringLiteral("Read parameters is successful."));

        // The picture of the connected window, for the README.
        window.grab().save(QStringLiteral("main-window-connected.png"));
        QTest::keyClick(&window, Qt::Key_Escape);
    });
    EXPECT_TRUE(sawPort);
    EXPECT_EQ(released, 0) << "Escape must release the port before the window ends";
}

TEST(MainWindow, EnterOutsideAButtonEndsTheWindowAndReleasesThePort) {
    SimAsCom1 sim;
    ASSERT_TRUE(sim.started());
    COrvaneApp app;
    const int released = RunWindow(app, [&](TemplateWindow& window, QtDialogHost&) {
        auto* start = Find<QPushButton>(window, idc::kStart);
        start->setFocus();
        QTest::keyClick(start, Qt::Key_Return);  // Enter on a push button presses it
        // Start must have connected before the port box receives Enter.
        ASSERT_NE(app.m_pDetectorPort, nullptr);
        auto* port = Find<QComboBox>(window, idc::kComPort);
        port->setFocus();
        QTest::keyClick(port->lineEdit(), Qt::Key_Return);  // the standard OK
        // A released port means the window ended. Otherwise the test fails and Escape still ends
        // the window so RunWindow can return.
        if (!app.m_pDetectorPort)
            return;
        ADD_FAILURE() << "Enter in the port box did not end the window";
        QTest::keyClick(&window, Qt::Key_Escape);
    });
    EXPECT_EQ(released, 0);
}

TEST(MainWindow, AClickDuringAWaitRunsNoSecondHandler) {
    sim::SimBehaviour silent;
    silent.silent = true;  // Start waits the whole time for an answer that never comes
    SimAsCom1 sim(silent);
    ASSERT_TRUE(sim.started());
    COrvaneApp app;
    RunWindow(app, [&](TemplateWindow& window, QtDialogHost& host) {
        auto* start = Find<QPushButton>(window, idc::kStart);
        bool clickedWhileBusy = false;
        // The timer fires 100 ms in, while start->click() below is still waiting for an answer, so
        // it runs inside the first handler. The host must report busy then, and both the second
        // click and the Escape must be ignored.
        QTimer::singleShot(100, &window, [&] {
            clickedWhileBusy = host.busy();
            QTest::mouseClick(start, Qt::LeftButton);  // a second Start inside the first
            QTest::keyClick(&window, Qt::Key_Escape);  // nor may Escape end it midway
        });
        // Returns only after Start's wait ends without an answer.
        start->click();
        EXPECT_TRUE(clickedWhileBusy);
        EXPECT_EQ(Find<QLabel>(window, idc::kStatusLine)->text(),
                  QStringLiteral("Read parameters failed."));
        // Waits up to two seconds for a first frame, then requires exactly one: the second click
        // sent nothing.
        EXPECT_TRUE(sim.detector().WaitFor(
            [](const sim::SimCounters& c) { return c.framesReceived >= 1; }, 2s));
        EXPECT_EQ(sim.detector().Counters().framesReceived, 1U) << "one read command, one Start";
        // The Escape during the wait was ignored, so the port stays held until the Escape below.
        EXPECT_TRUE(app.m_pDetectorPort != nullptr);
        QTest::keyClick(&window, Qt::Key_Escape);
    });
    EXPECT_EQ(app.m_pDetectorPort, nullptr);
}

// The question before a ROM write: the application's title, Yes and No with
// No the default, so Enter on it writes nothing and the window says so.
TEST(MainWindow, TheRomPreviewDefaultsToNoAndNoSendsNothing) {
    SimAsCom1 sim;
    ASSERT_TRUE(sim.started());
    // The backup a write makes first goes into a folder of the test's own.
    const std::filesystem::path state =
        std::filesystem::temp_directory_path() / ("kelm9d-qt-state-" + std::to_string(::getpid()));
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    COrvaneApp app;
    QString caption, firstLine;
    QMessageBox::StandardButtons buttons;
    bool noIsDefault = false;
    RunWindow(app, [&](TemplateWindow& window, QtDialogHost&) {
        Find<QPushButton>(window, idc::kStart)->click();
        ASSERT_NE(app.m_pDetectorPort, nullptr);
        // The question box is modal, and the Write ROM click below does not return until it is
        // answered. So a timer polling every 10 ms finds the visible box, records what it shows
        // and presses Return on it.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (box == nullptr || !box->isVisible()) {
                    continue;
                }
                poll.stop();
                caption = box->windowTitle();
                firstLine = box->text().section(QLatin1Char('\n'), 0, 0);
                buttons = box->standardButtons();
                noIsDefault = box->button(QMessageBox::No) != nullptr &&
                              box->defaultButton() == box->button(QMessageBox::No);
                // Return picks the default button, which must be No, so nothing is written.
                QTest::keyClick(box, Qt::Key_Return);
                return;
            }
        });
        poll.start(10);
        Find<QPushButton>(window, idc::kWriteRom)->click();
        // Read after the click returns, which happens only once the box has been answered.
        EXPECT_EQ(Find<QLabel>(window, idc::kStatusLine)->text(),
                  QStringLiteral("Write ROM parameters cancelled."));
        QTest::keyClick(&window, Qt::Key_Escape);
    });
    ::unsetenv("XDG_STATE_HOME");
    // Removes whatever the write left in the state folder.
    std::filesystem::remove_all(state);
    EXPECT_EQ(caption, QStringLiteral("Kelm9dMaster"));
    EXPECT_EQ(firstLine, QStringLiteral("Write these parameters into the detector's ROM?"));
    EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_TRUE(noIsDefault);
    EXPECT_EQ(sim.detector().Counters().framesReceived, 2U) << "Start's read and the fresh read";
    EXPECT_EQ(sim.detector().Counters().romWrites, 0U);
}

// Ports plugged in and pulled while the window is open are listed without
// a click, the name in the edit field stays, and every entry says what it is.
TEST(MainWindow, ThePortListFollowsPortsComingAndGoingAndKeepsTheTypedName) {
    SimAsCom1 sim;
    ASSERT_TRUE(sim.started());
    // The folder that SimAsCom1 set. Its com1 link resolves to the detector's device, and the new
    // links below point at that device.
    const std::filesystem::path folder = std::getenv("KELM9D_PORT_DIR");
    const std::filesystem::path device = std::filesystem::canonical(folder / "com1");
    COrvaneApp app;
    RunWindow(app, [&](TemplateWindow& window, QtDialogHost&) {
        auto* box = Find<QComboBox>(window, idc::kComPort);
        // Reads the entries afresh on each call, so the waits below see the watcher's updates.
        const auto items = [box] {
            QStringList list;
            for (int i = 0; i < box->count(); ++i) {
                list.push_back(box->itemText(i));
            }
            return list;
        };
        EXPECT_EQ(items(), QStringList{QStringLiteral("com1")});
        // Each entry's tooltip begins with its name and resolved device; the box's own tooltip
        // follows the current text.
        EXPECT_TRUE(box->itemData(0, Qt::ToolTipRole)
                        .toString()
                        .startsWith(QStringLiteral("com1: %1").arg(device.c_str())))
            << box->itemData(0, Qt::ToolTipRole).toString().toStdString();
        EXPECT_TRUE(box->toolTip().startsWith(QStringLiteral("com1: ")));

        QTest::keyClicks(box->lineEdit(), QStringLiteral("2"));  // "com12", no such port yet
        EXPECT_EQ(box->currentText(), QStringLiteral("com12"));
        EXPECT_EQ(box->toolTip().toStdString(), "com12: no such port");

        // No click or popup here: the list must update on its own within five seconds.
        std::filesystem::create_symlink(device, folder / "com3");  // plugged in
        EXPECT_TRUE(QTest::qWaitFor([&] { return items().size() == 2; }, 5000));
        EXPECT_EQ(items(), (QStringList{QStringLiteral("com1"), QStringLiteral("com3")}));
        EXPECT_EQ(box->currentText(), QStringLiteral("com12"));
        // The typed text, and the cursor after its fifth character, survive the rebuilding of the
        // list.
        EXPECT_EQ(box->lineEdit()->cursorPosition(), 5);

        std::filesystem::remove(folder / "com3");  // pulled
        EXPECT_TRUE(QTest::qWaitFor([&] { return items().size() == 1; }, 5000));
        EXPECT_EQ(box->currentText(), QStringLiteral("com12"));

        // Dropping the list down lists again, whatever the watcher saw.
        std::filesystem::create_symlink(device, folder / "com12");
        // Opening the popup lists the ports again at once, so com12 appears without a wait. The
        // typed name then matches entry 1 and is selected.
        box->showPopup();
        EXPECT_EQ(items(), (QStringList{QStringLiteral("com1"), QStringLiteral("com12")}));
        EXPECT_EQ(box->currentIndex(), 1);
        EXPECT_TRUE(box->toolTip().startsWith(QStringLiteral("com12: ")));
        box->hidePopup();
        QTest::keyClick(&window, Qt::Key_Escape);
    });
}

}  // namespace
}  // namespace kelm9d

int main(int argc, char** argv) {
    // Offscreen is the default so the tests run without a display; a platform the caller set is
    // kept.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    // The application object must exist before any test builds a widget.
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
