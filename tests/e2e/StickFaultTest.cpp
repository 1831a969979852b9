// The shipped program on a stick that fails as real ones do: E: is the FUSE stick of
// tests/stick, which the scenarios pull out, make fail or slow down through its control
// file, and plug back in to look at what the run left.
//
// Environment, besides the end-to-end suite's: ZENTAVO_STICK_DIR, the stick's folder
// (a Unix path: its control file, and no-fuse where the machine gives no FUSE).

#include <windows.h>

#include <commctrl.h>
#include <shlobj.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>

#include "app/MainWindow.h"
#include "cleaning/CleaningRun.h"
#include "cleaning/EventLog.h"
#include "cleaning/QuarantineRecord.h"
#include "cleaning/Quarantine.h"
#include "cleaning/QuarantineRestore.h"
#include "tests/e2e/Desktop.h"
#include "tests/e2e/Json.h"
#include "drives/ShellNotify.h"
#include "tests/e2e/Scenario.h"
#include "tests/support/FormsForTests.h"
#include "tests/support/TestSupport.h"

using namespace e2e;

namespace {

bool Control(std::initializer_list<std::string> lines) { return ControlStick(lines); }
bool Plug() { return PlugStick(); }

class Stick : public EndToEnd {
protected:
    void SetUp() override {
        const std::string noFuse = ContentOf(StickFile("no-fuse"));
        if (noFuse != "<unreadable>") GTEST_SKIP() << "not run, no FUSE stick on this machine: " << noFuse;
        ASSERT_TRUE(Plug()) << "the FUSE stick does not answer its control file";
        // A stick pulled out with its mount needs a moment to be mounted again.
        ASSERT_TRUE(WaitFor([] { return testing_support::Exists(L"E:\\"); }, 5000));
        EndToEnd::SetUp();
    }
    void TearDown() override {
        if (IsSkipped()) return;
        Plug();
        EndToEnd::TearDown();
    }
};

// Where the first run can be when the stick goes: the fault that pulls it out then.
struct PulledCase {
    const char* name;
    const char* pullAt;  // the stick's pull-at: the Nth call of a kind from now on
    bool withMount;      // the mount goes too: the drive letter leads nowhere
};

const PulledCase kPulledCases[] = {
    {"DuringTheCensus", "opendir:2", false},
    // Wine resets attributes to archive only by removing the DOS attributes' xattr.
    {"DuringTheWalk", "removexattr:3", false},
    {"DuringTheMoves", "rename:3", false},
    {"WhileTheRecordIsWritten", "write:1", false},
    {"DuringTheMovesWithTheMount", "rename:2", true},
};

class StickPulledOut : public Stick, public testing::WithParamInterface<PulledCase> {};

// Every item of a run folder has a line in that folder's record.
void ExpectEveryQuarantinedItemRecorded(const Snapshot& after) {
    std::map<std::wstring, std::set<std::wstring>> recorded;  // run folder -> names its record gives
    for (const auto& [path, what] : after) {
        if (!path.ends_with(L"\\Registro de cuarentena.txt")) continue;
        const std::wstring folder = path.substr(0, path.rfind(L'\\'));
        // A torn last line names nothing that moved; any other bad line could hide one.
        const ParsedRecord parsed = ParseRecord(what.content);
        ASSERT_TRUE(parsed.Whole()) << Narrow(path) << " is damaged:\n" << what.content;
        for (const RecordEntry& entry : parsed.entries) recorded[folder].insert(entry.quarantineName);
    }
    for (const auto& [path, what] : after) {
        if (!path.starts_with(L"Cuarentena\\")) continue;
        const size_t runEnd = path.find(L'\\', 11);
        if (runEnd == std::wstring::npos) continue;  // a run folder itself
        const std::wstring folder = path.substr(0, runEnd), rest = path.substr(runEnd + 1);
        if (rest.find(L'\\') != std::wstring::npos || rest.starts_with(L"Registro de cuarentena.txt")) continue;
        EXPECT_TRUE(recorded[folder].contains(rest)) << Narrow(path) << " is in quarantine without a record line";
    }
}

// Every threat of the stick is either where it was or wholly in a run folder, and every
// item of a run folder has a line in that folder's record.
void ExpectNothingHalfMoved(const Snapshot& before, const Snapshot& after) {
    ExpectEveryQuarantinedItemRecorded(after);
    for (const StickEntry& e : StickEntries()) {
        if (!IsThreat(e, true)) continue;
        const std::wstring name = e.path;
        if (after.contains(name)) {
            // Still in place: whole, with its content.
            for (const auto& [path, what] : before)
                if (path == name || path.starts_with(name + L"\\")) {
                    ASSERT_TRUE(after.contains(path)) << Narrow(path) << " lost from a threat left in place";
                    EXPECT_EQ(after.at(path).content, what.content) << Narrow(path);
                }
            continue;
        }
        const std::wstring lastName = name.substr(name.find_last_of(L'\\') + 1);
        int copies = 0;
        for (const auto& [path, what] : after) {
            const size_t runEnd = path.find(L'\\', 11);
            if (!path.starts_with(L"Cuarentena\\") || runEnd == std::wstring::npos) continue;
            const std::wstring rest = path.substr(runEnd + 1);
            if (rest.starts_with(lastName + L".VIRUS_") && rest.find(L'\\') == std::wstring::npos) {
                ++copies;
                for (const auto& [inside, what2] : before)
                    if (inside == name || inside.starts_with(name + L"\\")) {
                        const std::wstring target = path + inside.substr(name.size());
                        ASSERT_TRUE(after.contains(target)) << Narrow(target) << " missing from a moved threat";
                        EXPECT_EQ(after.at(target).content, what2.content) << Narrow(target);
                    }
            }
        }
        EXPECT_EQ(copies, 1) << Narrow(name) << " is neither in place nor once in quarantine";
    }
}

// No threat of the stick, as a full (or quick) cleaning judges it, is where it was.
void ExpectNoThreatLeft(const Snapshot& after, bool full) {
    for (const StickEntry& e : StickEntries())
        EXPECT_FALSE(IsThreat(e, full) && after.contains(e.path)) << Narrow(e.path) << " still on the stick";
}

// A new command-line run on the stick back in: nothing is half-moved after it, and no
// threat is left. Its exit code is the caller's to check.
Finished RunAgainToTheEnd(const Snapshot& before, const std::wstring& arguments, bool full) {
    const Finished again = RunProgram(arguments);
    const Snapshot after = TakeSnapshot();
    ExpectNothingHalfMoved(before, after);
    ExpectNoThreatLeft(after, full);
    return again;
}

// The command line on a stick pulled out mid-run: it ends, says the result is
// incomplete and does not exit as a finished cleaning. Plugged back in, the stick holds
// nothing half-moved, and a second run finishes the job.
TEST_P(StickPulledOut, TheCommandLineSaysTheRunIsUnfinishedAndTheNextRunFinishesIt) {
    const PulledCase& c = GetParam();
    ASSERT_TRUE(Control({c.withMount ? "pull-unmount" : "#", std::string("pull-at=") + c.pullAt}));
    const Finished cut = RunProgram(L"/limpiar E:");
    EXPECT_NE(cut.exitCode, STILL_ACTIVE) << "the run did not end\n" << cut.output;
    // Unfinished, never "refused": the run had begun, and may have moved items.
    EXPECT_EQ(cut.exitCode, 2u) << cut.output;
    EXPECT_TRUE(Printed(cut, L"La unidad E: dejó de responder durante la limpieza: el resultado está incompleto."))
        << cut.output;

    ASSERT_TRUE(Plug());
    ASSERT_TRUE(WaitFor([] { return testing_support::Exists(L"E:\\"); }, 5000)) << "not back";
    ExpectNothingHalfMoved(before_, TakeSnapshot());

    const Finished again = RunAgainToTheEnd(before_, L"/limpiar E:", true);
    EXPECT_TRUE(again.exitCode == 0 || again.exitCode == 1) << again.exitCode << "\n" << again.output;
}

INSTANTIATE_TEST_SUITE_P(Stick, StickPulledOut, testing::ValuesIn(kPulledCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A small stick, for one fault of a run at a time ----

struct SmallStickCase {
    const char* name;
    std::vector<std::pair<const wchar_t*, const char*>> entries;  // below the root, parents first; no content: a folder
    std::vector<const wchar_t*> threats;                          // what a full run must take
    const char* fault;                                            // the stick's fault during the first run
    bool pulled;                                                  // the fault pulls the stick out
};

const SmallStickCase kSmallStickCases[] = {
    // The copy is a threat only while the root holds autorun.inf: the root file must
    // move last, so that a run cut between the two leaves the copy a threat.
    {"ACopyOfAutorunInfPulledAtTheSecondMove",
     {{L"autorun.inf", "[autorun]\r\n"}, {L"docs", nullptr}, {L"docs\\autorun.inf", "[autorun]\r\n"}},
     {L"autorun.inf", L"docs\\autorun.inf"},
     "pull-at=rename:2",
     true},
    {"CopiesOfARootShortcutPulledAtTheThirdMove",
     {{L"Fotos.lnk", "falso"},
      {L"a", nullptr},
      {L"a\\Fotos.lnk", "falso"},
      {L"a\\b", nullptr},
      {L"a\\b\\fotos.lnk", "falso"},
      {L"x.vbs", "' nada"}},
     {L"Fotos.lnk", L"a\\Fotos.lnk", L"a\\b\\fotos.lnk", L"x.vbs"},
     "pull-at=rename:3",
     true},
    // A rename that landed yet answered with an error (a stick that stopped answering
    // after the write): the item is in quarantine, and the run counts it as moved.
    {"AMoveThatLandedButFailed",
     {{L"sxs.exe", "MZ sxs"}, {L"Fotos.vbs", "' nada"}},
     {L"sxs.exe", L"Fotos.vbs"},
     "fail-at=rename:1:landed",
     false},
    // Wine moves an .exe as a rename and then a change of its mode.
    {"AnExeWhoseModeChangeFailedAfterItsRename", {{L"sxs.exe", "MZ sxs"}}, {L"sxs.exe"}, "fail-at=chmod:1", false},
};

class StickSmall : public Stick, public testing::WithParamInterface<SmallStickCase> {};

// A full command-line run with the fault, then the stick as it is: one new run takes
// every threat left, each whole and once in one run folder with its line, and a run
// after it finds nothing. A run not pulled out says it moved everything.
TEST_P(StickSmall, TheNextRunFindsEveryThreatTheFirstOneLeft) {
    const SmallStickCase& c = GetParam();
    testing_support::ClearFolder(kStick);
    std::map<std::wstring, std::string> contents;
    for (const auto& [path, content] : c.entries) {
        if (content) testing_support::MakeFile(std::wstring(kStick) + path, content, 0);
        else testing_support::MakeFolder(std::wstring(kStick) + path, 0);
        if (content) contents[path] = content;
    }
    ASSERT_TRUE(Control({c.fault}));
    const Finished first = RunProgram(L"/limpiar E:");
    ASSERT_NE(first.exitCode, STILL_ACTIVE) << first.output;
    if (c.pulled) {
        EXPECT_TRUE(first.exitCode == 2 || first.exitCode == 3) << first.exitCode << "\n" << first.output;
    } else {
        EXPECT_EQ(first.exitCode, 1u) << first.output;
    }
    ASSERT_TRUE(Plug());
    ASSERT_TRUE(WaitFor([] { return testing_support::Exists(L"E:\\"); }, 5000)) << "not back";
    const Finished again = RunProgram(L"/limpiar E:");
    EXPECT_EQ(again.exitCode, c.pulled ? 1u : 0u) << again.output;
    const Finished last = RunProgram(L"/limpiar E:");
    EXPECT_EQ(last.exitCode, 0u) << last.output;

    const Snapshot after = TakeSnapshot();
    for (const wchar_t* threat : c.threats) {
        EXPECT_FALSE(after.contains(threat)) << Narrow(threat) << " still on the stick";
        const std::wstring name = std::wstring(LastComponent(threat));
        int copies = 0;
        for (const auto& [path, what] : after)
            copies += path.starts_with(L"Cuarentena\\") && LastComponent(path).starts_with(name + L".VIRUS_") &&
                      what.content == contents.at(threat);
        EXPECT_GE(copies, 1) << Narrow(threat) << " is not in quarantine";
    }
    ExpectEveryQuarantinedItemRecorded(after);
}

INSTANTIATE_TEST_SUITE_P(Stick, StickSmall, testing::ValuesIn(kSmallStickCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Pulled out during a restore ----

// Where the restore of a cleaned stick's seven items can be when the stick goes.
const PulledCase kRestorePulledCases[] = {
    {"AtTheFirstMove", "rename:1", false},
    // The first item is back; its record line goes with the rewrite, which never ends.
    {"WhileTheRecordIsRewritten", "write:1", false},
    {"AtTheThirdMove", "rename:3", false},
};

class StickPulledOutDuringARestore : public Stick, public testing::WithParamInterface<PulledCase> {};

// The restore the quarantine window runs for each chosen item, on a stick pulled out on
// the way: it ends, and what it counts as restored is what is back. Plugged back in,
// every item is either back whole or in quarantine with its record line, and a new
// restore puts the rest back and leaves no run folder.
TEST_P(StickPulledOutDuringARestore, WhatItSaysIsRestoredIsBackAndANewRestoreFinishesTheJob) {
    const PulledCase& c = GetParam();
    const Finished cleaned = RunProgram(L"/limpiar E:");
    ASSERT_EQ(cleaned.exitCode, 1u) << cleaned.output;
    const std::vector<QuarantinedItem> items = ListQuarantine(L'E');
    ASSERT_EQ(items.size(), 7u);

    ASSERT_TRUE(Control({c.withMount ? "pull-unmount" : "#", std::string("pull-at=") + c.pullAt}));
    int restored = 0;
    for (const QuarantinedItem& item : items) restored += RestoreItem(L'E', item) == RestoreResult::Restored;
    EXPECT_LT(restored, 7);

    ASSERT_TRUE(Plug());
    ASSERT_TRUE(WaitFor([] { return testing_support::Exists(L"E:\\Cuarentena"); }, 5000)) << "not back";
    const Snapshot back = TakeSnapshot();
    ExpectNothingHalfMoved(before_, back);
    int inPlace = 0;
    for (const StickEntry& e : StickEntries()) inPlace += IsThreat(e, true) && back.contains(e.path);
    EXPECT_EQ(inPlace, restored) << "counted as restored is not what is back";

    for (const QuarantinedItem& item : ListQuarantine(L'E'))
        EXPECT_EQ(RestoreItem(L'E', item), RestoreResult::Restored) << Narrow(item.originalPath);
    const Snapshot after = TakeSnapshot();
    for (const StickEntry& e : StickEntries()) {
        ASSERT_TRUE(after.contains(e.path)) << Narrow(e.path) << " not back";
        EXPECT_EQ(after.at(e.path).content, before_.at(e.path).content) << Narrow(e.path);
    }
    for (const auto& [path, what] : after)
        EXPECT_FALSE(path.starts_with(L"Cuarentena\\")) << Narrow(path) << " left in the quarantine";
}

INSTANTIATE_TEST_SUITE_P(Stick, StickPulledOutDuringARestore, testing::ValuesIn(kRestorePulledCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What the watcher's run showed, from the thread that ran it.
struct WatcherSeen {
    bool ended = false;
    std::wstring balloon, log;
};

// The main window told that E: was added, on this thread, until the run is over.
DWORD WINAPI WatchAnAddedStick(void* data) {
    WatcherSeen& seen = *static_cast<WatcherSeen*>(data);
    testing_support::ApplicationMainForm();
    testing_support::ScratchUserRegistry registry;
    SetDriveExplorer([](HWND, const std::wstring&) {});
    auto form = std::make_unique<TForm1>();
    form->TrayIcon1.BalloonHint.clear();
    SHChangeNotify(SHCNE_DRIVEADD, SHCNF_PATHW, L"E:\\", nullptr);
    seen.ended = testing_support::PumpUntil(
        [&] { return !form->TrayIcon1.BalloonHint.empty() && !CleaningRunInProgress(); }, Patient(kRunMs));
    seen.balloon = form->TrayIcon1.BalloonHint;
    seen.log = LogWindow->Memo1.Text();
    form.reset();
    SetDriveExplorer({});
    LogWindow = nullptr;
    return 0;
}

// The watcher's run on a stick pulled out during its moves. The main window lives in this
// process, as Wine hands the shell's drive notices only to windows of the process that
// sends them, and on a thread of its own, whose windows go with it: a thread that keeps a
// window can no longer be moved to the desktop the other scenarios run the program on.
// The run ends, its balloon and the event log say the stick went away, and the stick,
// back in, holds nothing half-moved; a new quick run finishes the job.
TEST_F(Stick, TheWatchersRunOnAStickPulledOutSaysSoInItsBalloon) {
    ASSERT_TRUE(Control({"pull-at=rename:2"}));
    WatcherSeen seen;
    HANDLE thread = CreateThread(nullptr, 0, WatchAnAddedStick, &seen, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_TRUE(seen.ended) << "no balloon, or the run did not end";
    EXPECT_NE(seen.balloon.find(L"\r" + std::wstring(kDriveGoneLine) + L"\r"), std::wstring::npos)
        << Narrow(seen.balloon);
    EXPECT_NE(seen.log.find(L"]  " + std::wstring(kDriveGoneLine)), std::wstring::npos) << Narrow(seen.log);

    ASSERT_TRUE(Plug());
    ExpectNothingHalfMoved(before_, TakeSnapshot());
    const Finished again = RunAgainToTheEnd(before_, L"/limpiar E: /rapida", false);
    EXPECT_EQ(again.exitCode, 1u) << again.output;
}

// The "Limpieza COMPLETA" button on a stick pulled out during the moves: the final
// message says so instead of a success, and the stick, back in, is one the command line
// finishes.
TEST_F(Stick, TheButtonsFinalMessageSaysTheStickWentAway) {
    Start();
    HWND main = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (main = MainWindow()) != nullptr; }, kStartMs)) << Evidence("main-window");
    ASSERT_TRUE(Control({"pull-at=rename:2"}));
    SelectTheStickAndPress(main, {272 + 83, 0 + 20});
    if (HasFatalFailure()) return;
    MessageBoxView box;
    ASSERT_TRUE(WaitFor([&] { return (box = FindMessageBox(kProgramTitle)).window != nullptr; }, kRunMs))
        << Evidence("final-message");
    // For looking at: what the user is shown.
    SaveWindowShot(box.window, Env("E2E_EVIDENCE") + "/pulled-out-final-message.png");
    EXPECT_EQ(box.text.find(L"CON EXITO"), std::wstring::npos) << Narrow(box.text);
    EXPECT_NE(box.text.find(L"La unidad se retiró durante la limpieza"), std::wstring::npos) << Narrow(box.text);
    EXPECT_NE(LogText().find(L"La unidad se retiró durante la limpieza"), std::wstring::npos) << Narrow(LogText());
    ASSERT_TRUE(PressButton(box.window, IDOK)) << Evidence("answer-message");
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(main) != FALSE; }, 10000)) << Evidence("after-message");

    ASSERT_TRUE(Plug());
    ExpectNothingHalfMoved(before_, TakeSnapshot());
    const Finished again = RunAgainToTheEnd(before_, L"/limpiar E:", true);
    EXPECT_EQ(again.exitCode, 1u) << again.output;
}

// A stick that takes no more: full from the start, or with room for the run folder and
// the record's file but not for its lines. Nothing moves without its record line, the
// run says some threats stayed, and once there is room again a new run finishes the job.
TEST_F(Stick, AFullStickMovesNothingWithoutItsRecordLine) {
    for (const char* room : {"enospc-after=0", "enospc-after=4700"}) {
        SCOPED_TRACE(room);
        ASSERT_TRUE(Plug());
        BuildStick();
        ASSERT_TRUE(Control({room}));
        const Finished full = RunProgram(L"/limpiar E:");
        EXPECT_EQ(full.exitCode, 2u) << full.output;
        EXPECT_NE(full.output.find("No se pudieron mover: "), std::string::npos) << full.output;
        ExpectNothingHalfMoved(before_, TakeSnapshot());

        ASSERT_TRUE(Plug());
        const Finished again = RunAgainToTheEnd(before_, L"/limpiar E:", true);
        EXPECT_EQ(again.exitCode, 1u) << again.output;
    }
}

// A file named like the quarantine is renamed out of its way; when the quarantine's
// folders then cannot be made, it goes back under its own name, or, where the name is
// taken by then (the quarantine root was made, its run folder not), the run says where
// it is now. Nothing moves, and the run says so.
TEST_F(Stick, ANameSetAsideForTheQuarantineIsNeverLeftUnsaid) {
    struct Case {
        const char* fault;
        bool backInPlace;
    };
    const Case cases[] = {{"fail-at=mkdir:1", true}, {"fail-at=mkdir:2", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_TRUE(Plug());
        testing_support::ClearFolder(kStick);
        testing_support::MakeFile(L"E:\\Cuarentena", "mis notas", 0);
        testing_support::MakeFile(L"E:\\x.vbs", "' nada", 0);
        ASSERT_TRUE(Control({c.fault}));
        const Finished f = RunProgram(L"/limpiar E:");
        EXPECT_EQ(f.exitCode, 2u) << f.output;
        EXPECT_TRUE(testing_support::Exists(L"E:\\x.vbs"));
        const Snapshot after = TakeSnapshot();
        std::wstring aside;
        for (const auto& [path, what] : after)
            if (path.starts_with(L"Cuarentena.VIRUS_")) aside = path;
        if (c.backInPlace) {
            ASSERT_TRUE(after.contains(L"Cuarentena"));
            EXPECT_EQ(after.at(L"Cuarentena").content, "mis notas");
            EXPECT_EQ(aside, L"");
        } else {
            ASSERT_NE(aside, L"") << f.output;
            EXPECT_EQ(after.at(aside).content, "mis notas");
            EXPECT_TRUE(Printed(f, L"Apartado para hacer sitio a la cuarentena, ahora está en: E:\\" + aside)) << f.output;
        }
    }
}

// A write-protected stick (EROFS on every change): nothing changes on it, and the
// command line says some threats stayed. The final message's line for it is not checked
// here: the kernel, not the FUSE server, sets a mount's read-only flag, so Wine never
// sees this stick as a read-only volume.
TEST_F(Stick, AWriteProtectedStickChangesNothing) {
    ASSERT_TRUE(Control({"erofs"}));
    const Finished f = RunProgram(L"/limpiar E:");
    EXPECT_EQ(f.exitCode, 2u) << f.output;
    EXPECT_NE(f.output.find("No se pudieron mover: 7."), std::string::npos) << f.output;
    EXPECT_EQ(TakeSnapshot(), before_);
}

// ---- A stick that answers in seconds ----

void WriteSetting(const wchar_t* name, const wchar_t* text) {
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, kProductKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                   static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

// The tray icon sits at the right end of the taskbar, the only one there.
POINT TrayIconPoint() {
    RECT r{};
    GetWindowRect(FindWindowW(L"Shell_TrayWnd", nullptr), &r);
    return {r.right - 12, (r.top + r.bottom) / 2};
}

// The close box of a window whose frame Wine draws itself (no window manager).
POINT CloseBoxOf(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    const int frame = GetSystemMetrics((style & WS_THICKFRAME) ? SM_CXFRAME : SM_CXFIXEDFRAME) +
                      GetSystemMetrics(SM_CXPADDEDBORDER);
    return {r.right - frame - GetSystemMetrics(SM_CXSIZE) / 2 - 1, r.top + frame + GetSystemMetrics(SM_CYCAPTION) / 2};
}

// On a program busy in a call that takes seconds, an input waits in its queue: one
// press, and time for its effect. A second press comes only when the effect never did,
// as Wine under Xvfb now and then drops a press.
bool PressOnce(POINT at, const std::function<bool()>& effect, bool doubleClick = false, bool right = false) {
    for (int attempt = 1; attempt <= 2; ++attempt) {
        if (right)
            RightClick(at);
        else if (doubleClick)
            DoubleClick(at);
        else
            Click(at);
        if (WaitFor(effect, 40000)) return true;
    }
    return false;
}

HANDLE ProcessOf(HWND window) {
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    return OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
}

// A button run on a stick that answers each call in seconds (one before the press, so
// that the press is taken before the walk, two once the run is under way). The walk
// lets the windows answer between its calls: no press is lost, the progress window's
// close box hides it, the tray icon brings the main window back and its close box hides
// it again (the icon is shown), and "Salir" of the tray menu ends the program with the
// exit code of a normal end. The stick is then fast again, as a slow one is only for a
// while; it holds nothing half-moved, and a new run finishes the job.
TEST_F(Stick, OnASlowStickTheCloseBoxesAndSalirWorkDuringTheRun) {
    WriteSetting(L"systray", L"1");
    Start();
    HWND main = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (main = MainWindow()) != nullptr; }, kStartMs)) << Evidence("main-window");
    HANDLE process = ProcessOf(main);
    ASSERT_NE(process, nullptr);
    struct Closer {
        HANDLE h;
        ~Closer() { CloseHandle(h); }
    } closer{process};

    SelectTheStick(main);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Control({"slow-ms=1000"}));
    ASSERT_TRUE(PressOnce(MainWindowPoint(main, 272 + 83, 0 + 20), [&] { return !IsWindowVisible(main); }))
        << "the run did not start" << Evidence("press-button");
    ASSERT_TRUE(Control({"slow-ms=2000"}));

