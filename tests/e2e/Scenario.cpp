/*
 * Sets up the stick and registry for each end-to-end test, operates the program and judges what it
 * left behind. One table of entries serves twice: BuildStick creates the files from it, and
 * ExpectCleanedStick works out from it what should have moved and what should have stayed. The
 * fixture's SetUp builds the stick and then keeps a snapshot, which a test passes with a later
 * snapshot to ExpectCleanedStick; TearDown ends the program so that the next test starts alone.
 * RunProgram runs the program with its output in a pipe, and ControlStick passes commands to the
 * stick through a file.
 */
#include "tests/e2e/Scenario.h"

#include <commctrl.h>

#include <cstdlib>
#include <regex>
#include <set>
#include <vector>

#include "tests/support/TestSupport.h"

namespace e2e {

namespace {

constexpr DWORD kHidden = FILE_ATTRIBUTE_HIDDEN, kSystem = FILE_ATTRIBUTE_SYSTEM;

// Null content marks a folder. Entries are made in this order, so a folder stands before what it
// holds. InsideThreat items are not counted as threats themselves: they are expected to move along
// with the threat folder above them.
constexpr StickEntry kStickEntries[] = {
    {L"autorun.inf", "[autorun]\r\nopen=sxs.exe\r\n", kHidden | kSystem, Threat::Root},  // root, by extension
    {L"Fotos.lnk", "acceso directo falso", kHidden, Threat::Root},
    {L"Fotos.vbs", "' no hace nada\r\n", 0, Threat::Root},
    {L"Vacaciones ñandú 東京 😀.lnk", "otro acceso falso", kHidden, Threat::Root},  // a name beyond ASCII
    {L"sxs.exe", "MZ sxs", kHidden | kSystem, Threat::Root},  // by name
    {L"recycler", nullptr, kHidden | kSystem, Threat::Root},  // root folder, by name
    {L"recycler\\S-1-5-21", nullptr, kHidden, Threat::InsideThreat},
    {L"recycler\\S-1-5-21\\desktop.ini", "[.ShellClassInfo]\r\n", 0, Threat::InsideThreat},
    {L"Fotos", nullptr, kHidden | kSystem, Threat::None},  // hidden by the malware
    {L"Fotos\\cumpleaños ñandú 東京 😀.jpg", "foto\r\n", 0, Threat::None},
    {L"Fotos\\notas.lnk", "no en la raíz", 0, Threat::None},  // root-only kind, below the root
    {L"Trabajos", nullptr, kHidden, Threat::None},
    {L"Trabajos\\informe final.txt", "informe\r\n", FILE_ATTRIBUTE_READONLY, Threat::None},
    {L"Trabajos\\2024", nullptr, 0, Threat::None},
    {L"Trabajos\\2024\\enero", nullptr, 0, Threat::None},
    {L"Trabajos\\2024\\enero\\semana 1", nullptr, 0, Threat::None},
    {L"Trabajos\\2024\\enero\\semana 1\\borradores", nullptr, kHidden, Threat::None},
    {L"Trabajos\\2024\\enero\\semana 1\\borradores\\viejos", nullptr, 0, Threat::None},
    {L"Trabajos\\2024\\enero\\semana 1\\borradores\\viejos\\copia.exe", "", 0, Threat::Deep},  // size 0
    {L"Trabajos\\2024\\enero\\semana 1\\borradores\\viejos\\oculto.txt", "oculto", kHidden, Threat::None},
    {L"lista.txt", "lista de compras\r\n", 0, Threat::None},
};

}  // namespace

// Starts the program with its output and error in one pipe and collects both until it ends or the
// time is up. If the pipe or the start fails, it returns early and beforeReading is never called.
Finished RunProgram(const std::wstring& arguments, const std::function<void()>& beforeReading) {
    Finished finished;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    // With beforeReading, a one-byte buffer is requested, so that a program with more to print
    // tends to wait in its write while the callback runs. Zero asks for the default size; either
    // is only a hint to the system.
    if (!CreatePipe(&read, &write, &inherit, beforeReading ? 1 : 0)) return finished;
    // Both ends were created inheritable, but the program should get only the write end. A read
    // end held by the program itself would keep the pipe open after this side closes its own.
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write;
    startup.hStdError = write;
    std::wstring commandLine = L"\"" + HostPath(Env("ZENTAVO_EXE")) + L"\" " + arguments;
    PROCESS_INFORMATION process{};
    // Wine's process start has failed now and then on a loaded machine, at once and with
    // nothing printed: such a start is tried again, and a last failure says its error.
    BOOL started = FALSE;
    DWORD startError = 0;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        if (attempt) Sleep(500);
        // CreateProcessW may write into the command line, so it needs a modifiable buffer, not a
        // constant string.
        started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                 &process);
        if (!started) startError = GetLastError();
    }
    // The program has its own copy by now. If this one stayed open, the pipe would always have a
    // writer and the peek below could never report that all are gone.
    CloseHandle(write);
    if (!started) {
        CloseHandle(read);
        finished.output = "<the program could not be started: error " + std::to_string(startError) + ">";
        return finished;
    }
    // Waits for the first byte without consuming it. The result is ignored, so the callback also
    // runs when the program printed nothing in the time allowed.
    if (beforeReading) {
        WaitFor(
            [&] {
                DWORD waiting = 0;
                return PeekNamedPipe(read, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0;
            },
            kRunMs);
        beforeReading();
    }
    // Read until the program has ended and its pipe is drained; one that never ends is
    // ended after kRunMs and keeps STILL_ACTIVE as its exit code.
    char buffer[4096];
    // Counted from here, so the time spent in the wait above and in beforeReading does not shorten
    // it.
    const ULONGLONG deadline = GetTickCount64() + Patient(kRunMs);
    for (bool ended = false;;) {
        DWORD available = 0, got = 0;
        if (!PeekNamedPipe(read, nullptr, 0, nullptr, &available, nullptr)) break;  // every writer gone
        if (available) {
            if (!ReadFile(read, buffer, sizeof buffer, &got, nullptr) || !got) break;
            finished.output.append(buffer, got);
            continue;
        }
        // Leaves only after one more empty peek following the program's end. Output written
        // between the previous peek and the exit is therefore still collected.
        if (ended) break;
        ended = WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0;
        if (!ended && GetTickCount64() > deadline) {
            finished.output += "\n<still running after the time allowed: ended by the test>\n";
            break;
        }
    }
    CloseHandle(read);
    if (WaitForSingleObject(process.hProcess, 0) != WAIT_OBJECT_0) {
        // Read before TerminateProcess, otherwise the code could become the 99 given there and a
        // program that hung would look like one that ended.
        GetExitCodeProcess(process.hProcess, &finished.exitCode);
        TerminateProcess(process.hProcess, 99);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
        return finished;
    }
    GetExitCodeProcess(process.hProcess, &finished.exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return finished;
}

// Only the end of the line is anchored: looking for "b" also succeeds when the program printed
// "ab".
bool Printed(const Finished& f, std::wstring_view line) {
    return f.output.find(Narrow(line) + "\r\n") != std::string::npos;
}

std::span<const StickEntry> StickEntries() { return kStickEntries; }

// Empties the stick first, since anything left from an earlier test would enter the snapshot and
// later be reported as unexpected.
void BuildStick() {
    testing_support::ClearFolder(kStick);
    for (const StickEntry& e : kStickEntries) {
        const std::wstring path = std::wstring(kStick) + e.path;
        if (e.content)
            testing_support::MakeFile(path, e.content, e.attributes);
        else
            testing_support::MakeFolder(path, e.attributes);
    }
}

std::string ContentOf(const std::wstring& path) {
    std::string content;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // The marker takes the place of the content in a snapshot, so a file that became unreadable
    // shows up as a difference instead of as an empty file.
    if (file == INVALID_HANDLE_VALUE) return "<unreadable>";
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read) content.append(buffer, read);
    CloseHandle(file);
    return content;
}

