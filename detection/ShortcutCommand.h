#pragma once
// What a shortcut would run, read from its fields without running anything: the paths
// on its own drive that its target, working folder and arguments name, and the part
// each plays in the command. Plain C++ over texts (the drive is asked nothing here),
// so that every cmd quoting rule is tested as a table.
//
// Handled as cmd handles them: quotes, carets, the operators & && | || and the
// redirections < > >>; cmd /c /k /r and what it runs, start and its options, the
// script hosts (wscript, cscript, mshta), rundll32, regsvr32, powershell -File and
// explorer. Environment forms are replaced where their value is known on any PC or
// is the drive itself (%~d0, %~dp0, %cd%); an unknown one stays as it is written.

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

// The paths a shortcut of `shortcutFolder` ("E:\" or "E:\docs\") names on its drive.
std::vector<NamedPath> PathsNamedByShortcut(const ShortcutFacts& facts, std::wstring_view shortcutFolder);

// The words and redirections of one cmd command line, split as cmd splits it; for the
// tests. Each simple command is its words, with "<file" and ">file" kept as one word
// starting with the operator.
std::vector<std::vector<std::wstring>> SplitCmdLine(std::wstring_view line);
