#include "cleaning/CleaningRun.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "cleaning/DriveLock.h"
#include "cleaning/EventLog.h"
#include "cleaning/ProgressShown.h"
#include "cleaning/ProgressWindow.h"
#include "cleaning/Quarantine.h"
#include "cleaning/QuarantineRecord.h"
#include "cleaning/RunState.h"
#include "detection/DigestPrefetch.h"
#include "volume/DriveFiles.h"
#include "detection/DriveScanner.h"
#include "detection/FileCensus.h"
#include "volume/FolderListing.h"
#include "gui/Application.h"
#include "volume/LongPath.h"

namespace {

bool runInProgress = false;
HWND runEndWindow = nullptr;
UINT runEndMessage = 0;

// What a run changed on screen, put back however the run ends: its progress window
// closed and destroyed (a resident program cleans many drives), ProgressWindow no
// longer naming it, and the window it hid shown again.
class RunWindows {
public:
    explicit RunWindows(gui::Form* hidden) : hidden_(hidden), progress_(std::make_unique<TForm3>()) {
        ProgressWindow = progress_.get();
    }
    ~RunWindows() {
        progress_->Close();
        ProgressWindow = nullptr;
        progress_.reset();
        // A program on its way out does not bring its window back, nor does a run whose
        // window was hidden again meanwhile (Guardian switched on, closed to the tray).
        if (hide_ && hidden_->HideCount() == hideCountAfterRun_ && !gui::App().Terminated()) hidden_->Show();
    }
    RunWindows(const RunWindows&) = delete;
    RunWindows& operator=(const RunWindows&) = delete;

    TForm3& Progress() const { return *progress_; }
    void HideTheOther() {
        if (!hidden_) return;
        hide_ = true;
        hidden_->Hide();
        hideCountAfterRun_ = hidden_->HideCount();
    }

private:
    gui::Form* hidden_;
    bool hide_ = false;
    int hideCountAfterRun_ = 0;
    std::unique_ptr<TForm3> progress_;
};

// Sets a flag of the run state for the life of this object, also when it ends by an error.
template <typename T>
class Setting {
public:
    Setting(T& variable, T value) : variable_(variable), before_(variable) { variable_ = value; }
    ~Setting() { variable_ = before_; }
    Setting(const Setting&) = delete;
    Setting& operator=(const Setting&) = delete;

private:
    T& variable_;
    T before_;
};

// Asked of the volume, not of a cache: a stick pulled out fails it at once.
bool DriveAnswers(wchar_t letter) {
    const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS);
    ULARGE_INTEGER total;
    const bool answers = GetDiskFreeSpaceExW((std::wstring(1, letter) + L":\\").c_str(), nullptr, &total, nullptr);
    SetErrorMode(previous);
    return answers;
}

// The entries that convict the items found beyond the catalogue, once each.
std::vector<std::wstring> EvidenceOf(const std::vector<BeyondFinding>& beyond) {
    std::vector<std::wstring> evidence;
    std::unordered_set<std::wstring> seen;
    for (const BeyondFinding& f : beyond)
        if (!f.evidence.empty() && seen.insert(FoldedName(f.evidence)).second) evidence.push_back(f.evidence);
    return evidence;
}

// The programs that libraries are taken with: the next run knows those only by them.
std::vector<std::wstring> ProgramsGoneWith(const std::vector<BeyondFinding>& beyond) {
    std::vector<std::wstring> programs;
    for (const BeyondFinding& f : beyond)
        if (f.rule == BeyondRule::SideLoaded && !f.program.empty()) programs.push_back(f.program);
    return programs;
}

// The shortcuts below the root taken for their shape: like a root shortcut, each moves
// after what it leads to, which a run cut short in between would leave to no rule.
std::vector<std::wstring> BaitShortcuts(const std::vector<BeyondFinding>& beyond) {
    std::vector<std::wstring> shortcuts;
    for (const BeyondFinding& f : beyond)
        if (f.rule == BeyondRule::BaitShortcut) shortcuts.push_back(f.path);
    return shortcuts;
}

