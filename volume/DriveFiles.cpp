#include "volume/DriveFiles.h"

#include <winternl.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "volume/LongPath.h"

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A held folder is opened for listing: Windows and Wine check the share mode only of a
// handle that may read, write or delete, never of one that reads attributes alone.
constexpr DWORD kHeldFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD kHeldFolderShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
// Folders and links themselves; on Windows a link is opened as itself, Wine ignores it.
constexpr DWORD kOpenAsIs = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

std::wstring_view WithoutTrailingBackslash(std::wstring_view path) {
    // The root keeps its backslash: \\?\E:\ is the root, \\?\E: is not a path of it.
    if (path.size() > 7 && path.back() == L'\\') path.remove_suffix(1);
    return path;
}

// The object name of a handle as Wine gives it: \??\E:\..., which is what its
// GetFinalPathNameByHandleW is made from. That one cuts a final dot or space from the
// name and fails for any path past MAX_PATH, so under Wine the name is taken here. On
// Windows a file object is named \Device\..., never taken for a path.
std::optional<std::wstring> WineObjectPathOf(HANDLE handle) {
    using QueryObject = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    static const auto query = reinterpret_cast<QueryObject>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
    if (!query) return std::nullopt;
    struct Name {
        USHORT length, maximumLength;
        wchar_t* buffer;
    };
    thread_local std::vector<unsigned char> data(sizeof(Name) + 0x10000 * sizeof(wchar_t));
    constexpr int kObjectNameInformation = 1;
    ULONG returned = 0;
    if (query(handle, kObjectNameInformation, data.data(), static_cast<ULONG>(data.size()), &returned) != 0)
        return std::nullopt;
    const auto* name = reinterpret_cast<const Name*>(data.data());
    const std::wstring_view text(name->buffer, name->length / sizeof(wchar_t));
    if (!text.starts_with(L"\\??\\")) return std::nullopt;
    return L"\\\\?\\" + std::wstring(text.substr(4));
}

// Where the system says a handle is, in the \\?\ form.
std::optional<std::wstring> FinalPathOf(HANDLE handle) {
    if (std::optional<std::wstring> path = WineObjectPathOf(handle)) return path;
    std::vector<wchar_t> buffer(MAX_PATH + 8);
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0 || length > 0x8000) return std::nullopt;
        if (length < buffer.size()) return std::wstring(buffer.data(), length);
        buffer.resize(length + 1);
    }
}

// A path with the dots and spaces that end each of its names cut off, as Wine reports
// the names of files that have them.
std::wstring WithoutTrailingDots(std::wstring_view path) {
    std::wstring result;
    result.reserve(path.size());
    for (const wchar_t c : path) {
        if (c == L'\\')
            while (!result.empty() && (result.back() == L'.' || result.back() == L' ') && result.size() > 4) result.pop_back();
        result += c;
    }
    while (!result.empty() && (result.back() == L'.' || result.back() == L' ')) result.pop_back();
    return result;
}

// Whether the handle is the object at extendedPath itself, reached without a link on
// the way: the system's own account of where the handle is equals the path asked for.
bool IsAt(HANDLE handle, std::wstring_view extendedPath) {
    const std::optional<std::wstring> where = FinalPathOf(handle);
    if (!where) return false;
    const std::wstring_view final = WithoutTrailingBackslash(*where);
    const std::wstring_view asked = WithoutTrailingBackslash(extendedPath);
    // Names compare as the file system compares them: without regard to case.
    const auto same = [](std::wstring_view a, std::wstring_view b) {
        return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
               CSTR_EQUAL;
    };
    if (same(final, asked)) return true;
    // Wine drops a final dot or space from every name it reports; an entry whose name
    // has one is at the path without them. Off the drive is never that path.
    return WineObjectPathOf(handle) && same(WithoutTrailingDots(final), WithoutTrailingDots(asked));
}

