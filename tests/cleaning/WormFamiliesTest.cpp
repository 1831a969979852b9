// Sticks laid out as today's USB worms leave them, cleaned to the end: after a run no
// trigger is left, no payload lies outside the quarantine, every user file is where a
// person sees it and none is in the quarantine, and the report names the shortcut that
// led to each item it moved beyond the catalogue's own rules.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "cleaning/CleaningReport.h"
#include "cleaning/CleaningRun.h"
#include "cleaning/EventLog.h"
#include "cleaning/ProgressWindow.h"
#include "cleaning/Quarantine.h"
#include "cleaning/QuarantineRecord.h"
#include "cleaning/QuarantineRestore.h"
#include "cleaning/RenamedFolders.h"
#include "cleaning/RunState.h"
#include "detection/WormLayout.h"
#include "tests/detection/DetectionFixture.h"
#include "tests/support/FormsForTests.h"
#include "tests/support/WormSticks.h"

namespace {

using detection_test::Attributes;
using detection_test::Exists;
using detection_test::RemoveContents;
using testing_support::WormStick;

// SYSTEMTIME's third field is the day of the week, so this reads as Thursday, 17 December 2026,
// 09:05:07, with 0 milliseconds.
constexpr SYSTEMTIME kRunTime{2026, 12, 4, 17, 9, 5, 7, 0};

// Lays a stick out on E: in the order of its list. The paths in a WormStick carry no drive letter,
// so the tests put "E:" before each one, here and in what they expect.
void Make(const WormStick& stick) {
    for (const WormStick::Made& m : stick.made) {
        if (m.folder)
            detection_test::Folder(L"E:" + m.path, m.attributes);
        else
            detection_test::File(L"E:" + m.path, m.content, m.attributes);
    }
}

// Empties E: before and after each test and pins the quarantine's clock, so that neither leftovers
// nor the time of day can change a result.
class WormFamilies : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::ApplicationMainForm();
        RemoveContents(L"E:\\");
        QuarantineClock = [] { return kRunTime; };
    }
    void TearDown() override {
        QuarantineClock = savedClock_;
        RemoveContents(L"E:\\");
    }
    // One run from start to end. The slot is held until the function returns and is then free
    // again, so a test can call this several times in a row. The counters are reset each time, so
    // a second run does not add to the first.
    RunOutcome Clean(bool simulate = false) {
        RunSlot slot;
        ResetRunState();
        // A simulation must leave the drive's names as they were; a new Cuarentena folder would
        // already break the comparisons with `before`.
        if (!simulate) CreateQuarantineRoot(L'E');
        return CleanDrive({.letter = L'E', .recurse = true, .showProgress = false, .simulate = simulate});
    }
    // Initialised when the fixture is constructed, before SetUp replaces the clock, so it holds
    // the clock that TearDown has to put back.
    LocalClock savedClock_ = QuarantineClock;
};

// Compares the whole path, drive letter included, and returns null when nothing matches. The
// pointer leads into outcome.beyond, so it is good only as long as that outcome lives.
const BeyondFinding* FindingFor(const RunOutcome& outcome, const std::wstring& path) {
    const auto found = std::ranges::find(outcome.beyond, path, &BeyondFinding::path);
    return found == outcome.beyond.end() ? nullptr : &*found;
}

