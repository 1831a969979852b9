#pragma once
// What a shortcut would run, read from its fields without running anything: the paths
// on its own drive that its target, working folder and arguments name, and the part
// each plays in the command. Plain C++ over texts (the drive is asked nothing here),
// so that every cmd quoting rule is tested as a table.
//
// Handled as cmd handles them: quotes, carets, the operators & && | || and the
// redirections < > >>; cmd /c /k /r and what it runs (with the outer quotes it strips),
// start and its options, call, the script hosts (wscript, cscript, mshta), rundll32,
// regsvr32, powershell -File and explorer. Environment forms are replaced where their
// value is known on any PC or is the drive itself (%~d0, %~dp0, %cd%); an unknown one
// stays as it is written. Names resolve as Windows resolves them: "." and ".." taken
// out, trailing dots and spaces trimmed.
//
// The text is the stick's: what it may cost is bounded by the budget below, one for the
// whole shortcut, carried through every hand-over rather than started again. A nested
// cmd reads its line as a range of the shortcut's text, never as a copy of it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "detection/ShortcutFile.h"

enum class PathRole {
    Target,  // the shortcut's own target
    Run,     // a command cmd runs, or the file it is given with /c, /k or /r
    Fed,     // a file an interpreter reads: cmd's input by <, a script host's script,
             // rundll32's or regsvr32's library, powershell -File's script
    Opened,  // what start or explorer opens: the user's folder or document, or a script
    Named,   // any other argument
};

struct NamedPath {
    PathRole role = PathRole::Named;
    std::wstring word;  // as the command spells it, quotes and carets removed
    // Full plain paths on the drive ("E:\sysvolume\run.vbs"), in the order the system
    // would try them; empty when the word names nothing on the drive.
    std::vector<std::wstring> candidates;
};

// What following one shortcut's text may cost. A shortcut that would cost more is
// followed that far and said to be cut short: it is a threat all the same.
inline constexpr int kShortcutMaxDepth = 8;           // hand-overs: cmd, start, call, a program
inline constexpr size_t kShortcutMaxWords = 1024;     // words split from all its command lines
inline constexpr size_t kShortcutMaxCandidates = 256; // paths for the drive to look for
inline constexpr size_t kShortcutMaxCandidateChars = size_t{1} << 19;  // their characters, all together

struct ShortcutPaths {
    std::vector<NamedPath> paths;
    // A budget ran out: what the command goes on to name was not followed.
    bool cutShort = false;
    size_t words = 0;       // words split, up to the budget
    size_t candidates = 0;  // candidates of all the paths
};

// The paths a shortcut of `shortcutFolder` ("E:\" or "E:\docs\") names on its drive.
// `driveSerial`, the drive's volume serial: a path under another letter whose LinkInfo
// serial is this one lies on this drive, where the shell would find it.
ShortcutPaths FollowShortcutText(const ShortcutFacts& facts, std::wstring_view shortcutFolder,
                                 std::optional<uint32_t> driveSerial = std::nullopt);
// The same paths alone.
std::vector<NamedPath> PathsNamedByShortcut(const ShortcutFacts& facts, std::wstring_view shortcutFolder);

// The words and redirections of one cmd command line, split as cmd splits it; for the
// tests. Each simple command is its words, with "<file" and ">file" kept as one word
// starting with the operator.
std::vector<std::vector<std::wstring>> SplitCmdLine(std::wstring_view line);