bool IsLinkItself(HANDLE handle) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    return !GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) ||
           (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

std::optional<FILE_STANDARD_INFO> StandardInfo(HANDLE handle) {
    FILE_STANDARD_INFO info{};
    if (!GetFileInformationByHandleEx(handle, FileStandardInfo, &info, sizeof info)) return std::nullopt;
    return info;
}

// The serial of the volume a handle is on. Under Wine this asks the mount manager, a
// round trip to another process: it is asked only for folders, never per entry.
std::optional<DWORD> VolumeSerialOf(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
    return info.dwVolumeSerialNumber;
}

bool IsDriveLetterPath(std::wstring_view path) {
    return path.size() >= 3 && ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
           path[1] == L':' && path[2] == L'\\';
}

// NtCreateFile with a folder's handle as the root of the name: the entry is made or
// opened in that very folder, whatever its path leads to meanwhile. Returns the status.
LONG CreateInFolder(HANDLE folder, std::wstring_view name, DWORD access, DWORD share, DWORD disposition,
                    DWORD options, FileHandle& made) {
    using NtCreateFileCall = LONG(WINAPI*)(HANDLE*, ACCESS_MASK, OBJECT_ATTRIBUTES*, IO_STATUS_BLOCK*,
                                           LARGE_INTEGER*, ULONG, ULONG, ULONG, ULONG, void*, ULONG);
    static const auto create = reinterpret_cast<NtCreateFileCall>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtCreateFile")));
    constexpr LONG kNameInvalid = static_cast<LONG>(0xC0000033);  // STATUS_OBJECT_NAME_INVALID
    if (!create || name.empty() || name.size() > 0x7FFF) return kNameInvalid;
    UNICODE_STRING ntName{static_cast<USHORT>(name.size() * sizeof(wchar_t)),
                          static_cast<USHORT>(name.size() * sizeof(wchar_t)), const_cast<wchar_t*>(name.data())};
    OBJECT_ATTRIBUTES attributes{};
    attributes.Length = sizeof attributes;
    attributes.RootDirectory = folder;
    attributes.ObjectName = &ntName;
    attributes.Attributes = OBJ_CASE_INSENSITIVE;
    IO_STATUS_BLOCK io{};
    HANDLE handle = INVALID_HANDLE_VALUE;
    const LONG status = create(&handle, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
                               disposition,
                               options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT |
                                   FILE_OPEN_FOR_BACKUP_INTENT,
                               nullptr, 0);
    if (status >= 0) made = FileHandle(handle);
    return status;
}

// The Win32 error of an NT status, as the last error.
void SetLastErrorOf(LONG status) {
    using ToError = ULONG(WINAPI*)(LONG);
    static const auto toError = reinterpret_cast<ToError>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlNtStatusToDosError")));
    SetLastError(toError ? toError(status) : ERROR_GEN_FAILURE);
}

constexpr LONG kNameCollision = static_cast<LONG>(0xC0000035);  // STATUS_OBJECT_NAME_COLLISION

// The number of a file or folder on its volume. Wine answers it from the file's own
// stat; the queries that also give the volume (FileIdInfo, GetFileInformationByHandle)
// ask Wine's mount manager, another process, some ten round trips each.
std::optional<ULONGLONG> FileIndexOf(HANDLE handle) {
    using QueryInformation = LONG(WINAPI*)(HANDLE, IO_STATUS_BLOCK*, void*, ULONG, int);
    static const auto query = reinterpret_cast<QueryInformation>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationFile")));
    constexpr int kFileInternalInformation = 6;
    LARGE_INTEGER index{};
    IO_STATUS_BLOCK io{};
    if (!query || query(handle, &io, &index, sizeof index, kFileInternalInformation) < 0) return std::nullopt;
    return static_cast<ULONGLONG>(index.QuadPart);
}

}  // namespace