TEST_F(WormFamilies, EachFamilyIsCleanedToTheEndAndTheUsersFilesStayInSight) {
    for (const WormStick& stick : testing_support::WormSticks()) {
        SCOPED_TRACE(stick.family);
        RemoveContents(L"E:\\");
        Make(stick);
        const RunOutcome outcome = Clean();
        EXPECT_EQ(outcome.NotMoved(), 0);
        std::vector<std::wstring> expectedMoved;
        for (const std::wstring& trigger : stick.triggers) {
            EXPECT_FALSE(Exists(L"E:" + trigger)) << trigger;
            expectedMoved.push_back(L"E:" + trigger);
        }
        for (const auto& [payload, shortcut] : stick.payload) {
            EXPECT_FALSE(Exists(L"E:" + payload)) << payload;
            expectedMoved.push_back(L"E:" + payload);
            const BeyondFinding* finding = FindingFor(outcome, L"E:" + payload);
            ASSERT_NE(finding, nullptr) << payload;
            EXPECT_EQ(finding->shortcut, shortcut.empty() ? L"" : L"E:" + shortcut) << payload;
        }
        // Exactly those moved: no user document is in the quarantine.
        std::vector<std::wstring> moved;
        for (const ItemDestination& item : outcome.items) {
            EXPECT_FALSE(item.quarantine.empty()) << item.path;
            moved.push_back(item.path);
        }
        std::ranges::sort(moved);
        std::ranges::sort(expectedMoved);
        EXPECT_EQ(moved, expectedMoved);
        for (const std::wstring& user : stick.userFiles) {
            const DWORD attributes = Attributes(L"E:" + user);
            EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES) << user;
            EXPECT_FALSE(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) << user;
        }
        // No folder left whose name a person cannot see.
        for (const std::wstring& name : detection_test::NamesIn(L"E:\\")) EXPECT_FALSE(IsBlankName(name));
        // The report names the rule and the shortcut of each.
        const CleaningReport report{.letter = L'E', .outcome = &outcome};
        const std::string json = ReportJson(report);
        for (const auto& [payload, shortcut] : stick.payload) {
            if (!shortcut.empty()) {
                EXPECT_NE(json.find("\"acceso_directo\": " + JsonString(L"E:" + shortcut)), std::string::npos)
                    << json;
            }
        }
        // Nothing is found on the cleaned stick any more, nor anything left to unhide or
        // rename: the quarantine included, where the walk goes too.
        const RunOutcome again = Clean(true);
        EXPECT_EQ(again.detected, 0);
        EXPECT_EQ(again.resets.listed, std::vector<std::wstring>{});
        EXPECT_TRUE(again.renamed.empty());
    }
}

TEST_F(WormFamilies, ASimulationShowsTheSameItemsAndChangesNothing) {
    for (const WormStick& stick : testing_support::WormSticks()) {
        SCOPED_TRACE(stick.family);
        RemoveContents(L"E:\\");
        Make(stick);
        const std::set<std::wstring> before = detection_test::NamesIn(L"E:\\");
        const RunOutcome simulated = Clean(true);
        EXPECT_EQ(detection_test::NamesIn(L"E:\\"), before);
        // Only these two bits are compared, since the file system may add others: a file made with
        // HIDDEN (0x2) can read back as 0x22 with the archive bit, and both give 0x2 here.
        constexpr DWORD kShown = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
        for (const WormStick::Made& m : stick.made)
            EXPECT_EQ(Attributes(L"E:" + m.path) & kShown, m.attributes & kShown) << m.path;
        // A simulation moves nothing but must count the same items as a real run: the triggers
        // plus the payload.
        EXPECT_EQ(simulated.detected, static_cast<int>(stick.triggers.size() + stick.payload.size()));
    }
}

TEST_F(WormFamilies, BlankFoldersGetAVisibleNameAndRestaurarGivesTheOldOneBack) {
    const std::wstring nbsp = L"\u00A0", ideographic = L"\u3000", zeroWidth = L"\u200B", braille = L"\u2800";
    detection_test::Folder(L"E:\\" + nbsp, FILE_ATTRIBUTE_HIDDEN);
    detection_test::File(L"E:\\" + nbsp + L"\\a.txt", "a");
    detection_test::Folder(L"E:\\" + nbsp + L"\\" + ideographic, FILE_ATTRIBUTE_HIDDEN);
    detection_test::File(L"E:\\" + nbsp + L"\\" + ideographic + L"\\b.txt", "b");
    detection_test::Folder(L"E:\\Archivos recuperados");  // the user's own, of that name
    detection_test::Folder(L"E:\\" + zeroWidth);
    detection_test::File(L"E:\\" + zeroWidth + L"\\c.txt", "c");
    detection_test::File(L"E:\\" + braille, "a blank-named file stays as it is");
    const std::set<std::wstring> before = detection_test::NamesIn(L"E:\\");

    EXPECT_EQ(Clean(true).renamed.size(), 3u);
    EXPECT_EQ(detection_test::NamesIn(L"E:\\"), before);

    const RunOutcome outcome = Clean();
    ASSERT_EQ(outcome.renamed.size(), 3u);
    EXPECT_NE(FinalMessage(outcome).find(L"\rCarpetas renombradas: 3"), std::wstring::npos);
    // The user's folder keeps its plain name, so the two blank folders of the root become (2) and
    // (3). Which gets which is left open, so the outer one is looked up by its old name below.
    EXPECT_EQ(detection_test::NamesIn(L"E:\\"),
              (std::set<std::wstring>{L"Archivos recuperados", L"Archivos recuperados (2)", L"Archivos recuperados (3)",
                                      braille, L"Cuarentena"}));
    // The nested one, under its parent's new name.
    const RenamedFolder& outer = *std::ranges::find(outcome.renamed, L"E:\\" + nbsp, &RenamedFolder::from);
    EXPECT_TRUE(Exists(outer.to + L"\\a.txt"));
    EXPECT_TRUE(Exists(outer.to + L"\\Archivos recuperados\\b.txt"));
    EXPECT_NE(ReportJson({.outcome = &outcome}).find("\"nueva_ruta\": " + JsonString(outer.to)), std::string::npos);

    // Restaurar, outer first: the inner one's line follows its parent back.
    std::vector<QuarantinedItem> items = ListQuarantine(L'E');
    ASSERT_EQ(items.size(), 3u);
    for (const QuarantinedItem& item : items) EXPECT_EQ(item.kind, ItemKind::Renamed);
    EXPECT_EQ(RestoreItem(L'E', items[0]), RestoreResult::Restored);
    // The list is read again because the first restore moved the parent: the inner folder's path
    // in the old list no longer exists.
    items = ListQuarantine(L'E');
    ASSERT_EQ(items.size(), 2u);
    for (const QuarantinedItem& item : items) EXPECT_EQ(RestoreItem(L'E', item), RestoreResult::Restored);
    EXPECT_TRUE(ListQuarantine(L'E').empty());
    // The quarantine folder itself stays on the drive after its last item is restored.
    std::set<std::wstring> restored = before;
    restored.insert(L"Cuarentena");
    EXPECT_EQ(detection_test::NamesIn(L"E:\\"), restored);
    EXPECT_TRUE(Exists(L"E:\\" + nbsp + L"\\" + ideographic + L"\\b.txt"));
    // A cleaning again renames them again, into a run folder of its own.
    EXPECT_EQ(Clean().renamed.size(), 3u);
}

