#include "cleaning/Quarantine.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "cleaning/EventLog.h"
#include "cleaning/QuarantineRecord.h"
#include "cleaning/QuarantineRestore.h"
#include "cleaning/RunState.h"
#include "volume/LongPath.h"
#include "tests/detection/DetectionFixture.h"
#include "tests/support/TestSupport.h"

namespace {

using detection_test::Exists;
using detection_test::ContentOf;
using detection_test::NamesIn;
using detection_test::File;
using detection_test::Folder;
using detection_test::RemoveContents;
using Lines = std::vector<std::wstring>;

constexpr SYSTEMTIME kRunTime{2015, 12, 1, 14, 9, 5, 7, 0};  // 14-12-2015 09:05:07
constexpr wchar_t kRunFolder[] = L"E:\\Cuarentena\\Bichos 14-12-2015__09_05_07";
constexpr uint32_t kSeed = 4242;
constexpr wchar_t kOtherDrive[] = L"F:\\otra.lnk";

// The items of a run folder: its names but the record's.
std::set<std::wstring> ItemsIn(const std::wstring& folder) {
    std::set<std::wstring> names = NamesIn(folder);
    names.erase(kRecordName);
    return names;
}

// The numbers a run reseeded with kSeed draws, in order.
std::vector<int> DrawsOfTheSeed(size_t count) {
    ReseedQuarantineNumbers(kSeed);
    std::vector<int> numbers;
    for (size_t i = 0; i < count; ++i) numbers.push_back(NextQuarantineNumber());
    return numbers;
}

class Quarantine : public ::testing::Test {
protected:
    void SetUp() override {
        RemoveContents(L"E:\\");
        QuarantineClock = [] { return kRunTime; };
        QuarantineFolder = L"(antes)";
        ReseedQuarantineNumbers(kSeed);
    }
    void TearDown() override {
        QuarantineClock = savedClock_;
        RemoveContents(L"E:\\");
        DeleteFileW(kOtherDrive);  // F: keeps its label file
    }
    LocalClock savedClock_ = QuarantineClock;
};

TEST(QuarantineNames, StampAndLastComponent) {
    struct Stamp {
        SYSTEMTIME time;
        const wchar_t* text;
    };
    for (const Stamp& c : {Stamp{kRunTime, L"14-12-2015__09_05_07"},
                           Stamp{{2000, 1, 6, 1, 23, 59, 59, 999}, L"01-01-2000__23_59_59"},
                           Stamp{{2031, 10, 0, 31, 0, 0, 0, 0}, L"31-10-2031__00_00_00"}})
        EXPECT_EQ(RunStamp(c.time), c.text);
    EXPECT_EQ(RunFolderOf(L'E', kRunTime), kRunFolder);

    struct Component {
        const wchar_t* path;
        const wchar_t* last;
    };
    for (const Component& c : {Component{L"E:\\autorun.inf", L"autorun.inf"}, Component{L"E:\\a\\b\\x.vbs", L"x.vbs"},
                               Component{L"E:/a/b.lnk", L"b.lnk"}, Component{L"E:nombre", L"nombre"},
                               Component{L"sin separador", L"sin separador"}, Component{L"E:\\recycler", L"recycler"}})
        EXPECT_EQ(LastComponent(c.path), c.last) << c.path;
}

TEST(QuarantineNames, NumbersCoverZeroTo999AndFollowTheSeed) {
    EXPECT_EQ(DrawsOfTheSeed(50), DrawsOfTheSeed(50));
    ReseedQuarantineNumbers(kSeed + 1);
    std::vector<int> other;
    for (int i = 0; i < 50; ++i) other.push_back(NextQuarantineNumber());
    EXPECT_NE(other, DrawsOfTheSeed(50));

    std::vector<bool> seen(kQuarantineNumbers);
    for (int i = 0; i < 30000; ++i) {
        const int n = NextQuarantineNumber();
        ASSERT_GE(n, 0);
        ASSERT_LT(n, kQuarantineNumbers);
        seen[static_cast<size_t>(n)] = true;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), kQuarantineNumbers);
}

