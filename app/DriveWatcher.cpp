// The device-change watcher of the main window: drives and media removed and added,
// the quick cleaning of every added drive, reported in a balloon, and the watch of each
// plugged drive's root, which cleans it again when a program on this computer puts its
// bait back.

#include <windows.h>

#include <dbt.h>
#include <shlobj.h>

#include <algorithm>
#include <cwctype>

#include "app/Links.h"
#include "app/MainWindow.h"
#include "cleaning/CleaningRun.h"
#include "cleaning/DriveLock.h"
#include "cleaning/EventLog.h"
#include "cleaning/Quarantine.h"
#include "cleaning/RunState.h"
#include "detection/SignatureFolders.h"
#include "detection/ThreatCatalogue.h"
#include "drives/DriveDetection.h"
#include "gui/Application.h"

namespace {

Millis Now() { return GetTickCount64(); }

// The quarantine's clock, so that the time said is the one its run folder is named after.
ClockTime CleaningTime() {
    const SYSTEMTIME now = QuarantineClock();
    return {now.wHour, now.wMinute};
}

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// Judged as the walk would judge them, by the rules and the user's lists in use.
bool RootHoldsThreat(wchar_t letter, const std::vector<std::wstring>& names) {
    ThreatCatalogue catalogue = ThreatCatalogue::BuiltIn();
    const std::shared_ptr<const SignatureSet> signatures = OutsideSignatures().Set();
    catalogue.signatures = signatures.get();
    const std::wstring root = DriveRoot(letter);
    return std::ranges::any_of(names, [&](const std::wstring& name) { return MatchesCatalogue(catalogue, root, name); });
}

void ShowBalloon(gui::TrayIcon& icon, const std::wstring& text) {
    icon.BalloonTitle = L"Zentavo 8.6";
    icon.BalloonHint = text;
    icon.ShowBalloonHint();
}

}  // namespace

std::wstring AddedDriveBalloonText(const RunOutcome& outcome, const std::wstring& reinfection) {
    std::wstring text = L"Virus Eliminados:  " + std::to_wstring(outcome.moved) + OutcomeLines(outcome);
    if (!reinfection.empty()) text += L"\r" + reinfection;
    return text + L"\r\rPara más Soluciones visita:\r" + std::wstring(MakerSiteAddress);
}

// Called for file activity anywhere in the namespace too, also on a drive being
// cleaned: everything but a drive or medium added or removed stops at the comparison.
void TForm1::WMShellNotify(gui::Message& message) {
    const std::wstring path = NotificationPath(message.wParam);
    if (path.empty()) return;
    switch (ShellEventCode(message.lParam)) {
        case SHCNE_DRIVEREMOVED: DriveLeft(path, NoticeSource::ShellDrive); break;
        case SHCNE_MEDIAREMOVED: DriveLeft(path, NoticeSource::ShellMedia); break;
        case SHCNE_DRIVEADD: DriveArrived(path, NoticeSource::ShellDrive); break;
        case SHCNE_MEDIAINSERTED: DriveArrived(path, NoticeSource::ShellMedia); break;
        default: break;
    }
}

void TForm1::WMDeviceChange(gui::Message& message) {
    message.result = TRUE;
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(message.lParam);
    if (!header) return;
    if (header->dbch_devicetype == DBT_DEVTYP_VOLUME) {
        const auto* volume = reinterpret_cast<const DEV_BROADCAST_VOLUME*>(header);
        // A stick's own arrival is the shell's drive added; only a medium into a drive
        // that was there already (a card reader's slot) is heard here.
        if (!(volume->dbcv_flags & DBTF_MEDIA)) return;
        // The broadcast waits for every window's answer: the cleaning starts from the loop.
        if (message.wParam == DBT_DEVICEARRIVAL || message.wParam == DBT_DEVICEREMOVECOMPLETE)
            PostMessageW(Handle(), kMediumMessage, message.wParam, static_cast<LPARAM>(volume->dbcv_unitmask));
        return;
    }
    if (header->dbch_devicetype != DBT_DEVTYP_HANDLE) return;
    const HANDLE handle = reinterpret_cast<const DEV_BROADCAST_HANDLE*>(header)->dbch_handle;
    switch (message.wParam) {
        case DBT_DEVICEQUERYREMOVE: DriveQueryRemove(message, handle); break;
        case DBT_DEVICEQUERYREMOVEFAILED: watches_->ReopenAfterRemovalFailed(handle); break;
        case DBT_DEVICEREMOVEPENDING:
        case DBT_DEVICEREMOVECOMPLETE: watches_->EndRemoved(handle); break;
        default: break;
    }
}

