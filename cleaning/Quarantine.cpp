#include "cleaning/Quarantine.h"

#include <cwchar>
#include <optional>
#include <random>
#include <unordered_map>

#include "cleaning/ProgressWindow.h"
#include "cleaning/QuarantineRecord.h"
#include "cleaning/RunState.h"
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

bool Exists(const std::wstring& extendedPath) {
    return GetFileAttributesW(extendedPath.c_str()) != INVALID_FILE_ATTRIBUTES;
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

// Moves one item to runFolder\name.VIRUS_n and returns the name it got, or nothing. A
// number whose name is taken is not drawn twice: after the first draw the others come
// from those not yet tried.
std::optional<std::wstring> MoveUnderFreeName(const std::wstring& item, const std::wstring& runFolder) {
    const std::wstring source = ToExtendedPath(item);
    const std::wstring stem = std::wstring(LastComponent(item)) + L".VIRUS_";
    const std::wstring folder = ToExtendedPath(runFolder) + L'\\';
    std::vector<int> untried;
    int number = NextQuarantineNumber();
    for (;;) {
        std::wstring name = stem + std::to_wstring(number);
        const std::wstring target = folder + name;
        if (MoveFileW(source.c_str(), target.c_str())) return name;
        // Any other failure (the item in use or gone, the drive read-only or removed,
        // no run folder) would fail under every name.
        if (!Exists(target)) return std::nullopt;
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

void CreateQuarantineRoot(wchar_t letter) {
    CreateDirectoryW(ToExtendedPath(QuarantineRootOf(letter)).c_str(), nullptr);
}

QuarantineReport QuarantineItems(wchar_t letter, const std::vector<std::wstring>& detected) {
    QuarantineReport report;
    if (detected.empty()) return report;
    // The time is read once: the folder made and the folder named in every target are
    // the same, also when the clock passes a second meanwhile.
    const std::wstring runFolder = RunFolderOf(letter, QuarantineClock());
    // A folder of the same name already there (a run in the same second) takes the items too.
    CreateDirectoryW(ToExtendedPath(runFolder).c_str(), nullptr);
    QuarantineFolder = runFolder;
    RecordWriter record(runFolder);

    const std::wstring driveRoot = std::wstring(1, letter) + L":\\";
    MovedItems moved;
    report.resultLines.reserve(detected.size());
    report.items.reserve(detected.size());
    for (const std::wstring& item : detected) {
        std::wstring where;
        // Only what lies on this drive, below its root, is ever moved.
        if (item.size() > driveRoot.size() && item.starts_with(driveRoot)) {
            if (auto inside = InsideMovedFolder(item, moved)) {
                where = std::move(*inside);
            } else {
                // Read before the move: afterwards the item is under another name.
                const DWORD attributes = GetFileAttributesW(ToExtendedPath(item).c_str());
                const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
                if (const auto name = MoveUnderFreeName(item, runFolder)) {
                    where = runFolder + L'\\' + *name;
                    moved.emplace(item, where);
                    // A path the record would refuse is not written: its item stays listed, of unknown origin.
                    const std::wstring original = item.substr(2);
                    if (IsSafeOriginalPath(original))
                        record.Append({folder ? ItemKind::Folder : ItemKind::File, *name, original});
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