// After the moves, what the walk left as it was gets the walk's attributes where it is
// now: the evidence once every item it convicts has moved (until then the next run
// needs it), and the programs taken out of System Volume Information, whose contents
// the walk never changes.
void ResetAfterMoves(const std::vector<BeyondFinding>& beyond, const std::vector<ItemDestination>& items,
                     AttributeResets& resets) {
    std::unordered_map<std::wstring, std::wstring> where;  // folded detected path -> its quarantine path, or empty
    for (const ItemDestination& item : items) where.emplace(FoldedName(item.path), item.quarantine);
    const auto moved = [&](const std::wstring& path) {
        const auto found = where.find(FoldedName(path));
        return found != where.end() && !found->second.empty();
    };
    // Its path now: in the quarantine when it, or a folder above it, moved there.
    const auto now = [&](const std::wstring& path) {
        for (size_t end = path.size(); end > 3; end = path.rfind(L'\\', end - 1)) {
            const auto found = where.find(FoldedName(std::wstring_view(path).substr(0, end)));
            if (found != where.end() && !found->second.empty()) return found->second + path.substr(end);
        }
        return path;
    };
    std::unordered_set<std::wstring> stillNeeded;  // folded evidence of an item that stayed
    for (const BeyondFinding& f : beyond)
        if (!f.evidence.empty() && !moved(f.path)) stillNeeded.insert(FoldedName(f.evidence));
    std::vector<std::wstring> due;
    for (const std::wstring& evidence : EvidenceOf(beyond))
        if (!stillNeeded.contains(FoldedName(evidence))) due.push_back(now(evidence));
    for (const BeyondFinding& f : beyond)
        if (f.rule == BeyondRule::SystemVolume && moved(f.path)) due.push_back(now(f.path));
    for (const std::wstring& path : due)
        if (SetEntryAttributes(ToExtendedPath(path), FILE_ATTRIBUTE_ARCHIVE) == AttributesSet::Set) ++resets.count;
}

}  // namespace

bool CleaningRunInProgress() { return runInProgress; }

std::wstring OutcomeLines(const RunOutcome& outcome) {
    std::wstring text;
    if (outcome.NotMoved() > 0) text += L"\rNo se pudieron mover: " + std::to_wstring(outcome.NotMoved());
    if (!outcome.renamed.empty()) text += L"\rCarpetas renombradas: " + std::to_wstring(outcome.renamed.size());
    if (!outcome.notRenamed.empty())
        text += L"\rCarpetas que no se pudieron renombrar: " + std::to_wstring(outcome.notRenamed.size());
    if (!outcome.foldersNotRead.empty())
        text += L"\rCarpetas que no se pudieron leer: " + std::to_wstring(outcome.foldersNotRead.size());
    if (!outcome.filesNotRead.empty())
        text += L"\rArchivos que no se pudieron leer: " + std::to_wstring(outcome.filesNotRead.size());
    if (outcome.writeProtected) text += L"\r" + std::wstring(kWriteProtectedLine);
    if (outcome.driveGone) text += L"\r" + std::wstring(kDriveGoneLine);
    return text;
}

std::wstring FinalMessage(const RunOutcome& outcome) {
    std::wstring text = outcome.Incomplete() ? L"LIMPIEZA REALIZADA .......!!!!\rVirus Eliminados: "
                                             : L"LIMPIEZA REALIZADA CON EXITO .......!!!!\rVirus Eliminados: ";
    return text + std::to_wstring(outcome.moved) + OutcomeLines(outcome);
}

std::wstring DriveBusyMessage(wchar_t letter, bool blocked) {
    if (blocked) return L"la unidad " + std::wstring(1, letter) + L": está bloqueada por otro programa";
    return L"Otro Zentavo está limpiando la unidad " + std::wstring(1, letter) + L": en este momento";
}