void TForm1::MediumChanged(gui::Message& message) {
    for (int bit = 0; bit < 26; ++bit) {
        if (!(static_cast<DWORD>(message.lParam) & (1u << bit))) continue;
        const std::wstring root = DriveRoot(static_cast<wchar_t>(L'A' + bit));
        if (message.wParam == DBT_DEVICEARRIVAL) DriveArrived(root, NoticeSource::Device);
        else DriveLeft(root, NoticeSource::Device);
    }
}

void TForm1::DriveQueryRemove(gui::Message& message, HANDLE handle) {
    const std::optional<wchar_t> letter = watches_->LetterOf(handle);
    if (!letter) return;
    // The run's record would be cut between a move and its line, by a removal the user
    // can still call off: refused until the moves are over.
    if (MovesInFlight && std::towupper(RunDrive) == *letter) {
        LogMessage = L"Retiro seguro de la unidad " + std::wstring(1, *letter) +
                     L": rechazado: Zentavo está moviendo sus amenazas a la cuarentena";
        WriteLog();
        message.result = BROADCAST_QUERY_DENY;
        return;
    }
    watches_->CloseForRemoval(handle);
}

// The shell and the device broadcast both tell of a card reader's medium: one arrival
// is one cleaning, whichever comes first.
void TForm1::DriveArrived(const std::wstring& path, NoticeSource source) {
    const wchar_t letter = static_cast<wchar_t>(std::towupper(path[0]));
    if (IsDriveLetter(letter) && !notices_.Arrival(letter, source, Now())) return;
    DriveAdded(path);
}

void TForm1::DriveLeft(const std::wstring& path, NoticeSource source) {
    const wchar_t letter = static_cast<wchar_t>(std::towupper(path[0]));
    if (IsDriveLetter(letter) && !notices_.Removal(letter, source, Now())) return;
    DriveRemoved(path);
}

void TForm1::RebuildDriveList() {
    ListView1.Clear();
    ListUsbHardDisks();
    ListRemovableDrives();
    FocusFirstDrive();
    WatchListedDrives();
}

void TForm1::WatchListedDrives() {
    std::vector<wchar_t> letters;
    for (int row = 0; row < ListView1.ItemCount(); ++row) {
        const std::wstring caption = ListView1.ItemText(row);
        if (!caption.empty()) letters.push_back(caption[0]);
    }
    watches_->Keep(letters);
}

void TForm1::DriveRemoved(const std::wstring& path) {
    pendingDrives_.Remove(path);
    drivesBusyElsewhere_.Remove(path);
    reinfectedDrives_.Remove(path);
    const wchar_t letter = static_cast<wchar_t>(std::towupper(path[0]));
    watches_->End(letter);
    alarms_.Forget(letter);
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
    std::optional<std::wstring> next = pendingDrives_.TakeFirst();
    const bool added = next.has_value();
    if (!added) next = reinfectedDrives_.TakeFirst();
    if (!next) return;
    // A drive that is not ready, or whose path raises, takes no run whose end would
    // bring the next one: ask for it now. Dispatched during this drive's run, the
    // message finds the run in progress and leaves the next drive to the run's end.
    if (!pendingDrives_.Empty() || !reinfectedDrives_.Empty()) PostMessageW(Handle(), kRunEndedMessage, 0, 0);
    if (added) CleanAddedDrive(*next);
    else CleanReinfectedDrive(*next);
}

void TForm1::RetryDrivesBusyElsewhere() {
    busyRetryTimer_.SetEnabled(false);
    while (const std::optional<std::wstring> path = drivesBusyElsewhere_.TakeFirst()) pendingDrives_.Add(*path);
    // From here each takes its turn as a drive added during a run does; one still busy
    // comes back to the list above and the timer starts again.
    CleanNextPendingDrive();
}

