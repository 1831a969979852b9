// The stick pulled out at every change a run makes: a reference run on a stick of a few
// dozen entries counts the changes it makes (the FUSE stick logs each one), then the same
// run starts again on a fresh copy of the stick, pulled out at each of them in turn:
// cleanly (the change in flight does not land) and torn (it lands, a write only in part,
// or in part and then zeros). After each pull, with the stick plugged back in:
//   - the program ended, and said neither that it succeeded nor with an exit code that does;
//   - every file's content is on the stick exactly once, in its place or in a run folder;
//   - every item in a run folder has its record line, and every line names an item that
//     is there or still in its place;
//   - a new run (or restore) finishes the job, leaves the stick as the reference run
//     did, and a run after it finds nothing left to do;
//   - nothing off the stick changed.
// Each point prints one line; a summary ends each campaign.
//
// The command line's run is also pulled out on sticks laid out as today's worms leave
// them (tests/support/WormSticks.h, and a library beside a folder named with an
// ideographic space that holds another blank-named one), whose files are known by what
// the worm hid, at every point too.
//
// Environment, besides the stick scenarios': ZENTAVO_CRASH_POINTS=all runs every point of
// the four campaigns; otherwise the command line's runs at every point and the button's
// and the restore's at a few points spread evenly; =FIRST-LAST, the command line's runs
// at those changes only.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "cleaning/Quarantine.h"
#include "cleaning/QuarantineRecord.h"
#include "cleaning/QuarantineRestore.h"
#include "tests/e2e/Desktop.h"
#include "tests/e2e/Scenario.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WormSticks.h"

using namespace e2e;