RunSlot::RunSlot() { runInProgress = true; }

RunSlot::~RunSlot() {
    runInProgress = false;
    if (runEndWindow) PostMessageW(runEndWindow, runEndMessage, 0, 0);
}

void PostAtRunEnd(HWND window, UINT message) {
    runEndWindow = window;
    runEndMessage = message;
}

void LogSignatures(const SignatureFolders& signatures) {
    for (const std::wstring& line : signatures.LogLines()) {
        LogMessage = line;
        WriteLog();
    }
}

void ResetRunState() {
    ReseedQuarantineNumbers(GetTickCount());
    AnalysedCount = 0;
    ThreatCount = 0;
}

RunOutcome CleanDrive(const CleaningOptions& o) {
    const std::wstring drive(1, o.letter);
    const Setting<wchar_t> runDrive(RunDrive, o.letter);
    RunWindows windows(o.hiddenWindow);
    TForm3& progress = windows.Progress();
    if (o.showProgress) progress.Show();
    progress.Memo1.Clear();
    progress.Memo2.Clear();
    if (!o.openingLog.empty()) {
        LogMessage = o.openingLog;
        WriteLog();
    }
    windows.HideTheOther();

    RunOutcome outcome;
    outcome.resets.simulate = o.simulate;
    outcome.writeProtected = VolumeIsWriteProtected(drive + L":\\");
    // A drive that was not there to begin with did not go away: it reports 0 as ever.
    const bool answeredAtStart = o.answeredBefore || DriveAnswers(o.letter);
    // Only after that look: a stick pulled out at this first write has gone away.
    if (!o.simulate) CreateQuarantineRoot(o.letter);
    ThreatCatalogue catalogue = *o.catalogue;
    std::shared_ptr<const SignatureSet> signatures;
    if (o.signatures) {
        if (o.signatures->Refresh()) LogSignatures(*o.signatures);
        signatures = o.signatures->Set();
        catalogue.signatures = signatures.get();
        outcome.outsideSignatures = signatures->Signatures();
    }

    // Found after the census and before the walk, which unhides what tells the worm's
    // folders apart; the moves and the resets after them go by it too.
    BeyondSearch beyond;
    {
        // Ends with this block, also when the walk is left early or by an exception: the
        // quarantine moves no file the worker may still hold open.
        std::optional<DigestPrefetch> digests;
        if (o.prefetchDigests) digests.emplace(catalogue);
        DigestPrefetch* const prefetch = digests ? &*digests : nullptr;
        const DigestSource readAhead = prefetch ? prefetch->Source() : DigestSource{};
        // What the walk left unshown reaches the window when this goes, before the total is logged.
        ProgressShown shown(&progress);
        // The census's listing is the walk's: each folder of the drive is listed once.
        KeptListing listed;
        FinderOptions finder{.report = &shown};
        TotalFileCount = CountEntries(drive + L":\\", o.recurse, shown, prefetch, &listed,
                                      o.recurse ? &finder.shortcutsBelowRoot : nullptr);
        progress.Label4.SetCaption(std::to_wstring(TotalFileCount));
        progress.ProgressBar1.SetMax(TotalFileCount);
        beyond = FindBeyondCatalogue(o.letter, catalogue, o.recurse, finder);
        for (const std::wstring& shortcut : beyond.cutShort) {
            LogMessage = L"acceso directo cuya orden no se siguió hasta el final  " + shortcut;
            WriteLog();
        }
        // What tells them apart stays as it is until they have moved: a run cut short before
        // leaves the next run the same evidence.
        if (!o.simulate) outcome.resets.keep = EvidenceOf(beyond.findings);
        ScanFolder(drive + L":", 32, o.recurse, shown, catalogue, readAhead, &outcome.resets, &listed);
        for (BeyondFinding finding : beyond.findings) {
            finding.alsoByCatalogue = !shown.DetectedBeyond(finding);
            outcome.beyond.push_back(std::move(finding));
        }
        outcome.foldersNotRead = shown.FoldersNotRead();
        outcome.filesNotRead = shown.FilesNotRead();
        outcome.bySignature = shown.BySignature();
        if (prefetch) outcome.readAhead = prefetch->Tally();
    }
    if (o.logTotal) {
        LogMessage = L"total de virus encontrados  " + std::to_wstring(ThreatCount);
        WriteLog();
    }
    outcome.detected = ThreatCount;
    outcome.analysed = AnalysedCount;
    if (o.simulate) {
        for (const std::wstring& item : progress.Memo1.Lines()) outcome.items.push_back({item, {}});
    } else {
        const Setting<bool> moving(MovesInFlight, true);
        QuarantineReport quarantine = MoveToQuarantine(o.letter, ProgramsGoneWith(beyond.findings), BaitShortcuts(beyond.findings));
        outcome.moved = quarantine.moved;
        outcome.items = std::move(quarantine.items);
        ResetAfterMoves(beyond.findings, outcome.items, outcome.resets);
        outcome.quarantineFolder = std::move(quarantine.runFolder);
        outcome.writeProtected = outcome.writeProtected || quarantine.writeProtected;
        outcome.setAsideLeft = std::move(quarantine.setAsideLeft);
    }
    // After the moves, which take the worm's own folders out from among the user's.
    if (!outcome.writeProtected) {
        BlankFolderRenames renames = RenameBlankFolders(o.letter, outcome.quarantineFolder, o.simulate);
        outcome.renamed = std::move(renames.renamed);
        outcome.notRenamed = std::move(renames.failed);
    }
    if (outcome.writeProtected) {
        LogMessage = L"unidad protegida contra escritura  " + drive + L":";
        WriteLog();
    }
    outcome.driveGone = answeredAtStart && !DriveAnswers(o.letter);
    if (outcome.driveGone) {
        LogMessage = kDriveGoneLine;
        WriteLog();
    }
    // Asked to end meanwhile: what was found is in quarantine, nobody is left to read a message.
    if (o.beforeClose && !gui::App().Terminated()) o.beforeClose(outcome, progress);
    return outcome;
}