std::optional<ClockTime> TForm1::RememberCleaning(wchar_t letter, const RunOutcome& outcome) {
    const std::optional<std::uint32_t> serial = VolumeSerialNumber(letter);
    // 0 is what a volume without a serial reports (Wine's drive folders among them):
    // two such sticks must not pass for one.
    if (!serial || *serial == 0 || outcome.driveGone) return std::nullopt;
    return cleanings_.Cleaned(*serial, outcome.detected > 0, !outcome.Incomplete(), CleaningTime());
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
    // What the run's own moves left queued on the watch is not a program's doing.
    watches_->Restart(static_cast<wchar_t>(std::towupper(letter)));
    const std::optional<ClockTime> since = RememberCleaning(letter, outcome);
    if (gui::App().Terminated()) return;
    std::wstring reinfection;
    if (since) {
        reinfection = ReinfectionLine(static_cast<wchar_t>(std::towupper(letter)), *since);
        LogMessage = reinfection;
        WriteLog();
    }
    if (outcome.detected > 0 || outcome.Incomplete()) ShowBalloon(TrayIcon1, AddedDriveBalloonText(outcome, reinfection));
    if (MenuItem11->Checked()) {
        AppendLogLine(L"");
        AppendLogLine(L"------------- Explorando USB -------------");
        LogMessage = L"Explorando Unidad USB  " + std::wstring(1, letter) + L":\\";
        WriteLog();
        ExploreDrive(Handle(), path);
    }
}

void TForm1::RootChanged(gui::Message& message) {
    const std::optional<RootWatchReport> report = watches_->Take(message.wParam, message.lParam);
    if (!report) return;
    const wchar_t letter = report->letter;
    // Zentavo's own moves, record and restores: the watch is opened again when they are
    // over, which drops what they left queued.
    if (std::towupper(RunDrive) == letter || quarantineWindowDrive_ == letter) return;
    const Millis now = Now();
    if (report->overflow) alarms_.Overflowed(letter, now);
    for (const RootChange& change : report->changes) {
        if (change.kind == RootChangeKind::Added || change.kind == RootChangeKind::RenamedTo)
            alarms_.Appeared(letter, change.name, now);
        else
            alarms_.Changed(letter, now);
    }
    ArmRootAlarm();
}

// One timer for every drive, set to the next that falls due: nothing ticks at rest.
void TForm1::ArmRootAlarm() {
    rootAlarmTimer_.SetEnabled(false);
    const std::optional<Millis> due = alarms_.NextDue();
    if (!due) return;
    const Millis now = Now();
    rootAlarmTimer_.SetInterval(static_cast<UINT>(std::max<Millis>(*due, now + 1) - now));
    rootAlarmTimer_.SetEnabled(true);
}

void TForm1::RootAlarmTimer() {
    for (const RootAlarms::Due& due : alarms_.TakeDue(Now()))
        if (due.namesLost || RootHoldsThreat(due.letter, due.names)) RequestRootCleaning(due.letter);
    ArmRootAlarm();
}

void TForm1::RequestRootCleaning(wchar_t letter) {
    const std::wstring path = DriveRoot(letter);
    alarms_.Cleaned(letter, Now());
    if (CleaningRunInProgress() || !pendingDrives_.Empty() || !reinfectedDrives_.Empty()) {
        reinfectedDrives_.Add(path);
        return;
    }
    CleanReinfectedDrive(path);
}

void TForm1::CleanReinfectedDrive(const std::wstring& path) {
    const wchar_t letter = path[0];
    if (!IsDriveReady(letter, *devices_) || !IsCleanableDrive(letter, *devices_)) return;
    // Another Zentavo cleaning it now takes what this run would.
    const DriveLock lock(letter, 0);
    if (!lock.Held()) return;
    RunSlot slot;
    ResetRunState();
    const RunOutcome outcome = CleanDrive({.letter = letter,
                                           .recurse = false,
                                           .openingLog = L"Limpieza rápida para  " + std::wstring(1, letter),
                                           .answeredBefore = true});
    watches_->Restart(letter);
    RememberCleaning(letter, outcome);
    if (gui::App().Terminated() || outcome.detected == 0) return;
    const std::wstring text = InfectedComputerLine(letter);
    LogMessage = text;
    WriteLog();
    if (alarms_.TakeBalloon(letter, Now())) ShowBalloon(TrayIcon1, text);
}