// A run cut short between a rename's record line and the rename, or between two renames,
// leaves the next run what to finish: a blank-named folder inside the folder the record
// says was renamed (never inside a folder of that name the record does not name), and a
// line that the next run of the same second does not write twice.
TEST_F(WormFamilies, ARenameCutShortIsFinishedByTheNextRun) {
    const std::wstring nbsp = L"\u00A0", recovered = L"\\Archivos recuperados";
    const RecordEntry cutLine{ItemKind::Renamed, recovered, L"\\" + nbsp};
    const struct {
        const char* what;
        std::wstring cutRunFolder;  // where the cut run's record is
        std::vector<std::wstring> folders;
        std::vector<std::pair<std::wstring, std::wstring>> renamed;  // from, to
        std::vector<RecordEntry> record;                               // this run's record then
    } cases[] = {
        {"cut between the two renames", QuarantineRootOf(L'E') + L"\\Bichos 01-01-2026__00_00_00",
         {recovered, recovered + L"\\" + nbsp, recovered + L" (2)", recovered + L" (2)\\" + nbsp},
         {{L"E:" + recovered + L"\\" + nbsp, L"E:" + recovered + recovered}},
         {{ItemKind::Renamed, recovered + recovered, recovered + L"\\" + nbsp}}},
        {"cut after the line, in the same second", RunFolderOf(L'E', kRunTime),
         {L"\\" + nbsp},
         {{L"E:\\" + nbsp, L"E:" + recovered}},
         {cutLine}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveContents(L"E:\\");
        for (const std::wstring& folder : c.folders) detection_test::Folder(L"E:" + folder, FILE_ATTRIBUTE_HIDDEN);
        detection_test::Folder(QuarantineRootOf(L'E'));
        detection_test::Folder(c.cutRunFolder);
        detection_test::File(c.cutRunFolder + L"\\" + kRecordName, RecordText({cutLine}));

        const RunOutcome outcome = Clean();
        std::vector<std::pair<std::wstring, std::wstring>> renamed;
        for (const RenamedFolder& r : outcome.renamed) renamed.emplace_back(r.from, r.to);
        EXPECT_EQ(renamed, c.renamed);
        for (const auto& [from, to] : c.renamed) EXPECT_TRUE(Exists(to)) << to;
        const RecordContents record = ReadRecord(RunFolderOf(L'E', kRunTime));
        EXPECT_EQ(record.state, RecordState::Read);
        EXPECT_EQ(record.entries, c.record);
    }
}

// A folder that cannot be renamed (held open here, as an open file inside holds it)
// keeps its name, its line and its name in the run; the next blank folder still gets a
// name of its own, and once let go the first is renamed too, and both come back.
TEST_F(WormFamilies, ABlankFolderThatCannotBeRenamedKeepsItsWayBackAndSaysSo) {
    const std::wstring nbsp = L"\u00A0", ideographic = L"\u3000";
    detection_test::Folder(L"E:\\" + nbsp);
    detection_test::File(L"E:\\" + nbsp + L"\\a.txt", "a");
    detection_test::Folder(L"E:\\" + ideographic);
    detection_test::File(L"E:\\" + ideographic + L"\\b.txt", "b");
    const std::set<std::wstring> before = detection_test::NamesIn(L"E:\\");
    FileHandle held(CreateFileW((L"E:\\" + nbsp).c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    ASSERT_TRUE(held);
    const size_t logStart = LogWindow ? LogWindow->Memo1.LineCount() : 0;
    const RunOutcome first = Clean();
    if (first.renamed.size() == 2u) GTEST_SKIP() << "this system renames a folder held open without delete sharing";
    ASSERT_EQ(first.renamed.size(), 1u);
    EXPECT_EQ(first.notRenamed, std::vector<std::wstring>{L"E:\\" + nbsp});
    EXPECT_EQ(first.renamed[0].from, L"E:\\" + ideographic);
    EXPECT_TRUE(first.Incomplete());
    EXPECT_NE(FinalMessage(first).find(L"\rCarpetas que no se pudieron renombrar: 1"), std::wstring::npos);
    if (LogWindow) {
        const std::vector<std::wstring> log = LogWindow->Memo1.Lines();
        EXPECT_TRUE(std::any_of(log.begin() + static_cast<std::ptrdiff_t>(logStart), log.end(), [&](const std::wstring& l) {
            return l.ends_with(L"no se pudo renombrar la carpeta sin nombre visible  E:\\" + nbsp);
        }));
    }
    // Only the rename that happened has its line.
    std::vector<QuarantinedItem> items = ListQuarantine(L'E');
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(L"E:" + items[0].quarantineName, first.renamed[0].to);

    held = FileHandle();
    const RunOutcome second = Clean();
    ASSERT_EQ(second.renamed.size(), 1u);
    EXPECT_TRUE(second.notRenamed.empty());
    EXPECT_NE(second.renamed[0].to, first.renamed[0].to);
    items = ListQuarantine(L'E');
    ASSERT_EQ(items.size(), 2u);
    for (const QuarantinedItem& item : items) EXPECT_EQ(RestoreItem(L'E', item), RestoreResult::Restored);
    std::set<std::wstring> restored = before;
    restored.insert(L"Cuarentena");
    EXPECT_EQ(detection_test::NamesIn(L"E:\\"), restored);
    EXPECT_TRUE(Exists(L"E:\\" + nbsp + L"\\a.txt"));
    EXPECT_TRUE(Exists(L"E:\\" + ideographic + L"\\b.txt"));
}

// Restaurar gives back only the names this program's lines give: a line planted on the
// stick must not give one of its folders an invisible name.
TEST(RenamedFolders, OnlyARecoveredNameInTheSameFolderGoesBackToABlankOne) {
    const std::wstring nbsp = L"\u00A0";
    struct Case {
        std::wstring now, before;
        bool ours;
    };
    const Case cases[] = {
        {L"\\Archivos recuperados", L"\\" + nbsp, true},
        {L"\\Archivos recuperados (2)", L"\\" + nbsp, true},
        {L"\\Archivos recuperados (12)\\Archivos recuperados", L"\\Archivos recuperados (12)\\\u3000", true},
        {L"\\Fotos", L"\\" + nbsp, false},                       // a folder of the user's
        {L"\\Archivos recuperados", L"\\Fotos", false},           // not a blank name before
        {L"\\Archivos recuperados", L"\\docs\\" + nbsp, false},  // another folder
        {L"\\Archivos recuperados (1)", L"\\" + nbsp, false},
        {L"\\Archivos recuperados (02)", L"\\" + nbsp, false},
        {L"\\Archivos recuperados (x)", L"\\" + nbsp, false},
        {L"\\Archivos recuperados ()", L"\\" + nbsp, false},
        {L"\\Archivos recuperadosX", L"\\" + nbsp, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsRecoveredFolderLine(c.now, c.before), c.ours) << testing::PrintToString(c.now);
}

TEST_F(WormFamilies, APlantedRenamedLineForAFolderOfTheUsersIsRefused) {
    const std::wstring nbsp = L"\u00A0";
    detection_test::Folder(L"E:\\Fotos");
    detection_test::File(L"E:\\Fotos\\foto.jpg", "f");
    const std::wstring runFolder = RunFolderOf(L'E', kRunTime);
    detection_test::Folder(L"E:\\Cuarentena");
    detection_test::Folder(runFolder);
    detection_test::File(runFolder + L"\\" + kRecordName,
                         RecordText({{ItemKind::Renamed, L"\\Fotos", L"\\" + nbsp}}));
    const std::vector<QuarantinedItem> items = ListQuarantine(L'E');
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(RestoreItem(L'E', items[0]), RestoreResult::Failed);
    EXPECT_TRUE(Exists(L"E:\\Fotos\\foto.jpg"));
    EXPECT_FALSE(Exists(L"E:\\" + nbsp));
}

// A run folder of the same second whose record the run must not add to: the items, the
// folders renamed after them and the run's report all go to "... (2)".
TEST_F(WormFamilies, AfterTheRecordGoesOnInAnotherFolderTheRunNamesThatOne) {
    const std::wstring nbsp = L"\u00A0";
    const std::wstring runFolder = RunFolderOf(L'E', kRunTime);
    detection_test::Folder(L"E:\\Cuarentena");
    detection_test::Folder(runFolder);
    const std::string shipped = "# Zentavo\r\nbasura\r\n";
    detection_test::File(runFolder + L"\\" + kRecordName, shipped);
    detection_test::File(L"E:\\autorun.inf", "[autorun]\r\nopen=x.exe\r\n", FILE_ATTRIBUTE_HIDDEN);
    detection_test::Folder(L"E:\\" + nbsp);
    const RunOutcome outcome = Clean();
    const std::wstring further = runFolder + L" (2)";
    ASSERT_EQ(outcome.moved, 1);
    EXPECT_EQ(outcome.quarantineFolder, further);
    EXPECT_EQ(QuarantineFolder, further);
    ASSERT_EQ(outcome.renamed.size(), 1u);
    EXPECT_TRUE(outcome.notRenamed.empty());
    const ParsedRecord there = ParseRecord(detection_test::ContentOf(further + L"\\" + kRecordName));
    EXPECT_TRUE(there.Whole());
    ASSERT_EQ(there.entries.size(), 2u);
    EXPECT_EQ(there.entries[1].kind, ItemKind::Renamed);
    EXPECT_EQ(detection_test::ContentOf(runFolder + L"\\" + kRecordName), shipped);
}

// "Restaurar y permitir" puts a file in the user's allowing list: a payload allowed
// there is never taken again, whatever shortcut leads to it.
TEST_F(WormFamilies, AnAllowedPayloadIsNotTakenAgain) {
    const std::vector<WormStick> sticks = testing_support::WormSticks();
    const auto robin = std::ranges::find_if(sticks, [](const WormStick& s) {
        return std::string_view(s.family).starts_with("Raspberry Robin");
    });
    ASSERT_NE(robin, sticks.end());
    Make(*robin);
    const auto found = [](const ThreatCatalogue& catalogue) {
        std::vector<std::wstring> paths;
        for (const BeyondFinding& f : FindBeyondCatalogue(L'E', catalogue, true).findings) paths.push_back(f.path);
        return paths;
    };
    EXPECT_EQ(found(ThreatCatalogue::BuiltIn()), std::vector<std::wstring>{L"E:\\Kyx.uSB"});
    SignatureSet allowed;
    const std::string size = std::to_string(robin->made[0].content.size());
    allowed.AddText(SignatureSet::ListKind::Md5Allow, FileDigestText(L"E:\\Kyx.uSB") + ":" + size + ":Kyx.uSB\r\n",
                    L"permitidos.fp");
    allowed.Seal();
    ThreatCatalogue catalogue = ThreatCatalogue::BuiltIn();
    catalogue.signatures = &allowed;
    EXPECT_EQ(found(catalogue), std::vector<std::wstring>{});
}

// Sticks as users keep them, with shortcuts of their own: a cleaning takes the root's
// shortcuts (the catalogue always did) and nothing any of them leads to, save what a
// command of cmd's runs.
TEST_F(WormFamilies, AHealthyStickKeepsEveryFileItsShortcutsLeadTo) {
    const std::string program = "MZ\x90\x00 a portable program";
    const std::wstring cmd = L"C:\\Windows\\System32\\cmd.exe";
    using testing_support::ShortcutBytes;
    using Made = WormStick::Made;
    const auto file = [](std::wstring path, std::string content, DWORD attributes = 0) {
        return Made{std::move(path), std::move(content), attributes, false};
    };
    const auto folder = [](std::wstring path, DWORD attributes = 0) { return Made{std::move(path), {}, attributes, true}; };
    const auto shortcut = [](std::wstring path, testing_support::ShortcutLayout layout) {
        return Made{std::move(path), ShortcutBytes(layout), 0, false};
    };
    const struct Case {
        const char* what;
        std::vector<Made> made;
        std::vector<std::wstring> moved;  // besides them, every file stays where it was
    } cases[] = {
        {"a shortcut to the user's thesis",
         {folder(L"\\Trabajos"), file(L"\\Trabajos\\Tesis.docx", "docx"),
          shortcut(L"\\Tesis.lnk", {.idListPath = L"E:\\Trabajos\\Tesis.docx", .localBasePath = L"E:\\Trabajos\\Tesis.docx"})},
         {L"\\Tesis.lnk"}},
        {"the same thesis, under the letter the stick had on another PC",
         {folder(L"\\Trabajos"), file(L"\\Trabajos\\Tesis.docx", "docx"),
          shortcut(L"\\Tesis.lnk", {.localBasePath = L"G:\\Trabajos\\Tesis.docx", .relativePath = L".\\Trabajos\\Tesis.docx"})},
         {L"\\Tesis.lnk"}},
        {"a portable program in a folder the user hid, with its data and libraries",
         {folder(L"\\Apps", FILE_ATTRIBUTE_HIDDEN), folder(L"\\Apps\\KeePass"),
          file(L"\\Apps\\KeePass\\KeePass.exe", program), file(L"\\Apps\\KeePass\\KeePassLib.dll", program),
          file(L"\\Apps\\KeePass\\claves.kdbx", "\x03\xd9\xa2\x9a"),
          shortcut(L"\\KeePass.lnk", {.localBasePath = L"E:\\Apps\\KeePass\\KeePass.exe", .workingDir = L"E:\\Apps\\KeePass"}),
          shortcut(L"\\claves.lnk", {.localBasePath = L"E:\\Apps\\KeePass\\claves.kdbx"})},
         {L"\\KeePass.lnk", L"\\claves.lnk"}},
        {"a command of cmd's that opens a document and runs a program",
         {file(L"\\informe.docx", "docx"), file(L"\\x.exe", program),
          shortcut(L"\\abrir.lnk", {.localBasePath = cmd, .arguments = L"/c informe.docx & x.exe"})},
         {L"\\abrir.lnk", L"\\x.exe"}},
        {"the user's shortcuts in subfolders",
         {folder(L"\\Docs"), file(L"\\Docs\\Tesis.docx", "docx"), folder(L"\\Docs\\Apps"),
          file(L"\\Docs\\Apps\\prog.exe", program), file(L"\\Docs\\Apps\\prog.dat", "datos"),
          shortcut(L"\\Docs\\Tesis.lnk", {.localBasePath = L"E:\\Docs\\Tesis.docx"}),
          shortcut(L"\\Docs\\prog.lnk", {.relativePath = L".\\Apps\\prog.exe", .workingDir = L"E:\\Docs\\Apps"}),
          shortcut(L"\\Docs\\Apps\\carpeta.lnk", {.localBasePath = L"E:\\Docs"})},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveContents(L"E:\\");
        for (const Made& m : c.made) Make({.made = {m}});
        const RunOutcome outcome = Clean();
        std::vector<std::wstring> moved, expected;
        for (const ItemDestination& item : outcome.items) moved.push_back(item.path);
        for (const std::wstring& path : c.moved) expected.push_back(L"E:" + path);
        std::ranges::sort(moved);
        std::ranges::sort(expected);
        EXPECT_EQ(moved, expected);
        for (const Made& m : c.made)
            if (std::ranges::find(c.moved, m.path) == c.moved.end()) EXPECT_TRUE(Exists(L"E:" + m.path)) << m.path;
    }
}

// "Restaurar y permitir" on a side-loaded program: the next run leaves it, and the
// folder it lies in, alone; a library allowed keeps its folder from going whole.
TEST_F(WormFamilies, AnAllowedSideLoadedProgramIsLeftAloneNextTime) {
    const std::vector<WormStick> sticks = testing_support::WormSticks();
    const auto recycler = std::ranges::find_if(sticks, [](const WormStick& s) {
        return std::string_view(s.family).starts_with("PlugX, the antivirus's loader");
    });
    ASSERT_NE(recycler, sticks.end());
    const auto found = [](const ThreatCatalogue& catalogue) {
        std::vector<std::wstring> paths;
        for (const BeyondFinding& f : FindBeyondCatalogue(L'E', catalogue, true).findings) paths.push_back(f.path);
        return paths;
    };
    const struct Case {
        const wchar_t* allowed;
        std::vector<std::wstring> found;
    } cases[] = {
        {L"E:\\RECYCLER.BIN\\1\\AvastSvc.exe", {}},
        {L"E:\\RECYCLER.BIN\\1\\wsc.dll", {L"E:\\RECYCLER.BIN\\1\\AvastSvc.exe"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.allowed)));
        RemoveContents(L"E:\\");
        Make(*recycler);
        detection_test::File(L"E:\\RECYCLER.BIN\\1\\wsc.dll", "MZ\x90 a library of its own");
        ASSERT_EQ(found(ThreatCatalogue::BuiltIn()),
                  (std::vector<std::wstring>{L"E:\\RECYCLER.BIN", L"E:\\RECYCLER.BIN\\1\\AvastSvc.exe"}));
        SignatureSet allowed;
        const std::string size = std::to_string(detection_test::ContentOf(c.allowed).size());
        allowed.AddText(SignatureSet::ListKind::Md5Allow, FileDigestText(c.allowed) + ":" + size + ":x\r\n",
                        L"permitidos.fp");
        allowed.Seal();
        ThreatCatalogue catalogue = ThreatCatalogue::BuiltIn();
        catalogue.signatures = &allowed;
        EXPECT_EQ(found(catalogue), c.found);
    }
}

// A program named after the stick's label, with the data named with it; the user's
// document of that name stays. F: is labelled KINGSTON.
TEST_F(WormFamilies, AProgramNamedAfterTheDriveGoesWithItsData) {
    // Only this test's files go: F:'s label lives in a file of the drive's folder
    // (Wine's .windows-label), which later tests of this prefix read.
    const auto removeOwn = [] {
        for (const wchar_t* name : {L"F:\\KINGSTON.exe", L"F:\\kingston.dat", L"F:\\KINGSTON.docx",
                                    L"F:\\otro.exe", L"F:\\KINGSTON.dat"})
            DeleteFileW(name);
    };
    removeOwn();
    detection_test::File(L"F:\\KINGSTON.exe", "MZ\x90 stand-in");
    detection_test::File(L"F:\\kingston.dat", "\x17\x99 stand-in data");
    detection_test::File(L"F:\\KINGSTON.docx", "docx");
    detection_test::File(L"F:\\otro.exe", "MZ\x90 the user's own");
    std::vector<std::wstring> found;  // path, rule, the program it goes with
    for (const BeyondFinding& f : FindBeyondCatalogue(L'F', ThreatCatalogue::BuiltIn(), false).findings)
        found.push_back(f.path + L" " + std::to_wstring(static_cast<int>(f.rule)) + L" " + f.program);
    const std::wstring label = std::to_wstring(static_cast<int>(BeyondRule::DriveLabel));
    EXPECT_EQ(found, (std::vector<std::wstring>{L"F:\\KINGSTON.exe " + label + L" ",
                                                L"F:\\kingston.dat " + label + L" F:\\KINGSTON.exe"}));
    removeOwn();
    detection_test::File(L"F:\\KINGSTON.docx", "docx");
    detection_test::File(L"F:\\KINGSTON.dat", "datos");
    EXPECT_TRUE(FindBeyondCatalogue(L'F', ThreatCatalogue::BuiltIn(), false).findings.empty());
    removeOwn();
}

// A shortcut whose command names more files than one shortcut may look up is still
// taken, and the run says its command was not followed to the end; what it names up to
// there is taken, no more.
TEST_F(WormFamilies, AShortcutNamingTooManyFilesIsFollowedOnlyWithinItsBudget) {
    std::wstring arguments = L"/c x0.exe";
    for (int i = 1; i < 400; ++i) arguments += L" & x" + std::to_wstring(i) + L".exe";
    detection_test::File(L"E:\\USB.lnk",
                         testing_support::ShortcutBytes({.localBasePath = L"C:\\Windows\\System32\\cmd.exe",
                                                         .arguments = arguments}));
    for (int i = 0; i < 400; ++i) detection_test::File(L"E:\\x" + std::to_wstring(i) + L".exe", "MZ");
    const BeyondSearch search = FindBeyondCatalogue(L'E', ThreatCatalogue::BuiltIn(), true);
    const std::vector<BeyondFinding>& found = search.findings;
    EXPECT_EQ(search.cutShort, std::vector<std::wstring>{L"E:\\USB.lnk"});
    EXPECT_FALSE(found.empty());
    EXPECT_LE(found.size(), FinderLimits::kLookupsPerShortcut);
    const auto log = std::make_unique<TForm2>();
    LogWindow = log.get();
    const RunOutcome outcome = Clean(true);
    LogWindow = nullptr;
    const std::vector<std::wstring>& lines = log->Memo1.Lines();
    EXPECT_EQ(std::ranges::count_if(lines, [](const std::wstring& line) {
                  return line.ends_with(L"acceso directo cuya orden no se siguió hasta el final  E:\\USB.lnk");
              }),
              1);
    EXPECT_EQ(outcome.beyond.size(), found.size());
}

// A name of the command given in its 8.3 form is taken under its long name, the one the
// move and the quarantine's exclusion go by.
TEST_F(WormFamilies, AShortNameBecomesTheLongOne) {
    detection_test::Folder(L"E:\\Programas ocultos", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    detection_test::File(L"E:\\Programas ocultos\\cargador del sistema.exe", "MZ");
    CreateQuarantineRoot(L'E');
    detection_test::Folder(L"E:\\Cuarentena\\Bichos 1");
    detection_test::File(L"E:\\Cuarentena\\Bichos 1\\antiguo programa.exe", "MZ");
    wchar_t shortFolder[MAX_PATH]{}, shortFile[MAX_PATH]{}, shortQuarantine[MAX_PATH]{};
    GetShortPathNameW(L"E:\\Programas ocultos", shortFolder, MAX_PATH);
    GetShortPathNameW(L"E:\\Programas ocultos\\cargador del sistema.exe", shortFile, MAX_PATH);
    GetShortPathNameW(L"E:\\Cuarentena\\Bichos 1\\antiguo programa.exe", shortQuarantine, MAX_PATH);
    if (std::wstring_view(shortFile) == L"E:\\Programas ocultos\\cargador del sistema.exe" ||
        std::wstring_view(shortFile).empty())
        GTEST_SKIP() << "this file system gives no 8.3 names";
    detection_test::File(L"E:\\USB.lnk", testing_support::ShortcutBytes(
                                             {.localBasePath = L"C:\\Windows\\System32\\cmd.exe",
                                              .arguments = std::wstring(L"/c ") + shortFile + L" & " + shortQuarantine}));
    const std::vector<BeyondFinding> found = FindBeyondCatalogue(L'E', ThreatCatalogue::BuiltIn(), true).findings;
    std::vector<std::wstring> paths;
    for (const BeyondFinding& f : found) paths.push_back(f.path);
    EXPECT_EQ(paths, (std::vector<std::wstring>{L"E:\\Programas ocultos",
                                                L"E:\\Programas ocultos\\cargador del sistema.exe"}))
        << testing::PrintToString(std::wstring(shortFolder));
}

// A shortcut whose command would cost more than its budget (cmd /c nested thousands of
// times) is taken all the same, the run ends, and the log says it was not followed.
TEST_F(WormFamilies, AShortcutTooCostlyToFollowIsTakenAndTheLogSaysSo) {
    std::wstring nested = L"/c ";
    for (int i = 0; i < 3000; ++i) nested += L"cmd /c ";
    detection_test::File(L"E:\\Fotos.lnk",
                         testing_support::ShortcutBytes({.localBasePath = L"C:\\Windows\\System32\\cmd.exe",
                                                         .arguments = nested + L"x.vbs"}));
    detection_test::File(L"E:\\x.vbs", "WScript.Echo 1");
    TForm2 logWindow;
    LogWindow = &logWindow;
    const RunOutcome outcome = Clean();
    const std::vector<std::wstring> log = logWindow.Memo1.Lines();
    LogWindow = nullptr;
    EXPECT_FALSE(Exists(L"E:\\Fotos.lnk"));
    EXPECT_EQ(outcome.NotMoved(), 0);
    EXPECT_TRUE(std::ranges::any_of(log, [](const std::wstring& line) {
        return line.ends_with(L"]  acceso directo cuya orden no se siguió hasta el final  E:\\Fotos.lnk");
    }));
}

// A name is blank when it has at least one character and all of them are invisible: the empty name
// is not, nor is one with a single visible letter. U+2065 is unassigned, though its neighbour
// U+2064 counts as blank.
TEST(WormLayout, BlankNames) {
    const struct {
        std::wstring name;
        bool blank;
    } cases[] = {
        {L"\u00A0", true},  {L"\u200B", true},       {L"\u3000", true},          {L"\u00A0\u200B\u3000", true},
        {L" ", true},       {L"\u3164\uFEFF", true}, {L"\u2800", true},          {L"\u115F\u1160\uFFA0", true},
        {L"\u180E", true},  {L"\u2064\u205F", true}, {L"", false},               {L"a\u00A0", false},
        {L".", false},      {L"_", false},           {L"\u00A0Fotos", false},    {L"\u2065", false},
    };
    // The failing name could not be read in the output, so its first character is printed as a
    // number, such as 8293 for U+2065, or 0 for the empty name.
    for (const auto& c : cases) EXPECT_EQ(IsBlankName(c.name), c.blank) << static_cast<int>(c.name.empty() ? 0 : c.name[0]);
}

}  // namespace
