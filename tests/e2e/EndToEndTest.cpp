// The shipped program from outside: each scenario starts Zentavo.exe on a Wine desktop
// with a taskbar, in a prefix of its own whose E: is a removable drive, works it with
// the mouse, reads what it shows, and looks at the stick and the registry afterwards.
// A failed step saves a picture of the screen and the event log and names both.
//
// Environment: ZENTAVO_EXE (the program), E2E_EVIDENCE (folder for the evidence),
// both Unix paths.

#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <set>

#include "tests/e2e/Desktop.h"
#include "tests/support/TestSupport.h"

using namespace e2e;

namespace {

constexpr wchar_t kMainCaption[] = L"Zentavo 8.6 - Tu Antivirus para USB";
constexpr wchar_t kProgramTitle[] = L"Zentavo";
constexpr wchar_t kProductKey[] = L"SOFTWARE\\Corvelle\\Zentavo";
constexpr wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kStick[] = L"E:\\";
// Wine claims the Windows version stored here for this program alone.
constexpr wchar_t kWineVersionKey[] = L"Software\\Wine\\AppDefaults\\Zentavo.exe";
constexpr DWORD kStartMs = 60000;  // a Wine process start costs seconds, a cold one more
constexpr DWORD kRunMs = 60000;

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// What a failed step leaves behind: a picture of the display and the event log as it
// stood, in the build tree; the text names both, for the failure message.
std::string Evidence(const std::string& step) {
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name() + "." + step;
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

constexpr DWORD kHidden = FILE_ATTRIBUTE_HIDDEN, kSystem = FILE_ATTRIBUTE_SYSTEM;

// One of each kind the catalogue knows, and the user's things it must leave alone.
const StickEntry kStickEntries[] = {
    {L"autorun.inf", "[autorun]\r\nopen=sxs.exe\r\n", kHidden | kSystem, Threat::Root},  // root, by extension
    {L"Fotos.lnk", "acceso directo falso", kHidden, Threat::Root},
    {L"Fotos.vbs", "' no hace nada\r\n", 0, Threat::Root},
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

struct OnDisk {
    DWORD attributes;
    std::string content;
};
using Snapshot = std::map<std::wstring, OnDisk>;  // path below E:\ -> what is there

std::string ContentOf(const std::wstring& path) {
    std::string content;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<unreadable>";
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read) content.append(buffer, read);
    CloseHandle(file);
    return content;
}

void Walk(const std::wstring& relative, Snapshot& snapshot) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((kStick + relative + L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = data.cFileName;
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
    snapshot.erase(L".windows-label");
    return snapshot;
}

// ---- Registry of the prefix: the program's own key ----

std::wstring ReadValue(const wchar_t* key, const wchar_t* name) {
    wchar_t text[1024] = {};
    DWORD size = sizeof text;
    if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
        return L"<absent>";
    return text;
}

void WriteValue(const wchar_t* key, const wchar_t* name, const wchar_t* text) {
    HKEY handle = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr);
    RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                   static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
}

// ---- The scenarios ----

std::vector<std::wstring> Lines(const std::wstring& text) {
    std::vector<std::wstring> lines;
    size_t start = 0;
    for (size_t end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

bool EndsWith(std::wstring_view text, std::wstring_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

class EndToEnd : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(Env("ZENTAVO_EXE").empty()) << "ZENTAVO_EXE names the program";
        // A first run: no settings, no autostart entry.
        RegDeleteTreeW(HKEY_CURRENT_USER, L"SOFTWARE\\Corvelle");
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, L"zentavo");
        RegDeleteTreeW(HKEY_CURRENT_USER, kWineVersionKey);
        BuildStick();
        before_ = TakeSnapshot();
    }

    void TearDown() override {
        RegDeleteTreeW(HKEY_CURRENT_USER, kWineVersionKey);
        // The log window lives as long as the program, shown or not; a program that
        // stopped before making it may still show a message.
        for (HWND window : TopLevelWindows(L"Form2")) EndProcessOf(window);
        if (HWND box = FindMessageBox(kProgramTitle).window) EndProcessOf(box);
        WaitFor([] { return TopLevelWindows(L"Form2").empty() && !FindMessageBox(kProgramTitle).window; }, 10000);
    }

    void Start() { ASSERT_TRUE(StartOnDesktop(ProgramPath())) << "the Wine desktop did not come up"; }

    static std::wstring ProgramPath() { return HostPath(Env("ZENTAVO_EXE")); }

    static HWND MainWindow() { return VisibleWindow(kMainCaption); }

    // A point of a control of the main window, given in the window's designed pixels.
    static POINT MainWindowPoint(HWND main, int x, int y) { return ClientToScreenPoint(main, x, y); }

    Snapshot before_;
};

struct CleaningCase {
    const char* name;
    const wchar_t* button;
    POINT buttonCentre;  // designed client pixels
    bool full;
    const wchar_t* openingLog;
};

class CleaningCommand : public EndToEnd, public testing::WithParamInterface<CleaningCase> {};

const CleaningCase kCleaningCases[] = {
    {"Completa", L"Limpieza COMPLETA", {272 + 83, 0 + 20}, true, L"Limpieza completa para  E"},
    {"Rapida", L"Limpieza RAPIDA", {273 + 83, 40 + 20}, false, L"Limpieza rápida para  E"},
};

bool IsThreat(const StickEntry& e, bool full) { return e.threat == Threat::Root || (full && e.threat == Threat::Deep); }

TEST_P(CleaningCommand, CleansTheSelectedStickAndReportsWhatItMoved) {
    const CleaningCase& c = GetParam();
    std::vector<const StickEntry*> threats;
    for (const StickEntry& e : kStickEntries)
        if (IsThreat(e, c.full)) threats.push_back(&e);

    Start();
    HWND main = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (main = MainWindow()) != nullptr; }, kStartMs)) << Evidence("main-window");

    // The row of E:, clicked where the user sees it.
    HWND list = FindWindowExW(main, nullptr, WC_LISTVIEWW, nullptr);
    ASSERT_NE(list, nullptr) << Evidence("drive-list");
    int row = -1;
    for (int i = 0; i < ListViewRowCount(list); ++i)
        if (ListViewRowText(list, i).starts_with(L"E:")) row = i;
    ASSERT_NE(row, -1) << "no row for E: in the drive list" << Evidence("drive-list");
    ASSERT_TRUE(ClickUntil(CentreOf(ListViewRowRect(list, row)), [&] { return ListViewSelectedRow(list) == row; }))
        << Evidence("select-E");

    // The run hides the main window.
    ASSERT_TRUE(ClickUntil(MainWindowPoint(main, c.buttonCentre.x, c.buttonCentre.y),
                           [&] { return !IsWindowVisible(main) || FindMessageBox(kProgramTitle).window; }))
        << "pressing " << Narrow(c.button) << " did nothing" << Evidence("press-button");
    MessageBoxView box;
    ASSERT_TRUE(WaitFor([&] { return (box = FindMessageBox(kProgramTitle)).window != nullptr; }, kRunMs))
        << "no final message after pressing " << Narrow(c.button) << Evidence("final-message");
    // The box puts each CR-separated part on a line of its own.
    EXPECT_EQ(box.text, L"LIMPIEZA REALIZADA CON EXITO .......!!!!\r\nVirus Eliminados: " +
                            std::to_wstring(threats.size()))
        << Evidence("final-message-text");
    EXPECT_FALSE(IsWindowVisible(main)) << "the main window shows during the run" << Evidence("main-hidden");
    EXPECT_NE(VisibleWindow(L"Form3"), nullptr) << "no progress window under the final message"
                                                << Evidence("progress-window");
    ASSERT_TRUE(PressButton(box.window, IDOK)) << "the final message stays" << Evidence("answer-message");
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(main) && !VisibleWindow(L"Form3"); }, 10000))
        << "main window not back, or progress window still up" << Evidence("after-message");

    // The stick: threats in one run folder under numbered names, the rest in place.
    const Snapshot after = TakeSnapshot();
    std::set<std::wstring> accounted;
    std::wstring runFolder;
    for (const auto& [path, what] : after)
        if (path.starts_with(L"Cuarentena\\") && path.find(L'\\', 11) == std::wstring::npos) {
            EXPECT_TRUE(runFolder.empty()) << "a second run folder: " << Narrow(path);
            runFolder = path;
        }
    ASSERT_TRUE(std::regex_match(Narrow(runFolder), std::regex(R"(Cuarentena\\Bichos \d\d-\d\d-\d{4}__\d\d_\d\d_\d\d)")))
        << "run folder: '" << Narrow(runFolder) << "'" << Evidence("quarantine");
    accounted.insert({L"Cuarentena", runFolder});
    // The run folder's record of its moves: one line per threat besides its header.
    const std::wstring record = runFolder + L"\\Registro de cuarentena.txt";
    ASSERT_TRUE(after.contains(record)) << "no record in " << Narrow(runFolder);
    const std::string& recorded = after.at(record).content;
    size_t recordLines = 0;
    for (size_t start = 0; start < recorded.size();) {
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
        const std::wregex quarantined(std::regex_replace(lastName, std::wregex(LR"([.\\^$|()\[\]{}*+?])"), L"\\$&") +
                                      LR"(\.VIRUS_(\d{1,3}))");
        for (const auto& [path, what] : after)
            if (path.starts_with(runFolder + L"\\") && path.find(L'\\', runFolder.size() + 1) == std::wstring::npos &&
                std::regex_match(path.substr(runFolder.size() + 1), quarantined))
                moved = path;
        ASSERT_FALSE(moved.empty()) << Narrow(name) << " is not in " << Narrow(runFolder) << Evidence("quarantine");
        // The item, and for a folder everything in it, with its content.
        for (const auto& [path, what] : before_) {
            if (path != name && !path.starts_with(name + L"\\")) continue;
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
        if (IsThreat(e, c.full) || e.threat == Threat::InsideThreat) continue;
        ASSERT_TRUE(after.contains(path)) << Narrow(path) << " is gone" << Evidence("kept");
        accounted.insert(path);
        const bool folder = e.content == nullptr;
        const bool walked = c.full || path.find(L'\\') == std::wstring::npos;
        const DWORD expected = walked ? (folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE)
                                      : before_.at(path).attributes;
        EXPECT_EQ(after.at(path).attributes, expected) << Narrow(path) << (walked ? " walked" : " not walked");
        EXPECT_EQ(after.at(path).content, before_.at(path).content) << Narrow(path);
    }
    for (const auto& [path, what] : after) EXPECT_TRUE(accounted.contains(path)) << "unexpected " << Narrow(path);

    // The log: the opening line, the path of every threat found, the total.
    const std::vector<std::wstring> log = Lines(LogText());
    const auto opening = std::find_if(log.begin(), log.end(), [&](auto& l) { return EndsWith(l, L"]  " + std::wstring(c.openingLog)); });
    const std::wstring totalLine = L"]  total de virus encontrados  " + std::to_wstring(threats.size());
    const auto total = std::find_if(log.begin(), log.end(), [&](auto& l) { return EndsWith(l, totalLine); });
    ASSERT_TRUE(opening != log.end() && total != log.end() && opening < total)
        << "log lacks '" << Narrow(c.openingLog) << "' before '" << Narrow(totalLine) << "'" << Evidence("log");
    std::set<std::wstring> logged(opening + 1, total), expected;
    for (const StickEntry* threat : threats) expected.insert(std::wstring(kStick) + threat->path);
    EXPECT_EQ(logged, expected) << Evidence("log-paths");
}

