#pragma once
// The one way the scanner and the census list a drive, so that the census counts
// exactly the entries at which the scanner steps the progress bar.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Whether the walk goes into an entry with these attributes. A junction or symbolic
// link to a folder is an entry like any other, never a place to go into: it may lead
// off the drive or back to one of its own ancestors.
inline bool EntersFolder(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

inline int64_t SizeOf(const WIN32_FIND_DATAW& data) {
    return static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

// Depth-first pre-order walk of a folder: the entries of a folder in the order in
// which the file system lists them, and the contents of a subfolder right after the
// subfolder's own entry. "." and ".." are never yielded. A subfolder is opened only
// when the walk moves on from its entry, so whatever the caller does to that entry
// (such as resetting its attributes) happens before its contents are listed.
//
// The open listings are kept on a stack of their own rather than on the call stack,
// so that a deeply nested tree cannot overflow the thread's stack.
//
// A folder that cannot be listed, or whose listing breaks off (access denied, an I/O
// error, gone meanwhile), is told to `notRead` with its plain path and the error; its
// entries, or the rest of them, are not walked.
class FolderWalk {
public:
    using NotRead = std::function<void(const std::wstring& folderPath, DWORD error)>;
    // folderPath: the plain path of the folder to walk ("E:" or "E:\" for a drive root).
    FolderWalk(std::wstring_view folderPath, bool recurse, NotRead notRead = {});
    ~FolderWalk();
    FolderWalk(const FolderWalk&) = delete;
    FolderWalk& operator=(const FolderWalk&) = delete;

    // Moves to the next entry; false when the walk is over.
    bool Next();

    // The plain path of the current entry's folder, ending in a backslash.
    const std::wstring& FolderPath() const { return levels_.back().folderPath; }
    // The current entry as the listing gave it: name, attributes and size.
    const WIN32_FIND_DATAW& Data() const { return data_; }
    std::wstring_view Name() const { return data_.cFileName; }
    std::wstring FullPath() const { return FolderPath() + data_.cFileName; }

private:
    struct Level {
        HANDLE find;
        std::wstring folderPath;
        bool firstPending;  // FindFirstFileExW already filled data_ with this level's first entry
    };
    void Open(std::wstring folderPath);
    void NotListed(const std::wstring& folderPath, DWORD error) const;

    std::vector<Level> levels_;
    WIN32_FIND_DATAW data_{};
    bool recurse_;
    bool enterCurrent_ = false;
    NotRead notRead_;
};