    HWND progress = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (progress = VisibleWindow(L"Form3")) != nullptr; }, 10000))
        << Evidence("progress-window");
    ASSERT_TRUE(PressOnce(CloseBoxOf(progress), [&] { return !IsWindowVisible(progress); }))
        << "the progress window's close box did nothing" << Evidence("progress-close-box");

    ASSERT_TRUE(PressOnce(TrayIconPoint(), [&] { return IsWindowVisible(main) != FALSE; }, true))
        << "the tray icon did not bring the main window back" << Evidence("tray-double-click");
    ASSERT_TRUE(PressOnce(CloseBoxOf(main), [&] { return !IsWindowVisible(main); }))
        << "the main window's close box did nothing" << Evidence("main-close-box");
    SaveScreenshot(Env("E2E_EVIDENCE") + "/slow-stick-during-the-run.png");

    // "Salir" is the menu's last item.
    HWND menu = nullptr;
    ASSERT_TRUE(PressOnce(TrayIconPoint(), [&] { return (menu = VisibleWindow(L"", L"#32768")) != nullptr; }, false,
                          true))
        << "no tray menu" << Evidence("tray-menu");
    SaveScreenshot(Env("E2E_EVIDENCE") + "/slow-stick-tray-menu.png");
    // Still walking or moving: the final message comes at the run's end.
    ASSERT_EQ(FindMessageBox(kProgramTitle).window, nullptr) << "the run ended before Salir" << Evidence("run-over");
    RECT menuRect{};
    GetWindowRect(menu, &menuRect);
    ASSERT_TRUE(PressOnce({(menuRect.left + menuRect.right) / 2, menuRect.bottom - 10},
                          [&] { return !IsWindowVisible(menu); }))
        << Evidence("salir");
    ASSERT_TRUE(Control({"slow-ms=0"}));
    EXPECT_EQ(WaitForSingleObject(process, Patient(120000)), WAIT_OBJECT_0)
        << "the program did not end after Salir" << Evidence("ended");
    DWORD exitCode = STILL_ACTIVE;
    GetExitCodeProcess(process, &exitCode);
    EXPECT_EQ(exitCode, 0u) << "not the end Salir gives";

    ASSERT_TRUE(Plug());
    ExpectNothingHalfMoved(before_, TakeSnapshot());
    const Finished again = RunAgainToTheEnd(before_, L"/limpiar E:", true);
    EXPECT_TRUE(again.exitCode == 0 || again.exitCode == 1) << again.exitCode << "\n" << again.output;
}

