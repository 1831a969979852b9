#pragma once
// The command line, for technicians and administrators who clean many sticks or check
// them from a script:
//
//     Zentavo.exe /limpiar E: [/rapida] [/simular] [/informe RUTA]
//     Zentavo.exe /?
//
// A cleaning from the command line is the run the buttons make, with its progress
// window never shown; no other window, no tray icon and no settings. What it did is
// printed (when the program has somewhere to print), told by the exit code and, when
// asked, written as a JSON report. With no arguments the program starts as ever.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cleaning/CleaningRun.h"

enum ExitCode : int {
    kExitNothingFound = 0,
    kExitAllQuarantined = 1,  // with /simular: threats found
    kExitSomeNotMoved = 2,    // or a folder or file could not be read, the drive went away, or an error ended the run
    kExitRefused = 3,         // before anything was touched: bad arguments, a drive not ready, not a USB
                              // drive or on the system's disk, a /firmas folder with no usable list
    kExitDriveBusy = 4,       // another Zentavo is cleaning the drive
};

// How long a command-line run waits for another Zentavo to finish with the drive.
constexpr unsigned kDriveLockWaitMs = 5000;

struct CommandLineRequest {
    enum class Action { Help, Clean, Invalid };
    Action action = Action::Invalid;
    wchar_t letter = 0;  // upper case
    bool quick = false;
    bool simulate = false;
    std::optional<std::wstring> reportPath;
    std::optional<std::wstring> signatureFolder;  // /firmas: one more folder of detecting lists
    std::wstring error;      // Invalid: what is wrong
    bool showHelp = false;   // Invalid: the help follows the error (an unknown switch)
};

// The arguments after the program's name. Switches in any order and either case; each
// at most once. "/?" anywhere asks for the help.
CommandLineRequest ParseCommandLine(std::span<const std::wstring> arguments);

// The text "/?" prints, one line per element.
std::vector<std::wstring> CommandLineHelp();

// The exit code of a run that took place, from its outcome alone: never "refused" once
// the drive may have been touched.
int CleaningExitCode(const RunOutcome& outcome, bool simulate);

// What is wrong with a report path, once made absolute, by its form alone; empty when
// it may be tried. A device rather than a file, and a path on the drive's letter, are
// refused here; where the path really leads is checked on the disk when it is opened.
std::wstring ReportPathProblem(const std::wstring& fullPath, wchar_t cleanedLetter);

// The lines printed for a run that took place: one per item, per entry whose attributes
// a simulation would reset, and per folder not read; the summary; the run folder, when
// quarantineFolder names one.
std::vector<std::wstring> RunLines(const RunOutcome& outcome, wchar_t letter, bool quick, bool simulate,
                                   const std::wstring& quarantineFolder);

// A line as it is printed: every control character (C0, DEL, C1, U+2028, U+2029), every
// bidirectional control and every unpaired surrogate escaped as \uXXXX, as the JSON
// report escapes them, so that a name cannot break a line, forge another, reorder it or
// reach a terminal as an escape sequence. A backslash followed by "uXXXX" is escaped
// too (\u005C), so that every \uXXXX printed is an escape; other backslashes, the
// path's separators, print as they are.
std::wstring PrintableLine(std::wstring_view text);

// The arguments the process was started with, its own name left out.
std::vector<std::wstring> ProgramArguments();

// Carries out the request of a non-empty command line and returns the exit code.
int RunCommandLine(std::span<const std::wstring> arguments);
