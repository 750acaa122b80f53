#include <windows.h>

#include <commctrl.h>

#include "app/orvane_app.h"
#include "app/window.h"
#include "ui/control_ids.h"
#include "win32/win32_dialog_host.h"

namespace kelm9d {

int RunWindow(int /*argc*/, char** /*argv*/, const std::string& titleSuffix) {
    // The common controls as the application object asks for them.
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_WIN95_CLASSES;
    ::InitCommonControlsEx(&controls);

    Win32DialogHost host;
    host.SetIconResource(idc::kWindowIcon);
    host.SetTitleSuffix(titleSuffix);
    theApp.InitApplication(host);
    return 0;
}

}  // namespace kelm9d
