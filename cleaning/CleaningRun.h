#pragma once
// A cleaning run: the census, the walk and the quarantine of one drive, with its own
// progress window. The cleaning commands and the automatic clean of an added drive
// run it the same way; what differs (the window hidden meanwhile, how the end is
// reported) comes in as parameters.
//
// The state of a run (the counters, ProgressWindow, QuarantineFolder) exists once, and
// the walk processes pending messages, so a click, a tray command or a drive-added
// notification can arrive in the middle of a run. One run at a time: whoever starts a
// run holds the RunSlot from its first step to its last, and a request that finds the
// slot taken does not start another.

#include <windows.h>

#include <functional>
#include <string>

#include <vector>

#include "cleaning/Quarantine.h"
#include "cleaning/RenamedFolders.h"
#include "detection/DigestPrefetch.h"
#include "detection/DriveScanner.h"
#include "detection/SignatureFolders.h"
#include "detection/ThreatCatalogue.h"
#include "detection/WormLayout.h"
#include "gui/ListView.h"

namespace gui {
class Form;
}

// True from the first step of a run to its last, final message included.
bool CleaningRunInProgress();

// Said when another process holds the drive's DriveLock: another Zentavo, or (Blocked)
// another program.
std::wstring DriveBusyMessage(wchar_t letter, bool blocked = false);

// Held for the whole of one run. Taken only when no run is in progress.
class RunSlot {
public:
    RunSlot();
    ~RunSlot();
    RunSlot(const RunSlot&) = delete;
    RunSlot& operator=(const RunSlot&) = delete;
};

// Posts `message` to `window` whenever a run ends (its RunSlot released); null: nothing.
// Posted rather than called, so that what waits for the end (a drive added meanwhile)
// starts from the message loop, not inside the stack of the run that just ended.
void PostAtRunEnd(HWND window, UINT message);

// The event log's lines of what the outside signatures' lists gave.
void LogSignatures(const SignatureFolders& signatures);

// The first steps of every run: the quarantine numbers reseeded from the tick count,
// AnalysedCount and ThreatCount back to 0.
void ResetRunState();

// What a run did with what it detected.
struct RunOutcome {
    int detected = 0;  // ThreatCount
    int moved = 0;     // detected items now in quarantine
    int NotMoved() const { return detected - moved; }
    // Each detected item and where it went, in the order found (a simulation moves none).
    std::vector<ItemDestination> items;
    int analysed = 0;  // AnalysedCount
    // Entries whose attributes were reset (a simulation lists those it would reset).
    AttributeResets resets;
    // The run folder the items went into; empty when none was made (nothing detected,
    // a simulation, or no place for it on the drive).
    std::wstring quarantineFolder;
    // The drive's volume is write-protected, or refused a write as such.
    bool writeProtected = false;
    // Folders the walk could not list: what they hold was neither looked at nor cleaned.
    std::vector<std::wstring> foldersNotRead;
    // Files whose contents could not be read to their end: not checked against the
    // rules that need them, so not known to be clean.
    std::vector<std::wstring> filesNotRead;
    // Something was not looked at, or not moved: the run cannot say it cleaned the drive.
    bool Incomplete() const {
        return NotMoved() > 0 || driveGone || !foldersNotRead.empty() || !filesNotRead.empty() ||
               !notRenamed.empty();
    }
    // The drive answered at the start and no longer at the end: pulled out during the
    // run, which is then unfinished whatever the counts say.
    bool driveGone = false;
    // The outside signatures in use, and the items they found: full path, signature name.
    int outsideSignatures = 0;
    std::vector<std::pair<std::wstring, std::wstring>> bySignature;
    // What was found beyond the catalogue's rules (detection/WormLayout.h), each with
    // the rule and the shortcut that led to it; also those the catalogue took itself.
    std::vector<BeyondFinding> beyond;
    // What was renamed out of the quarantine's way and is still under that name.
    std::vector<std::wstring> setAsideLeft;
    // The blank-named folders given a visible name (a simulation lists those it would rename).
    std::vector<RenamedFolder> renamed;
    // Blank-named folders that could not be renamed (an open file inside): full paths.
    std::vector<std::wstring> notRenamed;
    // Which files the read-ahead worker digested and which the walk read itself.
    DigestPrefetch::Counts readAhead;
};

// The line that the final message and the balloon add for a write-protected drive.
inline constexpr wchar_t kWriteProtectedLine[] = L"La unidad está protegida contra escritura.";
// Said in the final message, the balloon and the log of a run whose drive went away.
inline constexpr wchar_t kDriveGoneLine[] = L"La unidad se retiró durante la limpieza";

// The final message of a cleaning command.
std::wstring FinalMessage(const RunOutcome& outcome);
// The lines of the final message and the balloon after the count of items moved.
std::wstring OutcomeLines(const RunOutcome& outcome);

struct CleaningOptions {
    wchar_t letter = 0;
    bool recurse = false;
    // Hidden once the progress window is up and shown again when the run ends, also
    // when it ends by an error.
    gui::Form* hiddenWindow = nullptr;
    // Written to the log once the progress window shows; empty: nothing.
    std::wstring openingLog;
    // "total de virus encontrados  N" after the walk.
    bool logTotal = false;
    // Called after the moves while the progress window is still up (the commands'
    // final message); the window passed is the run's own.
    std::function<void(const RunOutcome&, gui::Form& progress)> beforeClose;
    const ThreatCatalogue* catalogue = &ThreatCatalogue::BuiltIn();
    // Read again before the run when their lists changed (the event log says what was
    // read), and applied besides the catalogue; null: the catalogue alone.
    SignatureFolders* signatures = &OutsideSignatures();
    // The digests of the drive's executables read on a second thread during the census
    // and the walk; false reads each in the walk, as it comes.
    bool prefetchDigests = true;
    // False: the progress window is made, and holds the run's lists as ever, but never
    // shows (a run without a screen: the command line).
    bool showProgress = true;
    // Nothing on the drive changes: no attribute is set, nothing moves and no quarantine
    // folder is made; the outcome says what a cleaning would have done.
    bool simulate = false;
    // The caller found the drive ready before the run: a drive that stops answering
    // before the run's own first look at it went away during the run all the same.
    bool answeredBefore = false;
};

// From the new progress window to its closing: census, walk, quarantine. The digest
// worker, if any, is gone before the first item is moved, however the walk ended. The
// entries that convict a worm's file by their attributes keep them through the walk and
// get the walk's once every file they convict has moved (docs/safety.md). The caller
// holds the RunSlot and the drive's DriveLock and has called ResetRunState; the run makes
// the quarantine root (unless it simulates) once it has seen the drive answer. The progress
// window is destroyed at the end; an error raised inside leaves the windows as they
// were before the run and goes on to the caller.
RunOutcome CleanDrive(const CleaningOptions& options);

// The cleaning commands of the main window, for the drive selected in the list:
// full (every folder) or quick (the root folder only).
enum class CleaningKind { Full, Quick };
void RunCleaningCommand(CleaningKind kind, const gui::ListView& drives, gui::Form& mainWindow);
