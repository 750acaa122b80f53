/*
 * Gets the Windows user and computer names from the system in UTF-16 and converts them to UTF-8.
 * Either name falls back to "unknown" when the call fails or the converted result is empty.
 */
#include <windows.h>

#include <string>

#include "history/user_and_host.h"

namespace kelm9d {
namespace {

// Measures the UTF-8 size first, then converts into a string of exactly that size. A failed
// measurement leaves the string empty, which becomes "unknown".
std::string Utf8Of(const wchar_t* text, DWORD length) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                           nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8.data(), size,
                              nullptr, nullptr);
    }
    return utf8.empty() ? "unknown" : utf8;
}

}  // namespace

std::string CurrentUserName() {
    wchar_t name[257] = {};
    DWORD length = 257;
    // The length counts the terminating zero.
    return ::GetUserNameW(name, &length) && length > 1 ? Utf8Of(name, length - 1) : "unknown";
}

std::string CurrentHostName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    // On success the returned length leaves out the terminating zero, so it is passed on as it
    // stands.
    return ::GetComputerNameW(name, &length) ? Utf8Of(name, length) : "unknown";
}

}  // namespace kelm9d
