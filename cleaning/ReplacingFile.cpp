#include "cleaning/ReplacingFile.h"

#include <ntsecapi.h>

#include <vector>

#include "volume/LongPath.h"

namespace {

// A name nobody can guess before it exists, of a fixed short length: the chosen name
// may be 255 characters already, and this one must not inherit its length.
std::wstring UnpredictableName() {
    unsigned char bytes[12];
    if (!RtlGenRandom(bytes, sizeof bytes)) {
        // Without the system's random numbers, at least not the same name twice.
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        const ULONGLONG mix = static_cast<ULONGLONG>(now.QuadPart) ^ (ULONGLONG{GetCurrentProcessId()} << 40);
        for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(mix >> ((i % 8) * 8));
    }
    static constexpr wchar_t kDigits[] = L"0123456789abcdef";
    std::wstring name = L"zentavo-";
    for (const unsigned char b : bytes) {
        name += kDigits[b >> 4];
        name += kDigits[b & 15];
    }
    return name + L".tmp";
}

// The folder part of a \\?\ path; a root keeps its backslash (\\?\C:\).
std::wstring FolderOf(const std::wstring& extendedPath) {
    const size_t slash = extendedPath.find_last_of(L'\\');
    if (slash == std::wstring::npos || slash < 4) return {};
    std::wstring folder = extendedPath.substr(0, slash);
    if (folder.back() == L':') folder += L'\\';
    return folder;
}

std::wstring Joined(const std::wstring& folder, std::wstring_view name) {
    return WithTrailingBackslash(folder) + std::wstring(name);
}

DWORD LastErrorOr(DWORD fallback) {
    const DWORD error = GetLastError();
    return error ? error : fallback;
}

// Whether the file goes when its last handle closes. Asked for as soon as the file is
// made, so that a process killed before the rename leaves nothing beside the chosen
// path; the system keeps that promise whatever becomes of the process. The disposition,
// not FILE_FLAG_DELETE_ON_CLOSE: that one cannot be withdrawn (Windows 7, Wine).
bool SetRemovedOnClose(HANDLE file, bool removed) {
    FILE_DISPOSITION_INFO disposition{static_cast<BOOLEAN>(removed)};
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

}  // namespace

ReplacingFile::~ReplacingFile() {
    // Removed through its own handle: the name may have been taken since by something else.
    if (file_) SetRemovedOnClose(file_.Get(), true);
}

DWORD ReplacingFile::OpenFolder(const std::wstring& fullPath) {
    target_ = ToExtendedPath(fullPath);
    const std::wstring folder = FolderOf(target_);
    if (folder.empty() || target_.size() <= folder.size() + 1) return ERROR_INVALID_NAME;
    // Listing access, which share modes apply to (attribute access alone they ignore):
    // without delete sharing the folder cannot be renamed and replaced by another while held.
    folder_ = FileHandle(CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder_) return LastErrorOr(ERROR_PATH_NOT_FOUND);
    std::optional<std::wstring> final = FinalPathOfHandle(folder_.Get());
    if (!final) return LastErrorOr(ERROR_PATH_NOT_FOUND);
    folderFinal_ = std::move(*final);
    return 0;
}

std::optional<DWORD> ReplacingFile::FolderVolumeSerial() const {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!folder_ || !GetFileInformationByHandle(folder_.Get(), &info)) return std::nullopt;
    return info.dwVolumeSerialNumber;
}

DWORD ReplacingFile::Create() {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const std::wstring name = UnpredictableName();
        // Made inside the held folder's own handle, never by its path; new only: a link at
        // the name is an existing name, never a way elsewhere.
        file_ = CreateNewFileUnder(folder_.Get(), name, GENERIC_WRITE);
        if (!file_) {
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            return LastErrorOr(ERROR_CANNOT_MAKE);
        }
        // Where it really is must be the held folder: anything else went through a link.
        if (!HandleIsAt(file_.Get(), Joined(folderFinal_, name))) {
            SetRemovedOnClose(file_.Get(), true);
            file_ = FileHandle();
            return ERROR_CANT_ACCESS_FILE;
        }
        if (!SetRemovedOnClose(file_.Get(), true)) {
            file_ = FileHandle();
            return LastErrorOr(ERROR_ACCESS_DENIED);
        }
        return 0;
    }
    return ERROR_FILE_EXISTS;
}

DWORD ReplacingFile::Write(std::string_view bytes) {
    DWORD written = 0;
    if (!WriteFile(file_.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
        return LastErrorOr(ERROR_WRITE_FAULT);
    if (written != bytes.size()) return ERROR_DISK_FULL;
    if (!FlushFileBuffers(file_.Get())) return LastErrorOr(ERROR_WRITE_FAULT);
    return 0;
}

DWORD ReplacingFile::Replace() {
    // Kept from here on: the removal is withdrawn just before the rename, not after it,
    // when a process killed in between would remove the file that replaced the old one.
    if (!SetRemovedOnClose(file_.Get(), false)) return LastErrorOr(ERROR_ACCESS_DENIED);
    // Renamed through its handle: the file that was checked is the one that moves. Into
    // the held folder by that folder's handle, so that a link on the chosen path
    // repointed meanwhile leads it nowhere else.
    const std::wstring name = target_.substr(target_.find_last_of(L'\\') + 1);
    if (RenameThroughHandle(file_.Get(), name, folder_.Get(), true)) {
        file_ = FileHandle();
        return 0;
    }
    const DWORD error = LastErrorOr(ERROR_ACCESS_DENIED);
    SetRemovedOnClose(file_.Get(), true);
    return error;
}

std::optional<DWORD> VolumeSerialOfPath(const std::wstring& path) {
    const FileHandle handle(CreateFileW(ToExtendedPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!handle || !GetFileInformationByHandle(handle.Get(), &info)) return std::nullopt;
    return info.dwVolumeSerialNumber;
}
