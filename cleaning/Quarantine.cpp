#include "cleaning/Quarantine.h"

#include <algorithm>
#include <memory>
#include <cwchar>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "cleaning/EventLog.h"
#include "cleaning/FreeNames.h"
#include "cleaning/ProgressWindow.h"
#include "cleaning/QuarantineRecord.h"
#include "cleaning/RunState.h"
#include "volume/DriveFiles.h"
#include "volume/FolderListing.h"
#include "volume/LongPath.h"

namespace {

SYSTEMTIME LocalNow() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return now;
}

// Items moved in this run: where each was, and its path in the run folder.
using MovedItems = std::unordered_map<std::wstring_view, std::wstring>;

// Where the item is now when one of the folders above it was moved earlier in this run
// (it went into quarantine with it); nothing otherwise.
std::optional<std::wstring> InsideMovedFolder(std::wstring_view item, const MovedItems& moved) {
    for (size_t slash = item.find(L'\\', 3); slash != std::wstring_view::npos; slash = item.find(L'\\', slash + 1))
        if (const auto folder = moved.find(item.substr(0, slash)); folder != moved.end())
            return folder->second + std::wstring(item.substr(slash));
    return std::nullopt;
}

bool InsideOneOf(std::wstring_view item, const std::unordered_set<std::wstring_view>& folders) {
    for (size_t slash = item.find(L'\\', 3); slash != std::wstring_view::npos; slash = item.find(L'\\', slash + 1))
        if (folders.contains(item.substr(0, slash))) return true;
    return false;
}

void Log(std::wstring text) {
    LogMessage = std::move(text);
    WriteLog();
}

// An entry renamed out of the way of the quarantine's own folders, in its own folder,
// until it can follow the items into the run folder.
struct SetAside {
    std::wstring path;      // E:\Cuarentena.VIRUS_17
    std::wstring original;  // E:\Cuarentena
};

// parent\name as a plain folder of the drive. A name held by anything else (a link
// planted where the quarantine goes, a file) is first renamed aside in parent: a link
// there would take the items off the drive.
MadeFolder QuarantineFolderIn(const DriveFolder& parent, std::wstring_view name, std::vector<SetAside>& setAside,
                              bool& writeProtected) {
    MadeFolder made = MakeFolderIn(parent, name);
    if (made.how == FolderMade::Failed && GetLastError() == ERROR_WRITE_PROTECT) writeProtected = true;
    if (made.how == FolderMade::Taken) {
        if (auto aside = MoveUnderFreeName(parent.PathOf(name), parent, std::wstring(name) + L".VIRUS_")) {
            setAside.push_back({parent.PathOf(*aside), parent.PathOf(name)});
            made = MakeFolderIn(parent, name);
        }
    }
    if (made.how == FolderMade::InUse)
        Log(L"la carpeta de cuarentena está en uso por otro programa, nada se movió  " + parent.PathOf(name));
    else if (!made.folder)
        Log(L"no se pudo preparar la carpeta de cuarentena, nada se movió  " + parent.PathOf(name));
    return made;
}

