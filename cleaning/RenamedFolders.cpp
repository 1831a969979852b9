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
    // The names are gathered before any rename, so the listing is never walked while its entries
    // change.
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
            if (line.kind != ItemKind::Renamed || !IsSafeOriginalPath(line.quarantineName) ||
                !IsRecoveredFolderLine(line.quarantineName, line.originalPath))
                continue;
            std::wstring now = std::wstring(1, letter) + L':' + line.quarantineName;
            if (DriveFolder::Open(now)) folders.push_back(std::move(now));
        }
    }
    return folders;
}

// The run folder, made when the run moved nothing into one.
std::optional<DriveFolder> RunFolder(wchar_t letter, std::wstring& runFolder) {
    // The name chosen here reaches the caller through the reference, even if the folder then
    // cannot be made.
    if (runFolder.empty()) runFolder = RunFolderOf(letter, QuarantineClock());
    if (std::optional<DriveFolder> open = DriveFolder::Open(runFolder)) return open;
    const std::optional<DriveFolder> root = DriveFolder::Open(std::wstring(1, letter) + L":\\");
    if (!root) return std::nullopt;
    MadeFolder quarantine = MakeFolderIn(*root, LastComponent(QuarantineRootOf(letter)));
    if (!quarantine.folder) return std::nullopt;
    MadeFolder made = MakeFolderIn(*quarantine.folder, LastComponent(runFolder));
    // A run folder that already existed leaves this global as it was.
    if (made.folder) QuarantineFolder = runFolder;
    return std::move(made.folder);
}

}  // namespace

bool IsRecoveredFolderLine(std::wstring_view now, std::wstring_view before) {
    const std::wstring_view name = LastComponent(now), old = LastComponent(before);
    if (now.size() - name.size() != before.size() - old.size() ||
        FoldedName(now.substr(0, now.size() - name.size())) != FoldedName(before.substr(0, before.size() - old.size())))
        return false;
    if (old.empty() || !IsBlankName(old)) return false;
    const std::wstring_view base = kRecoveredFolderName;
    if (name == base) return true;
    // " (n)", n from 2 on, as FreeRecoveredName gives it.
    if (!name.starts_with(base) || !name.substr(base.size()).starts_with(L" (") || !name.ends_with(L')')) return false;
    const std::wstring_view digits = name.substr(base.size() + 2, name.size() - base.size() - 3);
    if (digits.empty() || digits.size() > 9 || digits[0] == L'0' || digits == L"1") return false;
    return std::ranges::all_of(digits, [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

BlankFolderRenames RenameBlankFolders(wchar_t letter, std::wstring& runFolder, bool simulate) {
    BlankFolderRenames result;
    const std::wstring root = std::wstring(1, letter) + L":\\";
    std::optional<DriveFolder> run;
    std::optional<RecordWriter> record;
    std::vector<RecordEntry> recorded;  // the renames the run folder's record holds
    const auto failed = [&](const std::wstring& from) {
        LogMessage = L"no se pudo renombrar la carpeta sin nombre visible  " + from;
        WriteLog();
        result.failed.push_back(from);
    };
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
                if (run) {
                    record.emplace(*run);
                    for (RecordEntry& line : ReadRecord(runFolder).entries)
                        if (line.kind == ItemKind::Renamed) recorded.push_back(std::move(line));
                }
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
            // Given once, whatever comes of it: two lines for one name would lose both folders' way back.
            namesGiven.push_back(name);
            const std::wstring now = to->PathOf(name);
            if (!simulate) {
                // The line first: a folder renamed always has its way back. A run of the same
                // second cut short before this rename wrote it already.
                const bool lineThere = recordedAs(now) != recorded.end();
                if (!record || (!lineThere && record->Append({{ItemKind::Renamed, now.substr(2), from.substr(2)}}) != 0)) {
                    failed(from);
                    continue;
                }
                if (MoveEntry(from, *to, name) != 0) {
                    // Its line would later offer to give another folder of that name a blank one.
                    if (!lineThere) record->TakeBack();
                    failed(from);
                    continue;
                }
                LogMessage = L"carpeta sin nombre visible renombrada  " + from + L"  ->  " + name;
                WriteLog();
            }
            result.renamed.push_back({from, now});
            parents.push_back(simulate ? from : now);
        }
    }
    if (!result.renamed.empty()) {
        LogMessage = L"Carpetas renombradas: " + std::to_wstring(result.renamed.size());
        WriteLog();
    }
    if (!result.failed.empty()) {
        LogMessage = L"Carpetas que no se pudieron renombrar: " + std::to_wstring(result.failed.size());
        WriteLog();
    }
    return result;
}
