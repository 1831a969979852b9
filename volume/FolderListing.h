#pragma once
// The one way the scanner and the census list a drive, so that the census counts
// exactly the entries at which the scanner steps the progress bar. The census keeps
// what it listed and the scanner walks that, so each folder is listed once a run.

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

class KeptListing;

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
//
// With a KeptListing, a walk either keeps in it what it lists (`Keep`), or, when the
// listing holds a whole earlier walk of the same folder (`Replay`), yields that one
// again without listing anything: the same entries, the same order, the same folders
// not read. An entry made since is not yielded, one gone since still is; whoever acts
// on an entry opens it, and that open is what tells.
class FolderWalk {
public:
    using NotRead = std::function<void(const std::wstring& folderPath, DWORD error)>;
    enum class Use { Keep, Replay };
    // folderPath: the plain path of the folder to walk ("E:" or "E:\" for a drive root).
    FolderWalk(std::wstring_view folderPath, bool recurse, NotRead notRead = {}, KeptListing* kept = nullptr,
               Use use = Use::Keep);
    ~FolderWalk();
    FolderWalk(const FolderWalk&) = delete;
    FolderWalk& operator=(const FolderWalk&) = delete;

    // Moves to the next entry; false when the walk is over.
    bool Next();

    // The plain path of the current entry's folder, ending in a backslash.
    const std::wstring& FolderPath() const;
    // The current entry as the listing gave it: name, attributes and size.
    const WIN32_FIND_DATAW& Data() const { return data_; }
    std::wstring_view Name() const { return data_.cFileName; }
    std::wstring FullPath() const { return FolderPath() + data_.cFileName; }

private:
    struct Level {
        HANDLE find;
        std::wstring folderPath;
        bool firstPending;  // FindFirstFileExW already filled data_ with this level's first entry
        uint32_t kept;      // the folder's number in the listing kept
    };
    void Open(std::wstring folderPath);
    void NotListed(const std::wstring& folderPath, DWORD error);
    bool Replayed();

    std::vector<Level> levels_;
    WIN32_FIND_DATAW data_{};
    bool recurse_;
    bool enterCurrent_ = false;
    NotRead notRead_;
    KeptListing* keep_ = nullptr;          // what is listed goes there
    const KeptListing* replay_ = nullptr;  // what is yielded comes from there
    size_t replayed_ = 0;                  // entries of replay_ yielded so far
    uint32_t replayFolder_ = 0;
};

// A walk's entries kept for a second walk of the same folder, up to a memory budget:
// a listing past it is dropped whole, freeing its memory, and the second walk lists the
// folders again. About 70 bytes an entry with a name of 20 characters (16 MiB hold
// some 200 000 of them); a walk cut short is not kept either.
class KeptListing {
public:
    static constexpr size_t kDefaultBudgetBytes = size_t{16} << 20;
    explicit KeptListing(size_t budgetBytes = kDefaultBudgetBytes) : budget_(budgetBytes) {}

    // Whether it holds a whole walk of folderPath with that recursion.
    bool Holds(std::wstring_view folderPath, bool recurse) const;
    // Entries held, and whether the budget made it drop them.
    size_t Entries() const;
    bool Dropped() const { return dropped_; }
    // The memory it holds, as allocated.
    size_t Bytes() const;

private:
    friend class FolderWalk;
    static constexpr uint16_t kNotRead = 0xFFFF;  // an entry that is a folder not read
    struct Entry {
        uint32_t folder;      // its folder's number
        uint32_t nameStart;   // in names_
        uint16_t nameLength;  // kNotRead: `folder` could not be listed, `attributes` is the error
        DWORD attributes;
        DWORD sizeHigh, sizeLow;
        FILETIME lastWrite;
    };
    void Start(std::wstring folderPath, bool recurse);
    uint32_t AddFolder(const std::wstring& folderPath);
    void Add(uint32_t folder, const WIN32_FIND_DATAW& data);
    void AddNotRead(const std::wstring& folderPath, DWORD error);
    void Finish() { whole_ = !dropped_; }
    void Drop();
    bool Fits();

    size_t budget_;
    std::wstring root_;
    bool recurse_ = false;
    bool whole_ = false;
    bool dropped_ = false;
    size_t folderBytes_ = 0;
    std::vector<std::wstring> folders_;
    std::vector<Entry> entries_;
    std::wstring names_;
};