// A file whose content cannot be read is no threat by digest; the run goes on and
// moves the rest, and says which file it could not check: printed, in the report, exit 2.
TEST_F(Stick, AnUnreadableFileIsNoDigestMatchAndTheRunGoesOn) {
    testing_support::MakeFile(L"E:\\Trabajos\\programa.exe", std::string(5000, 'x'), 0);
    ASSERT_TRUE(Control({"eio-read=/Trabajos/programa.exe"}));
    const std::string reportPath = Env("E2E_EVIDENCE") + "/archivo-no-leido.json";
    const Finished f = RunProgram(L"/limpiar E: /informe \"" + HostPath(reportPath) + L"\"");
    EXPECT_EQ(f.exitCode, 2u) << f.output;
    EXPECT_TRUE(Printed(f, L"No se pudo leer el archivo: E:\\Trabajos\\programa.exe")) << f.output;
    EXPECT_NE(f.output.find("Archivos que no se pudieron leer: 1."), std::string::npos) << f.output;
    const std::optional<Json> report = ParseJson(ContentOf(HostPath(reportPath)));
    ASSERT_TRUE(report) << ContentOf(HostPath(reportPath));
    std::vector<std::wstring> notRead;
    for (const Json& file : (*report)["archivos_no_leidos"].Items()) notRead.push_back(file.String());
    EXPECT_EQ(notRead, std::vector<std::wstring>{L"E:\\Trabajos\\programa.exe"});
    EXPECT_EQ((*report)["codigo_salida"].Number(), 2);
    const Snapshot after = TakeSnapshot();
    EXPECT_TRUE(after.contains(L"Trabajos\\programa.exe"));
    ExpectNoThreatLeft(after, true);
}