INSTANTIATE_TEST_SUITE_P(OnAFreshStick, CleaningCommand, testing::ValuesIn(kCleaningCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The tray icon sits at the right end of the taskbar, the only one there.
POINT TrayIconPoint() {
    HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr);
    RECT r{};
    GetWindowRect(taskbar, &r);
    return {r.right - 12, (r.top + r.bottom) / 2};
}

TEST_F(EndToEnd, GuardianButtonStoresTheSwitchesHidesTheWindowAndLeavesATrayIcon) {
    Start();
    HWND main = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (main = MainWindow()) != nullptr; }, kStartMs)) << Evidence("main-window");
    ASSERT_TRUE(ClickUntil(MainWindowPoint(main, 273 + 83, 80 + 37), [&] { return !IsWindowVisible(main); }))
        << Evidence("main-hidden");
    for (const wchar_t* name : {L"Guardian", L"systray", L"splash", L"explorarusb"})
        EXPECT_EQ(ReadValue(kProductKey, name), L"1") << Narrow(name);
    EXPECT_EQ(ReadValue(kRunKey, L"zentavo"), L"\"" + ProgramPath() + L"\"");
    // The icon is there when a double-click on it brings the main window back.
    EXPECT_TRUE(ClickUntil(TrayIconPoint(), [&] { return IsWindowVisible(main) != FALSE; }, true))
        << Evidence("tray-double-click");
}

