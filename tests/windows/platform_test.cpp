// The Windows platform sources without a serial peer: port names and the
// probe, error texts, the stop event, the module folder and the parameter
// file's path.
#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "files/parameter_file.h"
#include "platform/module_path/module_path.h"
#include "platform/serial/line_dcb_win32.h"
#include "platform/serial/port_listing.h"
#include "platform/serial/port_names.h"
#include "platform/serial/serial_port.h"
#include "platform/serial/stop_event.h"
#include "platform/serial/win32_handle.h"
#include "tests/windows/temp_folder.h"
#include "ui/control_ids.h"
#include "ui/main_dialog_template.h"
#include "win32/dialog_template_win32.h"

namespace kelm9d {
namespace {

// Every member of the block SetCommState gets. Wine accepts blocks that
// Windows refuses (equal XON and XOFF characters), so the members are
// pinned here rather than left to a run against a device.
TEST(Win32LineDcb, EveryMemberPinned) {
    DCB dcb{};
    dcb.fOutxCtsFlow = 1;  // whatever the block held before must not survive
    // The assertion stops the test before it reads members of a block that the builder refused;
    // LineSettings{} is the default line that all the pinned values below describe.
    ASSERT_TRUE(BuildLineDcb(LineSettings{}, dcb));
    // The Win32 API expects DCBlength to hold sizeof(DCB), so a builder that zeroes the block must
    // set it again.
    EXPECT_EQ(dcb.DCBlength, sizeof(DCB));
    EXPECT_EQ(dcb.BaudRate, 9600U);
    EXPECT_EQ(dcb.fBinary, 1U);
    EXPECT_EQ(dcb.fParity, 0U);
    EXPECT_EQ(dcb.fOutxCtsFlow, 0U);
    EXPECT_EQ(dcb.fOutxDsrFlow, 0U);
    // DTR and RTS are both held disabled, so neither line signals or does handshaking; this
    // matches the CTS and DSR flow flags cleared above.
    EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
    EXPECT_EQ(dcb.fDsrSensitivity, 0U);
    EXPECT_EQ(dcb.fTXContinueOnXoff, 0U);
    EXPECT_EQ(dcb.fOutX, 0U);
    EXPECT_EQ(dcb.fInX, 0U);
    EXPECT_EQ(dcb.fErrorChar, 0U);
    EXPECT_EQ(dcb.fNull, 0U);
    EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE));
    EXPECT_EQ(dcb.fAbortOnError, 0U);
    EXPECT_EQ(dcb.XonLim, 1);
    EXPECT_EQ(dcb.XoffLim, 1);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    // These are pinned even though fOutX and fInX are off above, and the inequality check after
    // them guards the refusal on its own, so changing either character alone still fails here.
    EXPECT_EQ(dcb.XonChar, 0x11);
    EXPECT_EQ(dcb.XoffChar, 0x13);
    EXPECT_NE(dcb.XonChar, dcb.XoffChar) << "SetCommState refuses equal characters";
    EXPECT_EQ(dcb.ErrorChar, 0);
    EXPECT_EQ(dcb.EofChar, 0);
    EXPECT_EQ(dcb.EvtChar, 0);
}

TEST(Win32PortListing, ListsOnlyComNamesInNumberOrder) {
    // What the registry holds depends on the machine (Wine lists its own
    // ports); whatever it is, the listing opens nothing and keeps the order.
    int last = 0;
    // An empty listing passes trivially, so the test holds on a machine with no ports at all.
    for (const SerialPortInfo& port : ListSerialPorts()) {
        // A name that does not parse stops the test here, since the checks below dereference the
        // number.
        const std::optional<int> number = ParseComNumber(port.name);
        ASSERT_TRUE(number.has_value()) << port.name;
        EXPECT_GT(*number, last);
        last = *number;
        // The listing's device path must be exactly the one derived from the number alone.
        EXPECT_EQ(port.device, FixedPortDevice(*number));
    }
}

