#pragma once
// A walk as a cleaning run shows it: the run's counters, the progress window's bar,
// percentage and lists, and the event log.
//
// What the window shows follows the walk in batches: the bar, the percentage, the
// counts and the lists of detected items. The counters themselves are exact at every
// entry. A batch reaches the windows before any pending message is processed, so a
// handler that runs in between sees lists that agree with ThreatCount; what is left
// reaches them when this is destroyed at the end of the walk, also when the walk is
// left by an exception.

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "detection/WalkReport.h"
#include "detection/WormLayout.h"
#include "volume/LongPath.h"

class TForm3;

class ProgressShown final : public WalkReport {
public:
    // window: the run's progress window, held by the run until the walk is over; null
    // keeps the counters and the log only.
    explicit ProgressShown(TForm3* window) : window_(window) {}
    ~ProgressShown();
    ProgressShown(const ProgressShown&) = delete;
    ProgressShown& operator=(const ProgressShown&) = delete;

    // AnalysedCount, and a step of the bar.
    void Analysed() override;
    // ThreatCount, and a line of the list of detected items and of the log; the log's
    // line names the outside signature, if one found it.
    void Detected(std::wstring fullPath, const SignatureName* signature) override;
    // Shows what is pending, then processes pending messages.
    bool Breathe() override;
    // A line of the log.
    void LinkLeft(std::wstring fullPath) override;
    // A line of the log, in the batch with the detected items around it, and the file
    // kept for the run's outcome.
    void FileNotRead(std::wstring fullPath) override;
    // A line of the log, and the folder kept for the run's outcome.
    void FolderNotRead(std::wstring folderPath, DWORD error) override;

    // An entry found beyond the catalogue's rules, when the walk did not detect it
    // itself: counted and listed as any threat, and the log's line says why it was
    // taken. False when the walk had it already.
    bool DetectedBeyond(const BeyondFinding& finding);

    // The folders the walk could not list, in the order met.
    const std::vector<std::wstring>& FoldersNotRead() const { return foldersNotRead_; }
    // The files whose contents could not be read to their end, in the order met.
    const std::vector<std::wstring>& FilesNotRead() const { return filesNotRead_; }

    void Flush();

    // The threats found by outside signatures: full path and signature name.
    const std::vector<std::pair<std::wstring, std::wstring>>& BySignature() const { return bySignature_; }

private:
    TForm3* const window_;
    int pendingSteps_ = 0;
    std::vector<std::wstring> pendingThreats_;
    std::vector<std::wstring> foldersNotRead_;
    std::vector<std::wstring> filesNotRead_;
    std::vector<std::wstring> pendingLogLines_;
    std::vector<std::pair<std::wstring, std::wstring>> bySignature_;
    std::unordered_set<std::wstring> detectedFolded_;  // every path detected, folded (FoldedPath)
};

// Why an entry beyond the catalogue's rules was taken, as the log says it after its path.
std::wstring BeyondReason(const BeyondFinding& finding);
