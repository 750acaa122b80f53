// rand_s is declared only when asked for, before the C library's headers.
#define _CRT_RAND_S
#include <stdlib.h>
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "backup/atomic_file.h"
#include "backup/temporary_files.h"
#include "backup/utf8_path.h"
#include "platform/serial/win32_handle.h"

namespace kelm9d {
namespace {

namespace fs = std::filesystem;

constexpr int kNameAttempts = 16;

std::string Failure(const char* step, const std::string& path, DWORD error) {
    return std::string(step) + " " + path + ": error " + std::to_string(error);
}

bool NameTaken(DWORD error) {
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

// The system's cryptographic generator; ERROR_SUCCESS or the error.
DWORD RandomBits(std::uint64_t& bits) {
    unsigned int high = 0;
    unsigned int low = 0;
    if (::rand_s(&high) != 0 || ::rand_s(&low) != 0) {
        return ERROR_GEN_FAILURE;
    }
    bits = (std::uint64_t{high} << 32) | low;
    return ERROR_SUCCESS;
}

// A new file under a name nobody could prepare for; CREATE_NEW never opens
// what is there already.
DWORD CreateTemporary(const fs::path& folder, UniqueHandle& file, fs::path& temporary) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::uint64_t random = 0;
        if (const DWORD error = RandomBits(random); error != ERROR_SUCCESS) {
            return error;
        }
        temporary = folder / TemporaryName(random);
        file = UniqueHandle(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file.Valid()) {
            return ERROR_SUCCESS;
        }
        if (const DWORD error = ::GetLastError(); !NameTaken(error)) {
            return error;
        }
    }
    return ERROR_FILE_EXISTS;
}

DWORD WriteAll(HANDLE file, std::string_view content) {
    DWORD written = 0;
    if (!::WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr)) {
        return ::GetLastError();
    }
    if (written != content.size()) {
        return ERROR_WRITE_FAULT;
    }
    return ::FlushFileBuffers(file) ? ERROR_SUCCESS : ::GetLastError();
}

}  // namespace

FileWrite WriteNewFileAtomically(const std::string& path, std::string_view content,
                                 const BeforeRename& beforeRename) {
    const fs::path target = PathOf(path);
    const fs::path folder = target.parent_path();
    RemoveStaleTemporaries(folder);
    FileWrite write;
    fs::path temporary;
    {
        UniqueHandle file;
        if (const DWORD error = CreateTemporary(folder, file, temporary); error != ERROR_SUCCESS) {
            write.error = Failure("cannot create a temporary file in",
                                  folder.empty() ? "." : TextOf(folder), error);
            return write;
        }
        if (const DWORD error = WriteAll(file.Get(), content); error != ERROR_SUCCESS) {
            file.Reset();
            ::DeleteFileW(temporary.c_str());
            write.error = Failure("cannot write", TextOf(temporary), error);
            return write;
        }
    }
    if (beforeRename && !beforeRename(TextOf(temporary))) {
        write.error = "interrupted before " + path + " was in place";
        return write;
    }
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken.
    if (!::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = ::GetLastError();
        ::DeleteFileW(temporary.c_str());
        // A folder or a device answers "access denied"; the move failed
        // either way, so looking now cannot let anything be replaced.
        write.exists =
            NameTaken(error) || ::GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES;
        write.error = write.exists ? path + " already exists; it was left as it was"
                                   : Failure("cannot create", path, error);
    }
    return write;
}

std::string CreatePrivateFolders(const std::string& folder) {
    // A new folder takes the permissions of its parent, which under the
    // user's profile are the user's own.
    std::error_code error;
    fs::create_directories(PathOf(folder), error);
    return error ? "cannot create " + folder + ": " + error.message() : std::string();
}

}  // namespace kelm9d