// A folder whose listing fails with an I/O error (one made after the fixture's look at
// the stick: a folder listed once is answered from the system's cache) is a folder not
// read: said, in the report, exit code 2; the rest is cleaned, what it holds stays as it
// is. Readable again, a new run cleans it too.
TEST_F(Stick, AFolderWhoseListingFailsIsAFolderNotRead) {
    testing_support::MakeFolder(L"E:\\Trabajos\\cerrada", 0);
    testing_support::MakeFile(L"E:\\Trabajos\\cerrada\\secreto.txt", "nada", FILE_ATTRIBUTE_HIDDEN);
    ASSERT_TRUE(Control({"eio-list=/Trabajos/cerrada"}));
    const std::string reportPath = Env("E2E_EVIDENCE") + "/carpeta-no-leida.json";
    const Finished f = RunProgram(L"/limpiar E: /informe \"" + HostPath(reportPath) + L"\"");
    EXPECT_EQ(f.exitCode, 2u) << f.output;
    EXPECT_TRUE(Printed(f, L"No se pudo leer la carpeta: E:\\Trabajos\\cerrada")) << f.output;
    const std::optional<Json> report = ParseJson(ContentOf(HostPath(reportPath)));
    ASSERT_TRUE(report) << ContentOf(HostPath(reportPath));
    std::vector<std::wstring> notRead;
    for (const Json& folder : (*report)["carpetas_no_leidas"].Items()) notRead.push_back(folder.String());
    EXPECT_EQ(notRead, std::vector<std::wstring>{L"E:\\Trabajos\\cerrada"});
    EXPECT_EQ((*report)["codigo_salida"].Number(), 2);
    Snapshot after = TakeSnapshot();
    ExpectNoThreatLeft(after, true);
    ASSERT_TRUE(Plug());
    EXPECT_EQ(TakeSnapshot().at(L"Trabajos\\cerrada\\secreto.txt").attributes & FILE_ATTRIBUTE_HIDDEN,
              static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));

    const Finished again = RunProgram(L"/limpiar E:");
    EXPECT_EQ(again.exitCode, 0u) << again.output;
    EXPECT_EQ(again.output.find("No se pudo leer la carpeta"), std::string::npos) << again.output;
    EXPECT_EQ(TakeSnapshot().at(L"Trabajos\\cerrada\\secreto.txt").attributes, static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
}