ItemKind KindOf(const std::wstring& plainPath) {
    const DWORD attributes = GetFileAttributesW(ToExtendedPath(plainPath).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? ItemKind::Folder
                                                                                           : ItemKind::File;
}

// The names in use in a run folder: its entries when the run began, every name its
// record gives (an item whose move failed included), and those given out since. A name
// is given out before its item moves, for the item's line; it is never given twice.
class RunFolderNames {
public:
    void Take(std::wstring_view name) { taken_.insert(FoldedName(name)); }
    std::wstring Free(std::wstring_view stem) {
        for (NumberSequence numbers;;) {
            std::wstring name = std::wstring(stem) + std::to_wstring(numbers.Next());
            if (taken_.insert(FoldedName(name)).second) return name;
        }
    }

private:
    std::unordered_set<std::wstring> taken_;
};

// The item's name when it lies right in the drive's root ("E:\autorun.inf"); empty below it.
std::wstring_view RootEntryName(std::wstring_view item) {
    if (item.size() <= 3 || item.find(L'\\', 3) != std::wstring_view::npos) return {};
    return item.substr(3);
}

// The first component below the drive's root: "docs" of "E:\docs\autorun.inf".
std::wstring_view TopName(std::wstring_view item) {
    const std::wstring_view below = item.substr(3);
    return below.substr(0, below.find(L'\\'));
}

// The pending items in the order they move. A copy of autorun.inf or of a root shortcut
// in a folder is a threat only while the root holds a file of its name: that root entry
// (with what lies below it) moves after every other item, so that a run cut short in
// between leaves the copies threats for the next run. So does every root shortcut: what
// it runs is found by following it, and a run cut short after the shortcut moved would
// leave the payload to no rule at all; so do the shortcuts below the root that are
// followed for their shape (`last`).
// Items that another is known by (`late`) move after the others and before those. In
// each group, a folder found after what it holds moves first, and takes it along: moved
// one by one, a run cut between them would leave what the folder was taken for.
struct MovingOrder {
    std::vector<size_t> first, late, last;    // each in the walk's order
    std::unordered_set<std::wstring> copied;  // the folded names of the root entries held back
};

MovingOrder InMovingOrder(const std::vector<std::wstring>& detected, const std::vector<size_t>& pending,
                          const std::vector<std::wstring>& late, const std::vector<std::wstring>& last) {
    MovingOrder order;
    std::unordered_set<std::wstring> lateNames, lastNames;
    for (const std::wstring& path : late) lateNames.insert(FoldedName(path));
    for (const std::wstring& path : last) lastNames.insert(FoldedName(path));
    std::unordered_set<std::wstring> rootNames;
    for (const size_t index : pending)
        if (const std::wstring_view name = RootEntryName(detected[index]); !name.empty())
            rootNames.insert(FoldedName(name));
    for (const size_t index : pending)
        if (RootEntryName(detected[index]).empty())
            if (std::wstring name = FoldedName(LastComponent(detected[index])); rootNames.contains(name))
                order.copied.insert(std::move(name));
    const auto isRootShortcut = [&](size_t index) {
        const std::wstring_view name = RootEntryName(detected[index]);
        return name.size() > 4 && FoldedName(name.substr(name.size() - 4)) == L".LNK";
    };
    for (const size_t index : pending)
        (order.copied.contains(FoldedName(TopName(detected[index]))) || isRootShortcut(index) ||
                 lastNames.contains(FoldedName(detected[index]))
             ? order.last
         : lateNames.contains(FoldedName(detected[index]))                                    ? order.late
                                                                                              : order.first)
            .push_back(index);
    std::unordered_set<std::wstring_view> paths;
    for (const size_t index : pending) paths.insert(detected[index]);
    for (std::vector<size_t>* group : {&order.first, &order.late, &order.last})
        std::ranges::stable_partition(*group, [&](size_t index) { return !InsideOneOf(detected[index], paths); });
    return order;
}

// Lines go to the drive a batch at a time: every flush is a write to flash.
constexpr size_t kItemsPerBatch = 100;

struct PlannedMove {
    std::wstring source;  // its plain path
    RecordEntry entry;    // its line: kind, name in the run folder, where it was
};

// The run folder the items go into, and its record. When that record must not grow (one
// the run cannot read whole, or one at its largest), the run goes on in a new folder of
// the same stamp: "... (2)", "... (3)".
class RunFolderTarget {
public:
    RunFolderTarget(const DriveFolder& quarantineRoot, std::wstring path, DriveFolder folder)
        : quarantineRoot_(quarantineRoot), firstPath_(std::move(path)), folder_(std::move(folder)),
          record_(std::make_unique<RecordWriter>(folder_)) {}
    const DriveFolder& Folder() const { return folder_; }
    RecordWriter& Record() { return *record_; }
    RunFolderNames& Names() { return names_; }

    // A new, empty run folder, its names all free; false when none can be made.
    bool Next() {
        constexpr int kMoreFolders = 100;
        while (suffix_ < kMoreFolders) {
            const std::wstring name =
                std::wstring(LastComponent(firstPath_)) + L" (" + std::to_wstring(++suffix_) + L')';
            MadeFolder made = MakeFolderIn(quarantineRoot_, name);
            if (made.how == FolderMade::Made) {
                Log(L"el registro de la carpeta de cuarentena no admite más líneas, se sigue en  " +
                    made.folder->Path());
                record_.reset();
                folder_ = std::move(*made.folder);
                record_ = std::make_unique<RecordWriter>(folder_);
                names_ = RunFolderNames();
                QuarantineFolder = folder_.Path();
                return true;
            }
            if (made.how == FolderMade::Failed) return false;
        }
        return false;
    }

private:
    const DriveFolder& quarantineRoot_;
    std::wstring firstPath_;
    DriveFolder folder_;
    std::unique_ptr<RecordWriter> record_;  // holds folder_ by reference
    RunFolderNames names_;
    int suffix_ = 1;
};

// Writes the lines of a batch, then moves its entries. The error of each move; every
// entry gets the record's error when the lines could not be written, and stays.
std::vector<DWORD> MoveBatch(const std::vector<PlannedMove>& batch, RunFolderTarget& target, bool& writeProtected) {
    std::vector<DWORD> errors(batch.size());
    if (batch.empty()) return errors;
    std::vector<RecordEntry> lines;
    lines.reserve(batch.size());
    for (const PlannedMove& move : batch) lines.push_back(move.entry);
    DWORD error = target.Record().Append(lines);
    if (error == kRecordNotWhole && target.Next()) {
        // The new folder is empty: every name of the batch is free in it.
        for (const PlannedMove& move : batch) target.Names().Take(move.entry.quarantineName);
        error = target.Record().Append(lines);
    }
    if (error) {
        if (error == ERROR_WRITE_PROTECT) writeProtected = true;
        Log(L"no se pudo escribir el registro de la cuarentena, no se movió nada de él  " +
            target.Folder().PathOf(kRecordName));
        std::ranges::fill(errors, error);
        return errors;
    }
    for (size_t i = 0; i < batch.size(); ++i) {
        errors[i] = MoveEntry(batch[i].source, target.Folder(), batch[i].entry.quarantineName);
        if (errors[i] == ERROR_WRITE_PROTECT) writeProtected = true;
    }
    return errors;
}

}  // namespace

