#pragma once
// What the end-to-end scenarios share: the stick as such malware leaves it, a picture
// of it on disk, what a cleaning must leave of it, the evidence a failed step saves, and
// the fixture that starts every scenario from a first run on a freshly filled stick.

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "tests/e2e/Desktop.h"

namespace e2e {

inline constexpr wchar_t kMainCaption[] = L"Zentavo 8.6 - Tu Antivirus para USB";
inline constexpr wchar_t kProgramTitle[] = L"Zentavo";
inline constexpr wchar_t kProductKey[] = L"SOFTWARE\\Corvelle\\Zentavo";
inline constexpr wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr wchar_t kStick[] = L"E:\\";
// Wine claims the Windows version stored here for this program alone.
inline constexpr wchar_t kWineVersionKey[] = L"Software\\Wine\\AppDefaults\\Zentavo.exe";
inline constexpr DWORD kStartMs = 60000;  // a Wine process start costs seconds, a cold one more
inline constexpr DWORD kRunMs = 60000;

std::string Env(const char* name);

// What a failed step leaves behind: a picture of the display and the event log as it
// stood, in the build tree; the text names both, for the failure message.
std::string Evidence(const std::string& step);

// ---- The FUSE stick, told what to do through its control file ----

// A file beside the stick's server: its control file, counters, change log.
std::wstring StickFile(const char* name);

// Lines for the stick's control file; true once the stick has read them. Otherwise
// `failure`, when given, says which step failed and with what error.
bool ControlStick(const std::vector<std::string>& lines, std::string* failure = nullptr);

// The stick back in, answering at the disk's speed, with no fault left.
bool PlugStick(std::string* failure = nullptr);

// ---- The program started from a script ----

struct Finished {
    DWORD exitCode = 0xFFFFFFFF;
    std::string output;  // standard output and error, as printed (UTF-8)
};

// Starts the program with these arguments, both its outputs on one pipe, and waits for it.
// `beforeReading`, when given, runs once the program has printed its first byte and
// before any is read; the pipe then holds a single byte, so the program waits on it.
Finished RunProgram(const std::wstring& arguments, const std::function<void()>& beforeReading = {});

// It printed this whole line.
bool Printed(const Finished& f, std::wstring_view line);

// ---- The stick ----

enum class Threat {
    None,          // the user's own: stays, visible again
    Root,          // found by both commands
    Deep,          // below the root: only the full command reaches it
    InsideThreat,  // goes into quarantine with the threat folder that holds it
};

struct StickEntry {
    const wchar_t* path;  // below E:\, parents first
    const char* content;  // nullptr: a folder
    DWORD attributes;     // as the malware left them; 0: as made
    Threat threat;
};

// One of each kind the catalogue knows, and the user's things it must leave alone.
std::span<const StickEntry> StickEntries();
void BuildStick();
bool IsThreat(const StickEntry& e, bool full);

struct OnDisk {
    DWORD attributes;
    std::string content;
    bool operator==(const OnDisk&) const = default;
};
using Snapshot = std::map<std::wstring, OnDisk>;  // path below E:\ -> what is there

std::string ContentOf(const std::wstring& path);
Snapshot TakeSnapshot();

// What a full or quick cleaning leaves of the stick, whatever ran it: every threat it
// reaches in one run folder under a numbered name with its content, the record, the
// rest in place with its content, archive only where the walk went; nothing else.
// Returns the run folder, below E:\.
std::wstring ExpectCleanedStick(const Snapshot& before, const Snapshot& after, bool full);

class EndToEnd : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void Start() { ASSERT_TRUE(StartOnDesktop(ProgramPath())) << "the Wine desktop did not come up"; }

    static std::wstring ProgramPath() { return HostPath(Env("ZENTAVO_EXE")); }

    static HWND MainWindow() { return VisibleWindow(kMainCaption); }

    // A point of a control of the main window, given in the window's designed pixels.
    static POINT MainWindowPoint(HWND main, int x, int y) { return ClientToScreenPoint(main, x, y); }

    // Selects the row of E: in the main window's drive list and presses a cleaning
    // button (its centre in designed client pixels) until the run hides the window.
    // Clicks the row of E: in the drive list until that click has chosen it.
    static void SelectTheStick(HWND main);
    static void SelectTheStickAndPress(HWND main, POINT buttonCentre);

    Snapshot before_;
};

}  // namespace e2e
