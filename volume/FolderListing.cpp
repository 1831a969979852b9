#include "volume/FolderListing.h"

#include <algorithm>
#include <cstring>

#include "volume/LongPath.h"

FolderWalk::FolderWalk(std::wstring_view folderPath, bool recurse, NotRead notRead, KeptListing* kept, Use use)
    : recurse_(recurse), notRead_(std::move(notRead)) {
    std::wstring path = WithTrailingBackslash(folderPath);
    if (kept && use == Use::Replay) {
        // A listing that is not whole, or of another walk, is no listing: the folders are read again.
        if (kept->Holds(path, recurse)) {
            replay_ = kept;
            return;
        }
    } else if (kept) {
        keep_ = kept;
        keep_->Start(path, recurse);
    }
    Open(std::move(path));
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
    const uint32_t kept = keep_ ? keep_->AddFolder(folderPath) : 0;
    levels_.push_back({find, std::move(folderPath), true, kept});
}

const std::wstring& FolderWalk::FolderPath() const {
    return replay_ ? replay_->folders_[replayFolder_] : levels_.back().folderPath;
}

void FolderWalk::NotListed(const std::wstring& folderPath, DWORD error) {
    if (keep_) keep_->AddNotRead(folderPath, error);
    if (!notRead_) return;
    // Told as the folder's own path: E:\fotos, and E:\ for the root.
    std::wstring_view path = folderPath;
    if (path.size() > 3 && path.back() == L'\\') path.remove_suffix(1);
    notRead_(std::wstring(path), error ? error : ERROR_READ_FAULT);
}

bool FolderWalk::Replayed() {
    const std::vector<KeptListing::Entry>& entries = replay_->entries_;
    while (replayed_ < entries.size()) {
        const KeptListing::Entry& entry = entries[replayed_++];
        if (entry.nameLength == KeptListing::kNotRead) {
            NotListed(replay_->folders_[entry.folder], entry.attributes);
            continue;
        }
        replayFolder_ = entry.folder;
        data_.dwFileAttributes = entry.attributes;
        data_.nFileSizeHigh = entry.sizeHigh;
        data_.nFileSizeLow = entry.sizeLow;
        data_.ftLastWriteTime = entry.lastWrite;
        std::memcpy(data_.cFileName, replay_->names_.data() + entry.nameStart, entry.nameLength * sizeof(wchar_t));
        data_.cFileName[entry.nameLength] = 0;
        return true;
    }
    return false;
}

bool FolderWalk::Next() {
    if (replay_) return Replayed();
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
        if (keep_) keep_->Add(level.kept, data_);
        return true;
    }
    if (keep_) keep_->Finish();
    return false;
}

bool KeptListing::Holds(std::wstring_view folderPath, bool recurse) const {
    return whole_ && recurse == recurse_ && WithTrailingBackslash(folderPath) == root_;
}

size_t KeptListing::Entries() const {
    return static_cast<size_t>(std::count_if(entries_.begin(), entries_.end(),
                                             [](const Entry& e) { return e.nameLength != kNotRead; }));
}

size_t KeptListing::Bytes() const {
    return entries_.capacity() * sizeof(Entry) + names_.capacity() * sizeof(wchar_t) +
           folders_.capacity() * sizeof(std::wstring) + folderBytes_;
}

void KeptListing::Start(std::wstring folderPath, bool recurse) {
    Drop();
    dropped_ = false;
    root_ = std::move(folderPath);
    recurse_ = recurse;
}

bool KeptListing::Fits() {
    if (dropped_) return false;
    if (Bytes() <= budget_) return true;
    Drop();
    return false;
}

uint32_t KeptListing::AddFolder(const std::wstring& folderPath) {
    if (!Fits()) return 0;
    folders_.push_back(folderPath);
    folderBytes_ += folders_.back().capacity() * sizeof(wchar_t);
    return static_cast<uint32_t>(folders_.size() - 1);
}

void KeptListing::Add(uint32_t folder, const WIN32_FIND_DATAW& data) {
    if (!Fits()) return;
    const size_t length = wcsnlen(data.cFileName, MAX_PATH);
    entries_.push_back({folder, static_cast<uint32_t>(names_.size()), static_cast<uint16_t>(length),
                        data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime});
    names_.append(data.cFileName, length);
}

void KeptListing::AddNotRead(const std::wstring& folderPath, DWORD error) {
    const uint32_t folder = AddFolder(folderPath);
    if (dropped_) return;
    entries_.push_back({folder, 0, kNotRead, error, 0, 0, {}});
}

void KeptListing::Drop() {
    // Freed, not only emptied: past the budget the memory goes back at once.
    std::vector<Entry>().swap(entries_);
    std::vector<std::wstring>().swap(folders_);
    std::wstring().swap(names_);
    folderBytes_ = 0;
    whole_ = false;
    dropped_ = true;
}
