#pragma once
// Folders whose name is only blank or invisible characters (detection/WormLayout.h's
// IsBlankName): worms move the user's files into one and hide it, and unhidden it still
// shows as an icon without a name that a person can neither read nor type. Each gets a
// visible name in its own place, "Archivos recuperados" (" (2)", " (3)"... when taken),
// with a line in the run folder's record (cleaning/QuarantineRecord.h) that gives the
// old name back on "Restaurar". Blank-named files are left as they are.

#include <string>
#include <vector>

inline constexpr wchar_t kRecoveredFolderName[] = L"Archivos recuperados";

struct RenamedFolder {
    std::wstring from;  // full plain paths: E:\<U+00A0>
    std::wstring to;    // E:\Archivos recuperados
};

// The first of "Archivos recuperados", "Archivos recuperados (2)"... that `taken` says
// is free.
template <class Taken>
std::wstring FreeRecoveredName(Taken taken) {
    std::wstring name = kRecoveredFolderName;
    for (int n = 2; taken(name); ++n) name = std::wstring(kRecoveredFolderName) + L" (" + std::to_wstring(n) + L")";
    return name;
}

// Renames the blank-named folders of the drive's root, and those nested in them, outer
// first (also inside the folders earlier runs renamed and recorded, which a run cut
// short between two renames leaves with a blank-named folder inside), each recorded in the run folder `runFolder` (made when it is empty or missing:
// the run moved nothing). With `simulate`, changes nothing and says what it would do.
// Each rename gets a log line; a folder that cannot be renamed, or whose line cannot be
// written, keeps its name.
std::vector<RenamedFolder> RenameBlankFolders(wchar_t letter, std::wstring& runFolder, bool simulate);