LocalClock QuarantineClock = LocalNow;

std::wstring RunStamp(const SYSTEMTIME& t) {
    wchar_t stamp[32];
    std::swprintf(stamp, 32, L"%02u-%02u-%04u__%02u_%02u_%02u", t.wDay, t.wMonth, t.wYear, t.wHour, t.wMinute,
                  t.wSecond);
    return stamp;
}

std::wstring_view LastComponent(std::wstring_view path) {
    const size_t separator = path.find_last_of(L"\\/:");
    return separator == std::wstring_view::npos ? path : path.substr(separator + 1);
}

std::wstring QuarantineRootOf(wchar_t letter) { return std::wstring(1, letter) + L":\\Cuarentena"; }

std::wstring RunFolderOf(wchar_t letter, const SYSTEMTIME& time) {
    return QuarantineRootOf(letter) + L'\\' + std::wstring(kRunFolderPrefix) + RunStamp(time);
}

void CreateQuarantineRoot(wchar_t letter) {
    // Something else in its place is left for the quarantine to move aside, if the run
    // finds anything to put there.
    if (const std::optional<DriveFolder> root = DriveFolder::Open(std::wstring(1, letter) + L":\\"))
        MakeFolderIn(*root, LastComponent(QuarantineRootOf(letter)));
}

