#include "cleaning/ReplacingFile.h"

#include <ntsecapi.h>

#include <vector>

#include "detection/LongPath.h"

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

}  // namespace

ReplacingFile::~ReplacingFile() {
    if (!file_) return;
    // Removed through its own handle: the name may have been taken since by something else.
    FILE_DISPOSITION_INFO disposition{TRUE};
    SetFileInformationByHandle(file_.Get(), FileDispositionInfo, &disposition, sizeof disposition);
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
    const std::wstring folder = FolderOf(target_);
    for (int attempt = 0; attempt < 4; ++attempt) {
        const std::wstring name = UnpredictableName();
        // CREATE_NEW with the link itself: a link at the name is an existing name, never a way elsewhere.
        file_ = FileHandle(CreateFileW(Joined(folder, name).c_str(), GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES, 0,
                                       nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                       nullptr));
        if (!file_) {
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            return LastErrorOr(ERROR_CANNOT_MAKE);
        }
        // Where it really is must be the held folder: anything else went through a link.
        if (HandleIsAt(file_.Get(), Joined(folderFinal_, name))) return 0;
        FILE_DISPOSITION_INFO disposition{TRUE};
        SetFileInformationByHandle(file_.Get(), FileDispositionInfo, &disposition, sizeof disposition);
        file_ = FileHandle();
        return ERROR_CANT_ACCESS_FILE;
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
    // Renamed through its handle: the file that was checked is the one that moves. Into
    // the held folder by that folder's handle, so that a link on the chosen path
    // repointed meanwhile leads it nowhere else; Wine takes no folder handle in a rename
    // (invalid parameter), and there the full path, whose folder is held, names it.
    const std::wstring name = target_.substr(target_.find_last_of(L'\\') + 1);
    if (RenameTo(name, folder_.Get())) return 0;
    if (GetLastError() != ERROR_INVALID_PARAMETER) return LastErrorOr(ERROR_ACCESS_DENIED);
    if (RenameTo(L"\\??\\" + target_.substr(4), nullptr)) return 0;
    return LastErrorOr(ERROR_ACCESS_DENIED);
}

bool ReplacingFile::RenameTo(const std::wstring& name, HANDLE folder) {
    if (!RenameThroughHandle(file_.Get(), name, folder, true)) return false;
    file_ = FileHandle();
    return true;
}

std::optional<DWORD> VolumeSerialOfPath(const std::wstring& path) {
    const FileHandle handle(CreateFileW(ToExtendedPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!handle || !GetFileInformationByHandle(handle.Get(), &info)) return std::nullopt;
    return info.dwVolumeSerialNumber;
}
