#pragma once
// What the catalogue's rules leave behind on a stick laid out by today's worms, found
// after the census and before the walk unhides the drive (the layouts are told apart by
// what is hidden):
//   - the shortcuts with a worm's shape, in the root (the catalogue takes them) and, in a
//     full cleaning, anywhere below it, and the payload each leads to
//     (detection/ShortcutCommand.h);
//   - the libraries and data a payload program loads beside it, in a folder the worm made;
//   - programs that pose as the user's files, or are named after the drive, or are
//     hidden and system, in the root; the programs and the libraries they load inside a
//     blank-named folder;
//   - programs inside System Volume Information, where Windows keeps none.
// Only these layouts are taken: a healthy stick has none of them. A folder, a document
// or a photo is never taken, and a shortcut without a worm's shape leads to nothing.
//
// Every path a shortcut names is resolved one name at a time from the held root, through
// the drive's file layer (volume/DriveFiles.h): a name that is a link ends the way there,
// and from then on the names are the ones the folder's own listing gives.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "detection/ThreatCatalogue.h"

class WalkReport;

// The work one drive can cost this pass, whatever the stick holds. Spent, the pass takes
// what it found so far; a shortcut whose paths were not all looked up is still taken by
// the catalogue, and the run's log says its command was not followed to the end.
struct FinderLimits {
    // Shortcuts below the root that the census hands on, and that are read.
    static constexpr size_t kShortcutsBelowRoot = 4096;
    // Shortcuts of the root that are read.
    static constexpr size_t kShortcutsInRoot = 1024;
    // Names looked up for the paths one shortcut names (each folder on a path is one).
    static constexpr size_t kLookupsPerShortcut = 96;
    // Names looked up on the whole drive, all shortcuts and rules together.
    static constexpr size_t kLookups = 1 << 17;
    // Entries listed, all folders together, and in one folder.
    static constexpr size_t kEntriesListed = 1 << 19;
    static constexpr size_t kEntriesOfAFolder = 1 << 16;
    // Files opened for their first bytes or their digests.
    static constexpr size_t kContentReads = 8192;
    // Entries of System Volume Information looked at, at every depth.
    static constexpr size_t kSystemVolumeEntries = 4096;
};
// As the census takes it.
inline constexpr size_t kMostShortcutsBelowRoot = FinderLimits::kShortcutsBelowRoot;

enum class BeyondRule {
    Shortcut,      // named by a shortcut with a worm's shape
    SideLoaded,    // beside a payload program, in the worm's folder
    Pose,          // a program posing as the user's file
    SystemVolume,  // a program inside System Volume Information
    BaitShortcut,  // a shortcut below the root with a worm's shape
    DriveLabel,    // a program in the root named after the drive's label, and its data
    HiddenSystem,  // a program in the root both hidden and system
    BlankFolder,   // a program or library it loads inside a blank-named folder of the root
};

struct BeyondFinding {
    std::wstring path;      // full plain path with the long names, "E:\RECYCLER.BIN\files\x32dbg.exe"
    BeyondRule rule = BeyondRule::Shortcut;
    std::wstring shortcut;  // the shortcut that led to it (Shortcut, SideLoaded)
    std::wstring program;   // SideLoaded, DriveLabel: the program it goes with
    // The entry whose attributes convict it (the hidden folder it poses as, the hidden
    // folder beside it, the worm's hidden folder it lies in); empty when its name, its
    // place or a shortcut does. The walk would unhide it before the move: a run cut in
    // between would leave the next run nothing to know the item by.
    std::wstring evidence;
    // Set by the run when the catalogue's own rules took it as well: it is theirs, and
    // this says only which shortcut leads to it.
    bool alsoByCatalogue = false;
    bool operator==(const BeyondFinding&) const = default;
};

// Whether a name is made only of blank or invisible characters (no-break and other
// spaces, zero-width and direction marks, Hangul fillers, the Braille blank...), so
// that a person can neither see nor type it. False for an empty name.
bool IsBlankName(std::wstring_view name);

// A program or script by its type: exe, dll, scr, com, pif, cpl, ocx, sys, bat, cmd,
// vbs, vbe, js, jse, wsf, wsh, ps1, hta, msi, lnk (any case).
bool HasProgramType(std::wstring_view name);
// A document or media type, which no program has: docx, pdf, jpg, mp3...
bool HasDocumentType(std::wstring_view name);
// A shortcut file's type, .lnk (any case).
bool HasShortcutType(std::wstring_view name);

struct FinderOptions {
    // The shortcut files the census listed below the root (a full cleaning), full paths.
    std::vector<std::wstring> shortcutsBelowRoot;
    // Lets the window breathe, as the walk does; the pass stops when it says so.
    WalkReport* report = nullptr;
};

struct BeyondSearch {
    std::vector<BeyondFinding> findings;
    // The shortcuts whose command was not followed to the end: it would have cost more
    // than the budget of detection/ShortcutCommand.h, or its paths more lookups than
    // FinderLimits allow.
    std::vector<std::wstring> cutShort;
};

// The findings on the drive of `letter`, in the order the cleaning takes them; each
// path once, none that the allow list of the catalogue's signatures allows, none in
// the quarantine. `recurse` (a full cleaning) also follows the shortcuts below the root
// and looks into blank-named folders and System Volume Information. Reads the drive and
// changes nothing.
BeyondSearch FindBeyondCatalogue(wchar_t letter, const ThreatCatalogue& catalogue, bool recurse,
                                 const FinderOptions& options = {});
