#pragma once
// What the catalogue's rules leave behind on a stick laid out by today's worms, found
// before the walk unhides the drive (the layouts are told apart by what is hidden):
//   - the payload that a shortcut the catalogue takes leads to (detection/ShortcutCommand.h);
//   - the libraries and data a payload program loads beside it, in a folder the worm made;
//   - programs that pose as the user's files in the root;
//   - programs inside System Volume Information, where Windows keeps none.
// Only these layouts are taken: a healthy stick has none of them. A folder or document
// that a shortcut opens is the user's own and is never taken.

#include <string>
#include <string_view>
#include <vector>

#include "detection/ThreatCatalogue.h"

enum class BeyondRule {
    Shortcut,     // named by a shortcut the catalogue takes
    SideLoaded,   // beside a payload program, in the worm's folder
    Pose,         // a program posing as the user's file
    SystemVolume, // a program inside System Volume Information
};

struct BeyondFinding {
    std::wstring path;      // full plain path, "E:\RECYCLER.BIN\files\x32dbg.exe"
    BeyondRule rule = BeyondRule::Shortcut;
    std::wstring shortcut;  // the shortcut that led to it (Shortcut, SideLoaded)
    std::wstring program;   // SideLoaded: the payload program it goes with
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

struct BeyondSearch {
    std::vector<BeyondFinding> findings;
    // The shortcuts whose command was not followed to the end: it would have cost more
    // than the budget of detection/ShortcutCommand.h.
    std::vector<std::wstring> cutShort;
};

// The findings on the drive of `letter`, in the order the cleaning takes them; each
// path once, none that the allow list of the catalogue's signatures allows, none in
// the quarantine. `recurse` (a full cleaning) also looks into System Volume Information.
// Reads the drive and changes nothing.
BeyondSearch FindBeyondCatalogue(wchar_t letter, const ThreatCatalogue& catalogue, bool recurse);
