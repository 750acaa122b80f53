#include <windows.h>

#include <filesystem>

#include "backup/atomic_file.h"

namespace kelm9d {
namespace {

std::string Failure(const char* step, const std::string& path, DWORD error) {
    return std::string(step) + " " + path + ": error " + std::to_string(error);
}

struct HandleCloser {
    HANDLE handle;
    ~HandleCloser() {
        if (handle != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle);
        }
    }
};

}  // namespace

std::string WriteFileAtomically(const std::string& path, std::string_view content,
                                const BeforeRename& beforeRename) {
    const std::string temporary =
        path + "." + std::to_string(::GetCurrentProcessId()) + std::string(kTemporarySuffix);
    const std::wstring wideTemporary = std::filesystem::path(std::u8string(temporary.begin(), temporary.end())).wstring();
    const std::wstring widePath = std::filesystem::path(std::u8string(path.begin(), path.end())).wstring();
    {
        HandleCloser file{::CreateFileW(wideTemporary.c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)};
        if (file.handle == INVALID_HANDLE_VALUE) {
            return Failure("cannot create", temporary, ::GetLastError());
        }
        DWORD written = 0;
        if (!::WriteFile(file.handle, content.data(), static_cast<DWORD>(content.size()), &written,
                         nullptr) ||
            written != content.size() || !::FlushFileBuffers(file.handle)) {
            const DWORD error = ::GetLastError();
            ::CloseHandle(file.handle);
            file.handle = INVALID_HANDLE_VALUE;
            ::DeleteFileW(wideTemporary.c_str());
            return Failure("cannot write", temporary, error);
        }
    }
    if (beforeRename && !beforeRename(temporary)) {
        return "interrupted before " + path + " was in place";
    }
    if (!::MoveFileExW(wideTemporary.c_str(), widePath.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = ::GetLastError();
        ::DeleteFileW(wideTemporary.c_str());
        return Failure("cannot rename to", path, error);
    }
    return {};
}

}  // namespace kelm9d
