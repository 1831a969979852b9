/*
 * Counts what a cleaning walk meets and brings it in batches to the progress window and the event
 * log. The walk's callbacks raise the shared counters at once but queue bar steps, detected paths
 * and most log lines, and Flush empties those queues when Breathe or the destructor calls it.
 * Skipped links and unlisted folders go straight to the log, so their lines can come before queued
 * ones met earlier.
 */
#include "cleaning/ProgressShown.h"

#include <algorithm>
#include <cstdint>

#include "cleaning/EventLog.h"
#include "cleaning/ProgressWindow.h"
#include "cleaning/RunState.h"
#include "detection/Signatures.h"
#include "gui/Application.h"

ProgressShown::~ProgressShown() {
    // A destructor is noexcept by default: an exception leaving it would end the program, so a
    // failed last batch is dropped instead.
    try {
        Flush();
    } catch (...) {
    }
}

void ProgressShown::Analysed() {
    ++pendingSteps_;
    ++AnalysedCount;
}

void ProgressShown::Detected(std::wstring fullPath, const SignatureName* signature) {
    ++ThreatCount;
    if (signature) {
        pendingLogLines_.push_back(fullPath + L"  (" + signature->name + L", " + signature->file + L")");
        bySignature_.emplace_back(fullPath, signature->name);
    } else {
        pendingLogLines_.push_back(fullPath);
    }
    // Must come before the move below, which takes the path's text; DetectedBeyond looks here to
    // avoid counting the item again.
    detectedFolded_.insert(FoldedPath(fullPath));
    pendingThreats_.push_back(std::move(fullPath));
}

std::wstring BeyondReason(const BeyondFinding& f) {
    switch (f.rule) {
        case BeyondRule::Shortcut:
            return L"lo abre el acceso directo " + f.shortcut;
        case BeyondRule::SideLoaded:
            return L"va con " + f.program + L", que abre el acceso directo " + f.shortcut;
        case BeyondRule::Pose:
            return L"programa que se hace pasar por un archivo del usuario";
        case BeyondRule::SystemVolume:
            return L"programa dentro de System Volume Information";
        case BeyondRule::BaitShortcut:
            return L"acceso directo con la forma de un gusano";
        case BeyondRule::DriveLabel:
            // With no program given, the entry itself bears the drive's name; otherwise it was
            // taken for going with one that does.
            return f.program.empty() ? L"programa con el nombre de la unidad"
                                     : L"va con " + f.program + L", que tiene el nombre de la unidad";
        case BeyondRule::HiddenSystem:
            return L"programa oculto y de sistema en la raíz de la unidad";
        case BeyondRule::BlankFolder:
            return L"programa dentro de una carpeta sin nombre";
    }
    return {};
}

bool ProgressShown::DetectedBeyond(const BeyondFinding& finding) {
    const std::wstring& path = finding.path;
    // The insert both tests and records, so a second finding for the same path is refused too,
    // before any counter changes.
    if (!detectedFolded_.insert(FoldedPath(path)).second) return false;
    ++ThreatCount;
    pendingLogLines_.push_back(path + L"  (" + BeyondReason(finding) + L")");
    pendingThreats_.push_back(path);
    return true;
}

void ProgressShown::LinkLeft(std::wstring fullPath) {
    LogMessage = L"enlace dejado como estaba, sin cambiar sus atributos  " + fullPath;
    WriteLog();
}

void ProgressShown::FileNotRead(std::wstring fullPath) {
    // Stamped now, since the batch may reach the log later.
    pendingLogLines_.push_back(StampedLine(L"no se pudo leer el archivo, no se comprobó su contenido  " + fullPath));
    filesNotRead_.push_back(std::move(fullPath));
}

void ProgressShown::FolderNotRead(std::wstring folderPath, DWORD error) {
    // Said once per folder, whatever the reason: the run could not look inside.
    LogMessage = L"no se pudo leer la carpeta, su contenido no se limpió  " + folderPath;
    WriteLog();
    foldersNotRead_.push_back(std::move(folderPath));
}

bool ProgressShown::Breathe() {
    Flush();
    gui::App().ProcessMessages();
    // The program was asked to end meanwhile: the run keeps what it found so far.
    return !gui::App().Terminated();
}

void ProgressShown::Flush() {
    TForm3* window = window_;
    if (!pendingThreats_.empty()) {
        // The queue is emptied before the window is touched: if adding the lines throws, a later
        // Flush doesn't add them twice.
        const std::vector<std::wstring> threats = std::move(pendingThreats_);
        pendingThreats_.clear();
        if (window) {
            window->Label5.SetCaption(std::to_wstring(ThreatCount));
            // One change per batch: a memo on screen repaints at every change, which
            // under Wine costs tens of milliseconds per line.
            window->Memo1.AddLines(threats);
        }
    }
    if (!pendingLogLines_.empty()) {
        const std::vector<std::wstring> logLines = std::move(pendingLogLines_);
        pendingLogLines_.clear();
        AppendLogLines(logLines);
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