// Wine renames into a folder's handle by the path it noted for that folder when it was
// opened, not into the folder itself, and it lets a folder that holds an open one be
// renamed (Windows does not): once a folder above was renamed and a link put in its
// place, that path leads off the drive. Both the noted path and the folder's number
// stay what they were as long as the handle is open, so they are learned once a folder.
struct FolderNote {
    bool wine = false;               // renames go by `path`
    std::wstring path;               // \\?\ form
    std::optional<ULONGLONG> index;  // the held folder's own number
};

namespace {

FolderNote NoteOf(HANDLE folder) {
    FolderNote note;
    if (std::optional<std::wstring> path = WineObjectPathOf(folder)) {
        note.wine = true;
        note.path = std::move(*path);
        note.index = FileIndexOf(folder);
    }
    return note;
}

// Whether the noted path still leads to the very folder held: what it opens is reached
// without a link on the way (so it is on the drive, where the folder was noted) and has
// the held folder's number.
bool PathLeadsToFolder(const FolderNote& note) {
    if (!note.index) return false;
    const FileHandle there(CreateFileW(note.path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return there && FileIndexOf(there.Get()) == note.index && IsAt(there.Get(), note.path);
}

// As RenameThroughHandle, with what is noted of the folder `root` (none without a root).
bool RenameInto(HANDLE handle, std::wstring_view newName, HANDLE root, const FolderNote* note, bool replace) {
    using SetInformation = LONG(WINAPI*)(HANDLE, IO_STATUS_BLOCK*, void*, ULONG, int);
    static const auto set = reinterpret_cast<SetInformation>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtSetInformationFile")));
    if (!set) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return false;
    }
    // Windows renames into the folder of the handle itself. Wine goes by the path it
    // noted for that folder: there the rename is made only while that path still leads
    // to the folder, and by that path, which Wine 10 also takes where it refuses a name
    // beside the handle (a folder renamed to U+00A0 in 32-bit programs).
    std::wstring wineTarget;
    if (root && note && note->wine) {
        if (!PathLeadsToFolder(*note)) {
            SetLastError(kFolderNotAtItsPath);
            return false;
        }
        wineTarget = L"\\??\\" + WithTrailingBackslash(std::wstring_view(note->path).substr(4)) + std::wstring(newName);
        newName = wineTarget;
        root = nullptr;
    }
    // FILE_RENAME_INFO has the native call's layout. The native call, not
    // SetFileInformationByHandle: Wine's makes every name a full path first (a bare name
    // against the working folder), which beside a folder handle then fails.
    const size_t nameBytes = newName.size() * sizeof(wchar_t);
    std::vector<unsigned char> data(sizeof(FILE_RENAME_INFO) + nameBytes);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(data.data());
    info->ReplaceIfExists = replace;
    info->RootDirectory = root;
    info->FileNameLength = static_cast<DWORD>(nameBytes);
    std::copy(newName.begin(), newName.end(), info->FileName);
    constexpr int kFileRenameInformation = 10;
    IO_STATUS_BLOCK io{};
    const LONG status = set(handle, &io, data.data(), static_cast<ULONG>(data.size()), kFileRenameInformation);
    if (status >= 0) return true;
    SetLastErrorOf(status);
    return false;
}

bool Dispose(HANDLE handle) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
}

// A file of a folder, opened as itself, checked to be that plain file.
FileHandle OpenPlainFile(const std::wstring& extendedPath, DWORD access, DWORD share, bool soleName, DWORD flags = 0) {
    FileHandle file(CreateFileW(extendedPath.c_str(), access, share, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | flags, nullptr));
    if (!file) return file;
    const std::optional<FILE_STANDARD_INFO> info = StandardInfo(file.Get());
    if (!info || info->Directory || (soleName && info->NumberOfLinks != 1) || IsLinkItself(file.Get()) ||
        !IsAt(file.Get(), extendedPath)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return {};
    }
    return file;
}

}  // namespace

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
        handle_ = other.Release();
    }
    return *this;
}

FileHandle::~FileHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

HANDLE FileHandle::Release() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
}