TEST(Win32PortNames, DevicePathsAndComNumbers) {
    struct Case {
        const char* name;
        // nullopt means the name must be refused outright.
        std::optional<std::string> device;
    };
    // Bare COM names from 1 to 255 go into the device namespace in lower case, so COM9 becomes
    // \\.\com9. A name already in that namespace, or one with a slash, passes through unchanged
    // with its case kept. com0, com256, other prefixes and the empty name resolve to nothing.
    const Case cases[] = {
        {"com1", "\\\\.\\com1"},
        {"COM9", "\\\\.\\com9"},
        // Beyond com9 the bare name reaches nothing on Windows; the device
        // namespace reaches every number.
        {"com12", "\\\\.\\com12"},
        {"com255", "\\\\.\\com255"},
        {"\\\\.\\COM3", "\\\\.\\COM3"},
        {"C:/devices/port", "C:/devices/port"},
        {"com256", std::nullopt},
        {"com0", std::nullopt},
        {"lpt1", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResolvePortName(c.name), c.device) << c.name;
    }
    // A name with a back or forward slash counts as a path, which is why C:/devices/port passes
    // through unchanged above.
    EXPECT_TRUE(IsDevicePath("\\\\.\\com1"));
    EXPECT_TRUE(IsDevicePath("a/b"));
    EXPECT_FALSE(IsDevicePath("com1"));
    // The accepted range is 1 to 255 at both ends, the same range the resolution cases above show.
    EXPECT_EQ(FixedPortDevice(0), std::nullopt);
    EXPECT_EQ(FixedPortDevice(256), std::nullopt);
}

TEST(Win32PortNames, MissingPortIsNotListedAndSaysNoSuchDevice) {
    // A number with no device behind it and a name that does not resolve both probe as false.
    EXPECT_FALSE(ProbePort("com200"));
    EXPECT_FALSE(ProbePort("nonsense"));
    // One error object serves both opens, so the second Describe also shows that a later failure
    // overwrites the earlier text.
    SerialError error;
    // com200 is inside the accepted range, so it resolves to a device path and fails only at the
    // open, with ENOENT; its text names both the typed name and the path.
    const SerialDevice device = OpenNamedPort("com200", error);
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_EQ(error.Describe(), "com200 (\\\\.\\com200): no such device");

    // printer does not resolve at all, so its text has no device path in parentheses.
    const SerialDevice unknown = OpenNamedPort("printer", error);
    EXPECT_FALSE(unknown.IsOpen());
    EXPECT_EQ(error.Describe(), "printer: no such port");
}

TEST(Win32SerialDevice, RegularFileIsNoSerialDevice) {
    const TempFolder folder;
    const std::string file = folder.Path("not-a-port.txt");
    // The ofstream temporary is destroyed at the end of the statement, which flushes and closes
    // the file before the open below.
    std::ofstream(file) << "text";
    SerialError error;
    const SerialDevice device = SerialDevice::Open(file, error);
    EXPECT_FALSE(device.IsOpen());
    // The text carries the path as given, with no device path in parentheses as com200 had.
    EXPECT_EQ(error.Describe(), file + ": not a serial device");
}

TEST(Win32SerialDevice, ClosedDeviceRefusesEverythingAtOnce) {
    SerialDevice device;
    SerialError error;
    // written starts at 7, so the check below proves that a failed Write sets it to zero instead
    // of leaving it.
    std::uint32_t written = 7;
    const std::uint8_t byte = 0x55;
    // The long timeout makes a closed device that waited show up as a slow test, since it must
    // fail at once.
    EXPECT_FALSE(device.Write(&byte, 1, std::chrono::milliseconds(5000), written, error));
    EXPECT_EQ(written, 0U);
    EXPECT_EQ(error.Describe(), "port not open");
    EXPECT_FALSE(device.ApplyLineSettings(LineSettings{}, error));
    EXPECT_FALSE(device.Purge());
    const StopEvent stop;
    std::uint8_t buffer[4];
    // The stop event is never signalled, so only the closed state can end this read; it must
    // report kFailed instead of blocking.
    EXPECT_EQ(device.ReadExact(buffer, 4, stop).outcome, ReadOutcome::kFailed);
}

