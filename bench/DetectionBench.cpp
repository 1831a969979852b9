// Times the detection engine on the synthetic drive made by make_tree.py:
//   detection_bench.exe DRIVE MANIFEST BIGFILE
// prints entries per second of census + scan (progress window shown), of a bare walk
// that lists and sets every entry's attributes, and of listing alone; and the digest's
// throughput and peak memory on BIGFILE. Between timed walks the hidden, system and
// read-only attributes of the manifest are put back, untimed, so every walk starts
// from the same drive.

#include <windows.h>
#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cleaning/EventLog.h"
#include "cleaning/ProgressWindow.h"
#include "cleaning/RunState.h"
#include "detection/DriveScanner.h"
#include "detection/FileCensus.h"
#include "detection/LongPath.h"
#include "detection/ThreatCatalogue.h"
#include "gui/Application.h"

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

// The reference: the plainest walk there is, setting every entry whatever it was.
int BareWalk(const std::wstring& folder, bool setAttributes) {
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
            const std::wstring path = current + name;
            if (setAttributes) SetFileAttributesW(ToExtendedPath(path).c_str(), FILE_ATTRIBUTE_ARCHIVE);
            ++count;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) pending.push_back(path + L"\\");
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    return count;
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

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: detection_bench DRIVE MANIFEST BIGFILE\n");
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

    // Listing alone, which also brings the tree into the page cache.
    BareWalk(drive, false);
    auto start = Clock::now();
    const int listed = BareWalk(drive, false);
    const double listSeconds = SecondsSince(start);

    double bareSeconds = 1e9, scanSeconds = 1e9, censusSeconds = 1e9;
    int bareCount = 0;
    for (int round = 0; round < 2; ++round) {
        RestoreAttributes(drive, manifest);
        start = Clock::now();
        bareCount = BareWalk(drive, true);
        bareSeconds = std::min(bareSeconds, SecondsSince(start));

        RestoreAttributes(drive, manifest);
        TForm2 log;
        LogWindow = &log;
        TForm3 window;
        ProgressWindow = &window;
        AnalysedCount = ThreatCount = 0;
        window.Show();
        gui::App().ProcessMessages();
        start = Clock::now();
        TotalFileCount = CountEntries(drive + L"\\", true);
        const double census = SecondsSince(start);
        window.Label4.SetCaption(std::to_wstring(TotalFileCount));
        window.ProgressBar1.SetMax(TotalFileCount);
        ScanFolder(drive, 32, true);
        const double total = SecondsSince(start);
        if (total < scanSeconds) {
            scanSeconds = total;
            censusSeconds = census;
        }
        std::printf("round %d: census + scan %.2f s (census %.2f s): %d analysed, %d threats, bar %d/%d, %ls\n",
                    round + 1, total, census, AnalysedCount, ThreatCount, window.ProgressBar1.Position(),
                    window.ProgressBar1.Max(), window.Label1.Caption().c_str());
        ProgressWindow = nullptr;
        LogWindow = nullptr;
    }

    std::printf("listing only:          %8.0f entries/s (%d entries, %.2f s)\n", listed / listSeconds, listed,
                listSeconds);
    std::printf("bare walk (set all):   %8.0f entries/s (%d entries, %.2f s)\n", bareCount / bareSeconds, bareCount,
                bareSeconds);
    std::printf("census + scan:         %8.0f entries/s (%d entries, %.2f s, census %.2f s)\n",
                TotalFileCount / scanSeconds, TotalFileCount, scanSeconds, censusSeconds);
    std::printf("time ratio census + scan / bare walk: %.2f (goal 1.3 or less)\n", scanSeconds / bareSeconds);
    std::printf("DIGEST_MIBS=%.1f\n", bigSize.QuadPart / kMiB / bestDigest);
    return 0;
}