std::optional<DriveFolder> DriveFolder::Open(std::wstring_view plainPath) {
    if (!IsDriveLetterPath(plainPath)) return std::nullopt;
    std::wstring path(plainPath);
    if (path.size() > 3 && path.back() == L'\\') path.pop_back();
    const std::wstring extended = ToExtendedPath(path);
    // No delete sharing: nobody renames or removes the folder while it is held.
    FileHandle folder(CreateFileW(extended.c_str(), kHeldFolderAccess, kHeldFolderShare, nullptr, OPEN_EXISTING,
                                  kOpenAsIs, nullptr));
    if (!folder) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(folder.Get(), &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !IsAt(folder.Get(), extended))
        return std::nullopt;
    if (path.size() > 3) {
        // A mount point on the way can show the path asked for; its volume cannot be the drive's.
        const FileHandle root(CreateFileW(ToExtendedPath(path.substr(0, 3)).c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                                          nullptr, OPEN_EXISTING, kOpenAsIs, nullptr));
        const std::optional<DWORD> rootSerial = root ? VolumeSerialOf(root.Get()) : std::nullopt;
        if (!rootSerial || *rootSerial != info.dwVolumeSerialNumber) return std::nullopt;
    }
    return DriveFolder(std::move(path), std::move(folder));
}

std::optional<DriveFolder> DriveFolder::OpenIn(const DriveFolder& parent, std::wstring_view name) {
    FileHandle folder;
    const LONG status = CreateInFolder(parent.handle_.Get(), name, kHeldFolderAccess, kHeldFolderShare, FILE_OPEN,
                                       FILE_DIRECTORY_FILE, folder);
    if (status < 0) {
        SetLastErrorOf(status);
        return std::nullopt;
    }
    std::wstring path = parent.PathOf(name);
    // Opened inside a folder of the drive; a mount point there would be another volume.
    const std::optional<DWORD> serial = VolumeSerialOf(folder.Get());
    if (IsLinkItself(folder.Get()) || !IsAt(folder.Get(), ToExtendedPath(path)) || !serial ||
        serial != VolumeSerialOf(parent.handle_.Get())) {
        SetLastError(ERROR_ACCESS_DENIED);
        return std::nullopt;
    }
    return DriveFolder(std::move(path), std::move(folder));
}

const FolderNote& DriveFolder::Note() const {
    if (!note_) note_ = std::make_shared<const FolderNote>(NoteOf(handle_.Get()));
    return *note_;
}

std::wstring DriveFolder::PathOf(std::wstring_view name) const {
    std::wstring path = WithTrailingBackslash(path_);
    path += name;
    return path;
}

std::wstring ParentOf(std::wstring_view plainPath) {
    const size_t slash = plainPath.find_last_of(L'\\');
    if (slash == std::wstring_view::npos) return {};
    if (slash <= 2) return std::wstring(plainPath.substr(0, 3));
    return std::wstring(plainPath.substr(0, slash));
}