TEST(Win32Errors, WindowsCodesReadAsTheSameTexts) {
    struct Case {
        DWORD code;
        bool opening;
        const char* operation;
        const char* expected;
    };
    // opening is true only for failures while opening, where the missing-file and access codes
    // stand for a missing or held port. The other cases are reads and writes.
    const Case cases[] = {
        // The serial driver refuses a port that another program holds this way.
        {ERROR_ACCESS_DENIED, true, "open", "com3: in use by another program"},
        {ERROR_SHARING_VIOLATION, true, "open", "com3: in use by another program"},
        {ERROR_FILE_NOT_FOUND, true, "open", "com3: no such device"},
        {ERROR_PATH_NOT_FOUND, true, "open", "com3: no such device"},
        {ERROR_INVALID_FUNCTION, true, "open", "com3: not a serial device"},
        {ERROR_SEM_TIMEOUT, false, "write", "com3: write timed out"},
        {ERROR_OPERATION_ABORTED, false, "read", "com3: read failed: the device hung up"},
        {ERROR_BAD_COMMAND, false, "read", "com3: read failed: the device hung up"},
        {ERROR_INVALID_HANDLE, false, "write", "com3: port not open"},
    };
    for (const Case& c : cases) {
        SerialError error;
        // The Windows code is turned into an errno value, so Describe builds its text from code,
        // operation and port exactly as it does for errno codes.
        error.code = ErrnoFromWin32(c.code, c.opening);
        error.operation = c.operation;
        error.port = "com3";
        EXPECT_EQ(error.Describe(), c.expected) << c.code;
    }
    // Success maps to zero, and it is called without the opening flag, so that parameter has a
    // default.
    EXPECT_EQ(ErrnoFromWin32(ERROR_SUCCESS), 0);
}

TEST(Win32StopEvent, SignalStaysUntilReset) {
    StopEvent event;
    ASSERT_TRUE(event.Valid());
    EXPECT_FALSE(event.IsSignalled());
    event.Signal();
    EXPECT_TRUE(event.IsSignalled());
    // Asking twice shows that IsSignalled only looks and does not consume the signal, as an
    // auto-reset event would.
    EXPECT_TRUE(event.IsSignalled());
    event.Wait();  // signalled: returns at once
    event.Reset();
    EXPECT_FALSE(event.IsSignalled());

    // Moving transfers the event and leaves the source invalid.
    StopEvent moved = std::move(event);
    EXPECT_TRUE(moved.Valid());
    EXPECT_FALSE(event.Valid());  // NOLINT(bugprone-use-after-move): a moved-from event is empty
    event.Wait();                 // invalid: never hangs
}

TEST(Win32StopEvent, WaitWakesOnASignalFromAnotherThread) {
    StopEvent event;
    // The promise only tells the main thread that the worker has started. The signal may still
    // arrive before the worker reaches Wait, which is harmless because, as shown above, a signal
    // stays until it is reset.
    std::promise<void> waiting;
    std::future<void> started = waiting.get_future();
    // A future from std::async with launch::async blocks in its destructor, so a wake that never
    // came would also hang the test at the end of its scope.
    std::future<void> woken = std::async(std::launch::async, [&] {
        waiting.set_value();
        event.Wait();
    });
    started.wait();
    event.Signal();
    // Twenty seconds only bounds a failure; a working wake returns at once.
    EXPECT_EQ(woken.wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

TEST(Win32ModulePath, FolderOfThisProgramEndsInABackslash) {
    const std::string folder = ModuleFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '\\');
    // The test binary's own file must be in that folder, so the result is the running program's
    // folder and not the working directory.
    EXPECT_TRUE(std::filesystem::exists(folder + "windows_platform_tests.exe")) << folder;
    EXPECT_EQ(kPathSeparator, '\\');
}

TEST(Win32ModulePath, FolderOfPath) {
    struct Case {
        const char* path;
        const char* folder;
    };
    // Everything up to and including the last slash or backslash is kept; otherwise the drive
    // prefix with its colon is kept, otherwise nothing: C:app.exe gives C: and app.exe gives the
    // empty string.
    const Case cases[] = {
        {"C:\\Tools\\kelm9dmaster.exe", "C:\\Tools\\"},
        {"C:\\kelm9dmaster.exe", "C:\\"},
        {"C:/Tools/kelm9dmaster.exe", "C:/Tools/"},
        {"\\\\server\\share\\app.exe", "\\\\server\\share\\"},
        {"C:app.exe", "C:"},
        {"app.exe", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FolderOfPath(c.path), c.folder) << c.path;
    }
}

TEST(Win32ParameterFile, PathUsesBackslashes) {
    // The folder is used as given, with its trailing backslash, and the file goes under res as
    // orvane_, then the product code verbatim, then .ini.
    EXPECT_EQ(ParameterFilePath("C:\\Tools\\", "1717"), "C:\\Tools\\res\\orvane_1717.ini");
    EXPECT_EQ(ParameterFilePath("C:\\Tools\\", "1417"), "C:\\Tools\\res\\orvane_1417.ini");
}

TEST(Win32DialogTemplate, Template102AsTheDialogManagerReadsIt) {
    const DialogTemplate& t = MainDialogTemplate();
    // The builder returns 32-bit words. Style and extended style are read as words, and the rest
    // of the DLGTEMPLATE header as 16-bit units.
    const std::vector<std::uint32_t> words = BuildWin32DialogTemplate(t);
    // Six words are twelve 16-bit units, which covers the fixed header through the class at w[10]
    // and the title's first unit at w[11].
    ASSERT_GE(words.size(), 6U);
    const auto* w = reinterpret_cast<const std::uint16_t*>(words.data());
    const std::uint32_t style = words[0];
    // DS_SETFONT is needed because a point size and face name follow the title, as checked at the
    // end.
    EXPECT_EQ(style & (WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT),
              static_cast<std::uint32_t>(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME |
                                         DS_SETFONT));
    // Neither box is set, since the template asks only for caption, system menu, modal frame and
    // app window.
    EXPECT_EQ(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0U);
    // The app-window flag travels in the extended style, not in the style.
    EXPECT_EQ(words[1], static_cast<std::uint32_t>(WS_EX_APPWINDOW));
    // w[4] is the control count. w[5] and w[6] are the position, which is left unchecked; w[7] and
    // w[8] are the width and height, 429 by 279 dialog units as the template sets them.
    EXPECT_EQ(w[4], t.controls.size());
    EXPECT_EQ(w[7], 429);
    EXPECT_EQ(w[8], 279);
    EXPECT_EQ(w[9], 0);   // no menu
    EXPECT_EQ(w[10], 0);  // the standard class
    // The title is a null-terminated UTF-16 string right after the class; wchar_t is 16 bits on
    // Windows, so the units read directly.
    const std::wstring title(reinterpret_cast<const wchar_t*>(w + 11));
    EXPECT_EQ(title, L"Kelm9dMaster");
    // The font block follows the title's terminator: the point size first, then the face name.
    const std::uint16_t* font = w + 11 + title.size() + 1;
    EXPECT_EQ(font[0], 9);
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(font + 1)), L"MS Shell Dlg");
}