// Adds everything below one folder, depth first, under paths relative to the stick. The relative
// path is either empty or ends in a backslash, because names are appended to it directly.
static void Walk(const std::wstring& relative, Snapshot& snapshot) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((kStick + relative + L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = data.cFileName;
        // Following these two entries would lead back to the same folder or its parent and the
        // recursion would not end.
        if (name == L"." || name == L"..") continue;
        const std::wstring path = relative + name;
        const bool folder = data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
        snapshot[path] = {data.dwFileAttributes, folder ? std::string() : ContentOf(kStick + path)};
        if (folder) Walk(path + L"\\", snapshot);
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

Snapshot TakeSnapshot() {
    Snapshot snapshot;
    Walk(L"", snapshot);
    // Wine keeps a drive's volume label in this file. It is not in the table, so leaving it in
    // would make ExpectCleanedStick report it.
    snapshot.erase(L".windows-label");
    return snapshot;
}

// A quick run counts the root threats only, a full one the deep ones too: with the table above, 6
// and 7.
bool IsThreat(const StickEntry& e, bool full) { return e.threat == Threat::Root || (full && e.threat == Threat::Deep); }

// An unset variable reads as empty, because building a std::string from the null that getenv
// returns is undefined.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::wstring StickFile(const char* name) { return HostPath(Env("ZENTAVO_STICK_DIR") + "/" + name); }

// Hands the lines to the stick as one file and returns true once that file has been taken away, so
// a following call does not overtake this one. It does not tell whether the commands have already
// taken effect.
bool ControlStick(const std::vector<std::string>& lines, std::string* failure) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    const std::wstring temporary = StickFile("control.tmp"), control = StickFile("control");
    const auto gone = [&] { return GetFileAttributesW(control.c_str()) == INVALID_FILE_ATTRIBUTES; };
    std::string step;
    // Returns false so that a step can fail in one expression. Each retry overwrites the text, so
    // the last failure is reported; it may also be set after a success, which is why it is copied
    // out only when the result is false.
    const auto failed = [&](const char* what) {
        step = what + (" (error " + std::to_string(GetLastError()) + ")");
        return false;
    };
    // Whole or not at all: the stick reads the file as soon as it is there, and removes it.
    // A step that Wine refuses, as it may while a pulled stick's mount is torn down, is
    // tried again.
    const auto written = [&] {
        // The rename below replaces an existing file, so without this wait commands not yet read
        // would be lost.
        if (!WaitFor(gone, 5000)) return failed("the last control file was not read");
        HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return failed("cannot create control.tmp");
        DWORD done = 0;
        const BOOL wrote = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
        CloseHandle(file);
        if (!wrote || done != text.size()) return failed("cannot write control.tmp");
        if (!MoveFileExW(temporary.c_str(), control.c_str(), MOVEFILE_REPLACE_EXISTING))
            return failed("cannot rename control.tmp to control");
        return true;
    };
    bool ok = WaitFor(written, 10000);
    if (ok && !WaitFor(gone, 10000)) ok = failed("the control file was not read");
    if (!ok && failure) *failure = step;
    return ok;
}

// All four lines travel in one control file, so the stick receives them together.
bool PlugStick(std::string* failure) { return ControlStick({"plug", "clear", "scale=0", "slow-ms=0"}, failure); }

// Must be called while a test runs, as it takes the file name from the current test. Streamed into
// an assertion it is evaluated only on failure, so passing steps take no pictures.
std::string Evidence(const std::string& step) {
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name() + "." + step;
    // Parameterised tests have slashes in their names, which would be read as folders:
    // "OnAFreshStick/CleaningCommand" becomes "OnAFreshStick_CleaningCommand".
    for (char& c : name)
        if (c == '/' || c == ' ') c = '_';
    const std::string base = Env("E2E_EVIDENCE") + "/" + name;
    const std::string shot = base + ".png", log = base + ".log.txt";
    const bool shotSaved = SaveScreenshot(shot);
    const std::string text = Narrow(LogText());
    HANDLE file = CreateFileW(HostPath(log).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        CloseHandle(file);
    }
    return "\n  evidence of step '" + step + "': screenshot " + (shotSaved ? shot : "(none taken)") + ", event log " +
           log;
}

// Ticks off every path it can explain in a set and at the end fails for each path on the stick
// that is not in it. The returned run folder is empty when none was found, and is returned even if
// the checks stopped early.
std::wstring ExpectCleanedStick(const Snapshot& before, const Snapshot& after, bool full) {
    std::vector<const StickEntry*> threats;
    for (const StickEntry& e : kStickEntries)
        if (IsThreat(e, full)) threats.push_back(&e);
    std::wstring runFolder;
    // A lambda, so that a failed ASSERT ends the checks and still returns what was found.
    [&] {
        std::set<std::wstring> accounted;
        for (const auto& [path, what] : after)
            if (path.starts_with(L"Cuarentena\\") && path.find(L'\\', 11) == std::wstring::npos) {
                EXPECT_TRUE(runFolder.empty()) << "a second run folder: " << Narrow(path);
                runFolder = path;
            }
        // Also catches the case of no run folder at all, since an empty name does not match.
        ASSERT_TRUE(std::regex_match(Narrow(runFolder), std::regex(R"(Cuarentena\\Bichos \d\d-\d\d-\d{4}__\d\d_\d\d_\d\d)")))
            << "run folder: '" << Narrow(runFolder) << "'" << Evidence("quarantine");
        accounted.insert({L"Cuarentena", runFolder});
        // The run folder's record of its moves: one line per threat besides its header.
        const std::wstring record = runFolder + L"\\Registro de cuarentena.txt";
        ASSERT_TRUE(after.contains(record)) << "no record in " << Narrow(runFolder);
        const std::string& recorded = after.at(record).content;
        size_t recordLines = 0;
        for (size_t start = 0; start < recorded.size();) {
            // A last line without a line feed still counts, as the missing position is replaced by
            // the text's length. Lines starting with '#' and blank ones are skipped.
            const size_t end = std::min(recorded.find('\n', start), recorded.size());
            if (end > start && recorded[start] != '#' && recorded[start] != '\r') ++recordLines;
            start = end + 1;
        }
        EXPECT_EQ(recordLines, threats.size()) << recorded;
        accounted.insert(record);

        for (const StickEntry* threat : threats) {
            const std::wstring name = threat->path;
            EXPECT_FALSE(after.contains(name)) << Narrow(name) << " is still on the stick";
            std::wstring moved;
            const std::wstring lastName = name.substr(name.find_last_of(L'\\') + 1);
            // Characters with a meaning in a regex are escaped, so the dot in "sxs.exe" matches
            // only a dot. The pattern then accepts sxs.exe.VIRUS_1 but not sxs_exe.VIRUS_1.
            const std::wregex quarantined(std::regex_replace(lastName, std::wregex(LR"([.\\^$|()\[\]{}*+?])"), L"\\$&") +
                                          LR"(\.VIRUS_(\d{1,3}))");
            for (const auto& [path, what] : after)
                if (path.starts_with(runFolder + L"\\") && path.find(L'\\', runFolder.size() + 1) == std::wstring::npos &&
                    std::regex_match(path.substr(runFolder.size() + 1), quarantined))
                    moved = path;
            ASSERT_FALSE(moved.empty()) << Narrow(name) << " is not in " << Narrow(runFolder) << Evidence("quarantine");
            // The item, and for a folder everything in it, with its content.
            for (const auto& [path, what] : before) {
                // The added backslash keeps out neighbours whose names merely begin the same way.
                if (path != name && !path.starts_with(name + L"\\")) continue;
                // Swaps the old prefix for the new one: recycler\S-1-5-21 is looked for as
                // S-1-5-21 under the renamed recycler folder.
                const std::wstring target = moved + path.substr(name.size());
                ASSERT_TRUE(after.contains(target)) << Narrow(target) << " missing" << Evidence("quarantine");
                EXPECT_EQ(after.at(target).content, what.content) << Narrow(target);
                accounted.insert(target);
            }
        }

        // Everything else where it was, with its content; what the walk reached is archive
        // only (Wine keeps no archive bit on folders: they read as plain folders).
        for (const StickEntry& e : kStickEntries) {
            const std::wstring path = e.path;
            // Contents of a threat folder were already ticked off with that folder above.
            if (IsThreat(e, full) || e.threat == Threat::InsideThreat) continue;
            ASSERT_TRUE(after.contains(path)) << Narrow(path) << " is gone" << Evidence("kept");
            accounted.insert(path);
            const bool folder = e.content == nullptr;
            // A quick run is expected to change attributes in the root only. There Fotos loses
            // hidden and system, while Trabajos\informe final.txt stays read-only; after a full
            // run that file has the archive bit alone.
            const bool walked = full || path.find(L'\\') == std::wstring::npos;
            const DWORD expected = walked ? (folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE)
                                          : before.at(path).attributes;
            EXPECT_EQ(after.at(path).attributes, expected) << Narrow(path) << (walked ? " walked" : " not walked");
            EXPECT_EQ(after.at(path).content, before.at(path).content) << Narrow(path);
        }
        for (const auto& [path, what] : after) EXPECT_TRUE(accounted.contains(path)) << "unexpected " << Narrow(path);
    }();
    return runFolder;
}

// When the first check fails, the test body is skipped but TearDown still runs.
void EndToEnd::SetUp() {
    ASSERT_FALSE(Env("ZENTAVO_EXE").empty()) << "ZENTAVO_EXE names the program";
    // A first run: no settings, no autostart entry.
    RegDeleteTreeW(HKEY_CURRENT_USER, L"SOFTWARE\\Corvelle");
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, L"zentavo");
    // A test may have set another Windows version here, which would change how the next program
    // starts.
    RegDeleteTreeW(HKEY_CURRENT_USER, kWineVersionKey);
    BuildStick();
    // Taken from the stick and not from the table, so later comparisons use the attributes as the
    // system reports them.
    before_ = TakeSnapshot();
}

