#pragma once
// Quarantine: every item the walk detected is moved, under a new name, into a folder
// of this run inside X:\Cuarentena on the same drive. Nothing is deleted and nothing
// outside the drive is touched; every item gets one result line.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cleaning/FreeNames.h"
#include "volume/DriveFiles.h"

// The run folder's stamp, "dd-mm-yyyy__hh_mm_ss": no separator of the user's locale.
std::wstring RunStamp(const SYSTEMTIME& time);
// What a run folder's name starts with, before its stamp.
constexpr std::wstring_view kRunFolderPrefix = L"Bichos ";
// The text after the last "\", "/" or ":"; the whole path when it holds none.
std::wstring_view LastComponent(std::wstring_view path);
// "E:\Cuarentena" for 'E'.
std::wstring QuarantineRootOf(wchar_t letter);
// "E:\Cuarentena\Bichos 14-12-2015__09_05_07".
std::wstring RunFolderOf(wchar_t letter, const SYSTEMTIME& time);

// Where the run folder's time is read; a test may put a fixed clock here.
using LocalClock = SYSTEMTIME (*)();
extern LocalClock QuarantineClock;

// Creates E:\Cuarentena; an existing folder, a full or write-protected drive change nothing.
void CreateQuarantineRoot(wchar_t letter);

// Where one detected item is now.
struct ItemDestination {
    std::wstring path;        // where it was detected
    std::wstring quarantine;  // its path in the run folder; empty when it did not move
    bool operator==(const ItemDestination&) const = default;
};

// What the quarantine made of the detected items.
struct QuarantineReport {
    std::vector<std::wstring> resultLines;  // one per item, in order: path + " - Movido" / " - NO Movido"
    std::vector<ItemDestination> items;     // one per item, in order
    int moved = 0;                          // items now in quarantine
    std::wstring runFolder;                 // the run folder, once it exists; empty otherwise
    bool writeProtected = false;            // the drive refused a write as write-protected
    // What was renamed out of the quarantine's way and could neither follow the items
    // nor go back under its own name: where it is now ("E:\Cuarentena.VIRUS_17").
    std::vector<std::wstring> setAsideLeft;
};

// Moves each detected item (full plain paths on the drive of `letter`, in the walk's
// order) into a new run folder, and sets QuarantineFolder once that folder exists;
// nothing at all when there are no items. The quarantine root and the run folder are
// plain folders of the drive: a link or a file in their place is first moved aside, and
// then into the run folder with a record line of its own (not counted among the items);
// when that cannot be done, every item stays where it is. A name already taken in the
// run folder draws another number, above 999 when all thousand are taken. An item
// inside a folder moved earlier in the same list went into quarantine with it and
// counts as moved. A root entry that another detected item is named after (autorun.inf
// and its copies in folders) moves after every other item, and stays when such a copy
// stayed: a run cut short in between leaves the copies threats for the next run. The
// items of `movesLate` (what other items are known by: the program that libraries go
// with) move after the others and before those root entries; those of `movesLast` (the
// shortcuts below the root taken for their shape) move with the root entries, after
// what they lead to. A folder moves before the
// items inside it that come after it in the list, which go with it. The
// items move in batches, each after its lines are on the drive in
// the run folder's record (cleaning/QuarantineRecord.h): an item whose line cannot be
// written stays where it is.
QuarantineReport QuarantineItems(wchar_t letter, const std::vector<std::wstring>& detected,
                                 const std::vector<std::wstring>& movesLate = {},
                                 const std::vector<std::wstring>& movesLast = {});

// The run's quarantine: the items of ProgressWindow's Memo1 (as many lines as it holds
// now), the result lines appended to its Memo2.
QuarantineReport MoveToQuarantine(wchar_t letter, const std::vector<std::wstring>& movesLate = {},
                                  const std::vector<std::wstring>& movesLast = {});