MadeFolder MakeFolderIn(const DriveFolder& parent, std::wstring_view name) {
    FileHandle made;
    // Made with delete access, so that it can be taken away through this very handle;
    // held afterwards through one that cannot delete.
    const LONG status = CreateInFolder(parent.handle_.Get(), name, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | DELETE,
                                       kShareAll, FILE_CREATE, FILE_DIRECTORY_FILE, made);
    if (status == kNameCollision) {
        std::optional<DriveFolder> folder = DriveFolder::OpenIn(parent, name);
        if (folder) return {FolderMade::Existed, std::move(folder)};
        const DWORD error = GetLastError();
        // Only what is shown to be something else is Taken: a real folder that another
        // program keeps open with delete access must not be moved aside as a stranger.
        FileHandle look;
        constexpr DWORD kOpenLinkItself = 0x00200000;  // FILE_OPEN_REPARSE_POINT
        if (CreateInFolder(parent.handle_.Get(), name, FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll, FILE_OPEN,
                           kOpenLinkItself, look) < 0) {
            SetLastError(error);
            return {FolderMade::InUse, std::nullopt};
        }
        FILE_ATTRIBUTE_TAG_INFO tag{};
        const bool plainFolder =
            GetFileInformationByHandleEx(look.Get(), FileAttributeTagInfo, &tag, sizeof tag) &&
            (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
            VolumeSerialOf(look.Get()) == VolumeSerialOf(parent.handle_.Get()) &&
            IsAt(look.Get(), ToExtendedPath(parent.PathOf(name)));
        SetLastError(error);
        return {plainFolder ? FolderMade::InUse : FolderMade::Taken, std::nullopt};
    }
    if (status < 0) {
        SetLastErrorOf(status);
        return {};
    }
    if (IsLinkItself(made.Get()) || !IsAt(made.Get(), ToExtendedPath(parent.PathOf(name)))) {
        Dispose(made.Get());
        SetLastError(ERROR_ACCESS_DENIED);
        return {};
    }
    made = FileHandle();
    std::optional<DriveFolder> folder = DriveFolder::OpenIn(parent, name);
    if (!folder) return {};
    return {FolderMade::Made, std::move(folder)};
}

namespace {

// Whether anything holds the name at extendedPath, a link whose target is gone included:
// it has no attributes, yet holds its name. An entry that cannot be looked at (the drive
// gone) holds nothing.
bool EntryThere(const std::wstring& extendedPath) {
    if (GetFileAttributesW(extendedPath.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW(extendedPath.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    return true;
}

// Opens the entry at sourcePath (\\?\ form) to be moved, checked to be the entry itself:
// Wine's MoveFileExW renames what a Unix link points to (a file of the PC lands on the
// stick, or leaves its place); a handle that is not the entry itself is never renamed.
// With `reading`, the handle also reads and shares only reading. 0 or the error.
DWORD OpenToMove(const std::wstring& sourcePath, bool reading, FileHandle& entry) {
    entry = FileHandle(CreateFileW(sourcePath.c_str(),
                                   DELETE | SYNCHRONIZE | FILE_READ_ATTRIBUTES | (reading ? FILE_READ_DATA : 0),
                                   reading ? FILE_SHARE_READ : kShareAll, nullptr, OPEN_EXISTING, kOpenAsIs, nullptr));
    if (!entry) return GetLastError() ? GetLastError() : ERROR_GEN_FAILURE;
    if (!IsAt(entry.Get(), sourcePath)) return kLinkNotMovable;
    return 0;
}

// Renames an entry, through a handle to it that was looked at first, to newName inside
// the held folder `to`: relative to the folder's handle, never as a path, so that
// whatever that path leads to meanwhile, the entry goes into that folder. No copy
// either way: a rename cannot leave the volume. sourcePath and target are the entry's
// paths before and after (\\?\ form), to tell a rename that failed after it landed.
DWORD RenameEntry(HANDLE entry, const std::wstring& sourcePath, HANDLE to, const FolderNote& note,
                  const std::wstring& target, std::wstring_view newName, bool replace) {
    if (RenameInto(entry, newName, to, &note, replace)) return 0;
    const DWORD error = GetLastError();
    // A rename can fail after it landed: Wine renames an .exe and then sets its mode, and
    // a stick that stops answering may have written the entry before its answer. The
    // move is what the folders show: the old name free and the new one taken.
    if (!replace && error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS && error != kFolderNotAtItsPath &&
        !EntryThere(sourcePath) && EntryThere(target))
        return 0;
    return error ? error : ERROR_GEN_FAILURE;
}

}  // namespace

DWORD MoveEntry(std::wstring_view plainPath, const DriveFolder& to, std::wstring_view newName) {
    const std::wstring sourcePath = ToExtendedPath(plainPath);
    FileHandle entry;
    if (const DWORD error = OpenToMove(sourcePath, false, entry)) return error;
    return RenameEntry(entry.Get(), sourcePath, to.handle_.Get(), to.Note(), ToExtendedPath(to.PathOf(newName)),
                       newName, false);
}

DWORD MoveFileKeepingHandle(std::wstring_view plainPath, const DriveFolder& to, std::wstring_view newName,
                            FileHandle& moved) {
    moved = FileHandle();
    const std::wstring sourcePath = ToExtendedPath(plainPath);
    const std::wstring target = ToExtendedPath(to.PathOf(newName));
    FileHandle entry;
    if (const DWORD error = OpenToMove(sourcePath, true, entry)) return error;
    if (const DWORD error = RenameEntry(entry.Get(), sourcePath, to.handle_.Get(), to.Note(), target, newName, false))
        return error;
    // A file, itself, now at the new name; a handle that shows anything else reads nothing.
    const std::optional<FILE_STANDARD_INFO> info = StandardInfo(entry.Get());
    if (info && !info->Directory && !IsLinkItself(entry.Get()) && IsAt(entry.Get(), target)) moved = std::move(entry);
    return 0;
}

DWORD ReplaceEntry(const DriveFolder& folder, std::wstring_view name, std::wstring_view replaced) {
    // Both names in the held folder, by its handle.
    FileHandle entry;
    const LONG status = CreateInFolder(folder.handle_.Get(), name, DELETE | FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN,
                                       0, entry);
    if (status < 0) {
        SetLastErrorOf(status);
        return GetLastError() ? GetLastError() : ERROR_GEN_FAILURE;
    }
    const std::wstring sourcePath = ToExtendedPath(folder.PathOf(name));
    if (IsLinkItself(entry.Get()) || !IsAt(entry.Get(), sourcePath)) return kLinkNotMovable;
    return RenameEntry(entry.Get(), sourcePath, folder.handle_.Get(), folder.Note(),
                       ToExtendedPath(folder.PathOf(replaced)), replaced, true);
}

bool NameTaken(const DriveFolder& folder, std::wstring_view name) {
    return EntryThere(ToExtendedPath(folder.PathOf(name)));
}

FileHandle CreateNewFileIn(const DriveFolder& folder, std::wstring_view name, DWORD access) {
    FileHandle file;
    const LONG status = CreateInFolder(folder.handle_.Get(), name, access | DELETE | FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ, FILE_CREATE, FILE_NON_DIRECTORY_FILE, file);
    if (status < 0) {
        // As CreateFileW says it for CREATE_NEW.
        if (status == kNameCollision) SetLastError(ERROR_FILE_EXISTS);
        else SetLastErrorOf(status);
        return {};
    }
    if (IsLinkItself(file.Get()) || !IsAt(file.Get(), ToExtendedPath(folder.PathOf(name)))) {
        Dispose(file.Get());
        SetLastError(ERROR_ACCESS_DENIED);
        return {};
    }
    return file;
}

bool RemoveMadeFile(const FileHandle& file) { return Dispose(file.Get()); }

FileHandle OpenFileIn(const DriveFolder& folder, std::wstring_view name, DWORD access) {
    const std::wstring path = ToExtendedPath(folder.PathOf(name));
    const bool writes = (access & (GENERIC_WRITE | FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0;
    // Opened for reading first and looked at: under Wine an open follows a link, and a
    // file elsewhere must not be opened for writing at all.
    // Any sharing: a file this program is writing through a handle that may remove it
    // can still be read.
    FileHandle file = OpenPlainFile(path, GENERIC_READ, kShareAll, writes);
    if (!file || !writes) return file;
    return FileHandle(ReOpenFile(file.Get(), access, FILE_SHARE_READ, 0));
}

Removal RemoveFileIn(const DriveFolder& folder, std::wstring_view name) {
    const std::wstring path = ToExtendedPath(folder.PathOf(name));
    FileHandle file(
        CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, kOpenAsIs, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        if ((error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) && !NameTaken(folder, name))
            return Removal::Missing;
        return Removal::Refused;
    }
    const std::optional<FILE_STANDARD_INFO> info = StandardInfo(file.Get());
    if (!info || info->Directory || IsLinkItself(file.Get()) || !IsAt(file.Get(), path)) return Removal::Refused;
    // Removed through the handle that was looked at, not by name a second time.
    return Dispose(file.Get()) ? Removal::Removed : Removal::Refused;
}

bool RemoveEmptyFolder(DriveFolder&& folder) {
    const std::wstring path = ToExtendedPath(folder.path_);
    folder.handle_ = FileHandle();
    FileHandle handle(
        CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, kOpenAsIs, nullptr));
    if (!handle) return false;
    const std::optional<FILE_STANDARD_INFO> info = StandardInfo(handle.Get());
    if (!info || !info->Directory || IsLinkItself(handle.Get()) || !IsAt(handle.Get(), path)) return false;
    return Dispose(handle.Get());
}

AttributesSet SetEntryAttributes(const std::wstring& extendedPath, DWORD attributes) {
    const FileHandle entry(CreateFileW(extendedPath.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll,
                                       nullptr, OPEN_EXISTING, kOpenAsIs, nullptr));
    if (!entry) return AttributesSet::Failed;
    // Windows opened a link as itself, whose attributes are its own; a handle anywhere
    // else would change what the link points to.
    if (!IsAt(entry.Get(), extendedPath)) return AttributesSet::LinkLeft;
    FILE_BASIC_INFO info{};  // times of 0 are left as they are
    info.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(entry.Get(), FileBasicInfo, &info, sizeof info) ? AttributesSet::Set
                                                                                      : AttributesSet::Failed;
}

namespace {

bool VolumeSaysWriteProtected(std::wstring_view root) {
    DWORD flags = 0;
    return GetVolumeInformationW(std::wstring(root).c_str(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
           (flags & FILE_READ_ONLY_VOLUME);
}

}  // namespace

WriteProtectQuery VolumeIsWriteProtected = VolumeSaysWriteProtected;

FileHandle OpenDriveFileForReading(std::wstring_view plainPath) {
    return OpenPlainFile(ToExtendedPath(plainPath), GENERIC_READ, kShareAll, false, FILE_FLAG_SEQUENTIAL_SCAN);
}

std::optional<std::wstring> FinalPathOfHandle(HANDLE handle) { return FinalPathOf(handle); }

bool HandleIsAt(HANDLE handle, std::wstring_view extendedPath) { return IsAt(handle, extendedPath); }

bool RenameThroughHandle(HANDLE handle, std::wstring_view newName, HANDLE root, bool replace) {
    const FolderNote note = root ? NoteOf(root) : FolderNote{};
    return RenameInto(handle, newName, root, &note, replace);
}

FileHandle CreateNewFileUnder(HANDLE folder, std::wstring_view name, DWORD access) {
    FileHandle file;
    const LONG status = CreateInFolder(folder, name, access | DELETE | FILE_READ_ATTRIBUTES, 0, FILE_CREATE,
                                       FILE_NON_DIRECTORY_FILE, file);
    if (status >= 0) return file;
    // As CreateFileW says it for CREATE_NEW.
    if (status == kNameCollision) SetLastError(ERROR_FILE_EXISTS);
    else SetLastErrorOf(status);
    return {};
}

bool EndsWithLineEnd(HANDLE file, LONGLONG size) {
    if (size <= 0) return true;
    LARGE_INTEGER last{};
    last.QuadPart = size - 1;
    char byte = 0;
    DWORD got = 0;
    // A byte not read is no line end: one line end too many is an empty line, one too few
    // joins two lines.
    return SetFilePointerEx(file, last, nullptr, FILE_BEGIN) && ReadFile(file, &byte, 1, &got, nullptr) && got == 1 &&
           byte == '\n';
}
