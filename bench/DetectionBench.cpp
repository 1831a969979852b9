// Times the detection engine on the synthetic drive made by make_tree.py:
//   detection_bench.exe DRIVE MANIFEST BIGFILE [ROUNDS]
//   detection_bench.exe --slow-stick DRIVE MANIFEST CONTROL COUNTERS [ROUNDS]
//   detection_bench.exe --signatures DRIVE MANIFEST LISTFOLDER [ROUNDS]
//   detection_bench.exe --shortcut-memory
// The last form prints the heap that reading and following one hostile shortcut of a
// 64 KB command asks for at its peak, counted by this program's operator new.
// The second form times the whole cleaning and the floor on the FUSE stick of
// tests/stick (its control file and counters are paths of the host), with the calls
// each made of the stick.
// prints the time of the whole full cleaning run (census, walk and quarantine, progress
// window shown) beside the floor of a careful hand-written loop that reaches the same
// result, and of a second run over the cleaned drive beside one bare listing of it; and
// the digest's throughput and peak memory on BIGFILE; with ZENTAVO_EXE set, the command
// line's cleaning (the program started with /limpiar) beside the button's whole run. Between rounds the moved items are
// put back and the manifest's hidden, system and read-only attributes restored, untimed,
// so every round starts from the drive as made.

#include <windows.h>
#include <psapi.h>
#include <wincrypt.h>

#include <algorithm>
#include <functional>
#include <cctype>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <iterator>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cleaning/CleaningRun.h"
#include "cleaning/EventLog.h"
#include "cleaning/ProgressShown.h"
#include "cleaning/ProgressWindow.h"
#include "cleaning/Quarantine.h"
#include "cleaning/QuarantineRecord.h"
#include "cleaning/RunState.h"
#include "volume/DriveFiles.h"
#include "detection/DriveScanner.h"
#include "detection/FileCensus.h"
#include "volume/FolderListing.h"
#include "volume/LongPath.h"
#include "detection/DigestPrefetch.h"
#include "detection/SignatureFolders.h"
#include "detection/Signatures.h"
#include "detection/ThreatCatalogue.h"
#include "detection/ShortcutCommand.h"
#include "detection/ShortcutFile.h"
#include "gui/Application.h"
#include "tests/support/ShortcutWriter.h"

// The heap in use and its peak, counted only while --shortcut-memory measures: every
// other run pays one test of a flag per allocation.
namespace {
bool gCountHeap = false;
size_t gHeapHeld = 0;
size_t gHeapPeak = 0;
}  // namespace

void* operator new(std::size_t size) {
    void* block = std::malloc(size ? size : 1);
    if (!block) throw std::bad_alloc();
    if (gCountHeap) gHeapPeak = std::max(gHeapPeak, gHeapHeld += _msize(block));
    return block;
}
void operator delete(void* block) noexcept {
    if (block && gCountHeap) gHeapHeld -= std::min(gHeapHeld, _msize(block));
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::wstring Widen(const std::string& text) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::vector<std::pair<DWORD, std::wstring>> ReadManifest(const std::wstring& path, const std::wstring& drive) {
    std::vector<std::pair<DWORD, std::wstring>> entries;
    std::ifstream in(path.c_str());
    std::string line;
    while (std::getline(in, line)) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        std::wstring relative = Widen(line.substr(tab + 1));
        for (wchar_t& c : relative)
            if (c == L'/') c = L'\\';
        entries.emplace_back(static_cast<DWORD>(std::stoul(line.substr(0, tab))), drive + L"\\" + relative);
    }
    return entries;
}

// Every entry back to archive only, then the manifest's attributes: the drive as made.
void RestoreAttributes(const std::wstring& drive, const std::vector<std::pair<DWORD, std::wstring>>& manifest) {
    for (const auto& [attributes, path] : manifest)
        SetFileAttributesW(ToExtendedPath(path).c_str(), attributes | FILE_ATTRIBUTE_ARCHIVE);
}

// The plainest listing there is: every folder once, nothing else.
int ListTree(const std::wstring& folder) {
    int count = 0;
    std::vector<std::wstring> pending{folder + L"\\"};
    while (!pending.empty()) {
        const std::wstring current = std::move(pending.back());
        pending.pop_back();
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileExW((ToExtendedPath(current) + L"*").c_str(), FindExInfoBasic, &data,
                                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
        if (find == INVALID_HANDLE_VALUE) continue;
        do {
            const wchar_t* name = data.cFileName;
            if (name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0))) continue;
            ++count;
            if (EntersFolder(data.dwFileAttributes)) pending.push_back(current + name + L"\\");
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    return count;
}

std::wstring Upper(std::wstring_view text) {
    std::wstring upper(text);
    CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    return upper;
}

// The floor: what a careful hand-written loop does for the same result. Each folder is
// listed once, in the walk's pre-order; an attribute is set only where the listing says
// it differs; the root's files are known from its own listing; an .exe is read only
// when neither its size nor its name decides; the detected items are moved with
// MoveFileW into one folder, under names that cannot collide.
class FloorClean {
public:
    explicit FloorClean(const std::wstring& drive) : drive_(drive) {}

    void Run(const std::wstring& runFolder) {
        const std::wstring root = drive_ + L"\\";
        Folder(root, true);
        CreateDirectoryW(ToExtendedPath(drive_ + L"\\Cuarentena").c_str(), nullptr);
        CreateDirectoryW(ToExtendedPath(runFolder).c_str(), nullptr);
        for (size_t i = 0; i < detected.size(); ++i) {
            const std::wstring target =
                runFolder + L"\\" + std::wstring(LastComponent(detected[i])) + L".VIRUS_" + std::to_wstring(i);
            if (MoveFileW(ToExtendedPath(detected[i]).c_str(), ToExtendedPath(target).c_str())) ++moved;
        }
    }

    int listed = 0;
    int moved = 0;
    std::vector<std::wstring> detected;

private:
    struct Entry {
        std::wstring name;
        DWORD attributes;
        int64_t size;
    };

    void Folder(const std::wstring& folder, bool isRoot) {
        std::vector<Entry> entries;
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileExW((ToExtendedPath(folder) + L"*").c_str(), FindExInfoBasic, &data,
                                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
        if (find == INVALID_HANDLE_VALUE) return;
        do {
            const wchar_t* name = data.cFileName;
            if (name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0))) continue;
            entries.push_back({name, data.dwFileAttributes, SizeOf(data)});
        } while (FindNextFileW(find, &data));
        FindClose(find);
        if (isRoot) {
            for (const Entry& e : entries)
                if (!(e.attributes & FILE_ATTRIBUTE_DIRECTORY)) rootFiles_.insert(Upper(e.name));
        }
        const ThreatCatalogue& catalogue = ThreatCatalogue::BuiltIn();
        for (const Entry& e : entries) {
            ++listed;
            const std::wstring path = folder + e.name;
            constexpr DWORD kShown = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                     FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                     FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
            if ((e.attributes & kShown) != FILE_ATTRIBUTE_ARCHIVE)
                SetFileAttributesW(ToExtendedPath(path).c_str(), FILE_ATTRIBUTE_ARCHIVE);
            if (IsThreat(catalogue, e, path, isRoot)) detected.push_back(path);
            if (EntersFolder(e.attributes)) Folder(path + L"\\", false);
        }
    }

    bool IsThreat(const ThreatCatalogue& catalogue, const Entry& e, const std::wstring& path, bool isRoot) const {
        const std::wstring_view extension = ExtensionOf(e.name);
        for (const ExtensionRule& rule : catalogue.ThreatExtensions) {
            if (rule.extension != extension) continue;
            if (rule.test == ExtensionTest::Root) {
                if (rootFiles_.contains(Upper(e.name))) return true;
            } else {
                if (std::ranges::find(catalogue.ThreatSizes, e.size) != catalogue.ThreatSizes.end()) return true;
                if (std::ranges::find(catalogue.ThreatExeNames, std::wstring_view(e.name)) !=
                    catalogue.ThreatExeNames.end())
                    return true;
                const std::string digest = FileDigestText(path);
                if (std::ranges::find(catalogue.ThreatDigests, std::string_view(digest)) !=
                    catalogue.ThreatDigests.end())
                    return true;
            }
            break;
        }
        return isRoot && std::ranges::find(catalogue.ThreatRootNames, std::wstring_view(e.name)) !=
                             catalogue.ThreatRootNames.end();
    }

    std::wstring drive_;
    std::set<std::wstring> rootFiles_;
};