TEST_F(EndToEnd, StartWithTheStoredSwitchesOnShowsTheSplashAndOnlyATrayIcon) {
    for (const wchar_t* name : {L"Guardian", L"systray", L"splash", L"explorarusb"}) WriteValue(kProductKey, name, L"1");
    Start();
    HWND splash = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (splash = VisibleWindow(L"splash")) != nullptr; }, kStartMs)) << Evidence("splash");
    EXPECT_EQ(MainWindow(), nullptr) << Evidence("no-main-window");
    ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(splash); }, 20000)) << Evidence("splash-gone");
    EXPECT_EQ(MainWindow(), nullptr) << "the main window showed after the splash" << Evidence("no-main-window");
    EXPECT_TRUE(ClickUntil(TrayIconPoint(), [&] { return MainWindow() != nullptr; }, true))
        << Evidence("tray-double-click");
}

// The folder listing needs Windows 7: on Vista the program would report every drive clean.
TEST_F(EndToEnd, OnWindowsVistaTheProgramSaysItNeedsWindows7AndDoesNotStart) {
    WriteValue(kWineVersionKey, L"Version", L"vista");
    Start();
    MessageBoxView box;
    ASSERT_TRUE(WaitFor([&] { return (box = FindMessageBox(kProgramTitle)).window != nullptr; }, kStartMs))
        << Evidence("message");
    EXPECT_EQ(box.text, L"Zentavo necesita Windows 7 o una versión posterior.");
    EXPECT_TRUE(TopLevelWindows(L"Form2").empty()) << "the program went on starting" << Evidence("no-windows");
    EXPECT_EQ(MainWindow(), nullptr);
    DWORD id = 0;
    GetWindowThreadProcessId(box.window, &id);
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
    EXPECT_TRUE(PressButton(box.window, IDOK)) << "the message stays" << Evidence("answer-message");
    EXPECT_EQ(WaitForSingleObject(process, 10000), WAIT_OBJECT_0) << "the program did not end" << Evidence("ended");
    CloseHandle(process);
}

}  // namespace