TEST(Win32DialogTemplate, ControlStyles) {
    const DialogTemplate& t = MainDialogTemplate();
    struct Case {
        int id;
        std::uint32_t set;
        std::uint32_t clear;
    };
    // Each case lists the bits that must be set and the bits that must be clear. Hidden controls
    // must lack WS_VISIBLE, and the port combo must not sort, which would undo the listing's
    // number order.
    const Case cases[] = {
        {idc::kStart, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, WS_DISABLED},
        {idc::kStop, WS_VISIBLE | BS_PUSHBUTTON, WS_DISABLED},  // the set-up disables it
        {idc::kComPort, WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWN, WS_DISABLED | CBS_SORT},
        {idc::kTrigger, WS_VISIBLE | WS_DISABLED | WS_VSCROLL | CBS_DROPDOWN, CBS_SORT},
        {idc::kTimeSpan, WS_VISIBLE | WS_BORDER | ES_READONLY | ES_AUTOHSCROLL, WS_DISABLED},
        {idc::kStatusLine, WS_VISIBLE | SS_CENTER, 0},
        {idc::kPanelFormat, CBS_DROPDOWN, WS_VISIBLE},
        {idc::kLowValid, WS_GROUP | WS_DISABLED | BS_AUTORADIOBUTTON, WS_VISIBLE},
        {idc::kSensorI, WS_DISABLED | BS_AUTOCHECKBOX, WS_VISIBLE},
    };
    for (const Case& c : cases) {
        const ControlTemplate* control = t.Find(c.id);
        ASSERT_NE(control, nullptr) << c.id;
        const std::uint32_t style = Win32ControlStyle(*control);
        EXPECT_EQ(style & c.set, c.set) << c.id;
        EXPECT_EQ(style & c.clear, 0U) << c.id;
    }
    // Group boxes share the button class atom; 0x0081, 0x0082 and 0x0085 are the predefined edit,
    // static and combo box atoms.
    EXPECT_EQ(Win32ControlClassAtom(ControlKind::kPushButton), 0x0080);
    EXPECT_EQ(Win32ControlClassAtom(ControlKind::kGroupBox), 0x0080);
    EXPECT_EQ(Win32ControlClassAtom(ControlKind::kEdit), 0x0081);
    EXPECT_EQ(Win32ControlClassAtom(ControlKind::kStaticText), 0x0082);
    EXPECT_EQ(Win32ControlClassAtom(ControlKind::kComboDropDown), 0x0085);
}

}  // namespace
}  // namespace kelm9d