// Puts every item of a run folder back where it was detected and removes the run
// folder. Items of one name are interchangeable for what the bench measures.
void PutBack(const std::vector<std::wstring>& detected, const std::wstring& runFolder) {
    std::multimap<std::wstring, std::wstring> quarantined;  // name before ".VIRUS_" -> name in the run folder
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW((ToExtendedPath(runFolder) + L"\\*").c_str(), FindExInfoBasic, &data,
                                   FindExSearchNameMatch, nullptr, 0);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = data.cFileName;
            const size_t mark = name.rfind(L".VIRUS_");
            if (mark != std::wstring::npos) quarantined.emplace(name.substr(0, mark), name);
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    for (const std::wstring& path : detected) {
        const auto it = quarantined.find(std::wstring(LastComponent(path)));
        if (it == quarantined.end()) continue;
        MoveFileW(ToExtendedPath(runFolder + L"\\" + it->second).c_str(), ToExtendedPath(path).c_str());
        quarantined.erase(it);
    }
    // The run's record goes too, so that the drive is as it was made.
    DeleteFileW(ToExtendedPath(runFolder + L"\\" + kRecordName).c_str());
    RemoveDirectoryW(ToExtendedPath(runFolder).c_str());
}

struct Figures {
    double seconds = 1e9;
    void Keep(double s) { seconds = std::min(seconds, s); }
};

// The whole cleaning run as the full command makes it, without its final message box.
struct WholeRun {
    int analysed = 0, counted = 0, detected = 0, moved = 0;
    std::vector<std::wstring> lines;
    std::wstring runFolder;
    DigestPrefetch::Counts readAhead;
};

WholeRun CleanWholeDrive(const std::wstring& drive, SignatureFolders* signatures = &OutsideSignatures()) {
    TForm2 log;
    LogWindow = &log;
    WholeRun run;
    {
        // What the full command does around the run; its final message box is left out.
        RunSlot slot;
        ResetRunState();
        CreateQuarantineRoot(drive[0]);
        const RunOutcome outcome = CleanDrive({.letter = drive[0],
                                               .recurse = true,
                                               .openingLog = L"Limpieza completa para  " + drive.substr(0, 1),
                                               .logTotal = true,
                                               .signatures = signatures});
        run.detected = outcome.detected;
        run.moved = outcome.moved;
        run.readAhead = outcome.readAhead;
    }
    run.analysed = AnalysedCount;
    run.counted = TotalFileCount;
    // The scanner writes each detected path alone into the log, time-stamped lines around them.
    for (const std::wstring& line : log.Memo1.Lines())
        if (!line.starts_with(L"[")) run.lines.push_back(line.substr(0, line.find(L"  (")));
    run.runFolder = QuarantineFolder;
    LogWindow = nullptr;
    return run;
}