// The same on a button run: the run goes on to its usual end, and the event log names
// the file whose content it could not check.
TEST_F(Stick, AButtonRunLogsTheFileItCouldNotRead) {
    testing_support::MakeFile(L"E:\\Trabajos\\programa.exe", std::string(5000, 'x'), 0);
    ASSERT_TRUE(Control({"eio-read=/Trabajos/programa.exe"}));
    Start();
    HWND main = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (main = MainWindow()) != nullptr; }, kStartMs)) << Evidence("main-window");
    SelectTheStickAndPress(main, {272 + 83, 0 + 20});
    if (HasFatalFailure()) return;
    MessageBoxView box;
    ASSERT_TRUE(WaitFor([&] { return (box = FindMessageBox(kProgramTitle)).window != nullptr; }, kRunMs))
        << Evidence("final-message");
    EXPECT_EQ(box.text, L"LIMPIEZA REALIZADA .......!!!!\r\nVirus Eliminados: 7\r\nArchivos que no se pudieron leer: 1")
        << Evidence("final-message-text");
    const std::wstring log = LogText();
    EXPECT_NE(log.find(L"]  no se pudo leer el archivo, no se comprobó su contenido  E:\\Trabajos\\programa.exe\r\n"),
              std::wstring::npos)
        << Narrow(log);
    ASSERT_TRUE(PressButton(box.window, IDOK)) << Evidence("answer-message");
    EXPECT_TRUE(TakeSnapshot().contains(L"Trabajos\\programa.exe"));
}

}  // namespace
