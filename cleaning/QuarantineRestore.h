#pragma once
// What a drive holds in quarantine, and putting an item back where it came from.
// Everything here stays on the one drive: the quarantine is read below X:\Cuarentena,
// an item goes back only below X:\, and no link met on the way is followed.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "cleaning/QuarantineRecord.h"
#include "volume/DriveFiles.h"

// Where an item's origin comes from.
enum class Origin {
    Recorded,    // its line in the run folder's record
    Unknown,     // a run folder without a record, or an item its record does not name
    Damaged,     // the run folder's record is refused
};

struct QuarantinedItem {
    std::wstring runFolder;       // E:\Cuarentena\Bichos 14-12-2015__09_05_07
    std::optional<SYSTEMTIME> runTime;  // from the run folder's name, when it is a run's
    std::wstring quarantineName;  // autorun.inf.VIRUS_731
    ItemKind kind = ItemKind::File;
    Origin origin = Origin::Unknown;
    std::wstring originalPath;    // E:\docs\autorun.inf when recorded
    bool Restorable() const { return origin == Origin::Recorded; }
};

// "Bichos dd-mm-yyyy__hh_mm_ss" read back, also with " (2)" after it (a run's further
// folder); nothing for any other name.
std::optional<SYSTEMTIME> RunTimeOf(std::wstring_view runFolderName);
// "14-12-2015 09:05:07"
std::wstring RunTimeText(const SYSTEMTIME& time);

// The items of every run folder of the drive, newest run first (folders of other
// names last), each run's items in the order of its record, then by name.
std::vector<QuarantinedItem> ListQuarantine(wchar_t letter);

enum class RestoreResult {
    Restored,
    Taken,          // something is at the original path, or a folder on the way is a file
    UnknownOrigin,  // no usable record line for the item
    Gone,           // no longer in the run folder (or the drive is gone)
    Failed,         // the move failed, or a link on the way was refused
};

// Moves one item back to its original path, creating the folders missing on the way,
// never over anything. The record is read again from the drive, not taken from the
// list. On success the item's line leaves the record, and a run folder left empty is
// removed with its record. Writes one line to the event log whatever the result.
// With `restoredFile`, a file is moved back through a handle that reads it and lets no
// other handle write it (MoveFileKeepingHandle), which comes back there still open: what
// is read through it is the file restored, not whatever its path holds later.
RestoreResult RestoreItem(wchar_t letter, const QuarantinedItem& item, FileHandle* restoredFile = nullptr);