// Files, a folder with a detected item inside, two items of one name and an item of
// another drive: each gets its line, and only what is on the drive moves.
TEST_F(Quarantine, MovesEveryItemUnderItsNumberedNameAndTellsTheTruth) {
    File(L"E:\\autorun.inf", "raiz");
    Folder(L"E:\\docs");
    File(L"E:\\docs\\autorun.inf", "docs");
    Folder(L"E:\\recycler");
    File(L"E:\\recycler\\x.exe", "dentro");
    File(L"E:\\X.vbs", "vbs");
    File(L"F:\\otra.lnk", "otra unidad");
    CreateQuarantineRoot(L'E');
    const Lines detected{L"E:\\autorun.inf", L"E:\\docs\\autorun.inf", L"E:\\recycler", L"E:\\recycler\\x.exe",
                         L"E:\\X.vbs", L"F:\\otra.lnk", L"E:\\ya no está.lnk"};
    const std::vector<int> numbers = DrawsOfTheSeed(4);
    ReseedQuarantineNumbers(kSeed);

    const QuarantineReport report = QuarantineItems(L'E', detected);

    EXPECT_EQ(report.resultLines,
              (Lines{L"E:\\autorun.inf - Movido", L"E:\\docs\\autorun.inf - Movido", L"E:\\recycler - Movido",
                     L"E:\\recycler\\x.exe - Movido", L"E:\\X.vbs - Movido", L"F:\\otra.lnk - NO Movido",
                     L"E:\\ya no está.lnk - NO Movido"}));
    EXPECT_EQ(report.moved, 5);
    EXPECT_EQ(QuarantineFolder, kRunFolder);
    const std::wstring folder = kRunFolder;
    // The root's autorun.inf moves after its copy in docs\. Two items named autorun.inf:
    // two numbers, or a second draw when both drew the same.
    std::set<std::wstring> expected{L"autorun.inf.VIRUS_" + std::to_wstring(numbers[0]),
                                    L"recycler.VIRUS_" + std::to_wstring(numbers[1]),
                                    L"X.vbs.VIRUS_" + std::to_wstring(numbers[2])};
    const std::set<std::wstring> names = ItemsIn(folder);
    EXPECT_EQ(names.size(), 4u);
    for (const std::wstring& name : expected) EXPECT_TRUE(names.contains(name)) << name;
    EXPECT_EQ(ContentOf(folder + L"\\autorun.inf.VIRUS_" + std::to_wstring(numbers[0])), "docs");
    EXPECT_EQ(ContentOf(folder + L"\\recycler.VIRUS_" + std::to_wstring(numbers[1]) + L"\\x.exe"), "dentro");
    for (const wchar_t* gone : {L"E:\\autorun.inf", L"E:\\docs\\autorun.inf", L"E:\\recycler", L"E:\\X.vbs"})
        EXPECT_FALSE(Exists(gone)) << gone;
    EXPECT_TRUE(Exists(L"E:\\docs"));
    EXPECT_EQ(ContentOf(L"F:\\otra.lnk"), "otra unidad");
    // Where each item went, the one inside a moved folder too; nowhere for what stayed.
    const std::wstring recycler = folder + L"\\recycler.VIRUS_" + std::to_wstring(numbers[1]);
    ASSERT_EQ(report.items.size(), detected.size());
    const std::wstring rootAutorun = report.items[0].quarantine;
    EXPECT_TRUE(rootAutorun.starts_with(folder + L"\\autorun.inf.VIRUS_")) << rootAutorun;
    EXPECT_EQ(ContentOf(rootAutorun), "raiz");
    EXPECT_EQ(report.items,
              (std::vector<ItemDestination>{
                  {L"E:\\autorun.inf", rootAutorun},
                  {L"E:\\docs\\autorun.inf", folder + L"\\autorun.inf.VIRUS_" + std::to_wstring(numbers[0])},
                  {L"E:\\recycler", recycler},
                  {L"E:\\recycler\\x.exe", recycler + L"\\x.exe"},
                  {L"E:\\X.vbs", folder + L"\\X.vbs.VIRUS_" + std::to_wstring(numbers[2])},
                  {L"F:\\otra.lnk", L""},
                  {L"E:\\ya no está.lnk", L""}}));

}

