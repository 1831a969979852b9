#pragma once
// A cleaning run on the test prefix's removable drive E:, set up as the cleaning
// commands set it up: fresh counters, a new progress window, a log window, and the
// census in the bar's maximum before the walk.

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cleaning/EventLog.h"
#include "cleaning/ProgressShown.h"
#include "cleaning/ProgressWindow.h"
#include "cleaning/RunState.h"
#include "detection/DigestPrefetch.h"
#include "detection/DriveScanner.h"
#include "detection/FileCensus.h"
#include "volume/FolderListing.h"
#include "volume/LongPath.h"
#include "tests/support/TestSupport.h"

namespace detection_test {

// Empties a folder of any depth; works past MAX_PATH, unlike a plain-path clean-up.
inline void RemoveContents(const std::wstring& folder) {
    const std::wstring base = WithTrailingBackslash(folder);
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((ToExtendedPath(base) + L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring path = ToExtendedPath(base + name);
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            RemoveContents(base + name);
            RemoveDirectoryW(path.c_str());
        } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            RemoveDirectoryW(path.c_str());
        } else {
            DeleteFileW(path.c_str());
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

// Files and folders made through the \\?\ form, so that long and odd names work too.
inline void File(const std::wstring& path, const std::string& content = {}, DWORD attributes = 0) {
    testing_support::MakeFile(ToExtendedPath(path), content, attributes);
}
inline void Folder(const std::wstring& path, DWORD attributes = 0) {
    testing_support::MakeFolder(ToExtendedPath(path), attributes);
}
inline DWORD Attributes(const std::wstring& path) { return GetFileAttributesW(ToExtendedPath(path).c_str()); }

inline bool Exists(const std::wstring& path) { return testing_support::Exists(ToExtendedPath(path)); }

// The first 4 KiB of a file, or "<missing>".
inline std::string ContentOf(const std::wstring& path) {
    HANDLE file = CreateFileW(ToExtendedPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<missing>";
    char buffer[4096];
    DWORD got = 0;
    ReadFile(file, buffer, sizeof buffer, &got, nullptr);
    CloseHandle(file);
    return std::string(buffer, got);
}

// The names in a folder, "." and ".." left out.
inline std::set<std::wstring> NamesIn(const std::wstring& folder) {
    std::set<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((ToExtendedPath(folder) + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") names.insert(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

// A lambda converts to a pointer to a cdecl function only: 32-bit Windows calls
// enumeration and timer callbacks as stdcall, so they are CALLBACK functions.
inline BOOL CALLBACK CountProgressWindow(HWND hwnd, LPARAM counter) {
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    wchar_t caption[16] = {};
    GetWindowTextW(hwnd, caption, 16);
    if (pid == GetCurrentProcessId() && std::wstring(caption) == L"Form3") ++*reinterpret_cast<int*>(counter);
    return TRUE;
}

// Progress windows of this process that still exist, shown or not.
inline int ProgressWindowsAlive() {
    int count = 0;
    EnumWindows(CountProgressWindow, reinterpret_cast<LPARAM>(&count));
    return count;
}

// The census and the walk as a cleaning run shows them, in ProgressWindow, the log and
// the counters; everything is shown by the time they return.
inline int CountEntriesShown(const std::wstring& path, bool recurse, DigestPrefetch* digests = nullptr,
                             KeptListing* kept = nullptr) {
    ProgressShown shown(ProgressWindow);
    return CountEntries(path, recurse, shown, digests, kept);
}
inline void ScanFolderShown(const std::wstring& path, int attributes, bool recurse,
                            const ThreatCatalogue& catalogue = ThreatCatalogue::BuiltIn(),
                            DigestPrefetch* digests = nullptr, AttributeResets* resets = nullptr,
                            KeptListing* listed = nullptr) {
    ProgressShown shown(ProgressWindow);
    ScanFolder(path, attributes, recurse, shown, catalogue, digests ? digests->Source() : DigestSource{}, resets,
               listed);
}

constexpr DWORD kHiddenSystemReadOnly = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY;

class DriveE : public ::testing::Test {
protected:
    void SetUp() override {
        RemoveContents(L"E:\\");
        log_ = std::make_unique<TForm2>();
        LogWindow = log_.get();
        progress_ = std::make_unique<TForm3>();
        ProgressWindow = progress_.get();
        AnalysedCount = 0;
        ThreatCount = 0;
        TotalFileCount = 0;
    }
    void TearDown() override {
        ProgressWindow = nullptr;
        LogWindow = nullptr;
        RemoveContents(L"E:\\");
    }

    // What a cleaning command does around the walk: census into the bar, then the scan
    // of what the census listed.
    void Run(const std::wstring& drive, bool recurse, const ThreatCatalogue& catalogue = ThreatCatalogue::BuiltIn()) {
        KeptListing listed;
        TotalFileCount = CountEntriesShown(drive + L"\\", recurse, nullptr, &listed);
        ProgressWindow->Label4.SetCaption(std::to_wstring(TotalFileCount));
        ProgressWindow->ProgressBar1.SetMax(TotalFileCount);
        ProgressWindow->Show();
        ScanFolderShown(drive, 32, recurse, catalogue, nullptr, nullptr, &listed);
    }

    const std::vector<std::wstring>& Detected() const { return ProgressWindow->Memo1.Lines(); }
    const std::vector<std::wstring>& Logged() const { return LogWindow->Memo1.Lines(); }

    std::unique_ptr<TForm2> log_;
    std::unique_ptr<TForm3> progress_;
};

}  // namespace detection_test