void RunCleaningCommand(CleaningKind kind, const gui::ListView& drives, gui::Form& mainWindow) {
    gui::Application& app = gui::App();
    // The main window can be shown from the tray while a run has it hidden.
    if (CleaningRunInProgress()) {
        app.ShowMessageBox(L"Espere: hay una limpieza en curso", app.Title(), MB_OK | MB_ICONINFORMATION);
        return;
    }
    const bool full = kind == CleaningKind::Full;
    ResetRunState();
    const int row = drives.ItemIndex();
    if (row == -1) {
        LogMessage = full ? L"debes seleccionar un usb para limpieza Completa"
                          : L"debes seleccionar un usb para Limpieza Rápida";
        WriteLog();
        app.ShowMessageBox(L"debes seleccionar un USB", app.Title(), MB_OK);
        return;
    }
    RunSlot slot;
    SelectedDrive = drives.ItemText(row).substr(0, 1);
    const wchar_t letter = SelectedDrive.empty() ? L'\0' : SelectedDrive[0];
    // Not waited for: the window would freeze meanwhile, and the user can press again.
    const DriveLock lock(letter, 0);
    if (!lock.Held()) {
        app.ShowMessageBox(DriveBusyMessage(letter, lock.Blocked()), app.Title(), MB_OK | MB_ICONINFORMATION);
        return;
    }
    CleanDrive({.letter = letter,
                .recurse = full,
                .hiddenWindow = &mainWindow,
                .openingLog = (full ? L"Limpieza completa para  " : L"Limpieza rápida para  ") + SelectedDrive,
                .logTotal = true,
                .beforeClose = [&app](const RunOutcome& outcome, gui::Form& progress) {
                    app.ShowMessageBox(FinalMessage(outcome), app.Title(), MB_OK, progress.Handle());
                }});
}
