#include "cleaning/QuarantineRestore.h"

#include <algorithm>
#include <cwchar>
#include <tuple>

#include "cleaning/EventLog.h"
#include "cleaning/Quarantine.h"
#include "cleaning/RenamedFolders.h"
#include "volume/DriveFiles.h"
#include "volume/LongPath.h"

namespace {

bool SameName(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

bool IsRecordFile(std::wstring_view name) { return SameName(name, kRecordName) || SameName(name, kRecordRewriteName); }

// A real folder of the drive: not a link or junction that would lead somewhere else.
bool IsPlainFolder(const std::wstring& plainPath) { return DriveFolder::Open(plainPath).has_value(); }

struct Entry {
    std::wstring name;
    DWORD attributes;
};

std::vector<Entry> EntriesOf(const std::wstring& folder) {
    std::vector<Entry> entries;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW((ToExtendedPath(folder) + L"\\*").c_str(), FindExInfoBasic, &data,
                                   FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return entries;
    do {
        const std::wstring_view name = data.cFileName;
        if (name != L"." && name != L"..") entries.push_back({std::wstring(name), data.dwFileAttributes});
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return entries;
}

bool HoldsItems(const std::wstring& runFolder) {
    return std::ranges::any_of(EntriesOf(runFolder), [](const Entry& e) { return !IsRecordFile(e.name); });
}

ItemKind KindOf(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? ItemKind::Folder : ItemKind::File;
}

auto Order(const SYSTEMTIME& t) { return std::tuple(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond); }

// The items of one run folder: those its record names, in the record's order, then the others by name.
void AddItemsOf(wchar_t letter, const std::wstring& runFolder, std::vector<QuarantinedItem>& items) {
    std::vector<Entry> entries = EntriesOf(runFolder);
    std::erase_if(entries, [](const Entry& e) { return IsRecordFile(e.name); });
    std::ranges::sort(entries, {}, &Entry::name);
    const RecordContents record = ReadRecord(runFolder);
    const std::optional<SYSTEMTIME> time = RunTimeOf(LastComponent(runFolder));

    if (record.state == RecordState::Read) {
        for (const RecordEntry& line : record.entries) {
            // A folder renamed in its place: listed while it is still there under its new name.
            if (line.kind == ItemKind::Renamed) {
                const std::wstring now = std::wstring(1, letter) + L':' + line.quarantineName;
                if (GetFileAttributesW(ToExtendedPath(now).c_str()) != INVALID_FILE_ATTRIBUTES)
                    items.push_back({runFolder, time, line.quarantineName, ItemKind::Renamed, Origin::Recorded,
                                     std::wstring(1, letter) + L':' + line.originalPath});
                continue;
            }
            const auto found =
                std::ranges::find_if(entries, [&](const Entry& e) { return SameName(e.name, line.quarantineName); });
            if (found == entries.end()) continue;  // restored or removed by hand since
            items.push_back({runFolder, time, found->name, KindOf(found->attributes), Origin::Recorded,
                             std::wstring(1, letter) + L':' + line.originalPath});
            entries.erase(found);
        }
    }
    const Origin rest = record.state == RecordState::Damaged ? Origin::Damaged : Origin::Unknown;
    for (const Entry& e : entries) items.push_back({runFolder, time, e.name, KindOf(e.attributes), rest, {}});
}

void Log(const std::wstring& text) {
    LogMessage = text;
    WriteLog();
}

RestoreResult Logged(RestoreResult result, const std::wstring& target, const std::wstring& source) {
    switch (result) {
        case RestoreResult::Restored: Log(L"restaurado de la cuarentena  " + target); break;
        case RestoreResult::Taken: Log(L"no restaurado, su lugar está ocupado  " + target); break;
        case RestoreResult::UnknownOrigin: Log(L"no restaurado, origen desconocido  " + source); break;
        case RestoreResult::Gone: Log(L"no restaurado, ya no está en la cuarentena  " + source); break;
        case RestoreResult::Failed: Log(L"no restaurado  " + (target.empty() ? source : target)); break;
    }
    return result;
}

// Folders made on the way to a target, taken away again when the item cannot follow.
class MadeFolders {
public:
    ~MadeFolders() {
        if (keep_) return;
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            if (std::optional<DriveFolder> folder = DriveFolder::Open(*it)) RemoveEmptyFolder(std::move(*folder));
    }
    void Add(const std::wstring& folder) { made_.push_back(folder); }
    void Keep() { keep_ = true; }

private:
    std::vector<std::wstring> made_;
    bool keep_ = false;
};

// Every folder between the drive's root and the target, each a plain folder of the
// drive: made when missing; a file in the way means the place is taken; a link is
// never passed through, since it could lead off the drive. `parent` is the last one.
RestoreResult PrepareParents(const std::wstring& target, MadeFolders& made, std::optional<DriveFolder>& parent) {
    parent = DriveFolder::Open(target.substr(0, 3));
    if (!parent) return RestoreResult::Failed;
    for (size_t start = 3, slash; (slash = target.find(L'\\', start)) != std::wstring::npos; start = slash + 1) {
        const std::wstring_view name = std::wstring_view(target).substr(start, slash - start);
        MadeFolder next = MakeFolderIn(*parent, name);
        if (next.how == FolderMade::Failed || next.how == FolderMade::InUse) return RestoreResult::Failed;
        if (next.how == FolderMade::Taken) {
            const DWORD attributes = GetFileAttributesW(ToExtendedPath(parent->PathOf(name)).c_str());
            const bool file = attributes != INVALID_FILE_ATTRIBUTES &&
                              !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
            return file ? RestoreResult::Taken : RestoreResult::Failed;
        }
        if (next.how == FolderMade::Made) made.Add(next.folder->Path());
        parent = std::move(next.folder);
    }
    return RestoreResult::Restored;
}

bool Occupied(const std::wstring& path) {
    return GetFileAttributesW(ToExtendedPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

std::optional<SYSTEMTIME> RunTimeOf(std::wstring_view name) {
    // dd-mm-yyyy__hh_mm_ss, and " (2)" on a run's further folder
    constexpr std::wstring_view kShape = L"00-00-0000__00_00_00";
    if (!name.starts_with(kRunFolderPrefix)) return std::nullopt;
    name.remove_prefix(kRunFolderPrefix.size());
    if (name.size() > kShape.size()) {
        std::wstring_view further = name.substr(kShape.size());
        if (further.size() < 4 || !further.starts_with(L" (") || !further.ends_with(L')')) return std::nullopt;
        further = further.substr(2, further.size() - 3);
        if (!std::ranges::all_of(further, [](wchar_t c) { return c >= L'0' && c <= L'9'; })) return std::nullopt;
        name = name.substr(0, kShape.size());
    }
    if (name.size() != kShape.size()) return std::nullopt;
    for (size_t i = 0; i < kShape.size(); ++i) {
        const bool digitWanted = kShape[i] == L'0';
        const bool digit = name[i] >= L'0' && name[i] <= L'9';
        if (digitWanted ? !digit : name[i] != kShape[i]) return std::nullopt;
    }
    const auto number = [&](size_t at, size_t count) {
        WORD value = 0;
        for (size_t i = at; i < at + count; ++i) value = static_cast<WORD>(value * 10 + (name[i] - L'0'));
        return value;
    };
    SYSTEMTIME t{};
    t.wDay = number(0, 2);
    t.wMonth = number(3, 2);
    t.wYear = number(6, 4);
    t.wHour = number(12, 2);
    t.wMinute = number(15, 2);
    t.wSecond = number(18, 2);
    if (t.wDay < 1 || t.wDay > 31 || t.wMonth < 1 || t.wMonth > 12 || t.wHour > 23 || t.wMinute > 59 || t.wSecond > 59)
        return std::nullopt;
    return t;
}

std::wstring RunTimeText(const SYSTEMTIME& t) {
    wchar_t text[32];
    std::swprintf(text, 32, L"%02u-%02u-%04u %02u:%02u:%02u", t.wDay, t.wMonth, t.wYear, t.wHour, t.wMinute,
                  t.wSecond);
    return text;
}

std::vector<QuarantinedItem> ListQuarantine(wchar_t letter) {
    std::vector<QuarantinedItem> items;
    const std::wstring root = QuarantineRootOf(letter);
    if (!IsPlainFolder(root)) return items;

    struct Run {
        std::wstring folder;
        std::optional<SYSTEMTIME> time;
    };
    std::vector<Run> runs;
    for (const Entry& e : EntriesOf(root))
        if ((e.attributes & FILE_ATTRIBUTE_DIRECTORY) && !(e.attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            runs.push_back({root + L'\\' + e.name, RunTimeOf(e.name)});
    // Newest run first; folders whose names are not a run's after them, by name.
    std::ranges::sort(runs, [](const Run& a, const Run& b) {
        if (a.time && b.time && Order(*a.time) != Order(*b.time)) return Order(*a.time) > Order(*b.time);
        if (a.time.has_value() != b.time.has_value()) return a.time.has_value();
        return a.folder < b.folder;
    });
    for (const Run& run : runs) AddItemsOf(letter, run.folder, items);
    return items;
}

namespace {

// The record without the line of a folder whose name came back, and with the lines of
// the folders renamed inside it following it to its old name; the run folder goes
// when nothing is left in it or in its record.
void Forget(wchar_t letter, DriveFolder&& runFolder, std::vector<RecordEntry> entries, const RecordEntry& done) {
    std::erase(entries, done);
    const std::wstring now = done.quarantineName + L'\\', before = done.originalPath + L'\\';
    for (RecordEntry& e : entries) {
        if (e.kind != ItemKind::Renamed) continue;
        for (std::wstring* path : {&e.quarantineName, &e.originalPath})
            if (path->size() > now.size() && SameName(std::wstring_view(*path).substr(0, now.size()), now))
                *path = before + path->substr(now.size());
    }
    const std::wstring path = runFolder.Path();
    const bool renamedLeft = std::ranges::any_of(entries, [](const RecordEntry& e) { return e.kind == ItemKind::Renamed; });
    if (HoldsItems(path) || renamedLeft) {
        RewriteRecord(path, entries);
    } else {
        RemoveFileIn(runFolder, kRecordName);
        RemoveFileIn(runFolder, kRecordRewriteName);
        RemoveEmptyFolder(std::move(runFolder));
    }
    (void)letter;
}

// A folder renamed in its place gets its old name back, in the same folder.
RestoreResult RestoreRenamed(wchar_t letter, const QuarantinedItem& item) {
    const std::wstring drive = std::wstring(1, letter) + L':';
    const std::wstring source = drive + item.quarantineName;
    if (!IsSafeOriginalPath(item.quarantineName)) return Logged(RestoreResult::Failed, {}, source);
    std::optional<DriveFolder> runFolder = DriveFolder::Open(item.runFolder);
    const RecordContents record = ReadRecord(item.runFolder);
    if (!runFolder || record.state != RecordState::Read) return Logged(RestoreResult::UnknownOrigin, {}, source);
    const auto line = std::ranges::find_if(record.entries, [&](const RecordEntry& e) {
        return e.kind == ItemKind::Renamed && SameName(e.quarantineName, item.quarantineName);
    });
    if (line == record.entries.end()) return Logged(RestoreResult::UnknownOrigin, {}, source);
    const std::wstring target = drive + line->originalPath;
    // Only a line this program writes: one planted on the stick could give any folder an invisible name.
    if (!IsRecoveredFolderLine(line->quarantineName, line->originalPath))
        return Logged(RestoreResult::Failed, target, source);
    if (!IsPlainFolder(source)) return Logged(RestoreResult::Gone, {}, source);
    // Only a name given back in the same folder: a record that says otherwise is not ours.
    const std::optional<DriveFolder> parent = DriveFolder::Open(ParentOf(source));
    if (!parent || !SameName(ParentOf(source), ParentOf(target))) return Logged(RestoreResult::Failed, target, source);
    const std::wstring_view targetName = LastComponent(target);
    if (NameTaken(*parent, targetName)) return Logged(RestoreResult::Taken, target, source);
    if (MoveEntry(source, *parent, targetName) != 0)
        return Logged(NameTaken(*parent, targetName) ? RestoreResult::Taken : RestoreResult::Failed, target, source);
    Forget(letter, std::move(*runFolder), record.entries, *line);
    return Logged(RestoreResult::Restored, target, source);
}

}  // namespace

RestoreResult RestoreItem(wchar_t letter, const QuarantinedItem& item, FileHandle* restoredFile) {
    if (item.kind == ItemKind::Renamed) return RestoreRenamed(letter, item);
    const std::wstring source = item.runFolder + L'\\' + item.quarantineName;
    // Only a run folder right below this drive's quarantine root, and only a name in it.
    const std::wstring root = QuarantineRootOf(letter);
    const bool inThisQuarantine = item.runFolder.size() > root.size() + 1 && item.runFolder.starts_with(root + L'\\') &&
                                  IsSafeQuarantineName(item.runFolder.substr(root.size() + 1)) &&
                                  IsSafeQuarantineName(item.quarantineName);
    if (!inThisQuarantine) return Logged(RestoreResult::Failed, {}, source);
    if (!IsPlainFolder(root) || !IsPlainFolder(item.runFolder) || !Occupied(source))
        return Logged(RestoreResult::Gone, {}, source);

    const RecordContents record = ReadRecord(item.runFolder);
    if (record.state != RecordState::Read) return Logged(RestoreResult::UnknownOrigin, {}, source);
    std::vector<RecordEntry> entries = record.entries;
    const auto line = std::ranges::find_if(
        entries, [&](const RecordEntry& e) { return SameName(e.quarantineName, item.quarantineName); });
    if (line == entries.end()) return Logged(RestoreResult::UnknownOrigin, {}, source);
    const std::wstring target = std::wstring(1, letter) + L':' + line->originalPath;

    std::optional<DriveFolder> runFolder = DriveFolder::Open(item.runFolder);
    if (!runFolder) return Logged(RestoreResult::Gone, {}, source);
    MadeFolders made;
    std::optional<DriveFolder> parent;
    if (const RestoreResult way = PrepareParents(target, made, parent); way != RestoreResult::Restored)
        return Logged(way, target, source);
    const std::wstring_view targetName = LastComponent(target);
    if (NameTaken(*parent, targetName)) return Logged(RestoreResult::Taken, target, source);
    // Never over anything: a name taken between the look and the move fails it.
    const std::wstring moving = runFolder->PathOf(item.quarantineName);
    const bool keep = restoredFile && item.kind == ItemKind::File;
    DWORD error = keep ? MoveFileKeepingHandle(moving, *parent, targetName, *restoredFile) : 0;
    // A file another program holds open goes back all the same, with no handle to read it through.
    if (!keep || error == ERROR_SHARING_VIOLATION) error = MoveEntry(moving, *parent, targetName);
    if (error != 0)
        return Logged(NameTaken(*parent, targetName) ? RestoreResult::Taken : RestoreResult::Failed, target, source);
    made.Keep();

    entries.erase(line);
    if (HoldsItems(item.runFolder)) {
        RewriteRecord(item.runFolder, entries);
    } else {
        // A name there that is not the program's own file stays, and so does the folder.
        RemoveFileIn(*runFolder, kRecordName);
        RemoveFileIn(*runFolder, kRecordRewriteName);
        RemoveEmptyFolder(std::move(*runFolder));
    }
    return Logged(RestoreResult::Restored, target, source);
}