// A copy of autorun.inf or of a root shortcut in a folder is a threat only while the root
// holds a file of its name. Its line and its move come before the root file's, so a run
// cut short between the two leaves the copy a threat for the next run; and a copy that
// stays keeps the root file where it is, so the next run finds both. A root shortcut
// likewise moves after the payload found by following it, and a program after the
// libraries known by it; a folder before the files inside it, which go with it.
TEST_F(Quarantine, ARootFileMovesOnlyAfterTheCopiesNamedAfterIt) {
    struct Case {
        const char* name;
        Lines folders, files, detected;
        const wchar_t* inUse;  // held open without sharing during the run, or null
        Lines stayed;          // the detected items left in place
        Lines recordOrder;     // the record's lines, by where each item was
        Lines late = {};       // what other items are known by
    };
    const Case cases[] = {
        {"autorun.inf and its copy",
         {L"E:\\docs"},
         {L"E:\\autorun.inf", L"E:\\docs\\autorun.inf"},
         {L"E:\\autorun.inf", L"E:\\docs\\autorun.inf"},
         nullptr,
         {},
         {L"\\docs\\autorun.inf", L"\\autorun.inf"}},
        {"a shortcut copied at two depths in other cases, and an unrelated threat keeping its place",
         {L"E:\\a", L"E:\\a\\b"},
         {L"E:\\Fotos.lnk", L"E:\\a\\FOTOS.lnk", L"E:\\a\\b\\fotos.lnk", L"E:\\otro.vbs"},
         {L"E:\\Fotos.lnk", L"E:\\a\\FOTOS.lnk", L"E:\\a\\b\\fotos.lnk", L"E:\\otro.vbs"},
         nullptr,
         {},
         {L"\\a\\FOTOS.lnk", L"\\a\\b\\fotos.lnk", L"\\otro.vbs", L"\\Fotos.lnk"}},
        {"a root folder with a copy inside moves whole before the root file",
         {L"E:\\recycler"},
         {L"E:\\autorun.inf", L"E:\\recycler\\autorun.inf"},
         {L"E:\\autorun.inf", L"E:\\recycler", L"E:\\recycler\\autorun.inf"},
         nullptr,
         {},
         {L"\\recycler", L"\\autorun.inf"}},
        {"a root shortcut moves after what it led to, which no rule finds once it is gone",
         {L"E:\\RECYCLER.BIN", L"E:\\Fotos"},
         {L"E:\\Fotos.LNK", L"E:\\RECYCLER.BIN\\x32dbg.exe", L"E:\\zz.vbs"},
         {L"E:\\Fotos.LNK", L"E:\\RECYCLER.BIN", L"E:\\zz.vbs"},
         nullptr,
         {},
         {L"\\RECYCLER.BIN", L"\\zz.vbs", L"\\Fotos.LNK"}},
        {"a worm's folder listed after a file inside it moves first, and takes the file along",
         {L"E:\\sysvolume"},
         {L"E:\\sysvolume\\sxs.exe", L"E:\\sysvolume\\config.bin"},
         {L"E:\\sysvolume\\sxs.exe", L"E:\\sysvolume"},
         nullptr,
         {},
         {L"\\sysvolume"}},
        {"the library beside a program moves before it, the shortcut leading to it after it",
         {L"E:\\RECYCLER.BIN"},
         {L"E:\\RECYCLER.BIN\\AvastSvc.exe", L"E:\\RECYCLER.BIN\\wsc.dll", L"E:\\KINGSTON.lnk"},
         {L"E:\\RECYCLER.BIN\\AvastSvc.exe", L"E:\\KINGSTON.lnk", L"E:\\RECYCLER.BIN\\wsc.dll"},
         nullptr,
         {},
         {L"\\RECYCLER.BIN\\wsc.dll", L"\\RECYCLER.BIN\\AvastSvc.exe", L"\\KINGSTON.lnk"},
         {L"E:\\RECYCLER.BIN\\AvastSvc.exe"}},
        {"a copy in use keeps the root file in place",
         {L"E:\\docs"},
         {L"E:\\autorun.inf", L"E:\\docs\\autorun.inf", L"E:\\x.vbs"},
         {L"E:\\autorun.inf", L"E:\\docs\\autorun.inf", L"E:\\x.vbs"},
         L"E:\\docs\\autorun.inf",
         {L"E:\\autorun.inf", L"E:\\docs\\autorun.inf"},
         {L"\\docs\\autorun.inf", L"\\x.vbs"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveContents(L"E:\\");
        for (const std::wstring& folder : c.folders) Folder(folder);
        for (const std::wstring& file : c.files) File(file, "x");
        CreateQuarantineRoot(L'E');
        HANDLE held = c.inUse ? CreateFileW(c.inUse, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)
                              : INVALID_HANDLE_VALUE;
        const QuarantineReport report = QuarantineItems(L'E', c.detected, c.late);
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);

        Lines stayed, recorded;
        for (const ItemDestination& item : report.items)
            if (item.quarantine.empty()) stayed.push_back(item.path);
        EXPECT_EQ(stayed, c.stayed);
        for (const std::wstring& item : c.stayed) EXPECT_TRUE(Exists(item)) << item;
        for (const RecordEntry& line : ReadRecord(kRunFolder).entries) recorded.push_back(line.originalPath);
        EXPECT_EQ(recorded, c.recordOrder);
        // Once the copy is free, a new run takes both.
        if (!c.stayed.empty()) {
            EXPECT_EQ(QuarantineItems(L'E', c.stayed).moved, static_cast<int>(c.stayed.size()));
        }
    }
}

TEST_F(Quarantine, NothingDetectedMakesNoRunFolder) {
    CreateQuarantineRoot(L'E');
    const QuarantineReport report = QuarantineItems(L'E', {});
    EXPECT_TRUE(report.resultLines.empty());
    EXPECT_EQ(QuarantineFolder, L"(antes)");
    EXPECT_TRUE(Exists(L"E:\\Cuarentena"));
    EXPECT_TRUE(NamesIn(L"E:\\Cuarentena").empty());
}

// A taken name draws again; when all thousand names are taken the item still moves,
// under a number above 999.
TEST_F(Quarantine, ATakenNameDrawsAgainAndAllThousandTakenGoAbove999) {
    const std::wstring folder = kRunFolder;
    CreateQuarantineRoot(L'E');
    Folder(folder);
    const int first = DrawsOfTheSeed(1)[0];
    File(folder + L"\\autorun.inf.VIRUS_" + std::to_wstring(first), "de antes");
    File(L"E:\\autorun.inf", "nuevo");
    ReseedQuarantineNumbers(kSeed);
    QuarantineReport report = QuarantineItems(L'E', {L"E:\\autorun.inf"});
    EXPECT_EQ(report.resultLines, Lines{L"E:\\autorun.inf - Movido"});
    EXPECT_EQ(report.moved, 1);
    EXPECT_EQ(ContentOf(folder + L"\\autorun.inf.VIRUS_" + std::to_wstring(first)), "de antes");
    EXPECT_EQ(ItemsIn(folder).size(), 2u);

    for (int n = 0; n < kQuarantineNumbers; ++n) File(folder + L"\\X.LNK.VIRUS_" + std::to_wstring(n), "ocupado");
    File(L"E:\\x.lnk", "sin sitio");
    report = QuarantineItems(L'E', {L"E:\\x.lnk"});
    EXPECT_EQ(report.resultLines, Lines{L"E:\\x.lnk - Movido"});
    EXPECT_EQ(report.moved, 1);
    EXPECT_FALSE(Exists(L"E:\\x.lnk"));
    const std::wstring name = LastComponent(report.items[0].quarantine).data();
    ASSERT_TRUE(name.starts_with(L"x.lnk.VIRUS_")) << name;
    EXPECT_GE(std::stoll(name.substr(12)), kQuarantineNumbers);
    EXPECT_EQ(ContentOf(report.items[0].quarantine), "sin sitio");
    EXPECT_EQ(ContentOf(folder + L"\\X.LNK.VIRUS_0"), "ocupado");
    const RecordContents record = ReadRecord(folder);
    ASSERT_EQ(record.state, RecordState::Read);
    EXPECT_EQ(record.entries.back(), (RecordEntry{ItemKind::File, name, L"\\x.lnk"}));
}

// A second run in the same second finds its run folder made: the items join the first run's.
TEST_F(Quarantine, ARunInTheSameSecondSharesTheRunFolder) {
    CreateQuarantineRoot(L'E');
    File(L"E:\\a.lnk", "1");
    EXPECT_EQ(QuarantineItems(L'E', {L"E:\\a.lnk"}).moved, 1);
    File(L"E:\\a.lnk", "2");
    ReseedQuarantineNumbers(kSeed);  // the same number is drawn first
    EXPECT_EQ(QuarantineItems(L'E', {L"E:\\a.lnk"}).moved, 1);
    EXPECT_EQ(NamesIn(L"E:\\Cuarentena"), (std::set<std::wstring>{L"Bichos 14-12-2015__09_05_07"}));
    EXPECT_EQ(ItemsIn(kRunFolder).size(), 2u);
    EXPECT_EQ(ReadRecord(kRunFolder).entries.size(), 2u);  // one record for both runs
}

// A run folder of the same name whose record the run cannot read whole (a stick that
// ships one, a record at its largest) gets no line: the run takes a further folder.
// One a pulled stick left with a torn last line is added to, on a fresh line.
TEST_F(Quarantine, ARecordNotReadWholeIsNeverAddedTo) {
    const std::string earlier = "archivo\tantes.VIRUS_5\t\\antes\r\n";
    const std::string header = "# Zentavo: de dónde salió cada cosa de esta carpeta\r\n";
    struct Case {
        const char* what;
        std::string record;       // in the run folder before the run
        bool furtherTaken;        // "... (2)" already on the stick
        const wchar_t* goesTo;    // the folder the item moves into
        size_t linesThere;        // in that folder's record afterwards
    };
    const std::wstring further = std::wstring(kRunFolder) + L" (2)";
    const Case cases[] = {
        {"a torn last line", header + earlier + "archivo\tb.VIR", false, kRunFolder, 2},
        {"a zero-filled tail", header + earlier + std::string(4096, '\0'), false, kRunFolder, 2},
        {"a bad line in the middle", header + "basura\r\n" + earlier, false, L" (2)", 1},
        {"a hostile line", header + "archivo\tx.VIRUS_1\t\\..\\..\\fuera\r\n" + earlier, true, L" (3)", 1},
        {"a record a line short of its largest",
         header + earlier + "#" + std::string(kLargestRecord - 16 - header.size() - earlier.size(), 'x') + "\r\n",
         false, L" (2)", 1},
        {"a record too big to read", earlier + "#" + std::string(kLargestRecord, 'x') + "\r\n", false, L" (2)", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveContents(L"E:\\");
        Folder(L"E:\\Cuarentena");
        Folder(kRunFolder);
        File(std::wstring(kRunFolder) + L'\\' + kRecordName, c.record);
        if (c.furtherTaken) Folder(further);
        File(L"E:\\a.lnk", "a");
        const QuarantineReport report = QuarantineItems(L'E', {L"E:\\a.lnk"});
        ASSERT_EQ(report.moved, 1);
        const std::wstring goesTo =
            c.goesTo[0] == L' ' ? std::wstring(kRunFolder) + c.goesTo : std::wstring(c.goesTo);
        EXPECT_EQ(ParentOf(report.items[0].quarantine), goesTo);
        const std::wstring recordThere = goesTo + L'\\' + kRecordName;
        const ParsedRecord parsed = ParseRecord(ContentOf(recordThere));
        EXPECT_TRUE(parsed.Whole());
        EXPECT_EQ(parsed.tornAt, ContentOf(recordThere).size());  // repaired: nothing torn is left
        EXPECT_EQ(parsed.entries.size(), c.linesThere);
        EXPECT_EQ(parsed.entries.back().originalPath, L"\\a.lnk");
        if (goesTo != kRunFolder) {
            // Untouched: its size, and its start (the first 4 KB) as it was.
            const std::wstring shipped = std::wstring(kRunFolder) + L'\\' + kRecordName;
            WIN32_FILE_ATTRIBUTE_DATA data{};
            ASSERT_TRUE(GetFileAttributesExW(shipped.c_str(), GetFileExInfoStandard, &data));
            EXPECT_EQ(data.nFileSizeLow, c.record.size());
            const std::string start = ContentOf(shipped);
            EXPECT_TRUE(c.record.starts_with(start)) << start;
            EXPECT_EQ(QuarantineFolder, goesTo);
        }
    }
}

// A file where the quarantine root goes is moved aside into the run folder, with its
// own record line, and the items follow it there; also when the stick holds every name
// of 0..999 it could be set aside as (it goes aside under a number above 999).
TEST_F(Quarantine, AFileInTheQuarantineRootsPlaceIsMovedAsideAndTheItemsStillMove) {
    struct Case {
        const char* name;
        int namesTaken;  // E:\Cuarentena.VIRUS_0 .. n-1
    };
    for (const Case& c : {Case{"a file named Cuarentena", 0},
                          Case{"and every name 0..999 to set it aside as", kQuarantineNumbers}}) {
        SCOPED_TRACE(c.name);
        RemoveContents(L"E:\\");
        File(L"E:\\Cuarentena", "no soy una carpeta");
        for (int n = 0; n < c.namesTaken; ++n) File(L"E:\\Cuarentena.VIRUS_" + std::to_wstring(n));
        CreateQuarantineRoot(L'E');
        File(L"E:\\a.lnk", "a");
        const QuarantineReport report = QuarantineItems(L'E', {L"E:\\a.lnk"});
        EXPECT_EQ(report.resultLines, Lines{L"E:\\a.lnk - Movido"});
        EXPECT_EQ(report.moved, 1);
        EXPECT_EQ(report.runFolder, kRunFolder);
        EXPECT_EQ(ContentOf(report.items[0].quarantine), "a");
        const RecordContents record = ReadRecord(kRunFolder);
        ASSERT_EQ(record.entries.size(), 2u);
        EXPECT_EQ(record.entries[0].originalPath, L"\\Cuarentena");
        EXPECT_EQ(ContentOf(std::wstring(kRunFolder) + L'\\' + record.entries[0].quarantineName), "no soy una carpeta");
        EXPECT_EQ(record.entries[1].originalPath, L"\\a.lnk");
        // The quarantine root and the names the stick held; the file went on into the run folder.
        EXPECT_EQ(NamesIn(L"E:\\").size(), 1u + c.namesTaken);
    }
}

// Nowhere to put them: what holds the quarantine root's name cannot be moved aside
// (another program has it open), so every item stays where it is and says so.
TEST_F(Quarantine, WhenNothingCanBeMovedAsideEveryItemStaysInPlace) {
    File(L"E:\\Cuarentena", "no soy una carpeta");
    HANDLE held = CreateFileW(L"\\\\?\\E:\\Cuarentena", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    File(L"E:\\a.lnk", "a");
    Folder(L"E:\\recycler");
    const QuarantineReport report = QuarantineItems(L'E', {L"E:\\a.lnk", L"E:\\recycler"});
    CloseHandle(held);
    EXPECT_EQ(report.resultLines, (Lines{L"E:\\a.lnk - NO Movido", L"E:\\recycler - NO Movido"}));
    EXPECT_EQ(report.moved, 0);
    // No run folder was made, so none is named.
    EXPECT_EQ(report.runFolder, L"");
    EXPECT_EQ(QuarantineFolder, L"(antes)");
    EXPECT_EQ(ContentOf(L"E:\\a.lnk"), "a");
    EXPECT_TRUE(Exists(L"E:\\recycler"));
    EXPECT_EQ(ContentOf(L"E:\\Cuarentena"), "no soy una carpeta");
}

// A real quarantine folder that another program holds open with delete access (so that
// it cannot be held here) is not moved aside as a stranger: the items stay, and the log
// says the quarantine is in use. Its earlier items stay where they are.
TEST_F(Quarantine, AQuarantineFolderInUseIsNeverSetAside) {
    const auto log = std::make_unique<TForm2>();
    LogWindow = log.get();
    struct Case {
        const char* what;
        std::wstring held;
    };
    for (const Case& c : {Case{"the quarantine root", L"E:\\Cuarentena"}, Case{"the run folder", kRunFolder}}) {
        SCOPED_TRACE(c.what);
        RemoveContents(L"E:\\");
        LogWindow->Memo1.Clear();
        Folder(L"E:\\Cuarentena");
        Folder(L"E:\\Cuarentena\\Bichos 01-01-2015__00_00_00");
        File(L"E:\\Cuarentena\\Bichos 01-01-2015__00_00_00\\viejo.VIRUS_1", "antes");
        Folder(kRunFolder);
        File(L"E:\\a.lnk", "a");
        HANDLE held = CreateFileW(ToExtendedPath(c.held).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        const QuarantineReport report = QuarantineItems(L'E', {L"E:\\a.lnk"});
        CloseHandle(held);
        EXPECT_EQ(report.resultLines, Lines{L"E:\\a.lnk - NO Movido"});
        EXPECT_EQ(ContentOf(L"E:\\a.lnk"), "a");
        EXPECT_EQ(NamesIn(L"E:\\"), (std::set<std::wstring>{L"Cuarentena", L"a.lnk"}));
        EXPECT_EQ(NamesIn(L"E:\\Cuarentena"),
                  (std::set<std::wstring>{L"Bichos 01-01-2015__00_00_00", L"Bichos 14-12-2015__09_05_07"}));
        EXPECT_EQ(ContentOf(L"E:\\Cuarentena\\Bichos 01-01-2015__00_00_00\\viejo.VIRUS_1"), "antes");
        EXPECT_EQ(LogWindow->Memo1.Lines().back().ends_with(L"]  la carpeta de cuarentena está en uso por otro programa, "
                                                          L"nada se movió  " + c.held),
                  true)
            << testing::PrintToString(LogWindow->Memo1.Lines());
    }
    LogWindow = nullptr;
}

TEST_F(Quarantine, AnItemInUseStaysAndTheOthersMove) {
    CreateQuarantineRoot(L'E');
    File(L"E:\\abierto.lnk", "en uso");
    File(L"E:\\libre.lnk", "libre");
    HANDLE open = CreateFileW(L"E:\\abierto.lnk", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(open, INVALID_HANDLE_VALUE);
    const QuarantineReport report = QuarantineItems(L'E', {L"E:\\abierto.lnk", L"E:\\libre.lnk"});
    CloseHandle(open);
    EXPECT_EQ(report.resultLines, (Lines{L"E:\\abierto.lnk - NO Movido", L"E:\\libre.lnk - Movido"}));
    EXPECT_EQ(ContentOf(L"E:\\abierto.lnk"), "en uso");

    // Its line went to the record before the move failed. A second run in the same second,
    // drawing the same numbers, never gives that name to another item: the record stays
    // readable, and both items can go back.
    ReseedQuarantineNumbers(kSeed);
    EXPECT_EQ(QuarantineItems(L'E', {L"E:\\abierto.lnk"}).moved, 1);
    const RecordContents record = ReadRecord(kRunFolder);
    ASSERT_EQ(record.state, RecordState::Read);
    EXPECT_EQ(record.entries.size(), 3u);
    std::set<std::wstring> restorable;
    for (const QuarantinedItem& item : ListQuarantine(L'E'))
        if (item.Restorable()) restorable.insert(item.originalPath);
    EXPECT_EQ(restorable, (std::set<std::wstring>{L"E:\\abierto.lnk", L"E:\\libre.lnk"}));
}

// A stick full to its last byte: no item moves without its line in the record. Where
// the lines cannot be written the items stay; a batch that fits only in part leaves
// none of its lines, and the record holds whole lines only.
TEST_F(Quarantine, OnAFullStickNoItemMovesWithoutItsLine) {
    testing_support::DriveMount stick(L'E', "size=256k");
    if (!stick.Mounted()) GTEST_SKIP() << "a small file system cannot be mounted as E: here (Wine as root only)";
    CreateQuarantineRoot(L'E');
    // Long names: a batch of a hundred lines takes more than two pages, so that of the
    // three pages left below the second batch finds only a part.
    Lines items;
    for (int i = 0; i < 150; ++i) {
        items.push_back(L"E:\\una amenaza de nombre largo " + std::to_wstring(1000 + i) + L".lnk");
        File(items.back());
    }
    ASSERT_FALSE(stick.Run("dd if=/dev/zero of=relleno bs=4k 2>/dev/null")) << "the stick did not fill";

    QuarantineReport report = QuarantineItems(L'E', items);
    EXPECT_EQ(report.moved, 0);
    for (const std::wstring& item : items) EXPECT_TRUE(Exists(item)) << item;
    EXPECT_TRUE(ItemsIn(kRunFolder).empty());
    EXPECT_FALSE(Exists(std::wstring(kRunFolder) + L'\\' + kRecordName));

    // Three pages free: the first batch's lines fit, the second's only in part; none of
    // those is left, so the record holds whole lines.
    ASSERT_TRUE(stick.Run("truncate -s -12288 relleno"));
    report = QuarantineItems(L'E', items);
    EXPECT_GT(report.moved, 0);
    EXPECT_LT(report.moved, 150);
    const RecordContents record = ReadRecord(kRunFolder);
    ASSERT_EQ(record.state, RecordState::Read);
    std::set<std::wstring> recorded;
    for (const RecordEntry& line : record.entries) recorded.insert(line.quarantineName);
    for (const std::wstring& name : ItemsIn(kRunFolder)) EXPECT_TRUE(recorded.contains(name)) << name;
    EXPECT_EQ(ItemsIn(kRunFolder).size(), static_cast<size_t>(report.moved));
    for (const ItemDestination& item : report.items) EXPECT_NE(Exists(item.path), !item.quarantine.empty());

    // With room again the rest follow, each with its line.
    ASSERT_TRUE(stick.Run("rm relleno"));
    Lines rest;
    for (const ItemDestination& item : report.items)
        if (item.quarantine.empty()) rest.push_back(item.path);
    EXPECT_EQ(QuarantineItems(L'E', rest).moved, static_cast<int>(rest.size()));
    EXPECT_EQ(ReadRecord(kRunFolder).entries.size(), 150u);
    EXPECT_EQ(ItemsIn(kRunFolder).size(), 150u);
    RemoveContents(L"E:\\");
}

// Names that the plain path form would change or refuse, and a path past MAX_PATH.
TEST_F(Quarantine, NamesOnlyTheExtendedFormReachesAreMoved) {
    CreateQuarantineRoot(L'E');
    std::wstring deep = L"E:\\";
    while (deep.size() < 300) {
        deep += L"carpeta con un nombre bastante largo " + std::to_wstring(deep.size());
        Folder(deep);
        deep += L'\\';
    }
    const Lines items{L"E:\\punto.lnk.", L"E:\\espacio.lnk ", L"E:\\CON.lnk", L"E:\\вирус.lnk", deep + L"病毒.exe"};
    for (const std::wstring& item : items) File(item, "x");
    for (const std::wstring& item : items) ASSERT_TRUE(Exists(item)) << "Wine could not make " << item.size();

    const QuarantineReport report = QuarantineItems(L'E', items);
    EXPECT_EQ(report.moved, 5);
    for (const std::wstring& item : items) EXPECT_FALSE(Exists(item));
    std::set<std::wstring> stems;
    for (const std::wstring& name : ItemsIn(kRunFolder)) stems.insert(name.substr(0, name.rfind(L".VIRUS_")));
    EXPECT_EQ(stems, (std::set<std::wstring>{L"punto.lnk.", L"espacio.lnk ", L"CON.lnk", L"вирус.lnk", L"病毒.exe"}));
}

}  // namespace