// The folders in a folder, by name.
std::set<std::wstring> FoldersIn(const std::wstring& folder) {
    std::set<std::wstring> folders;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((ToExtendedPath(folder) + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return folders;
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L".." && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) folders.insert(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return folders;
}

// The command-line cleaning as a technician's script runs it: the program itself started
// with /limpiar, timed from the start of its process to its end.
struct CommandLineRun {
    double seconds = 0;
    DWORD exitCode = 0;
    std::wstring runFolder;  // the one it made, for putting the items back
};

CommandLineRun CleanFromTheCommandLine(const std::wstring& program, const std::wstring& drive) {
    CommandLineRun run;
    const std::wstring quarantine = drive + L"\\Cuarentena";
    const std::set<std::wstring> before = FoldersIn(quarantine);
    std::wstring commandLine = L"\"" + program + L"\" /limpiar " + drive;
    // What it prints (a line per item) goes nowhere, as in a script that only wants the
    // exit code: the bench's own output stays readable.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE nowhere = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                       OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = startup.hStdError = nowhere;
    PROCESS_INFORMATION process{};
    const auto start = Clock::now();
    const BOOL started =
        CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    if (nowhere != INVALID_HANDLE_VALUE) CloseHandle(nowhere);
    if (!started) {
        std::printf("the program could not be started (%lu)\n", GetLastError());
        return run;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    run.seconds = SecondsSince(start);
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    for (const std::wstring& folder : FoldersIn(quarantine))
        if (!before.contains(folder)) run.runFolder = quarantine + L"\\" + folder;
    return run;
}

// Where a run's time goes, on the drive as the last round leaves it: every entry archive
// only and the detected items back in place, so that no scan here sets anything.
void ProfileSections(const std::wstring& drive) {
    {
        TForm2 log;
        TForm3 window;
        window.Show();
        std::vector<std::wstring> batch(85, L"E:\\carpeta 07\\sub 3\\nivel 2\\documento 41.exe con algo mas");
        double firstShown = 0, lastShown = 0, firstHidden = 0, lastHidden = 0;
        for (int i = 0; i < 17; ++i) {
            auto t = Clock::now();
            window.Memo1.AddLines(batch);
            const double shown = SecondsSince(t);
            t = Clock::now();
            log.Memo1.AddLines(batch);
            const double hidden = SecondsSince(t);
            if (i == 0) firstShown = shown, firstHidden = hidden;
            lastShown = shown, lastHidden = hidden;
        }
        std::printf("profile: memo batch of 85 lines: shown first %.3f last %.3f s; hidden first %.3f last %.3f s\n",
                    firstShown, lastShown, firstHidden, lastHidden);
        auto t = Clock::now();
        for (int i = 0; i < 85; ++i) window.Memo1.AddLines(std::span(batch).first(1));
        const double oneByOneShown = SecondsSince(t);
        t = Clock::now();
        for (int i = 0; i < 85; ++i) log.Memo1.AddLines(std::span(batch).first(1));
        std::printf("profile: the same 85 lines one by one: shown %.3f s, hidden %.3f s\n", oneByOneShown,
                    SecondsSince(t));
    }
    auto start = Clock::now();
    ListTree(drive);
    std::printf("profile: listing %.2f s\n", SecondsSince(start));
    start = Clock::now();
    const int counted = [&] {
        ProgressShown shown(nullptr);
        return CountEntries(drive + L"\\", true, shown);
    }();
    std::printf("profile: census %.2f s (%d)\n", SecondsSince(start), counted);
    // A lookup of the root path for every entry the root rule asks about (what the walk did
    // before it listed the root), and the digests, over one listing.
    double rootChecks = 0, digests = 0, strings = 0;
    int rootCount = 0, digestCount = 0;
    const ThreatCatalogue& catalogue = ThreatCatalogue::BuiltIn();
    start = Clock::now();
    FolderWalk walk(drive, true);
    while (walk.Next()) {
        auto t = Clock::now();
        const std::wstring full = walk.FullPath();
        const std::wstring ext = ToExtendedPath(full);
        strings += SecondsSince(t);
        const std::wstring_view extension = ExtensionOf(walk.Name());
        for (const ExtensionRule& rule : catalogue.ThreatExtensions) {
            if (rule.extension != extension) continue;
            t = Clock::now();
            if (rule.test == ExtensionTest::Root) {
                GetFileAttributesW(ToExtendedPath(RootPathOf(walk.FolderPath(), walk.Name())).c_str());
                rootChecks += SecondsSince(t);
                ++rootCount;
            } else if (std::ranges::find(catalogue.ThreatSizes, SizeOf(walk.Data())) == catalogue.ThreatSizes.end()) {
                FileDigestText(full);
                digests += SecondsSince(t);
                ++digestCount;
            }
            break;
        }
    }
    std::printf("profile: walk with checks %.2f s: root lookups per entry %.2f s (%d), digests %.2f s (%d), "
                "path strings %.2f s\n",
                SecondsSince(start), rootChecks, rootCount, digests, digestCount, strings);
    {
        // The pieces of one digest, over the same files.
        std::vector<std::wstring> exes;
        FolderWalk again(drive, true);
        while (again.Next())
            if (ExtensionOf(again.Name()) == L".exe" &&
                std::ranges::find(catalogue.ThreatSizes, SizeOf(again.Data())) == catalogue.ThreatSizes.end() &&
                SizeOf(again.Data()) < 1000000)
                exes.push_back(again.FullPath());
        double open = 0, read = 0, close = 0, hash = 0;
        std::vector<BYTE> block(65536);
        HCRYPTPROV provider = 0;
        CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT);
        for (const std::wstring& path : exes) {
            auto t = Clock::now();
            HANDLE file = CreateFileW(ToExtendedPath(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
            open += SecondsSince(t);
            t = Clock::now();
            DWORD got = 0;
            DWORD total = 0;
            while (ReadFile(file, block.data(), 65536, &got, nullptr) && got > 0) total += got;
            read += SecondsSince(t);
            t = Clock::now();
            CloseHandle(file);
            close += SecondsSince(t);
            t = Clock::now();
            HCRYPTHASH h = 0;
            CryptCreateHash(provider, CALG_MD5, 0, 0, &h);
            CryptHashData(h, block.data(), total, 0);
            BYTE digest[16];
            DWORD length = 16;
            CryptGetHashParam(h, HP_HASHVAL, digest, &length, 0);
            CryptDestroyHash(h);
            hash += SecondsSince(t);
        }
        CryptReleaseContext(provider, 0);
        auto t = Clock::now();
        for (const std::wstring& path : exes) FileDigestText(path);
        std::printf("profile: %zu small digests: open %.2f s, read %.2f s, close %.2f s, hash %.2f s; "
                    "FileDigestText %.2f s\n",
                    exes.size(), open, read, close, hash, SecondsSince(t));
    }
    {
        // What the hostile-stick checks cost beside the plain calls: the attribute sets a
        // dirty tree needs, and the moves with the opening of each item's folder.
        std::vector<std::wstring> files;
        std::set<std::wstring> folders;
        FolderWalk all(drive, true);
        while (all.Next() && files.size() < 15000)
            if (!(all.Data().dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                files.push_back(all.FullPath());
                folders.insert(ParentOf(files.back()));
            }
        auto t = Clock::now();
        for (const std::wstring& path : files) SetFileAttributesW(ToExtendedPath(path).c_str(), FILE_ATTRIBUTE_ARCHIVE);
        const double plainSets = SecondsSince(t);
        t = Clock::now();
        for (const std::wstring& path : files) SetEntryAttributes(ToExtendedPath(path), FILE_ATTRIBUTE_ARCHIVE);
        std::printf("profile: %zu attribute sets: SetFileAttributesW %.2f s, SetEntryAttributes %.2f s\n",
                    files.size(), plainSets, SecondsSince(t));
        t = Clock::now();
        for (const std::wstring& folder : folders) DriveFolder::Open(folder);
        const double opens = SecondsSince(t);
        const std::span some = std::span(files).first(std::min<size_t>(files.size(), 1500));
        t = Clock::now();
        for (const std::wstring& path : some) {
            MoveFileW(ToExtendedPath(path).c_str(), ToExtendedPath(path + L"~").c_str());
            MoveFileW(ToExtendedPath(path + L"~").c_str(), ToExtendedPath(path).c_str());
        }
        const double plainMoves = SecondsSince(t);
        t = Clock::now();
        for (const std::wstring& path : some) {
            const std::optional<DriveFolder> folder = DriveFolder::Open(ParentOf(path));
            const std::wstring name(LastComponent(path));
            MoveEntry(path, *folder, name + L"~");
            MoveEntry(path + L"~", *folder, name);
        }
        const double folderMoves = SecondsSince(t);
        t = Clock::now();
        const std::optional<DriveFolder> root = DriveFolder::Open(drive + L"\\");
        for (const std::wstring& path : some) {
            MoveEntry(path, *root, L"moved~");
            MoveEntry(drive + L"\\moved~", *root, path.substr(3));  // back: its path under the root
        }
        std::printf("profile: %zu folders opened as DriveFolder %.2f s; %zu moves there and back: MoveFileW %.2f s, "
                    "DriveFolder::Open + MoveEntry %.2f s, MoveEntry %.2f s\n",
                    folders.size(), opens, some.size(), plainMoves, folderMoves, SecondsSince(t));
    }
    // The scan with no window at all, then with one shown.
    TForm2 log;
    LogWindow = &log;
    start = Clock::now();
    {
        ProgressShown shown(nullptr);
        ScanFolder(drive, 32, true, shown);
    }
    std::printf("profile: scan without a window %.2f s\n", SecondsSince(start));
    {
        TForm3 window;
        window.Show();
        window.ProgressBar1.SetMax(counted);
        start = Clock::now();
        {
            ProgressShown shown(&window);
            ScanFolder(drive, 32, true, shown);
        }
        std::printf("profile: scan with the window shown %.2f s\n", SecondsSince(start));
    }
    LogWindow = nullptr;
}

void PrintRatio(const char* name, double value, double goal) {
    std::printf("%s: %.2f (goal %g or less)\n", name, value, goal);
}

// The whole cleaning run against the floor of a careful hand-written loop, and a second
// run over the cleaned drive against one bare listing of it. Every round starts from
// the drive as made: the moved items put back, the manifest's attributes restored.

void RunCleaningComparison(const std::wstring& drive, const std::vector<std::pair<DWORD, std::wstring>>& manifest,
                           int rounds, const std::wstring& program) {
    ListTree(drive);  // the tree into the page cache
    Figures listing, floor, whole, cleanListing, cleanRun, commandLine;
    int listed = 0;
    std::vector<std::wstring> floorDetected;
    WholeRun first, second;
    for (int round = 0; round < rounds; ++round) {
        RestoreAttributes(drive, manifest);
        auto start = Clock::now();
        listed = ListTree(drive);
        const double list = SecondsSince(start);
        listing.Keep(list);

        FloorClean hand(drive);
        const std::wstring handFolder = drive + L"\\Cuarentena\\Bichos suelo";
        start = Clock::now();
        hand.Run(handFolder);
        const double handSeconds = SecondsSince(start);
        floor.Keep(handSeconds);
        floorDetected = hand.detected;
        PutBack(hand.detected, handFolder);
        RestoreAttributes(drive, manifest);

        start = Clock::now();
        first = CleanWholeDrive(drive);
        const double w = SecondsSince(start);
        whole.Keep(w);

        start = Clock::now();
        const int cleanListed = ListTree(drive);
        const double cleanList = SecondsSince(start);
        cleanListing.Keep(cleanList);
        start = Clock::now();
        second = CleanWholeDrive(drive);
        const double c = SecondsSince(start);
        cleanRun.Keep(c);
        std::printf("round %d: listing %.2f s, floor %.2f s (%zu detected, %d moved), whole run %.2f s (%d counted, "
                    "%d analysed, %d detected, %d moved): %.2f; clean tree: listing %.2f s of %d, run %.2f s (%d "
                    "analysed, %d detected): %.2f\n",
                    round + 1, list, handSeconds, hand.detected.size(), hand.moved, w, first.counted, first.analysed,
                    first.detected, first.moved, w / handSeconds, cleanList, cleanListed, c, second.analysed,
                    second.detected, c / cleanList);
        PutBack(first.lines, first.runFolder);
        if (!second.lines.empty()) PutBack(second.lines, second.runFolder);

        if (program.empty()) continue;
        RestoreAttributes(drive, manifest);
        const CommandLineRun typed = CleanFromTheCommandLine(program, drive);
        commandLine.Keep(typed.seconds);
        std::printf("round %d: command-line run %.2f s (exit code %lu): %.2f of the whole run\n", round + 1,
                    typed.seconds, typed.exitCode, typed.seconds / w);
        if (!typed.runFolder.empty()) PutBack(first.lines, typed.runFolder);
    }
    {
        // How often the quarantine turns to another item folder, and how many there are.
        std::set<std::wstring> parents;
        int changes = 0;
        std::wstring last;
        for (const std::wstring& item : first.lines) {
            const std::wstring parent = ParentOf(item);
            if (parent != last) ++changes, last = parent;
            parents.insert(parent);
        }
        std::printf("profile: the %zu detected items lie in %zu folders, %d folder changes in their order\n",
                    first.lines.size(), parents.size(), changes);
    }
    ProfileSections(drive);
    RestoreAttributes(drive, manifest);
    std::printf("same detections, same order, run and floor: %s\n", first.lines == floorDetected ? "yes" : "NO");
    std::printf("listing only:          %8.0f entries/s (%d entries, %.2f s)\n", listed / listing.seconds, listed,
                listing.seconds);
    std::printf("floor (hand loop):     %8.0f entries/s (%.2f s)\n", listed / floor.seconds, floor.seconds);
    std::printf("whole cleaning run:    %8.0f entries/s (%.2f s)\n", listed / whole.seconds, whole.seconds);
    std::printf("clean tree: listing %.2f s, run %.2f s\n", cleanListing.seconds, cleanRun.seconds);
    // Each time is the best of the rounds: on a shared machine the slower rounds measure the neighbours.
    PrintRatio("time ratio whole cleaning run / floor", whole.seconds / floor.seconds, 1.3);
    PrintRatio("time ratio run on a clean tree / listing", cleanRun.seconds / cleanListing.seconds, 2.0);
    if (program.empty()) return;
    // The command line's run has no window to draw, and also pays for starting a process.
    std::printf("command-line run:      %8.0f entries/s (%.2f s, process start included)\n",
                listed / commandLine.seconds, commandLine.seconds);
    PrintRatio("time ratio command-line run / the button's whole run", commandLine.seconds / whole.seconds, 1.0);
}

// ---- The slow stick: the FUSE stick of tests/stick as the drive ----

// Lines for the stick's control file (a path of the host, as Wine names it), once read.
bool StickControl(const std::wstring& control, const std::string& lines) {
    const std::wstring temporary = control + L".tmp";
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    WriteFile(file, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
    CloseHandle(file);
    if (!MoveFileExW(temporary.c_str(), control.c_str(), MOVEFILE_REPLACE_EXISTING)) return false;
    for (int i = 0; i < 500; ++i) {
        if (GetFileAttributesW(control.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
        Sleep(10);
    }
    return false;
}

// The stick's counters of one timed run, from its JSON: the calls of each kind, and the
// milliseconds the stick's costs charged to each.
struct StickCalls {
    std::map<std::string, long long> count;
    std::map<std::string, double> chargedMs;
    long long Of(const std::string& key) const {
        const auto it = count.find(key);
        return it == count.end() ? 0 : it->second;
    }
};

// Every "key": number of a stretch of the JSON.
std::map<std::string, double> NumbersIn(std::string_view text) {
    std::map<std::string, double> numbers;
    for (size_t at = 0; (at = text.find('"', at)) != std::string_view::npos;) {
        const size_t end = text.find('"', at + 1);
        if (end == std::string_view::npos) break;
        size_t value = end + 1;
        while (value < text.size() && (text[value] == ':' || text[value] == ' ')) ++value;
        if (value < text.size() && std::isdigit(static_cast<unsigned char>(text[value])))
            numbers[std::string(text.substr(at + 1, end - at - 1))] = std::atof(std::string(text.substr(value, 24)).c_str());
        at = end + 1;
    }
    return numbers;
}

StickCalls ReadStickCalls(const std::wstring& countersFile) {
    std::ifstream in(countersFile.c_str());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t charged = text.find("\"charged_ms_by_kind\""), failed = text.find("\"failed\"");
    StickCalls calls;
    for (const auto& [key, value] : NumbersIn(std::string_view(text).substr(0, charged)))
        calls.count[key] = static_cast<long long>(value);
    if (charged != std::string::npos)
        calls.chargedMs = NumbersIn(std::string_view(text).substr(charged, failed - charged));
    return calls;
}

constexpr const char* kStickWrites[] = {"setxattr", "removexattr", "rename", "mkdir", "create", "write", "truncate",
                                        "unlink", "rmdir", "utimens", "chmod", "fsync", "fsyncdir"};

std::string DescribeCalls(const StickCalls& c) {
    std::string text = "lookups " + std::to_string(c.Of("lookups")) + ", listings " + std::to_string(c.Of("listings")) +
                       ", reads " + std::to_string(c.Of("reads")) + ", attribute reads " +
                       std::to_string(c.Of("getxattr")) + ", opens " + std::to_string(c.Of("open") + c.Of("opendir")) +
                       ", writes " + std::to_string(c.Of("writes")) + " (";
    bool first = true;
    for (const char* kind : kStickWrites)
        if (c.Of(kind) > 0) {
            text += (first ? "" : ", ") + std::string(kind) + " " + std::to_string(c.Of(kind));
            first = false;
        }
    text += "); the stick's time " + std::to_string(static_cast<long long>(c.Of("charged_ms") / 1000)) + " s:";
    // Where the stick's time went, the costliest kinds first.
    std::vector<std::pair<double, std::string>> costs;
    for (const auto& [kind, ms] : c.chargedMs)
        if (ms >= 100) costs.emplace_back(ms, kind);
    std::ranges::sort(costs, std::greater{});
    for (const auto& [ms, kind] : costs) {
        char piece[64];
        std::snprintf(piece, sizeof piece, " %s %.1f s", kind.c_str(), ms / 1000);
        text += piece;
    }
    return text;
}

// The whole full cleaning against the floor on the slow stick, each timed with the
// stick's default costs from a cold stick (nothing cached, as just plugged in), with the
// calls that reached the stick. Restoring the drive between them costs nothing.
void RunSlowStickComparison(const std::wstring& drive, const std::vector<std::pair<DWORD, std::wstring>>& manifest,
                            int rounds, const std::wstring& control, const std::wstring& countersFile) {
    const auto fast = [&] { StickControl(control, "scale=0\n"); };
    const auto timed = [&] { StickControl(control, "cold\nreset\nscale=1\n"); };
    const auto calls = [&] {
        StickControl(control, "scale=0\ndump\n");
        return ReadStickCalls(countersFile);
    };
    Figures floor, whole;
    StickCalls floorCalls, wholeCalls;
    for (int round = 0; round < rounds; ++round) {
        fast();
        RestoreAttributes(drive, manifest);
        FloorClean hand(drive);
        const std::wstring handFolder = drive + L"\\Cuarentena\\Bichos suelo";
        timed();
        auto start = Clock::now();
        hand.Run(handFolder);
        const double handSeconds = SecondsSince(start);
        floorCalls = calls();
        floor.Keep(handSeconds);
        PutBack(hand.detected, handFolder);
        RestoreAttributes(drive, manifest);

        timed();
        start = Clock::now();
        const WholeRun run = CleanWholeDrive(drive);
        const double w = SecondsSince(start);
        wholeCalls = calls();
        whole.Keep(w);
        PutBack(run.lines, run.runFolder);
        std::printf("slow stick round %d: floor %.2f s (%zu detected, %d moved), whole run %.2f s (%d analysed, %d "
                    "detected, %d moved): %.2f\n",
                    round + 1, handSeconds, hand.detected.size(), hand.moved, w, run.analysed, run.detected, run.moved,
                    w / handSeconds);
    }
    fast();
    RestoreAttributes(drive, manifest);
    std::printf("slow stick floor calls: %s\n", DescribeCalls(floorCalls).c_str());
    std::printf("slow stick whole calls: %s\n", DescribeCalls(wholeCalls).c_str());
    PrintRatio("slow stick time ratio whole cleaning run / floor (best of each)", whole.seconds / floor.seconds, 1.15);
    // What a real stick would add alone: the rest of each time is the program's and Wine's own work.
    std::printf("slow stick: the stick's own time, whole run / floor: %.2f (%.1f s / %.1f s)\n",
                double(wholeCalls.Of("charged_ms")) / double(std::max(1LL, floorCalls.Of("charged_ms"))),
                wholeCalls.Of("charged_ms") / 1000.0, floorCalls.Of("charged_ms") / 1000.0);
    std::printf("slow stick writes beyond the floor's: %+lld (goal: the record's few)\n",
                wholeCalls.Of("writes") - floorCalls.Of("writes"));
    const auto ratio = [](long long a, long long b) { return b > 0 ? double(a) / double(b) : 0.0; };
    PrintRatio("slow stick reads / floor's", ratio(wholeCalls.Of("reads"), floorCalls.Of("reads")), 2.0);
    PrintRatio("slow stick listings / floor's", ratio(wholeCalls.Of("listings"), floorCalls.Of("listings")), 2.0);
    PrintRatio("slow stick lookups / floor's", ratio(wholeCalls.Of("lookups"), floorCalls.Of("lookups")), 2.0);
}

// User and kernel time of every thread of this process so far (the wineserver's own is not in it).
double ProcessCpuSeconds() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const auto seconds = [](const FILETIME& t) {
        return double((uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

SIZE_T PrivateBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.PagefileUsage;
}

SIZE_T PeakPrivateBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.PeakPagefileUsage;
}

SIZE_T PeakWorkingSet() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.PeakWorkingSetSize;
}

// Writes LINES generated .hdb lines to FOLDER\\banco.hdb, unless a list of that size is
// there already. The sizes spread over 1 B..16 MiB, so that a few per cent of the drive's
// small files share a size with some signature and are read for their digest.
void WriteGeneratedList(const std::wstring& listFolder, int lines) {
    CreateDirectoryW(listFolder.c_str(), nullptr);
    std::string text;
    text.reserve(static_cast<size_t>(lines) * 64);
    uint64_t state = 88172645463325252ull;
    const auto next = [&state] {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        return state;
    };
    static constexpr char kHex[] = "0123456789abcdef";
    for (int i = 0; i < lines; ++i) {
        for (int half = 0; half < 2; ++half) {
            uint64_t bits = next();
            for (int d = 0; d < 16; ++d, bits >>= 4) text += kHex[bits & 15];
        }
        text += ':' + std::to_string(1 + next() % (16 << 20)) + ":Bench.Generada-" + std::to_string(i) + "\r\n";
    }
    const std::wstring path = listFolder + L"\\banco.hdb";
    WIN32_FILE_ATTRIBUTE_DATA existing{};
    if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &existing) && existing.nFileSizeHigh == 0 &&
        existing.nFileSizeLow == text.size())
        return;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

// Where a load's time goes: the list read in one go, then the same list parsed and sorted.
void ProfileLoad(const std::wstring& listFolder) {
    const std::wstring path = listFolder + L"\\banco.hdb";
    double read = 1e9, parse = 1e9, add = 1e9, seal = 1e9;
    for (int round = 0; round < 2; ++round) {
        auto start = Clock::now();
        {
            HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
            LARGE_INTEGER size{};
            GetFileSizeEx(file, &size);
            std::unique_ptr<char[]> text(new char[static_cast<size_t>(size.QuadPart)]);
            DWORD got = 0;
            ReadFile(file, text.get(), static_cast<DWORD>(size.QuadPart), &got, nullptr);
            CloseHandle(file);
        }
        read = std::min(read, SecondsSince(start));
        {
            std::ifstream in(path.c_str(), std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            SignatureSet set;
            start = Clock::now();
            set.AddText(SignatureSet::ListKind::Md5Detect, text, L"banco.hdb");
            parse = std::min(parse, SecondsSince(start));
        }
        SignatureSet set;
        start = Clock::now();
        set.AddFile(path, ListTrust::Full);
        add = std::min(add, SecondsSince(start));
        start = Clock::now();
        set.Seal();
        seal = std::min(seal, SecondsSince(start));
    }
    std::printf("signatures load, best of 2: the file read in one go %.3f s; AddText (parse from memory) %.3f s; "
                "AddFile (read and parse) %.3f s; Seal (sort) %.3f s\n",
                read, parse, add, seal);
}

// The drive's files that some signature's size names, and the reads they add: which of
// them the built-in rule reads anyway, and what reading all of them alone costs.
void ProfileSignatureReads(const std::wstring& drive, const SignatureSet& set) {
    const ThreatCatalogue& builtIn = ThreatCatalogue::BuiltIn();
    ThreatCatalogue with = builtIn;
    with.signatures = &set;
    std::vector<std::wstring> bySize, byRule, both;
    int files = 0;
    int64_t bytes = 0;
    FolderWalk walk(drive, true);
    while (walk.Next()) {
        const WIN32_FIND_DATAW& data = walk.Data();
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        ++files;
        const unsigned rule = DigestsNeeded(builtIn, walk.Name(), data.dwFileAttributes, SizeOf(data));
        const unsigned all = DigestsNeeded(with, walk.Name(), data.dwFileAttributes, SizeOf(data));
        if (rule) byRule.push_back(walk.FullPath());
        if (all & ~rule) bySize.push_back(walk.FullPath()), bytes += SizeOf(data);
        if (all) both.push_back(walk.FullPath());
    }
    std::printf("signatures: %d files on the drive; read for the built-in rule %zu; read for a signature's size "
                "only %zu (%.1f %%, %.1f MiB); read with the signatures %zu\n",
                files, byRule.size(), bySize.size(), 100.0 * bySize.size() / files, bytes / 1048576.0, both.size());
    const auto readAll = [](const std::vector<std::wstring>& paths, unsigned kinds) {
        const auto start = Clock::now();
        for (const std::wstring& path : paths) ReadFileDigests(path, kinds);
        return SecondsSince(start);
    };
    // Once to warm the cache, then timed: the whole runs find them warm too.
    readAll(bySize, kMd5Bit);
    double alone = 1e9, rule = 1e9;
    for (int round = 0; round < 2; ++round) {
        alone = std::min(alone, readAll(bySize, kMd5Bit));
        rule = std::min(rule, readAll(byRule, kMd5Bit));
    }
    std::printf("signatures: reading alone on one thread (best of 2): the %zu files of a signature's size %.2f s "
                "(%.0f us each), the built-in rule's %zu %.2f s\n",
                bySize.size(), alone, 1e6 * alone / std::max<size_t>(1, bySize.size()), byRule.size(), rule);

    // The pieces of one such read, each over all of them, in microseconds per file.
    const double n = static_cast<double>(std::max<size_t>(1, bySize.size()));
    const auto perFile = [&](const std::function<void(const std::wstring&)>& step) {
        double best = 1e9;
        for (int round = 0; round < 2; ++round) {
            const auto start = Clock::now();
            for (const std::wstring& path : bySize) step(path);
            best = std::min(best, SecondsSince(start));
        }
        return 1e6 * best / n;
    };
    const double plainOpen = perFile([](const std::wstring& path) {
        CloseHandle(CreateFileW(ToExtendedPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    });
    const double checkedOpen = perFile([](const std::wstring& path) { OpenDriveFileForReading(path); });
    const double finalPath = perFile([](const std::wstring& path) {
        const HANDLE file = CreateFileW(ToExtendedPath(path).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        FinalPathOfHandle(file);
        CloseHandle(file);
    });
    std::vector<BYTE> block(65536);
    const double openRead = perFile([&](const std::wstring& path) {
        const FileHandle file = OpenDriveFileForReading(path);
        DWORD got = 0;
        while (ReadFile(file.Get(), block.data(), 65536, &got, nullptr) && got > 0) {
        }
    });
    HCRYPTPROV provider = 0;
    CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT);
    const double hash = perFile([&](const std::wstring&) {
        HCRYPTHASH h = 0;
        CryptCreateHash(provider, CALG_MD5, 0, 0, &h);
        CryptHashData(h, block.data(), 1024, 0);
        BYTE digest[16];
        DWORD length = 16;
        CryptGetHashParam(h, HP_HASHVAL, digest, &length, 0);
        CryptDestroyHash(h);
    });
    CryptReleaseContext(provider, 0);
    const double whole = perFile([](const std::wstring& path) { ReadFileDigests(path, kMd5Bit); });
    std::printf("signatures: per file of a signature's size (us, best of 2): CreateFileW+CloseHandle %.0f; "
                "with FinalPathOfHandle %.0f; OpenDriveFileForReading+close %.0f; +ReadFile %.0f; MD5 of 1 KiB "
                "(CryptoAPI) %.0f; ReadFileDigests %.0f\n",
                plainOpen, finalPath, checkedOpen, openRead, hash, whole);
}

// What the per-entry decisions cost with the signatures beside without them, over the
// drive's entries as listed, without touching the drive.
void ProfileDecisions(const std::wstring& drive, const SignatureSet& set) {
    struct Listed {
        std::wstring folder, name;
        DWORD attributes;
        int64_t size;
    };
    std::vector<Listed> entries;
    FolderWalk walk(drive, true);
    while (walk.Next())
        entries.push_back({walk.FolderPath(), std::wstring(walk.Name()), walk.Data().dwFileAttributes, SizeOf(walk.Data())});
    ThreatCatalogue with = ThreatCatalogue::BuiltIn();
    with.signatures = &set;
    for (const ThreatCatalogue* catalogue : {&ThreatCatalogue::BuiltIn(), static_cast<const ThreatCatalogue*>(&with)}) {
        double best = 1e9;
        unsigned sum = 0;
        for (int round = 0; round < 3; ++round) {
            const auto start = Clock::now();
            for (const Listed& e : entries) sum += DigestsNeeded(*catalogue, e.name, e.attributes, e.size);
            best = std::min(best, SecondsSince(start));
        }
        std::printf("signatures: DigestsNeeded over %zu entries, %s: %.3f s (best of 3; %u)\n", entries.size(),
                    catalogue == &with ? "with them" : "without", best, sum);
    }
}

std::string DescribeReadAhead(const DigestPrefetch::Counts& c) {
    char text[200];
    std::snprintf(text, sizeof text, "offered %d, worker read %d, taken from it %d, walk waited %d, walk read itself %d "
                  "(%d not reached yet)",
                  c.offered, c.digested, c.taken, c.waits, c.readHere, c.notReached);
    return text;
}

// A million generated .hdb lines: how long they take to read and how much memory they hold,
// and the whole cleaning with them against the same cleaning with none.
void RunSignatureComparison(const std::wstring& drive, const std::vector<std::pair<DWORD, std::wstring>>& manifest,
                            const std::wstring& listFolder, int rounds) {
    constexpr double kMiB = 1024.0 * 1024.0;
    WriteGeneratedList(listFolder, 1000000);
    ListTree(drive);
    double bestLoad = 1e9;
    double heldPrivate = 0, heldWorking = 0, peakPrivate = 0;
    std::unique_ptr<SignatureFolders> loaded;
    double bestLoadCpu = 1e9;
    for (int round = 0; round < 3; ++round) {
        loaded.reset();
        const SIZE_T privateBefore = PrivateBytes(), peakBefore = PeakPrivateBytes();
        PROCESS_MEMORY_COUNTERS before{};
        before.cb = sizeof before;
        GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof before);
        auto folders = std::make_unique<SignatureFolders>(L"", listFolder);
        const double cpuBefore = ProcessCpuSeconds();
        const auto start = Clock::now();
        folders->Refresh();
        const double seconds = SecondsSince(start), cpu = ProcessCpuSeconds() - cpuBefore;
        bestLoad = std::min(bestLoad, seconds);
        bestLoadCpu = std::min(bestLoadCpu, cpu);
        PROCESS_MEMORY_COUNTERS after{};
        after.cb = sizeof after;
        GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof after);
        heldPrivate = (double(PrivateBytes()) - double(privateBefore)) / kMiB;
        heldWorking = (double(after.WorkingSetSize) - double(before.WorkingSetSize)) / kMiB;
        peakPrivate = std::max(peakPrivate, (double(PeakPrivateBytes()) - double(std::max(peakBefore, privateBefore))) / kMiB);
        std::printf("signatures round %d: %d loaded in %.2f s (CPU %.2f s); their arrays and names as allocated "
                    "%.1f MiB\n",
                    round + 1, folders->Set()->Signatures(), seconds, cpu, folders->Set()->BytesHeld() / kMiB);
        loaded = std::move(folders);
    }
    std::printf("1 000 000 .hdb lines: loaded in %.2f s, CPU %.2f s (best of 3; goal 1.0 s or less)\n", bestLoad,
                bestLoadCpu);
    std::printf("memory they hold: private %+.1f MiB, working set %+.1f MiB; peak private above before %+.1f MiB "
                "(goal 64 MiB or less)\n",
                heldPrivate, heldWorking, peakPrivate);
    ProfileLoad(listFolder);
    ProfileSignatureReads(drive, *loaded->Set());
    ProfileDecisions(drive, *loaded->Set());

    if (rounds < 1) return;
    SignatureFolders none(L"", L"");
    Figures with, without, cpuWith, cpuWithout;
    for (int round = 0; round < rounds; ++round) {
        for (SignatureFolders* signatures : {&none, loaded.get()}) {
            RestoreAttributes(drive, manifest);
            const double cpuBefore = ProcessCpuSeconds();
            const auto start = Clock::now();
            const WholeRun run = CleanWholeDrive(drive, signatures);
            const double seconds = SecondsSince(start);
            const double cpu = ProcessCpuSeconds() - cpuBefore;
            (signatures == &none ? without : with).Keep(seconds);
            (signatures == &none ? cpuWithout : cpuWith).Keep(cpu);
            std::printf("signatures round %d, %s: %.2f s (this process's CPU %.2f s), %d analysed, %d detected; "
                        "read-ahead: %s\n",
                        round + 1, signatures == &none ? "none     " : "1 000 000", seconds, cpu, run.analysed,
                        run.detected, DescribeReadAhead(run.readAhead).c_str());
            PutBack(run.lines, run.runFolder);
        }
    }
    RestoreAttributes(drive, manifest);
    std::printf("whole cleaning run (best of %d), no outside signatures %.2f s, with 1 000 000 %.2f s\n", rounds,
                without.seconds, with.seconds);
    PrintRatio("time ratio whole cleaning run with 1 000 000 signatures / with none", with.seconds / without.seconds,
               1.15);
    std::printf("this process's CPU time, best of each: none %.2f s, with 1 000 000 %.2f s: %.2f\n",
                cpuWithout.seconds, cpuWith.seconds, cpuWith.seconds / cpuWithout.seconds);
}


// ---- One piece of the comparison alone, for counting its system calls ----

// What a counted piece leaves for the next: the run folder it made and the items it
// moved there, one a line (UTF-8), so that `restore` can put them back.
void WriteState(const std::wstring& state, const std::wstring& runFolder, const std::vector<std::wstring>& moved) {
    std::string text;
    const auto line = [&](const std::wstring& wide) {
        const int length =
            WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
        std::string narrow(static_cast<size_t>(length), '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), narrow.data(), length, nullptr,
                            nullptr);
        text += narrow + "\n";
    };
    line(runFolder);
    for (const std::wstring& path : moved) line(path);
    std::ofstream(state.c_str(), std::ios::binary | std::ios::app) << text;
}

void RestoreState(const std::wstring& state) {
    std::ifstream in(state.c_str(), std::ios::binary);
    std::string line;
    std::wstring runFolder;
    std::vector<std::wstring> moved;
    const auto flush = [&] {
        if (!runFolder.empty()) PutBack(moved, runFolder);
        moved.clear();
    };
    // A state holds one block per piece: a run folder's line, then its items.
    while (std::getline(in, line)) {
        std::wstring wide = Widen(line);
        if (wide.find(L"\\Cuarentena\\") != std::wstring::npos) {
            flush();
            runFolder = std::move(wide);
        } else if (!wide.empty()) {
            moved.push_back(std::move(wide));
        }
    }
    flush();
    DeleteFileW(state.c_str());
}

// detection_bench --count PIECE DRIVE MANIFEST STATE: one piece alone, so that what a
// tracer counts over the whole process, less what `none` counts, is that piece's.
//   none     nothing: the start and end of the process, to subtract
//   listing  one bare listing of the drive
//   floor    the hand-written loop
//   whole    the whole full cleaning run, window shown
//   restore  the moved items back and the manifest's attributes: the drive as made
int CountPiece(const std::wstring& piece, const std::wstring& drive, const std::wstring& manifestPath,
               const std::wstring& state) {
    if (piece == L"restore") {
        RestoreState(state);
        RestoreAttributes(drive, ReadManifest(manifestPath, drive));
        std::printf("restored\n");
        return 0;
    }
    if (piece == L"none") {
        WriteState(state, {}, {});
    } else if (piece == L"listing") {
        std::printf("listed %d\n", ListTree(drive));
        WriteState(state, {}, {});
    } else if (piece == L"floor") {
        FloorClean hand(drive);
        const std::wstring handFolder = drive + L"\\Cuarentena\\Bichos suelo";
        hand.Run(handFolder);
        std::printf("floor: %d listed, %zu detected, %d moved\n", hand.listed, hand.detected.size(), hand.moved);
        WriteState(state, handFolder, hand.detected);
    } else if (piece == L"whole") {
        const SIZE_T privateBefore = PeakPrivateBytes(), workingBefore = PeakWorkingSet();
        const WholeRun run = CleanWholeDrive(drive);
        std::printf("whole: %d counted, %d analysed, %d detected, %d moved\n", run.counted, run.analysed, run.detected,
                    run.moved);
        // Under Wine "private" is the anonymous memory touched: what the run held at its most.
        constexpr double kMiB = 1024.0 * 1024.0;
        std::printf("peak memory of the whole cleaning: private %.1f MiB, working set %.1f MiB (%.1f / %.1f MiB "
                    "before it)\n",
                    PeakPrivateBytes() / kMiB, PeakWorkingSet() / kMiB, privateBefore / kMiB, workingBefore / kMiB);
        WriteState(state, run.runFolder, run.lines);
    } else {
        std::fprintf(stderr, "unknown piece\n");
        return 2;
    }
    return 0;
}

}  // namespace

// The finder's whole follow-up of one shortcut: its bytes read, parsed and followed.
static void RunShortcutMemory() {
    const auto repeated = [](std::wstring_view part, size_t times, std::wstring_view tail) {
        std::wstring text;
        for (size_t i = 0; i < times; ++i) text += part;
        return text + std::wstring(tail);
    };
    const std::wstring cmd = L"C:\\Windows\\System32\\cmd.exe";
    const std::pair<const char*, std::wstring> commands[] = {
        {"a&a&a... (64 KB)", L"/c " + repeated(L"a&", 32760, L"a")},
        {"words (64 KB)", L"/c " + repeated(L"x.exe ", 10900, L"")},
        {"cmd /c nested 9,000 times (64 KB)", L"/c " + repeated(L"cmd /c ", 9300, L"x.exe")},
        {"start cmd /c ^ nested (64 KB)", L"/c " + repeated(L"start cmd /c ^", 4600, L"x.exe")},
        {"one word (64 KB)", L"/c " + repeated(L"a", 65000, L"")},
    };
    for (const auto& [what, arguments] : commands) {
        const std::string file = testing_support::ShortcutBytes({.localBasePath = cmd, .arguments = arguments});
        gHeapHeld = gHeapPeak = 0;
        gCountHeap = true;
        size_t paths = 0;
        bool cut = false;
        {
            const std::vector<uint8_t> bytes(file.begin(), file.end());  // as the finder reads it
            if (const std::optional<ShortcutFacts> facts = ParseShortcut(bytes)) {
                const ShortcutPaths followed = FollowShortcutText(*facts, L"E:\\");
                paths = followed.candidates;
                cut = followed.cutShort;
            }
        }
        gCountHeap = false;
        std::printf("shortcut %-36s file %6zu bytes, heap peak %.2f MiB, %zu candidates%s\n", what, file.size(),
                    gHeapPeak / (1024.0 * 1024.0), paths, cut ? ", cut short" : "");
    }
}

int wmain(int argc, wchar_t** argv) {
    if (argc >= 6 && std::wstring(argv[1]) == L"--count") return CountPiece(argv[2], argv[3], argv[4], argv[5]);
    if (argc >= 2 && std::wstring(argv[1]) == L"--shortcut-memory") {
        RunShortcutMemory();
        return 0;
    }
    // detection_bench --signatures DRIVE MANIFEST LISTFOLDER [ROUNDS]: the outside signatures' comparison only.
    if (argc >= 5 && std::wstring(argv[1]) == L"--signatures") {
        const std::wstring drive = argv[2];
        RunSignatureComparison(drive, ReadManifest(argv[3], drive), argv[4], argc > 5 ? _wtoi(argv[5]) : 2);
        return 0;
    }
    // detection_bench --slow-stick DRIVE MANIFEST CONTROL COUNTERS [ROUNDS]: the FUSE stick's comparison only.
    if (argc >= 6 && std::wstring(argv[1]) == L"--slow-stick") {
        const std::wstring drive = argv[2];
        RunSlowStickComparison(drive, ReadManifest(argv[3], drive), argc > 6 ? _wtoi(argv[6]) : 2, argv[4], argv[5]);
        return 0;
    }
    if (argc < 4) {
        std::fprintf(stderr, "usage: detection_bench DRIVE MANIFEST BIGFILE [ROUNDS]\n");
        return 2;
    }
    const std::wstring drive = argv[1];
    const auto manifest = ReadManifest(argv[2], drive);
    const std::wstring bigFile = argv[3];
    constexpr double kMiB = 1024.0 * 1024.0;

    // Digest first, while the process is still small, so that its peak is the digest's.
    LARGE_INTEGER bigSize{};
    {
        HANDLE file = CreateFileW(bigFile.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        GetFileSizeEx(file, &bigSize);
        CloseHandle(file);
    }
    FileDigestText(bigFile);  // warms the page cache and loads the provider
    const SIZE_T peakBeforePrivate = PeakPrivateBytes(), peakBeforeWorking = PeakWorkingSet();
    double bestDigest = 1e9;
    std::string digest;
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        digest = FileDigestText(bigFile);
        bestDigest = std::min(bestDigest, SecondsSince(start));
    }
    const SIZE_T peakAfterPrivate = PeakPrivateBytes(), peakAfterWorking = PeakWorkingSet();
    std::printf("digest %s of %.0f MiB: %.0f MiB/s (best of 3)\n", digest.c_str(), bigSize.QuadPart / kMiB,
                bigSize.QuadPart / kMiB / bestDigest);
    std::printf("peak memory while digesting: private %+.2f MiB, working set %+.2f MiB over the process before it "
                "(private %.1f MiB, working set %.1f MiB)\n",
                (double(peakAfterPrivate) - double(peakBeforePrivate)) / kMiB,
                (double(peakAfterWorking) - double(peakBeforeWorking)) / kMiB, peakAfterPrivate / kMiB,
                peakAfterWorking / kMiB);

    // ZENTAVO_EXE, when set, names the program (a Windows path): its command line is timed too.
    const wchar_t* program = _wgetenv(L"ZENTAVO_EXE");
    RunCleaningComparison(drive, manifest, argc > 4 ? _wtoi(argv[4]) : 2, program ? program : L"");
    RunSignatureComparison(drive, manifest, bigFile.substr(0, 2) + L"\\firmas-banco", 2);
    std::printf("DIGEST_MIBS=%.1f\n", bigSize.QuadPart / kMiB / bestDigest);
    return 0;
}
