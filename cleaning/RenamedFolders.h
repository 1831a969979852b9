#pragma once
// Folders whose name is only blank or invisible characters (detection/WormLayout.h's
// IsBlankName): worms move the user's files into one and hide it, and unhidden it still
// shows as an icon without a name that a person can neither read nor type. Each gets a
// visible name in its own place, "Archivos recuperados" (" (2)", " (3)"... when taken),
// with a line in the run folder's record (cleaning/QuarantineRecord.h) that gives the
// old name back on "Restaurar". Blank-named files are left as they are.

#include <string>
#include <string_view>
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

// Whether a record's line of a folder renamed in place is one this program writes: a
// blank old name, "Archivos recuperados" or "Archivos recuperados (n)" now, both in the
// same folder. Only such a line gives a folder its old name back: one planted on the
// stick could otherwise give any folder an invisible name. Paths without the letter.
bool IsRecoveredFolderLine(std::wstring_view now, std::wstring_view before);

struct BlankFolderRenames {
    std::vector<RenamedFolder> renamed;
    // Folders that keep their blank name: the rename or its record line failed.
    std::vector<std::wstring> failed;
};

// Renames the blank-named folders of the drive's root, and those nested in them, outer
// first (also inside the folders earlier runs renamed and recorded, which a run cut
// short between two renames leaves with a blank-named folder inside), each recorded in
// the run folder `runFolder` (made when it is empty or missing: the run moved nothing).
// With `simulate`, changes nothing and says what it would do. Each rename gets a log
// line, and so does each failure; a name is given once in a folder whatever became of
// the rename, and a folder that cannot be renamed (an open file inside) has its line
// taken back out of the record. A line already in the record (a run of the same second
// cut short before its rename) is not written again, and a name a line there gives
// another folder is not given.
BlankFolderRenames RenameBlankFolders(wchar_t letter, std::wstring& runFolder, bool simulate);
