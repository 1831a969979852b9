#include "detection/FolderListing.h"

#include "detection/LongPath.h"

FolderWalk::FolderWalk(std::wstring_view folderPath, bool recurse) : recurse_(recurse) {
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
    // A folder that cannot be listed (not ready, access denied, gone) yields nothing.
    if (find == INVALID_HANDLE_VALUE) return;
    levels_.push_back({find, std::move(folderPath), true});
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
