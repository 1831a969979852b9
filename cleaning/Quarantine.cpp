#include "cleaning/Quarantine.h"

#include <cwchar>
#include <optional>
#include <random>
#include <unordered_map>

#include "cleaning/EventLog.h"
#include "cleaning/ProgressWindow.h"
#include "cleaning/QuarantineRecord.h"
#include "cleaning/RunState.h"
#include "detection/DriveFiles.h"
#include "detection/LongPath.h"

namespace {

std::mt19937& Numbers() {
    static std::mt19937 generator;
    return generator;
}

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
std::optional<DriveFolder> QuarantineFolderIn(const DriveFolder& parent, std::wstring_view name,
                                              std::vector<SetAside>& setAside) {
    MadeFolder made = MakeFolderIn(parent, name);
    if (made.how == FolderMade::Taken) {
        if (auto aside = MoveUnderFreeName(parent.PathOf(name), parent, std::wstring(name) + L".VIRUS_")) {
            setAside.push_back({parent.PathOf(*aside), parent.PathOf(name)});
            made = MakeFolderIn(parent, name);
        }
    }
    if (!made.folder) Log(L"no se pudo preparar la carpeta de cuarentena, nada se movió  " + parent.PathOf(name));
    return std::move(made.folder);
}

ItemKind KindOf(const std::wstring& plainPath) {
    const DWORD attributes = GetFileAttributesW(ToExtendedPath(plainPath).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? ItemKind::Folder
                                                                                           : ItemKind::File;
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

void ReseedQuarantineNumbers(uint32_t seed) { Numbers().seed(seed); }

int NextQuarantineNumber() { return NextQuarantineIndex(kQuarantineNumbers); }

int NextQuarantineIndex(int count) { return std::uniform_int_distribution<int>(0, count - 1)(Numbers()); }

std::optional<std::wstring> MoveUnderFreeName(std::wstring_view plainPath, const DriveFolder& to,
                                              std::wstring_view stem) {
    std::vector<int> untried;
    int number = NextQuarantineNumber();
    for (;;) {
        std::wstring newName = std::wstring(stem) + std::to_wstring(number);
        const DWORD error = MoveEntry(plainPath, to, newName);
        if (error == 0) return newName;
        // Any other failure (a link, the item in use or gone, the drive read-only or
        // removed) would fail under every name.
        if (error == kLinkNotMovable || !NameTaken(to, newName)) return std::nullopt;
        if (untried.empty()) {
            untried.reserve(kQuarantineNumbers - 1);
            for (int n = 0; n < kQuarantineNumbers; ++n)
                if (n != number) untried.push_back(n);
        } else {
            std::erase(untried, number);
            if (untried.empty()) return std::nullopt;
        }
        number = untried[static_cast<size_t>(NextQuarantineIndex(static_cast<int>(untried.size())))];
    }
}

void CreateQuarantineRoot(wchar_t letter) {
    // Something else in its place is left for the quarantine to move aside, if the run
    // finds anything to put there.
    if (const std::optional<DriveFolder> root = DriveFolder::Open(std::wstring(1, letter) + L":\\"))
        MakeFolderIn(*root, LastComponent(QuarantineRootOf(letter)));
}

QuarantineReport QuarantineItems(wchar_t letter, const std::vector<std::wstring>& detected) {
    QuarantineReport report;
    if (detected.empty()) return report;
    // The time is read once: the folder made and the folder named in every target are
    // the same, also when the clock passes a second meanwhile.
    const std::wstring runFolderPath = RunFolderOf(letter, QuarantineClock());
    QuarantineFolder = runFolderPath;

    // Every level checked to be a plain folder of the drive before anything goes in. A
    // run folder of the same name already there (a run in the same second) takes the items too.
    const std::wstring driveRoot = std::wstring(1, letter) + L":\\";
    std::vector<SetAside> setAside;
    const std::optional<DriveFolder> root = DriveFolder::Open(driveRoot);
    std::optional<DriveFolder> quarantineRoot, runFolder;
    if (root) quarantineRoot = QuarantineFolderIn(*root, LastComponent(QuarantineRootOf(letter)), setAside);
    if (quarantineRoot) runFolder = QuarantineFolderIn(*quarantineRoot, LastComponent(runFolderPath), setAside);

    std::optional<RecordWriter> record;
    if (runFolder) {
        record.emplace(*runFolder);
        for (const SetAside& entry : setAside) {
            const ItemKind kind = KindOf(entry.path);
            const std::wstring stem = std::wstring(LastComponent(entry.original)) + L".VIRUS_";
            if (const auto name = MoveUnderFreeName(entry.path, *runFolder, stem)) {
                record->Append({kind, *name, entry.original.substr(2)});
                Log(L"no era una carpeta del USB, apartado a la cuarentena  " + entry.original);
            }
        }
    }

    MovedItems moved;
    report.resultLines.reserve(detected.size());
    report.items.reserve(detected.size());
    for (const std::wstring& item : detected) {
        std::wstring where;
        // Only what lies on this drive, below its root, is ever moved.
        if (runFolder && item.size() > driveRoot.size() && item.starts_with(driveRoot)) {
            if (auto inside = InsideMovedFolder(item, moved)) {
                where = std::move(*inside);
            } else {
                // Read before the move: afterwards the item is under another name. The
                // move itself refuses an item reached through a link or on another volume.
                const ItemKind kind = KindOf(item);
                if (const auto name =
                        MoveUnderFreeName(item, *runFolder, std::wstring(LastComponent(item)) + L".VIRUS_")) {
                    where = runFolder->PathOf(*name);
                    moved.emplace(item, where);
                    // A path the record would refuse is not written: its item stays listed, of unknown origin.
                    const std::wstring original = item.substr(2);
                    if (IsSafeOriginalPath(original)) record->Append({kind, *name, original});
                }
            }
        }
        const bool inQuarantine = !where.empty();
        if (inQuarantine) ++report.moved;
        report.resultLines.push_back(item + (inQuarantine ? L" - Movido" : L" - NO Movido"));
        report.items.push_back({item, std::move(where)});
    }
    return report;
}

QuarantineReport MoveToQuarantine(wchar_t letter) {
    if (ThreatCount <= 0 || !ProgressWindow) return {};
    // The lines as they are now; a line added later is not for this run.
    const std::vector<std::wstring> detected = ProgressWindow->Memo1.Lines();
    QuarantineReport report = QuarantineItems(letter, detected);
    ProgressWindow->Memo2.AddLines(report.resultLines);
    return report;
}