QuarantineReport QuarantineItems(wchar_t letter, const std::vector<std::wstring>& detected,
                                 const std::vector<std::wstring>& movesLate,
                                 const std::vector<std::wstring>& movesLast) {
    QuarantineReport report;
    if (detected.empty()) return report;
    // The time is read once: the folder made and the folder named in every target are
    // the same, also when the clock passes a second meanwhile.
    const std::wstring runFolderPath = RunFolderOf(letter, QuarantineClock());

    // Every level checked to be a plain folder of the drive before anything goes in. A
    // run folder of the same name already there (a run in the same second) takes the items too.
    const std::wstring driveRoot = std::wstring(1, letter) + L":\\";
    std::vector<SetAside> setAside;
    const std::optional<DriveFolder> root = DriveFolder::Open(driveRoot);
    MadeFolder quarantineRoot, runFolder;
    if (root)
        quarantineRoot =
            QuarantineFolderIn(*root, LastComponent(QuarantineRootOf(letter)), setAside, report.writeProtected);
    if (quarantineRoot.folder)
        runFolder = QuarantineFolderIn(*quarantineRoot.folder, LastComponent(runFolderPath), setAside,
                                       report.writeProtected);

    if (!runFolder.folder) {
        // Nothing follows what was set aside into a run folder: each goes back under its
        // own name, or the log says where it is now.
        for (auto entry = setAside.rbegin(); entry != setAside.rend(); ++entry) {
            const DriveFolder* in = ParentOf(entry->original) == driveRoot ? &*root
                                    : quarantineRoot.folder           ? &*quarantineRoot.folder
                                                                      : nullptr;
            if (!in || MoveEntry(entry->path, *in, LastComponent(entry->original)) != 0) {
                Log(L"apartado para hacer sitio a la cuarentena, ahora está en  " + entry->path);
                report.setAsideLeft.push_back(entry->path);
            }
        }
    }

    std::vector<std::wstring> where(detected.size());
    if (runFolder.folder) {
        QuarantineFolder = runFolderPath;
        report.runFolder = runFolderPath;
        RunFolderTarget target(*quarantineRoot.folder, runFolderPath, std::move(*runFolder.folder));
        RunFolderNames& names = target.Names();
        if (runFolder.how == FolderMade::Existed) {
            for (FolderWalk entries(runFolderPath, false); entries.Next();) names.Take(entries.Name());
            for (const RecordEntry& line : ReadRecord(runFolderPath).entries) names.Take(line.quarantineName);
        }

        std::vector<PlannedMove> batch;
        for (const SetAside& entry : setAside)
            batch.push_back({entry.path,
                             {KindOf(entry.path), names.Free(std::wstring(LastComponent(entry.original)) + L".VIRUS_"),
                              entry.original.substr(2)}});
        const std::vector<DWORD> asideErrors = MoveBatch(batch, target, report.writeProtected);
        for (size_t i = 0; i < batch.size(); ++i)
            if (!asideErrors[i]) Log(L"no era una carpeta del USB, apartado a la cuarentena  " + setAside[i].original);

        // Only what lies on this drive, below its root, is ever moved.
        std::vector<size_t> pending;
        for (size_t i = 0; i < detected.size(); ++i)
            if (detected[i].size() > driveRoot.size() && detected[i].starts_with(driveRoot)) pending.push_back(i);
        MovedItems moved;
        MovingOrder order = InMovingOrder(detected, pending, movesLate, movesLast);
        for (std::vector<size_t>* group : {&order.first, &order.late, &order.last}) {
            if (group == &order.last) {
                // A root entry stays while a copy named after it stayed: the next run
                // still finds both.
                std::unordered_set<std::wstring> copiesLeft;
                for (const std::vector<size_t>* earlier : {&order.first, &order.late})
                    for (const size_t index : *earlier)
                        if (where[index].empty() && RootEntryName(detected[index]).empty())
                            if (std::wstring name = FoldedName(LastComponent(detected[index]));
                                order.copied.contains(name))
                                copiesLeft.insert(std::move(name));
                std::erase_if(order.last,
                              [&](size_t index) { return copiesLeft.contains(FoldedName(TopName(detected[index]))); });
            }
            pending = *group;
            // A second round for the items whose name was taken meanwhile, and for those
            // inside a folder of their batch that did not move.
            for (int round = 0; round < 2 && !pending.empty(); ++round) {
                std::vector<size_t> again;
                for (size_t start = 0; start < pending.size(); start += kItemsPerBatch) {
                    batch.clear();
                    std::vector<size_t> batchItems, followers;
                    std::unordered_set<std::wstring_view> batchPaths;
                    for (size_t k = start; k < std::min(start + kItemsPerBatch, pending.size()); ++k) {
                        const size_t index = pending[k];
                        const std::wstring& item = detected[index];
                        if (auto inside = InsideMovedFolder(item, moved)) {
                            where[index] = std::move(*inside);
                        } else if (InsideOneOf(item, batchPaths)) {
                            followers.push_back(index);
                        } else if (const std::wstring original = item.substr(2); IsSafeOriginalPath(original)) {
                            // Read before the move: afterwards the item is under another name.
                            // The move itself refuses an item reached through a link or on
                            // another volume. A path the record would refuse gets no line, and stays.
                            batch.push_back(
                                {item, {KindOf(item), names.Free(std::wstring(LastComponent(item)) + L".VIRUS_"), original}});
                            batchItems.push_back(index);
                            batchPaths.insert(item);
                        }
                    }
                    const std::vector<DWORD> errors = MoveBatch(batch, target, report.writeProtected);
                    for (size_t i = 0; i < batch.size(); ++i) {
                        const size_t index = batchItems[i];
                        if (errors[i] == 0) {
                            where[index] = target.Folder().PathOf(batch[i].entry.quarantineName);
                            moved.emplace(detected[index], where[index]);
                        } else if (NameTaken(target.Folder(), batch[i].entry.quarantineName)) {
                            again.push_back(index);
                        }
                    }
                    for (const size_t index : followers) {
                        if (auto inside = InsideMovedFolder(detected[index], moved)) where[index] = std::move(*inside);
                        else again.push_back(index);
                    }
                }
                pending = std::move(again);
            }
        }
        // The folder the record went on in: what comes after the moves (the folders
        // renamed in place) is recorded there too.
        report.runFolder = target.Folder().Path();
    }

    report.resultLines.reserve(detected.size());
    report.items.reserve(detected.size());
    for (size_t i = 0; i < detected.size(); ++i) {
        const bool inQuarantine = !where[i].empty();
        if (inQuarantine) ++report.moved;
        report.resultLines.push_back(detected[i] + (inQuarantine ? L" - Movido" : L" - NO Movido"));
        report.items.push_back({detected[i], std::move(where[i])});
    }
    return report;
}

QuarantineReport MoveToQuarantine(wchar_t letter, const std::vector<std::wstring>& movesLate,
                                  const std::vector<std::wstring>& movesLast) {
    if (ThreatCount <= 0 || !ProgressWindow) return {};
    // The lines as they are now; a line added later is not for this run.
    const std::vector<std::wstring> detected = ProgressWindow->Memo1.Lines();
    QuarantineReport report = QuarantineItems(letter, detected, movesLate, movesLast);
    ProgressWindow->Memo2.AddLines(report.resultLines);
    return report;
}
