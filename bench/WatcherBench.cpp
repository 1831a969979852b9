// What watching plugged drives costs: the process's CPU over a minute of the message
// loop alone and over a minute of the main window watching two drives, and its private
// memory and handle count after 10 and after 1,000 insert/remove cycles of a drive and
// 10 and 1,000 changes in a watched root. Run by bench/watcher.sh in a prefix of its
// own whose E: and F: are removable drives.
//   watcher_bench.exe [SECONDS] [CYCLES]

#include <windows.h>

#include <psapi.h>
#include <shlobj.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "cleaning/CleaningRun.h"
#include "cleaning/EventLog.h"
#include "gui/Application.h"

namespace {

double CpuMs() {
    FILETIME created, ended, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    auto ms = [](FILETIME t) { return ((ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000.0; };
    return ms(kernel) + ms(user);
}

struct Resources {
    SIZE_T privateBytes = 0;
    DWORD handles = 0;
};

// Wine 8 answers GetProcessHandleCount with 0: the system's handle table, asked through
// ntdll, is counted for this process instead.
DWORD HandleCount() {
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count) return count;
    struct Entry {
        ULONG ownerPid;
        BYTE objectType, flags;
        USHORT handle;
        PVOID object;
        ACCESS_MASK access;
    };
    struct Table {
        ULONG count;
        Entry entries[1];
    };
    using Query = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
    const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (!query) return 0;
    std::vector<BYTE> buffer(1 << 20);
    ULONG needed = 0;
    constexpr ULONG kSystemHandleInformation = 16;
    while (query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed) == LONG(0xC0000004))
        buffer.resize(buffer.size() * 2);
    const auto* table = reinterpret_cast<const Table*>(buffer.data());
    const ULONG self = GetCurrentProcessId();
    for (ULONG i = 0; i < table->count; ++i)
        if (table->entries[i].ownerPid == self) ++count;
    return count;
}

Resources Now() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    // The commit charge of the process: its private bytes.
    return {counters.PagefileUsage, HandleCount()};
}

// The program's own loop: asleep until a message comes.
bool Pump(const std::function<bool()>& done, DWORD timeoutMs) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        gui::App().ProcessMessages();
        if (done()) return true;
        const ULONGLONG now = GetTickCount64();
        if (now >= end) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
    }
}

void Report(const char* what, Resources first, Resources last) {
    const double growth = first.privateBytes ? 100.0 * (double(last.privateBytes) - double(first.privateBytes)) /
                                                   double(first.privateBytes)
                                             : 0;
    std::printf("%s: after 10 private %llu KB, %lu handles; after all %llu KB (%+.2f %%), %lu handles (%+ld)\n", what,
                static_cast<unsigned long long>(first.privateBytes / 1024), static_cast<unsigned long>(first.handles),
                static_cast<unsigned long long>(last.privateBytes / 1024), growth,
                static_cast<unsigned long>(last.handles), static_cast<long>(last.handles) - static_cast<long>(first.handles));
}

size_t LogLines() { return LogWindow ? LogWindow->Memo1.LineCount() : 0; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const DWORD seconds = argc > 1 ? static_cast<DWORD>(_wtoi(argv[1])) : 60;
    const int cycles = argc > 2 ? _wtoi(argv[2]) : 1000;
    gui::Application& app = gui::App();

    double before = CpuMs();
    Pump([] { return false; }, seconds * 1000);
    const double loopAlone = CpuMs() - before;

    TForm1* form = app.CreateForm<TForm1>();
    std::printf("watched drives: %u (E: %s, F: %s)\n", static_cast<unsigned>(form->Watches().Count()), form->Watches().Open(L'E') ? "yes" : "no",
                form->Watches().Open(L'F') ? "yes" : "no");
    Pump([] { return false; }, 2000);  // what starting up left behind
    before = CpuMs();
    Pump([] { return false; }, seconds * 1000);
    const double watching = CpuMs() - before;
    std::printf("idle CPU over %lu s: message loop alone %.0f ms, main window watching two drives %.0f ms\n",
                static_cast<unsigned long>(seconds),
                loopAlone, watching);

    // Each cycle: E: removed, then added and cleaned (an empty root), its watch ended and opened again.
    Resources first{};
    for (int i = 0; i < cycles; ++i) {
        LogWindow->Memo1.Clear();  // the session's log keeps every line it is given: not the watcher's growth
        SHChangeNotify(SHCNE_DRIVEREMOVED, SHCNF_PATHW, L"E:\\", nullptr);
        SHChangeNotify(SHCNE_DRIVEADD, SHCNF_PATHW, L"E:\\", nullptr);
        if (!Pump([] { return LogLines() > 0 && !CleaningRunInProgress(); }, 10000) ||
            !Pump([&] { return form->Watches().Open(L'E'); }, 1000)) {
            std::printf("cycle %d: the drive's insertion was not handled\n", i);
            return 1;
        }
        Pump([] { return false; }, 1);
        if (i == 9) first = Now();
    }
    Report("insert/remove cycles", first, Now());

    // Each event: a file made and deleted in E:'s root, which no cleaning would take.
    for (int i = 0; i < cycles; ++i) {
        HANDLE file = CreateFileW(L"E:\\foto.jpg", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        Pump([] { return false; }, 5);
        DeleteFileW(L"E:\\foto.jpg");
        Pump([] { return false; }, 5);
        if (i == 9) {
            Pump([] { return false; }, 2000);
            first = Now();
        }
    }
    Pump([] { return false; }, 2000);  // past the quiet moment: the changes judged
    Report("watched-root events", first, Now());
    std::printf("watched drives at the end: %u\n", static_cast<unsigned>(form->Watches().Count()));
    return 0;
}
