#pragma once
// A file the program writes to a path chosen elsewhere (the saved log, a command line's
// report). Nothing is opened at that path: the file is made new beside it, inside the
// held folder's handle, under a name nobody can predict, checked to be exactly where it
// was asked for, written in full and then renamed over the path in one step. A link
// planted at a name the program would use is never followed, a write that fails
// half-way leaves what was at the path as it was, and what is at the path (a file, a
// link) is replaced, never written through. Until the rename the new file is removed
// when its handle closes: a process killed meanwhile leaves nothing beside the path.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "volume/DriveFiles.h"

class ReplacingFile {
public:
    ReplacingFile() = default;
    // A file never put in place is gone with this (or with the process).
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Holds the folder of fullPath (absolute, plain or \\?\), which cannot then be
    // renamed or replaced until this is gone. 0 or the system's error.
    DWORD OpenFolder(const std::wstring& fullPath);
    // The serial of the volume the held folder is really on, wherever the path led.
    std::optional<DWORD> FolderVolumeSerial() const;
    // The new file, in the held folder, removed when its handle closes. 0 or the error.
    DWORD Create();
    // Written and flushed to the disk. 0 or the error.
    DWORD Write(std::string_view bytes);
    // The file takes the chosen path's place, and stays. 0 or the error.
    DWORD Replace();

private:

    std::wstring target_;       // \\?\ form
    std::wstring folderFinal_;  // where the held folder really is, \\?\ form
    FileHandle folder_;
    FileHandle file_;
};

// The serial of the volume that holds a path (a drive root "E:\"); nothing when it cannot be had.
std::optional<DWORD> VolumeSerialOfPath(const std::wstring& path);
