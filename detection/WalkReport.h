#pragma once
// What a walk of the drive tells whoever runs it: each entry analysed, each threat
// detected, and the moments at which the window may catch up. The walk knows nothing of
// windows, of the log or of the run's counters; whoever runs it keeps them.

#include <windows.h>

#include <string>

struct SignatureName;

class WalkReport {
public:
    // One more entry walked, its attributes set; the catalogue's decision follows.
    virtual void Analysed() = 0;
    // The entry just analysed is a threat: its full path, usable as it is to move it, and
    // the outside signature that found it (null for a rule of the program's own).
    virtual void Detected(std::wstring fullPath, const SignatureName* signature) = 0;
    // The walk has kept the thread for a while: pending messages may be processed now.
    // False when the walk is to stop there (the program was asked to end).
    virtual bool Breathe() = 0;
    // An entry whose attributes could be set only on what it links to: left as it was.
    virtual void LinkLeft(std::wstring fullPath) { (void)fullPath; }
    // A file whose content the decision needed and could not read to its end, judged by
    // what could be read (no outside signature takes that). Its full path.
    virtual void FileNotRead(std::wstring fullPath) { (void)fullPath; }
    // A folder that could not be listed, or only in part (access denied, an I/O error):
    // what it holds was neither analysed nor cleaned. Its plain path and the error.
    virtual void FolderNotRead(std::wstring folderPath, DWORD error) {
        (void)folderPath;
        (void)error;
    }

protected:
    ~WalkReport() = default;
};