namespace {


constexpr DWORD kHidden = FILE_ATTRIBUTE_HIDDEN, kSystem = FILE_ATTRIBUTE_SYSTEM;

struct Entry {
    const wchar_t* path;  // below E:\, parents first
    const char* content;  // null: a folder; every file's content is its own
    DWORD attributes;
};

// Threats of every rule kind (by extension in the root, with copies named after root
// files below it; by name; by size; a root folder by name, with what it holds), hidden
// and system entries to unhide, nested folders, names beyond ASCII, and the user's files.
// Every hidden entry costs the run two changes (the mode and the DOS attributes), so a
// few are hidden: enough for each kind, not so many that the points take the time.
const Entry kReference[] = {
    {L"autorun.inf", "[autorun]\r\nopen=sxs.exe\r\n", kHidden | kSystem},
    {L"Fotos.lnk", "acceso falso 1", kHidden},
    {L"Música.lnk", "acceso falso 2", 0},
    {L"Fotos.vbs", "' script 1\r\n", 0},
    {L"instalar.bat", "@echo off\r\n", 0},
    {L"x.js", "// js\r\n", 0},
    {L"sxs.exe", "MZ sxs", kHidden | kSystem},
    {L"ñandú 東京.pif", "pif", 0},
    {L"recycler", nullptr, kHidden | kSystem},
    {L"recycler\\S-1-5-21", nullptr, kHidden},
    {L"recycler\\S-1-5-21\\desktop.ini", "[.ShellClassInfo]\r\n", 0},
    {L"recycler\\S-1-5-21\\x.exe", "MZ dentro", kHidden},
    {L"Fotos", nullptr, kHidden | kSystem},
    {L"Fotos\\cumpleaños.jpg", "foto 1", 0},
    {L"Fotos\\playa.jpg", "foto 2", 0},
    {L"Fotos\\Fotos.lnk", "copia del acceso", 0},
    {L"Fotos\\autorun.inf", "[autorun]\r\nopen=copia\r\n", kHidden},
    {L"Música", nullptr, 0},
    {L"Música\\tema 1.mp3", "mp3 1", 0},
    {L"Música\\tema 2.mp3", "mp3 2", 0},
    {L"Música\\Música.lnk", "copia 2", 0},
    {L"Trabajos", nullptr, kHidden},
    {L"Trabajos\\informe final.txt", "informe\r\n", FILE_ATTRIBUTE_READONLY},
    {L"Trabajos\\notas.lnk", "no en la raíz", 0},
    {L"Trabajos\\2024", nullptr, 0},
    {L"Trabajos\\2024\\enero", nullptr, 0},
    {L"Trabajos\\2024\\enero\\semana 1", nullptr, 0},
    {L"Trabajos\\2024\\enero\\semana 1\\hoja.xls", "hoja", 0},
    {L"Trabajos\\2024\\enero\\semana 1\\borradores", nullptr, kHidden},
    {L"Trabajos\\2024\\enero\\semana 1\\borradores\\copia.exe", "", 0},
    {L"Trabajos\\2024\\enero\\semana 1\\borradores\\autorun.inf", "[autorun]\r\nopen=hondo\r\n", 0},
    {L"Trabajos\\2024\\enero\\semana 1\\borradores\\viejo.txt", "viejo", 0},
    {L"Trabajos\\2024\\febrero", nullptr, 0},
    {L"Trabajos\\2024\\febrero\\x.js", "// copia js\r\n", 0},
    {L"Trabajos\\2024\\febrero\\datos.csv", "a;b\r\n", 0},
    {L"Trabajos\\2023", nullptr, 0},
    {L"Trabajos\\2023\\resumen.doc", "resumen", 0},
    {L"Trabajos\\2023\\instalar.bat", "@echo copia\r\n", 0},
    {L"Documentos", nullptr, 0},
    {L"Documentos\\carta.doc", "carta", 0},
    {L"Documentos\\vacío", nullptr, 0},
    {L"Documentos\\sub", nullptr, 0},
    {L"Documentos\\sub\\más", nullptr, 0},
    {L"Documentos\\sub\\más\\nota.txt", "nota", 0},
    {L"lista.txt", "lista de compras\r\n", 0},
    {L"léeme.txt", "léeme", kHidden},
};

// A file of the PC, off the stick, that must never change.
constexpr wchar_t kOffTheStick[] = L"C:\\fuera del USB\\autorun.inf";

// A stick for a campaign: its entries, parents first, each file's content its own.
struct Layout {
    std::string name;
    struct Made {
        std::wstring path;                   // below the root: Fotos\x.jpg
        std::optional<std::string> content;  // none: a folder
        DWORD attributes;
    };
    std::vector<Made> made;
};

Layout ReferenceLayout() {
    Layout layout{"reference", {}};
    for (const Entry& e : kReference)
        layout.made.push_back({e.path, e.content ? std::optional<std::string>(e.content) : std::nullopt, e.attributes});
    return layout;
}

// The worm families' sticks, and one whose library is known only by the hidden folder
// named with an ideographic space beside it, a blank-named folder inside that one: the
// files each family leaves for no later run to take when a run is cut at the wrong
// change. The families reuse stand-in contents, so each file's gets a number of its own
// (shortcuts keep theirs: they differ, and their bytes are parsed).
std::vector<Layout> WormLayouts() {
    std::vector<Layout> layouts;
    for (const testing_support::WormStick& stick : testing_support::WormSticks()) {
        Layout layout{stick.family, {}};
        for (const testing_support::WormStick::Made& m : stick.made) {
            std::optional<std::string> content;
            if (!m.folder)
                content = m.path.ends_with(L".lnk") ? m.content
                                                    : m.content + " #" + std::to_string(layout.made.size());
            layout.made.push_back({m.path.substr(1), content, m.attributes});
        }
        layouts.push_back(std::move(layout));
    }
    const std::wstring space = L"\u3000", blank = L"\u3000\\\u00A0";
    layouts.push_back({"a library beside an ideographic-space folder",
                       {{space, std::nullopt, kHidden | kSystem},
                        {space + L"\\tesis.docx", "tesis", 0},
                        {blank, std::nullopt, kHidden},
                        {blank + L"\\fotos.jpg", "fotos", 0},
                        {L"cryptbase.dll", "MZ biblioteca", 0},
                        {L"Kingston.exe", "MZ programa", kHidden},
                        {L"notas.txt", "notas", 0}}});
    return layouts;
}

void BuildStick(const Layout& layout) {
    testing_support::ClearFolder(kStick);
    for (const Layout::Made& m : layout.made) {
        const std::wstring path = std::wstring(kStick) + m.path;
        if (m.content) testing_support::MakeFile(path, *m.content, m.attributes);
        else testing_support::MakeFolder(path, m.attributes);
    }
}

bool InQuarantine(const std::wstring& path) { return path.starts_with(L"Cuarentena\\"); }
bool IsRecord(const std::wstring& path) {
    const std::wstring_view last = LastComponent(path);
    return InQuarantine(path) && (last == kRecordName || last == kRecordRewriteName);
}

// The stick outside its quarantine: path -> attributes and content.
Snapshot OutsideQuarantine(const Snapshot& s) {
    Snapshot outside;
    for (const auto& [path, what] : s)
        if (!InQuarantine(path) && path != L"Cuarentena") outside[path] = what;
    return outside;
}

// One case's failures, as text; empty when it passed.
class Faults {
public:
    void operator()(const std::string& what) { text_ += (text_.empty() ? "" : "; ") + what; }
    const std::string& Text() const { return text_; }
    bool Any() const { return !text_.empty(); }

private:
    std::string text_;
};

// Every file's content once on the stick, in place or in a run folder; every item of a
// run folder with its record line; every line naming an item there or still in place.
// Once a later run has finished the job, a line of a cut run may name an item that a
// later run folder took (a pull between a batch's lines and its moves leaves such lines;
// a restore passes them over).
void CheckStick(const Layout& layout, const Snapshot& s, Faults& faults, bool afterALaterRun = false) {
    std::map<std::string, int> seen;
    for (const auto& [path, what] : s)
        if (!(what.attributes & FILE_ATTRIBUTE_DIRECTORY) && !IsRecord(path)) ++seen[what.content];
    for (const Layout::Made& m : layout.made) {
        if (!m.content) continue;
        const int times = seen[*m.content];
        if (times != 1) faults(Narrow(m.path) + "'s content is on the stick " + std::to_string(times) + " times");
        seen.erase(*m.content);
    }
    for (const auto& [content, times] : seen) faults("unknown content on the stick: \"" + content + "\"");

    std::map<std::wstring, std::vector<RecordEntry>> records;  // run folder -> its lines
    for (const auto& [path, what] : s) {
        if (!InQuarantine(path) || LastComponent(path) != kRecordName) continue;
        // A torn last line names nothing that moved; any other bad line could hide one.
        const ParsedRecord parsed = ParseRecord(what.content);
        if (!parsed.Whole()) faults(Narrow(path) + " holds a damaged line");
        records[path.substr(0, path.rfind(L'\\'))] = parsed.entries;
    }
    for (const auto& [path, what] : s) {
        if (!InQuarantine(path) || IsRecord(path)) continue;
        const size_t runEnd = path.find(L'\\', 11);
        if (runEnd == std::wstring::npos) continue;
        const std::wstring folder = path.substr(0, runEnd), rest = path.substr(runEnd + 1);
        if (rest.find(L'\\') != std::wstring::npos) continue;
        bool recorded = false;
        for (const RecordEntry& line : records[folder]) recorded |= FoldedName(line.quarantineName) == FoldedName(rest);
        if (!recorded) faults(Narrow(path) + " is in quarantine without a record line");
    }
    std::set<std::wstring> takenElsewhere;  // original paths whose item a run folder holds
    for (const auto& [folder, lines] : records)
        for (const RecordEntry& line : lines)
            if (s.contains(folder + L'\\' + line.quarantineName)) takenElsewhere.insert(FoldedName(line.originalPath));
    for (const auto& [folder, lines] : records)
        for (const RecordEntry& line : lines) {
            // A folder renamed in place: under its new name, or its old one when cut before the rename.
            if (line.kind == ItemKind::Renamed) {
                if (!s.contains(line.quarantineName.substr(1)) && !s.contains(line.originalPath.substr(1)))
                    faults("the renamed folder " + Narrow(line.quarantineName) + " is under neither name");
                continue;
            }
            const bool there = s.contains(folder + L'\\' + line.quarantineName);
            const bool inPlace = s.contains(line.originalPath.substr(1));
            if (!there && !inPlace && !(afterALaterRun && takenElsewhere.contains(FoldedName(line.originalPath))))
                faults("the line of " + Narrow(line.quarantineName) + " names nothing there nor in place");
        }
}

struct Point {
    long long change;  // 1-based
    std::string what;  // the change's log line
    bool torn;
    std::string Name() const { return (torn ? "torn  " : "clean ") + std::to_string(change); }
};

// The lines of the stick's change log, by number.
std::vector<std::string> ChangeLog() {
    std::vector<std::string> lines;
    std::ifstream in(Env("ZENTAVO_STICK_DIR") + "/changes.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The pull for a point: cleanly, or with the change in flight landing. A torn write lands
// a few bytes that change from point to point, and every other torn point fills the rest
// of it with zeros.
std::vector<std::string> PullLines(const Point& p) {
    std::vector<std::string> lines{"reset", "log=" + Env("ZENTAVO_STICK_DIR") + "/changes.log",
                                   "pull-at-change=" + std::to_string(p.change)};
    if (p.torn) {
        lines.push_back("torn=" + std::to_string((p.change * 7) % 23));
        if (p.change % 2) lines.push_back("torn-zeros");
    }
    return lines;
}

bool ControlLines(const std::vector<std::string>& lines) { return ControlStick(lines); }

// Every point, or `count` of them spread evenly, each clean and torn.
std::vector<Point> PointsOf(const std::vector<std::string>& log, size_t count) {
    std::vector<long long> chosen;
    const size_t all = log.size();
    if (count >= all) {
        for (size_t i = 1; i <= all; ++i) chosen.push_back(static_cast<long long>(i));
    } else {
        for (size_t k = 0; k < count; ++k) chosen.push_back(static_cast<long long>(1 + k * (all - 1) / (count - 1)));
    }
    std::vector<Point> points;
    for (const long long n : chosen)
        for (const bool torn : {false, true}) points.push_back({n, log[static_cast<size_t>(n - 1)], torn});
    return points;
}

bool AllPoints() { return Env("ZENTAVO_CRASH_POINTS") == "all"; }

// ZENTAVO_CRASH_POINTS=FIRST-LAST keeps the points of those changes only, to look again at a few.
std::vector<Point> InAskedRange(std::vector<Point> points) {
    long long first = 0, last = 0;
    if (std::sscanf(Env("ZENTAVO_CRASH_POINTS").c_str(), "%lld-%lld", &first, &last) == 2)
        std::erase_if(points, [&](const Point& p) { return p.change < first || p.change > last; });
    return points;
}

class CrashPoints : public EndToEnd {
protected:
    void SetUp() override {
        const std::string noFuse = ContentOf(StickFile("no-fuse"));
        if (noFuse != "<unreadable>") GTEST_SKIP() << "not run, no FUSE stick on this machine: " << noFuse;
        std::string why;
        ASSERT_TRUE(PlugStick(&why)) << "the FUSE stick does not answer its control file: " << why;
        ASSERT_TRUE(WaitFor([] { return testing_support::Exists(L"E:\\"); }, 5000));
        EndToEnd::SetUp();
        testing_support::MakeFolder(L"C:\\fuera del USB");
        testing_support::MakeFile(kOffTheStick, "[autorun]\r\nopen=del PC\r\n", kHidden);
        BuildStick(layout_);
        reference_ = TakeSnapshot();
        offTheStick_ = ContentOf(kOffTheStick);
    }
    void TearDown() override {
        if (IsSkipped()) return;
        PlugStick();
        EndToEnd::TearDown();
    }

    // The reference run: its changes, and what it left outside the quarantine.
    std::vector<std::string> ReferenceRun(const std::function<void()>& run) {
        BuildStick(layout_);
        EXPECT_TRUE(ControlLines({"reset", "log=" + Env("ZENTAVO_STICK_DIR") + "/changes.log"}));
        run();
        std::vector<std::string> log = ChangeLog();
        EXPECT_TRUE(ControlLines({"log="}));
        const Snapshot after = TakeSnapshot();
        Faults faults;
        CheckStick(layout_, after, faults);
        EXPECT_FALSE(faults.Any()) << "the reference run: " << faults.Text();
        cleaned_ = OutsideQuarantine(after);
        return log;
    }

    // A full command-line run finishes what is left: the stick then holds, outside its
    // quarantine, what the reference run left, and a run after it finds nothing.
    void FinishAndCompare(Faults& faults) {
        const Finished again = RunProgram(L"/limpiar E:");
        if (again.exitCode != 0 && again.exitCode != 1)
            faults("the next run exited " + std::to_string(again.exitCode) + ": " + again.output);
        const Snapshot after = TakeSnapshot();
        CheckStick(layout_, after, faults, true);
        const Snapshot outside = OutsideQuarantine(after);
        for (const auto& [path, what] : cleaned_)
            if (!outside.contains(path)) faults(Narrow(path) + " is not in place after the next run");
            else if (outside.at(path) != what) faults(Narrow(path) + " is not as the reference run left it");
        for (const auto& [path, what] : outside)
            if (!cleaned_.contains(path)) faults(Narrow(path) + " is left in place after the next run");
        const Finished last = RunProgram(L"/limpiar E:");
        if (last.exitCode != 0) faults("the run after it found something: " + last.output);
    }

    void CheckOffTheStick(Faults& faults) {
        if (ContentOf(kOffTheStick) != offTheStick_) faults("a file off the stick changed");
    }

    // Prints a case's line; a failed case also fails the test.
    static void Report(const char* campaign, const Point& p, const Faults& faults, int& passed) {
        std::printf("%s %-10s %s: %s\n", campaign, p.Name().c_str(), p.what.c_str(),
                    faults.Any() ? ("FAILED: " + faults.Text()).c_str() : "ok");
        std::fflush(stdout);
        if (faults.Any()) ADD_FAILURE() << campaign << " " << p.Name() << " (" << p.what << "): " << faults.Text();
        else ++passed;
    }

    static void Summary(const char* campaign, size_t changes, size_t run, size_t points, int passed,
                        ULONGLONG startedMs) {
        std::printf("%s: %zu changes in the reference run; %zu points run of %zu (clean and torn), %d passed, %.0f s\n",
                    campaign, changes, run, points, passed, (GetTickCount64() - startedMs) / 1000.0);
        std::fflush(stdout);
    }

    // The command line's full cleaning on layout_, pulled out at every change, or at
    // `spread` of them spread evenly (0: every one).
    void CommandLineCampaign(const std::string& campaign, size_t spread) {
        const ULONGLONG started = GetTickCount64();
        const std::vector<std::string> log = ReferenceRun([] {
            const Finished f = RunProgram(L"/limpiar E:");
            EXPECT_EQ(f.exitCode, 1u) << f.output;
        });
        ASSERT_FALSE(log.empty()) << campaign;
        const std::vector<Point> points =
            InAskedRange(PointsOf(log, spread == 0 ? log.size() : std::max<size_t>(spread, 2)));
        int passed = 0;
        for (const Point& p : points) {
            Faults faults;
            BuildStick(layout_);
            if (!ControlLines(PullLines(p))) faults("the stick does not answer");
            const Finished cut = RunProgram(L"/limpiar E:");
            if (cut.exitCode == STILL_ACTIVE) faults("the run did not end");
            else if (cut.exitCode != 2 && cut.exitCode != 3) faults("the cut run exited " + std::to_string(cut.exitCode));
            if (!Printed(cut, L"La unidad E: dejó de responder durante la limpieza: el resultado está incompleto."))
                faults("the cut run did not say the stick went: " + cut.output);
            if (std::string why; !PlugStick(&why)) faults("the stick did not come back: " + why);
            CheckStick(layout_, TakeSnapshot(), faults);
            FinishAndCompare(faults);
            CheckOffTheStick(faults);
            Report(campaign.c_str(), p, faults, passed);
        }
        Summary(campaign.c_str(), log.size(), points.size(), 2 * log.size(), passed, started);
    }

    Layout layout_ = ReferenceLayout();

    Snapshot reference_, cleaned_;
    std::string offTheStick_;
};

// The command line's full cleaning, pulled out at every change.
TEST_F(CrashPoints, TheCommandLinesFullCleaning) { CommandLineCampaign("command line", 0); }

// The same on each worm family's stick, at every change.
TEST_F(CrashPoints, TheCommandLinesFullCleaningOfWormLayouts) {
    for (const Layout& layout : WormLayouts()) {
        layout_ = layout;
        CommandLineCampaign("worms: " + layout.name, 0);
    }
}

// The "Limpieza COMPLETA" button's run, pulled out at a few changes spread evenly (every
// one with ZENTAVO_CRASH_POINTS=all).
TEST_F(CrashPoints, TheButtonsFullCleaning) {
    const ULONGLONG started = GetTickCount64();
    const auto buttonRun = [this](const std::vector<std::string>& pull, Faults& faults, bool expectSuccess) {
        Start();
        HWND main = nullptr;
        if (!WaitFor([&] { return (main = MainWindow()) != nullptr; }, kStartMs)) return faults("no main window");
        if (!pull.empty() && !ControlLines(pull)) faults("the stick does not answer");
        SelectTheStickAndPress(main, {272 + 83, 0 + 20});
        MessageBoxView box;
        if (!WaitFor([&] { return (box = FindMessageBox(kProgramTitle)).window != nullptr; }, kRunMs))
            return faults("no final message" + Evidence("crash-point-button"));
        const bool success = box.text.find(L"CON EXITO") != std::wstring::npos;
        if (success != expectSuccess) faults("the final message says: " + Narrow(box.text));
        PressButton(box.window, IDOK);
        WaitFor([&] { return IsWindowVisible(main) != FALSE; }, 10000);
        EndProcessOf(main);
        WaitFor([] { return TopLevelWindows(L"Form2").empty(); }, 10000);
    };
    std::vector<std::string> log;
    {
        Faults faults;
        log = ReferenceRun([&] {
            buttonRun({"reset", "log=" + Env("ZENTAVO_STICK_DIR") + "/changes.log"}, faults, true);
        });
        ASSERT_FALSE(faults.Any()) << faults.Text();
    }
    ASSERT_FALSE(log.empty());
    const std::vector<Point> points = PointsOf(log, AllPoints() ? log.size() : 3);
    int passed = 0;
    for (const Point& p : points) {
        Faults faults;
        BuildStick(layout_);
        buttonRun(PullLines(p), faults, false);
        if (std::string why; !PlugStick(&why)) faults("the stick did not come back: " + why);
        CheckStick(layout_, TakeSnapshot(), faults);
        FinishAndCompare(faults);
        CheckOffTheStick(faults);
        Report("button", p, faults, passed);
    }
    Summary("button", log.size(), points.size(), 2 * log.size(), passed, started);
}

// The restore of every item of a run folder (what "Restaurar" of the quarantine window
// runs for each chosen row), pulled out at a few of its changes spread evenly (every
// one with ZENTAVO_CRASH_POINTS=all). A new restore then puts every item back.
TEST_F(CrashPoints, TheRestoreOfARunsItems) {
    const ULONGLONG started = GetTickCount64();
    const auto clean = [] {
        const Finished f = RunProgram(L"/limpiar E:");
        return f.exitCode == 1;
    };
    const auto restoreAll = [] {
        int restored = 0;
        for (const QuarantinedItem& item : ListQuarantine(L'E')) restored += RestoreItem(L'E', item) == RestoreResult::Restored;
        return restored;
    };
    BuildStick(layout_);
    ASSERT_TRUE(clean());
    ASSERT_TRUE(ControlLines({"reset", "log=" + Env("ZENTAVO_STICK_DIR") + "/changes.log"}));
    const int items = restoreAll();
    const std::vector<std::string> log = ChangeLog();
    ASSERT_TRUE(ControlLines({"log="}));
    ASSERT_GT(items, 0);
    const Snapshot restored = OutsideQuarantine(TakeSnapshot());
    ASSERT_FALSE(log.empty());

    const std::vector<Point> points = PointsOf(log, AllPoints() ? log.size() : 8);
    int passed = 0;
    for (const Point& p : points) {
        Faults faults;
        BuildStick(layout_);
        if (!clean()) faults("the cleaning before the restore failed");
        if (!ControlLines(PullLines(p))) faults("the stick does not answer");
        std::vector<std::wstring> origins;
        for (const QuarantinedItem& item : ListQuarantine(L'E')) origins.push_back(item.originalPath);
        const int counted = restoreAll();
        if (std::string why; !PlugStick(&why)) faults("the stick did not come back: " + why);
        const Snapshot back = TakeSnapshot();
        CheckStick(layout_, back, faults);
        // What it counted as restored is what is back; torn, the item whose move landed
        // as the stick went may be back too, which nothing could see any more.
        int inPlace = 0;
        for (const std::wstring& origin : origins) inPlace += back.contains(origin.substr(3));
        if (inPlace != counted && !(p.torn && inPlace == counted + 1))
            faults(std::to_string(counted) + " counted as restored, " + std::to_string(inPlace) + " back");
        restoreAll();
        const Snapshot after = TakeSnapshot();
        CheckStick(layout_, after, faults, true);
        // A run folder, or its record, may stay where the pull came after the last move.
        for (const auto& [path, what] : after)
            if (InQuarantine(path) && !IsRecord(path) && !(what.attributes & FILE_ATTRIBUTE_DIRECTORY))
                faults(Narrow(path) + " is left in the quarantine");
        for (const auto& [path, what] : restored)
            if (!after.contains(path) || after.at(path).content != what.content) faults(Narrow(path) + " is not back");
        CheckOffTheStick(faults);
        Report("restore", p, faults, passed);
    }
    Summary("restore", log.size(), points.size(), 2 * log.size(), passed, started);
}

}  // namespace
