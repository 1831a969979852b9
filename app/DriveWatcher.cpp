// The device-change watcher of the main window: drives removed and added, and the
// quick cleaning of every added drive, reported in a balloon.

#include <shlobj.h>

#include "app/Links.h"
#include "app/MainWindow.h"
#include "cleaning/CleaningRun.h"
#include "cleaning/DriveLock.h"
#include "cleaning/EventLog.h"
#include "cleaning/Quarantine.h"
#include "drives/DriveDetection.h"
#include "gui/Application.h"

std::wstring AddedDriveBalloonText(const RunOutcome& outcome) {
    const std::wstring text = L"Virus Eliminados:  " + std::to_wstring(outcome.moved) + OutcomeLines(outcome);
    return text + L"\r\rPara más Soluciones visita:\r" + std::wstring(MakerSiteAddress);
}

// Called for file activity anywhere in the namespace too, also on a drive being
// cleaned: everything but a drive added or removed stops at the comparison.
void TForm1::WMShellNotify(gui::Message& message) {
    const std::wstring path = NotificationPath(message.wParam);
    if (path.empty()) return;
    switch (ShellEventCode(message.lParam)) {
        case SHCNE_DRIVEREMOVED: DriveRemoved(path); break;
        case SHCNE_DRIVEADD: DriveAdded(path); break;
        default: break;
    }
}

void TForm1::RebuildDriveList() {
    ListView1.Clear();
    ListUsbHardDisks();
    ListRemovableDrives();
    FocusFirstDrive();
}

void TForm1::DriveRemoved(const std::wstring& path) {
    pendingDrives_.Remove(path);
    drivesBusyElsewhere_.Remove(path);
    AppendLogLine(L"");
    AppendLogLine(L"------------- USB REMOVIDO -------------");
    LogMessage = L"Unidad USB RETIRADA  " + path;
    WriteLog();
    RebuildDriveList();
}

void TForm1::DriveAdded(const std::wstring& path) {
    AppendLogLine(L"");
    AppendLogLine(L"------------- USB INSERTADO -------------");
    LogMessage = L"Unidad USB INSERTADA  " + path;
    WriteLog();
    LogMessage = L"Unidad USB Preparada para EXPLORACION  " + path;
    WriteLog();
    SetErrorMode(SEM_FAILCRITICALERRORS);
    RebuildDriveList();
    // The run state exists once: a drive added during a run (this handler is then
    // dispatched from inside the walk) waits for its end, behind any drive already waiting.
    if (CleaningRunInProgress() || !pendingDrives_.Empty()) {
        pendingDrives_.Add(path);
        return;
    }
    CleanAddedDrive(path);
}

void TForm1::CleanNextPendingDrive() {
    if (CleaningRunInProgress() || gui::App().Terminated()) return;
    const std::optional<std::wstring> next = pendingDrives_.TakeFirst();
    if (!next) return;
    // A drive that is not ready, or whose path raises, takes no run whose end would
    // bring the next one: ask for it now. Dispatched during this drive's run, the
    // message finds the run in progress and leaves the next drive to the run's end.
    if (!pendingDrives_.Empty()) PostMessageW(Handle(), kRunEndedMessage, 0, 0);
    CleanAddedDrive(*next);
}

void TForm1::RetryDrivesBusyElsewhere() {
    busyRetryTimer_.SetEnabled(false);
    while (const std::optional<std::wstring> path = drivesBusyElsewhere_.TakeFirst()) pendingDrives_.Add(*path);
    // From here each takes its turn as a drive added during a run does; one still busy
    // comes back to the list above and the timer starts again.
    CleanNextPendingDrive();
}

void TForm1::CleanAddedDrive(const std::wstring& path) {
    InsertedDrivePath = path;
    const wchar_t letter = path[0];
    // Raises "Not a valid drive ID" for a path that does not begin with a letter.
    if (!IsDriveReady(letter, *devices_)) return;
    // The shell reports every drive added: a mounted image, a mapped share, a partition
    // of the system's disk given a letter. Only what the list would show is cleaned.
    if (!IsCleanableDrive(letter, *devices_)) {
        LogMessage = L"Unidad no limpiada, no es una memoria ni un disco USB  " + path;
        WriteLog();
        return;
    }
    // Never waited for here: the resident program would stop answering meanwhile.
    const DriveLock lock(letter, 0);
    if (!lock.Held()) {
        drivesBusyElsewhere_.Add(path);
        busyRetryTimer_.SetEnabled(true);
        return;
    }
    RunSlot slot;
    ResetRunState();
    const RunOutcome outcome = CleanDrive({.letter = letter, .recurse = false, .answeredBefore = true});
    if (gui::App().Terminated()) return;
    if (outcome.detected > 0 || outcome.Incomplete()) {
        TrayIcon1.BalloonTitle = L"Zentavo 8.6";
        TrayIcon1.BalloonHint = AddedDriveBalloonText(outcome);
        TrayIcon1.ShowBalloonHint();
    }
    if (MenuItem11->Checked()) {
        AppendLogLine(L"");
        AppendLogLine(L"------------- Explorando USB -------------");
        LogMessage = L"Explorando Unidad USB  " + std::wstring(1, letter) + L":\\";
        WriteLog();
        ExploreDrive(Handle(), path);
    }
}
