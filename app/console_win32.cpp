#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "app/console.h"

namespace kelm9d {
namespace {

bool IsUsable(DWORD which) {
    const HANDLE handle = ::GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           ::GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

UINT consoleCodePage = 0;  // the console's own, given back at exit

void RestoreConsoleCodePage() {
    ::SetConsoleOutputCP(consoleCodePage);
}

// Our texts are UTF-8 ("\u03bcs"); a console shows them right only in its
// UTF-8 code page. Set it while we run, and give the console its own back
// when we end, for whatever runs in it next.
void UseUtf8Console() {
    consoleCodePage = ::GetConsoleOutputCP();  // 0: no console
    if (consoleCodePage != 0 && consoleCodePage != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) {
        std::atexit(RestoreConsoleCodePage);
    }
}

}  // namespace

// A GUI program gets no console of its own, so a double-click opens the
// dialog alone. Started from a console, it joins that console for --batch
// and the traces; a stream the parent redirected (a file, a pipe) arrives
// as a handle already and is kept.
void UseParentConsole() {
    const bool out = IsUsable(STD_OUTPUT_HANDLE);
    const bool err = IsUsable(STD_ERROR_HANDLE);
    const bool in = IsUsable(STD_INPUT_HANDLE);
    if ((out && err && in) || !::AttachConsole(ATTACH_PARENT_PROCESS)) {
        UseUtf8Console();
        return;
    }
    UseUtf8Console();
    // freopen keeps the FILE objects, so std::cout and std::cerr, which
    // write through them, follow.
    if (!out && std::freopen("CONOUT$", "w", stdout) == nullptr) {
        return;
    }
    if (!err && std::freopen("CONOUT$", "w", stderr) == nullptr) {
        return;
    }
    if (!in) {
        (void)std::freopen("CONIN$", "r", stdin);
    }
}

}  // namespace kelm9d
