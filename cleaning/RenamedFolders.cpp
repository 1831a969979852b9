#include "cleaning/RenamedFolders.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "cleaning/EventLog.h"
#include "cleaning/Quarantine.h"
#include "cleaning/QuarantineRecord.h"
#include "cleaning/RunState.h"
#include "volume/DriveFiles.h"
#include "volume/FolderListing.h"
#include "volume/LongPath.h"
#include "detection/WormLayout.h"

namespace {

std::vector<std::wstring> BlankFoldersIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    for (FolderWalk entries(folder, false); entries.Next();)
        if (EntersFolder(entries.Data().dwFileAttributes) && IsBlankName(entries.Name()))
            names.emplace_back(entries.Name());
    return names;
}

// The folders an earlier run renamed that still have the name it gave: one cut short
// between two renames left a blank-named folder inside one of them, the user's files
// under a name nobody can see. Asked of the records only when the root holds such a name.
std::vector<std::wstring> RenamedBefore(wchar_t letter, const std::wstring& root) {
    std::vector<std::wstring> folders;
    bool recovered = false;
    for (FolderWalk entries(root, false); entries.Next() && !recovered;)
        recovered = EntersFolder(entries.Data().dwFileAttributes) && entries.Name().starts_with(kRecoveredFolderName);
    if (!recovered) return folders;
    for (FolderWalk runs(QuarantineRootOf(letter), false); runs.Next();) {
        if (!EntersFolder(runs.Data().dwFileAttributes)) continue;
        for (const RecordEntry& line : ReadRecord(runs.FullPath()).entries) {
            if (line.kind != ItemKind::Renamed || !IsSafeOriginalPath(line.quarantineName)) continue;
            std::wstring now = std::wstring(1, letter) + L':' + line.quarantineName;
            if (DriveFolder::Open(now)) folders.push_back(std::move(now));
        }
    }
    return folders;
}

// The run folder, made when the run moved nothing into one.
std::optional<DriveFolder> RunFolder(wchar_t letter, std::wstring& runFolder) {
    if (runFolder.empty()) runFolder = RunFolderOf(letter, QuarantineClock());
    if (std::optional<DriveFolder> open = DriveFolder::Open(runFolder)) return open;
    const std::optional<DriveFolder> root = DriveFolder::Open(std::wstring(1, letter) + L":\\");
    if (!root) return std::nullopt;
    MadeFolder quarantine = MakeFolderIn(*root, LastComponent(QuarantineRootOf(letter)));
    if (!quarantine.folder) return std::nullopt;
    MadeFolder made = MakeFolderIn(*quarantine.folder, LastComponent(runFolder));
    if (made.folder) QuarantineFolder = runFolder;
    return std::move(made.folder);
}

}  // namespace

std::vector<RenamedFolder> RenameBlankFolders(wchar_t letter, std::wstring& runFolder, bool simulate) {
    std::vector<RenamedFolder> renamed;
    const std::wstring root = std::wstring(1, letter) + L":\\";
    std::optional<DriveFolder> run;
    std::optional<RecordWriter> record;
    std::vector<RecordEntry> recorded;  // the renames the run folder's record holds
    // Outer first: the folders below a renamed one are looked for under its new name.
    std::vector<std::wstring> parents = RenamedBefore(letter, root);
    parents.insert(parents.begin(), root);
    std::unordered_set<std::wstring> looked;
    while (!parents.empty()) {
        const std::wstring parent = parents.back();
        parents.pop_back();
        if (!looked.insert(FoldedName(parent)).second) continue;
        const std::vector<std::wstring> blanks = BlankFoldersIn(parent);
        if (blanks.empty()) continue;
        std::optional<DriveFolder> to = DriveFolder::Open(parent);
        if (!to) continue;
        std::vector<std::wstring> namesGiven;
        for (const std::wstring& blank : blanks) {
            if (!simulate && !record) {
                run = RunFolder(letter, runFolder);
                if (!run) return renamed;
                record.emplace(*run);
                for (RecordEntry& line : ReadRecord(runFolder).entries)
                    if (line.kind == ItemKind::Renamed) recorded.push_back(std::move(line));
            }
            const std::wstring from = to->PathOf(blank);
            const auto recordedAs = [&](const std::wstring& now) {
                return std::ranges::find_if(recorded, [&](const RecordEntry& line) {
                    return FoldedName(line.quarantineName) == FoldedName(std::wstring_view(now).substr(2));
                });
            };
            // A name the record already gives another folder is taken: two lines giving
            // one name would both be refused.
            const std::wstring name = FreeRecoveredName([&](const std::wstring& candidate) {
                if (NameTaken(*to, candidate) || std::ranges::find(namesGiven, candidate) != namesGiven.end())
                    return true;
                const auto line = recordedAs(to->PathOf(candidate));
                return line != recorded.end() && FoldedName(line->originalPath) != FoldedName(from.substr(2));
            });
            const std::wstring now = to->PathOf(name);
            if (!simulate) {
                // The line first: a folder renamed always has its way back. A run of the same
                // second cut short before this rename wrote it already.
                if (recordedAs(now) == recorded.end() &&
                    record->Append({{ItemKind::Renamed, now.substr(2), from.substr(2)}}) != 0)
                    continue;
                if (MoveEntry(from, *to, name) != 0) continue;
                LogMessage = L"carpeta sin nombre visible renombrada  " + from + L"  ->  " + name;
                WriteLog();
            }
            namesGiven.push_back(name);
            renamed.push_back({from, now});
            parents.push_back(simulate ? from : now);
        }
    }
    if (!renamed.empty()) {
        LogMessage = L"Carpetas renombradas: " + std::to_wstring(renamed.size());
        WriteLog();
    }
    return renamed;
}
