#include "volume/FolderListing.h"

#include "volume/LongPath.h"

FolderWalk::FolderWalk(std::wstring_view folderPath, bool recurse, NotRead notRead)
    : recurse_(recurse), notRead_(std::move(notRead)) {
    Open(WithTrailingBackslash(folderPath));
}

FolderWalk::~FolderWalk() {
    for (Level& level : levels_) FindClose(level.find);
}

void FolderWalk::Open(std::wstring folderPath) {
    // "*" rather than "*.*": behind \\?\ the old DOS reading of "*.*" as "everything" is
    // not guaranteed, and "*" matches every name on every path form.
    const std::wstring mask = ToExtendedPath(folderPath) + L"*";
    HANDLE find = FindFirstFileExW(mask.c_str(), FindExInfoBasic, &data_, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        // Only a drive's root has no "." entry, so only an empty root lists nothing at all.
        if (const DWORD error = GetLastError(); error != ERROR_FILE_NOT_FOUND) NotListed(folderPath, error);
        return;
    }
    levels_.push_back({find, std::move(folderPath), true});
}

void FolderWalk::NotListed(const std::wstring& folderPath, DWORD error) const {
    if (!notRead_) return;
    // Told as the folder's own path: E:\fotos, and E:\ for the root.
    std::wstring_view path = folderPath;
    if (path.size() > 3 && path.back() == L'\\') path.remove_suffix(1);
    notRead_(std::wstring(path), error ? error : ERROR_READ_FAULT);
}

bool FolderWalk::Next() {
    if (enterCurrent_) {
        enterCurrent_ = false;
        Open(FullPath() + L'\\');
    }
    while (!levels_.empty()) {
        Level& level = levels_.back();
        if (level.firstPending) {
            level.firstPending = false;
        } else if (!FindNextFileW(level.find, &data_)) {
            if (const DWORD error = GetLastError(); error != ERROR_NO_MORE_FILES) NotListed(level.folderPath, error);
            FindClose(level.find);
            levels_.pop_back();
            continue;
        }
        const wchar_t* name = data_.cFileName;
        if (name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0))) continue;
        enterCurrent_ = recurse_ && EntersFolder(data_.dwFileAttributes);
        return true;
    }
    return false;
}