void EndToEnd::TearDown() {
    RegDeleteTreeW(HKEY_CURRENT_USER, kWineVersionKey);
    // The log window lives as long as the program, shown or not; a program that
    // stopped before making it may still show a message.
    for (HWND window : TopLevelWindows(L"Form2")) EndProcessOf(window);
    if (HWND box = FindMessageBox(kProgramTitle).window) EndProcessOf(box);
    // Windows are found by caption, so one left over from this program could be taken for the next
    // test's.
    WaitFor([] { return TopLevelWindows(L"Form2").empty() && !FindMessageBox(kProgramTitle).window; }, 10000);
}

// Finds the row by its text, as the position of E: depends on the other drives. A failed ASSERT
// leaves only this function, so callers have to check HasFatalFailure.
void EndToEnd::SelectTheStick(HWND main) {
    HWND list = FindWindowExW(main, nullptr, WC_LISTVIEWW, nullptr);
    ASSERT_NE(list, nullptr) << Evidence("drive-list");
    int row = -1;
    for (int i = 0; i < ListViewRowCount(list); ++i)
        if (ListViewRowText(list, i).starts_with(L"E:")) row = i;
    ASSERT_NE(row, -1) << "no row for E: in the drive list" << Evidence("drive-list");
    ASSERT_TRUE(ChooseListViewRow(list, row)) << Evidence("select-E");
}

// Takes the button's place in designed client pixels, which MainWindowPoint turns into a screen
// point. A message box counts as an effect too, so a press answered by a message is not repeated.
void EndToEnd::SelectTheStickAndPress(HWND main, POINT buttonCentre) {
    SelectTheStick(main);
    // Without this check the button would be pressed with no drive, or the wrong one, chosen.
    if (HasFatalFailure()) return;
    // The run hides the main window.
    ASSERT_TRUE(ClickUntil(MainWindowPoint(main, buttonCentre.x, buttonCentre.y),
                           [&] { return !IsWindowVisible(main) || FindMessageBox(kProgramTitle).window; }))
        << "pressing the button did nothing" << Evidence("press-button");
}

}  // namespace e2e
