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
#include <vector>

#include "cleaning/CleaningRun.h"

enum ExitCode : int {
    kExitNothingFound = 0,
    kExitAllQuarantined = 1,  // with /simular: threats found
    kExitSomeNotMoved = 2,    // or the run ended by an error
    kExitRefused = 3,         // bad arguments; a drive not ready, not a USB drive or on the system's disk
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

// The exit code of a run that took place. `driveStillReady` false: the drive stopped
// answering during the run, so "nothing found" cannot be said.
int CleaningExitCode(const RunOutcome& outcome, bool simulate, bool driveStillReady);

// What is wrong with a report path, once made absolute; empty when it may be written.
// A device rather than a file, and any path on the drive being cleaned, are refused.
std::wstring ReportPathProblem(const std::wstring& fullPath, wchar_t cleanedLetter);

// The arguments the process was started with, its own name left out.
std::vector<std::wstring> ProgramArguments();

// Carries out the request of a non-empty command line and returns the exit code.
int RunCommandLine(std::span<const std::wstring> arguments);
