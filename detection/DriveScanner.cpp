#include "detection/DriveScanner.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "cleaning/EventLog.h"
#include "cleaning/ProgressWindow.h"
#include "cleaning/RunState.h"
#include "detection/FolderListing.h"
#include "detection/GuiPacing.h"
#include "detection/LongPath.h"
#include "gui/Application.h"

namespace {

// The attributes SetFileAttributes can change; the others (directory, reparse point,
// compressed...) it ignores, so they take no part in deciding whether a set is needed.
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                      FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// What the window shows follows the walk in batches: the bar, the percentage, the
// counts and the lists of detected items. The counters themselves are exact at every
// entry. A batch reaches the windows before any pending message is processed, so a
// handler that runs in between sees lists that agree with ThreatCount; what is left
// reaches them at the end of the walk, also when the walk is left by an exception.
class ProgressShown {
public:
    ~ProgressShown() {
        try {
            Flush();
        } catch (...) {
        }
    }

    void Step() { ++pendingSteps_; }

    void ReportThreat(std::wstring fullPath) {
        ++ThreatCount;
        pendingThreats_.push_back(std::move(fullPath));
    }

    void Flush() {
        TForm3* window = window_;
        if (!pendingThreats_.empty()) {
            const std::vector<std::wstring> threats = std::move(pendingThreats_);
            pendingThreats_.clear();
            if (window) {
                window->Label5.SetCaption(std::to_wstring(ThreatCount));
                // One change per batch: a memo on screen repaints at every change, which
                // under Wine costs tens of milliseconds per line.
                window->Memo1.AddLines(threats);
            }
            AppendLogLines(threats);
        }
        if (!pendingSteps_) return;
        const int steps = pendingSteps_;
        pendingSteps_ = 0;
        if (!window) return;
        gui::ProgressBar& bar = window->ProgressBar1;
        // The bar stops at its maximum, as stepping it one by one would.
        bar.SetPosition(static_cast<int>(std::min<int64_t>(int64_t{bar.Position()} + steps, bar.Max())));
        // A maximum of 0 means the census found nothing and entries appeared since:
        // everything counted has been walked.
        const int percent = bar.Max() > 0 ? static_cast<int>(int64_t{bar.Position()} * 100 / bar.Max()) : 100;
        window->Label1.SetCaption(std::to_wstring(percent) + L"%");
        window->Label2.SetCaption(std::to_wstring(AnalysedCount));
    }

private:
    // The run's window, as it was when the walk began: the run holds it until the walk is over.
    TForm3* const window_ = ProgressWindow;
    int pendingSteps_ = 0;
    std::vector<std::wstring> pendingThreats_;
};

// The attributes of a listed entry differ from the wanted ones in what a set can change.
// Under Wine every set is a round trip to the wineserver and a write of an extended
// attribute; most entries already have exactly the wanted value.
bool NeedsSet(DWORD listed, DWORD wanted) {
    return (listed & kSettableAttributes) != (wanted & kSettableAttributes);
}

// A set that changes more than the archive bit: what unhides, unprotects or unmarks an
// entry. Wine keeps no archive bit on folders, so every folder would count otherwise.
bool ResetsMoreThanArchive(DWORD listed, DWORD wanted) {
    constexpr DWORD kCounted = kSettableAttributes & ~FILE_ATTRIBUTE_ARCHIVE;
    return (listed & kCounted) != (wanted & kCounted);
}

}  // namespace

void ScanFolder(const std::wstring& Path, int Attributes, bool Recurse, const ThreatCatalogue& catalogue,
                DigestPrefetch* digests, AttributeResets* resets) {
    const DWORD wanted = static_cast<DWORD>(Attributes);
    const bool simulate = resets && resets->simulate;
    // The folder itself is set unconditionally: its listed attributes are not known here.
    if (!simulate) SetFileAttributesW(ToExtendedPath(Path).c_str(), wanted);

    ProgressShown progress;
    GuiPacing pacing;
    RootNames root;
    FolderWalk walk(Path, Recurse);
    // The \\?\ form of the current folder, kept from one entry to the next: only the
    // name part changes, and most entries never need their path at all.
    std::wstring plainFolder, extendedPath;
    while (walk.Next()) {
        if (pacing.Due()) {
            progress.Flush();
            gui::App().ProcessMessages();
            // The program was asked to end meanwhile: the run keeps what it found so far.
            if (gui::App().Terminated()) break;
            // After the messages, so that the root is as recent as the entries that follow.
            root.Read(walk.FolderPath());
            pacing.Updated();
        }
        progress.Step();
        const WIN32_FIND_DATAW& data = walk.Data();
        // A subfolder entered later is the same folder set here, so it is not set twice.
        if (NeedsSet(data.dwFileAttributes, wanted)) {
            if (resets && ResetsMoreThanArchive(data.dwFileAttributes, wanted)) {
                ++resets->count;
                if (simulate) resets->listed.push_back(walk.FullPath());
            }
            if (!simulate) {
                if (plainFolder != walk.FolderPath()) {
                    plainFolder = walk.FolderPath();
                    extendedPath = ToExtendedPath(plainFolder);
                }
                const size_t folderLength = extendedPath.size();
                extendedPath += data.cFileName;
                SetFileAttributesW(extendedPath.c_str(), wanted);
                extendedPath.resize(folderLength);
            }
        }
        ++AnalysedCount;
        if (MatchesCatalogue(catalogue, walk.FolderPath(), walk.Name(),
                             {data.dwFileAttributes, SizeOf(data), &root, data.ftLastWriteTime, digests}))
            progress.ReportThreat(walk.FullPath());
    }
}
