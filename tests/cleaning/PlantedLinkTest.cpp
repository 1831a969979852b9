// Sticks built the way an attacker builds them: links planted where the cleaning walks,
// writes, digests and restores. Whatever the program does, nothing off the drive changes
// (names, contents, attributes), and nothing of the drive leaves it.

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "cleaning/CleaningRun.h"
#include "cleaning/EventLog.h"
#include "cleaning/Quarantine.h"
#include "cleaning/QuarantineRecord.h"
#include "cleaning/QuarantineRestore.h"
#include "cleaning/RunState.h"
#include "volume/DriveFiles.h"
#include "tests/detection/DetectionFixture.h"
#include "tests/support/ShortcutWriter.h"

namespace {

// Before a line is appended: a file whose last byte cannot be read is taken to lack its
// line end, so that the new line never joins the last one.
TEST(EndsWithLineEnd, SaysYesOnlyForALineEndItRead) {
    struct Case {
        const char* what;
        std::string content;
        DWORD access;
        bool ends;
    };
    const Case cases[] = {
        {"empty", "", GENERIC_READ, true},
        {"a line end", "a\r\n", GENERIC_READ, true},
        {"no line end", "a", GENERIC_READ, false},
        {"a handle that cannot read", "a\r\n", FILE_APPEND_DATA, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        detection_test::File(L"E:\\lista.txt", c.content);
        const FileHandle file(CreateFileW(L"E:\\lista.txt", c.access, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(file);
        EXPECT_EQ(EndsWithLineEnd(file.Get(), static_cast<LONGLONG>(c.content.size())), c.ends);
    }
    DeleteFileW(L"E:\\lista.txt");
}

using detection_test::Attributes;
using detection_test::ContentOf;
using detection_test::Exists;
using detection_test::File;
using detection_test::Folder;
using detection_test::NamesIn;
using detection_test::RemoveContents;
using Lines = std::vector<std::wstring>;

constexpr SYSTEMTIME kRunTime{2015, 12, 1, 14, 9, 5, 7, 0};
constexpr wchar_t kRunFolder[] = L"E:\\Cuarentena\\Bichos 14-12-2015__09_05_07";
// Off the drive: a folder of the PC's own disk.
constexpr wchar_t kOutside[] = L"C:\\zentavo-fuera";
constexpr wchar_t kOutsideFolder[] = L"C:\\zentavo-fuera\\carpeta";
constexpr wchar_t kOutsideExe[] = L"C:\\zentavo-fuera\\archivo.exe";        // 63 bytes: a threat's size
constexpr wchar_t kOutsideKnown[] = L"C:\\zentavo-fuera\\conocido.exe";     // content with a catalogue digest
constexpr wchar_t kOutsideScript[] = L"C:\\zentavo-fuera\\inicio.bat";       // what a record link would overwrite
constexpr char kKnownContent[] = "contenido que el catalogo conoce";
constexpr DWORD kHiddenReadOnly = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY;

struct Seen {
    DWORD attributes;
    std::string content;
    bool operator==(const Seen&) const = default;
};

// Every name below a folder with its attributes and (for files) content.
void Snapshot(const std::wstring& folder, std::map<std::wstring, Seen>& seen) {
    for (const std::wstring& name : NamesIn(folder)) {
        const std::wstring path = folder + L'\\' + name;
        const DWORD attributes = Attributes(path);
        const bool isFolder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        seen[path] = {attributes, isFolder ? std::string() : ContentOf(path)};
        if (isFolder) Snapshot(path, seen);
    }
}

std::map<std::wstring, Seen> OutsideNow() {
    std::map<std::wstring, Seen> seen;
    Snapshot(kOutside, seen);
    return seen;
}

// The items of the run folder by the name they had: "autorun.inf" for autorun.inf.VIRUS_12.
std::multiset<std::wstring> StemsIn(const std::wstring& runFolder) {
    std::multiset<std::wstring> stems;
    for (const std::wstring& name : NamesIn(runFolder))
        if (const size_t mark = name.rfind(L".VIRUS_"); mark != std::wstring::npos) stems.insert(name.substr(0, mark));
    return stems;
}

// The digest of kKnownContent, as a catalogue entry.
const ThreatCatalogue& CatalogueKnowing(const std::string& digest) {
    static std::string kept;
    static std::string_view digests[1];
    static ThreatCatalogue catalogue = ThreatCatalogue::BuiltIn();
    kept = digest;
    digests[0] = kept;
    catalogue.ThreatDigests = digests;
    return catalogue;
}

class PlantedLinks : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::RemoveLinksBelow(L"E:\\");
        RemoveContents(L"E:\\");
        testing_support::RemoveLinksBelow(kOutside);
        RemoveContents(kOutside);
        Folder(kOutside);
        Folder(kOutsideFolder);
        File(std::wstring(kOutsideFolder) + L"\\oculto.txt", "oculto", kHiddenReadOnly);
        File(std::wstring(kOutsideFolder) + L"\\autorun.inf", "no tocar");
        File(std::wstring(kOutsideFolder) + L"\\virus.exe", std::string(129, 'v'));
        File(kOutsideExe, std::string(63, 'x'), kHiddenReadOnly);
        File(kOutsideKnown, kKnownContent);
        File(kOutsideScript, "@echo mi programa de inicio\r\n");
        outsideBefore_ = OutsideNow();
        log_ = std::make_unique<TForm2>();
        LogWindow = log_.get();
        QuarantineClock = [] { return kRunTime; };
    }
    void TearDown() override {
        EXPECT_EQ(OutsideNow(), outsideBefore_) << "something off the drive changed";
        QuarantineClock = savedClock_;
        LogWindow = nullptr;
        testing_support::RemoveLinksBelow(L"E:\\");
        RemoveContents(L"E:\\");
    }

public:
    void Plant(const std::wstring& link, const std::wstring& target, bool toFolder) {
        if (!testing_support::PlantLink(link, target, toFolder))
            GTEST_SKIP() << "this system cannot make a symbolic link to a " << (toFolder ? "folder" : "file")
                         << " here (Windows needs developer mode or the privilege)";
    }

    // A full cleaning of E:, as the command runs it without its final message.
    RunOutcome CleanE(const ThreatCatalogue& catalogue = ThreatCatalogue::BuiltIn()) {
        RunSlot slot;
        ResetRunState();
        CreateQuarantineRoot(L'E');
        return CleanDrive({.letter = L'E', .recurse = true, .catalogue = &catalogue, .prefetchDigests = false});
    }

    Lines Log() const {
        Lines lines;
        for (const std::wstring& line : LogWindow->Memo1.Lines())
            lines.push_back(std::regex_replace(line, std::wregex(L"^\\[[^\\]]+\\]  "), L""));
        return lines;
    }
    bool Logged(const std::wstring& line) const {
        const Lines lines = Log();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    QuarantinedItem ItemFrom(const std::wstring& original) const {
        for (const QuarantinedItem& item : ListQuarantine(L'E'))
            if (item.originalPath == original) return item;
        ADD_FAILURE() << "not listed";
        return {};
    }

protected:
    std::map<std::wstring, Seen> outsideBefore_;
    std::unique_ptr<TForm2> log_;
    LocalClock savedClock_ = QuarantineClock;
};

// Each case plants its links, then acts on the drive and says what the drive holds after.
struct Case {
    const char* name;
    std::function<void(PlantedLinks&)> arrange;  // drive contents made before the links
    struct Link {
        std::wstring at, target;
        bool toFolder;
    };
    std::vector<Link> links;
    std::function<void(PlantedLinks&)> actAndCheck;
};

class PlantedLinkCase : public PlantedLinks {
public:
    void RunCase(const Case& c) {
        SCOPED_TRACE(c.name);
        if (c.arrange) c.arrange(*this);
        for (const Case::Link& link : c.links) {
            Plant(link.at, link.target, link.toFolder);
            if (IsSkipped()) return;
        }
        c.actAndCheck(*this);
    }

    // Each case on a stick of its own; the links go first, so that clearing the stick
    // never reaches through one.
    void RunCases(std::span<const Case> cases) {
        for (const Case& c : cases) {
            RunCase(c);
            if (IsSkipped() || HasFatalFailure()) return;
            testing_support::RemoveLinksBelow(L"E:\\");
            RemoveContents(L"E:\\");
        }
    }
};

// The quarantine root and the run folder. Windows moves a link as itself: it goes aside
// into a real run folder of the drive, and the threat follows. Wine can only move what a
// Unix link points to, so there nothing is moved and the run says so. Nor does an item
// come into the quarantine from off the drive through a link on its way.
TEST_F(PlantedLinkCase, ALinkWhereTheQuarantineGoesTakesNothingOffTheDrive) {
    const auto cleanAndCheck = [](PlantedLinks& t, const std::wstring& planted) {
        const RunOutcome outcome = t.CleanE();
        EXPECT_EQ(outcome.detected, 1);
        if (testing_support::RunningOnWine()) {
            EXPECT_EQ(outcome.moved, 0);
            EXPECT_EQ(ContentOf(L"E:\\autorun.inf"), "amenaza");
            EXPECT_TRUE(t.Logged(L"no se pudo preparar la carpeta de cuarentena, nada se movió  " + planted));
            return;
        }
        EXPECT_EQ(outcome.moved, 1);
        EXPECT_TRUE(DriveFolder::Open(L"E:\\Cuarentena"));
        EXPECT_TRUE(DriveFolder::Open(kRunFolder));
        EXPECT_FALSE(Exists(L"E:\\autorun.inf"));
        EXPECT_EQ(StemsIn(kRunFolder), (std::multiset<std::wstring>{L"autorun.inf", std::wstring(LastComponent(planted))}));
        EXPECT_TRUE(t.Logged(L"no era una carpeta del USB, apartado a la cuarentena  " + planted));
        const RecordContents record = ReadRecord(kRunFolder);
        ASSERT_EQ(record.state, RecordState::Read);
        ASSERT_EQ(record.entries.size(), 2u);
        EXPECT_EQ(L"E:" + record.entries[0].originalPath, planted);
        EXPECT_EQ(record.entries[1].originalPath, L"\\autorun.inf");
    };
    const Case cases[] = {
        {"Cuarentena is a link to a folder off the drive",
         [](PlantedLinks&) { File(L"E:\\autorun.inf", "amenaza"); },
         {{L"E:\\Cuarentena", kOutsideFolder, true}},
         [&](PlantedLinks& t) { cleanAndCheck(t, L"E:\\Cuarentena"); }},
        {"the run folder is a link to a folder off the drive",
         [](PlantedLinks&) {
             Folder(L"E:\\Cuarentena");
             File(L"E:\\autorun.inf", "amenaza");
         },
         {{kRunFolder, kOutsideFolder, true}},
         [&](PlantedLinks& t) { cleanAndCheck(t, kRunFolder); }},
        {"an item's folder is a link to a folder off the drive by the time the items move",
         [](PlantedLinks&) { File(L"E:\\autorun.inf", "amenaza"); },
         {{L"E:\\fotos", kOutsideFolder, true}},
         [](PlantedLinks&) {
             // The walk never enters a link; the folder may have become one since.
             const QuarantineReport report = QuarantineItems(L'E', {L"E:\\fotos\\virus.exe", L"E:\\autorun.inf"});
             EXPECT_EQ(report.moved, 1);
             EXPECT_EQ(report.resultLines[0], L"E:\\fotos\\virus.exe - NO Movido");
             EXPECT_EQ(StemsIn(kRunFolder), std::multiset<std::wstring>{L"autorun.inf"});
         }},
    };
    RunCases(cases);
}

// A folder the program holds cannot be swapped for a link while it is held: another
// thread renames it and plants a link to a folder off the drive in its place, between
// the open and the creates. What is made goes into the held folder, on the drive. Wine
// lets the folder above a held one be swapped so (Windows does not): what is then moved
// into the held folder still goes there, or, under Wine, whose renames go by the path
// the folder had, nowhere; never through the link.
TEST_F(PlantedLinkCase, AHeldFolderCannotBeSwappedForALinkMeanwhile) {
    const auto swapWhileHeld = [](const std::wstring& heldPath, const std::function<void(const DriveFolder&)>& create) {
        Folder(heldPath);
        const std::optional<DriveFolder> held = DriveFolder::Open(heldPath);
        ASSERT_TRUE(held);
        DWORD renameError = 0;
        std::thread other([&] {
            if (MoveFileExW(heldPath.c_str(), (heldPath + L".antes").c_str(), 0))
                testing_support::PlantLink(heldPath, kOutsideFolder, true);
            else
                renameError = GetLastError();
        });
        other.join();
        EXPECT_EQ(renameError, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        create(*held);
    };
    // E:\Cuarentena\carpeta held, then E:\Cuarentena swapped for a link to the folder off
    // the drive that holds a "carpeta" too; `act` is told where the held folder is now.
    const auto swapAboveWhileHeld = [](const std::function<void(const DriveFolder&, const std::wstring&)>& act) {
        Folder(L"E:\\Cuarentena");
        Folder(L"E:\\Cuarentena\\carpeta");
        const std::optional<DriveFolder> held = DriveFolder::Open(L"E:\\Cuarentena\\carpeta");
        ASSERT_TRUE(held);
        bool renamed = false;
        std::thread other([&] {
            renamed = MoveFileExW(L"E:\\Cuarentena", L"E:\\Cuarentena.antes", 0);
            if (renamed) testing_support::PlantLink(L"E:\\Cuarentena", kOutside, true);
        });
        other.join();
        act(*held, renamed ? L"E:\\Cuarentena.antes\\carpeta" : L"E:\\Cuarentena\\carpeta");
    };
    // Whether a rename into the held folder did what it must once the folder above was
    // swapped (or not): Windows renames into the held folder itself; under Wine it is
    // refused, as the held folder is no longer where its path leads.
    const auto renameAnswers = [](DWORD error, const std::wstring& heldNow) {
        if (heldNow == L"E:\\Cuarentena\\carpeta" || !testing_support::RunningOnWine()) return error == 0;
        return error != 0;
    };
    const Case cases[] = {
        {"the quarantine root, before its run folder is made",
         nullptr,
         {},
         [&](PlantedLinks&) {
             swapWhileHeld(L"E:\\Cuarentena", [](const DriveFolder& held) {
                 const MadeFolder made = MakeFolderIn(held, LastComponent(kRunFolder));
                 EXPECT_EQ(made.how, FolderMade::Made);
             });
             EXPECT_TRUE(DriveFolder::Open(kRunFolder));
         }},
        {"the run folder, before its record is made",
         [](PlantedLinks&) { Folder(L"E:\\Cuarentena"); },
         {},
         [&](PlantedLinks&) {
             swapWhileHeld(kRunFolder, [](const DriveFolder& held) {
                 const FileHandle record = CreateNewFileIn(held, kRecordName, GENERIC_WRITE);
                 ASSERT_TRUE(record);
                 DWORD written = 0;
                 EXPECT_TRUE(WriteFile(record.Get(), "x", 1, &written, nullptr));
             });
             EXPECT_EQ(ContentOf(std::wstring(kRunFolder) + L'\\' + kRecordName), "x");
         }},
        {"the folder above the run folder, before an item moves into it",
         [](PlantedLinks&) { File(L"E:\\autorun.inf", "amenaza"); },
         {},
         [&](PlantedLinks&) {
             swapAboveWhileHeld([&](const DriveFolder& held, const std::wstring& heldNow) {
                 const DWORD error = MoveEntry(L"E:\\autorun.inf", held, L"autorun.inf.VIRUS_1");
                 EXPECT_TRUE(renameAnswers(error, heldNow)) << error;
                 EXPECT_EQ(ContentOf(error ? L"E:\\autorun.inf" : heldNow + L"\\autorun.inf.VIRUS_1"), "amenaza");
             });
         }},
        {"the folder above the run folder, before the record's new file takes the record's place",
         [](PlantedLinks&) {
             Folder(L"E:\\Cuarentena");
             Folder(L"E:\\Cuarentena\\carpeta");
             File(L"E:\\Cuarentena\\carpeta\\" + std::wstring(kRecordRewriteName), "x");
         },
         {},
         [&](PlantedLinks&) {
             swapAboveWhileHeld([&](const DriveFolder& held, const std::wstring& heldNow) {
                 const DWORD error = ReplaceEntry(held, kRecordRewriteName, kRecordName);
                 EXPECT_TRUE(renameAnswers(error, heldNow)) << error;
                 EXPECT_EQ(ContentOf(heldNow + L'\\' + (error ? kRecordRewriteName : kRecordName)), "x");
             });
         }},
    };
    RunCases(cases);
}

// The walk: a link among the entries is never gone through, for its attributes or its content.
TEST_F(PlantedLinkCase, TheWalkNeitherSetsNorReadsThroughALink) {
    const Case cases[] = {
        {"a folder holding hidden entries and a threat is a link",
         nullptr,
         {{L"E:\\fotos", kOutsideFolder, true}},
         [](PlantedLinks& t) {
             const RunOutcome outcome = t.CleanE();
             EXPECT_EQ(outcome.detected, 0);
             EXPECT_TRUE(Exists(L"E:\\fotos"));
             // Windows sets the link's own attributes; Wine could only set its target's.
             if (testing_support::RunningOnWine()) {
                 EXPECT_TRUE(t.Logged(L"enlace dejado como estaba, sin cambiar sus atributos  E:\\fotos"));
             }
         }},
        {"an .exe with a threat's size is a link to a hidden file",
         nullptr,
         {{L"E:\\juego.exe", kOutsideExe, false}},
         [](PlantedLinks& t) {
             // The link itself is the threat: it moves into the quarantine where the system
             // can move a link as itself (Windows); under Wine it stays, and its target too.
             const RunOutcome outcome = t.CleanE();
             EXPECT_EQ(outcome.detected, 1);
             if (testing_support::RunningOnWine()) {
                 EXPECT_EQ(outcome.moved, 0);
                 EXPECT_TRUE(Exists(L"E:\\juego.exe"));
                 EXPECT_TRUE(t.Logged(L"enlace dejado como estaba, sin cambiar sus atributos  E:\\juego.exe"));
                 // The hidden attributes it lists with were left as they are: no reset to count.
                 EXPECT_EQ(outcome.resets.count, 0);
             } else {
                 EXPECT_EQ(outcome.moved, 1);
                 EXPECT_EQ(StemsIn(kRunFolder), std::multiset<std::wstring>{L"juego.exe"});
             }
         }},
        {"an .exe is a link to a file whose digest the catalogue knows",
         [](PlantedLinks&) { File(L"E:\\copia.exe", kKnownContent); },
         {{L"E:\\enlace.exe", kOutsideKnown, false}},
         [](PlantedLinks& t) {
             // The same content on the drive is known by its digest; through the link it is never read.
             const RunOutcome outcome = t.CleanE(CatalogueKnowing(FileDigestText(kOutsideKnown)));
             EXPECT_EQ(outcome.detected, 1);
             EXPECT_EQ(StemsIn(kRunFolder), std::multiset<std::wstring>{L"copia.exe"});
             EXPECT_TRUE(Exists(L"E:\\enlace.exe"));
         }},
    };
    RunCases(cases);
}

// Putting items back: neither the record's new file nor an item's folder goes through a link.
TEST_F(PlantedLinkCase, ARestoreNeverWritesOrMovesThroughALink) {
    const Case cases[] = {
        {"the record's temporary name is a link to the user's startup script",
         [](PlantedLinks&) {
             File(L"E:\\a.lnk", "a");
             File(L"E:\\b.lnk", "b");
             ASSERT_EQ(QuarantineItems(L'E', {L"E:\\a.lnk", L"E:\\b.lnk"}).moved, 2);
         },
         {{std::wstring(kRunFolder) + L"\\" + kRecordRewriteName, kOutsideScript, false}},
         [](PlantedLinks& t) {
             EXPECT_EQ(RestoreItem(L'E', t.ItemFrom(L"E:\\a.lnk")), RestoreResult::Restored);
             EXPECT_EQ(ContentOf(L"E:\\a.lnk"), "a");
             // Windows moves the planted name aside and rewrites the record; Wine can move
             // neither it nor what it points to, so the record keeps its old lines, and the
             // list shows b alone all the same.
             std::set<std::wstring> listed;
             for (const QuarantinedItem& item : ListQuarantine(L'E'))
                 if (item.origin == Origin::Recorded) listed.insert(item.originalPath);
             EXPECT_EQ(listed, std::set<std::wstring>{L"E:\\b.lnk"});
             if (!testing_support::RunningOnWine()) {
                 ASSERT_EQ(ReadRecord(kRunFolder).entries.size(), 1u);
                 EXPECT_EQ(StemsIn(kRunFolder), (std::multiset<std::wstring>{L"b.lnk", kRecordRewriteName}));
             }
         }},
        {"the item's original folder is now a link to a folder off the drive",
         [](PlantedLinks&) {
             Folder(L"E:\\docs");
             File(L"E:\\docs\\a.lnk", "a");
             ASSERT_EQ(QuarantineItems(L'E', {L"E:\\docs\\a.lnk"}).moved, 1);
             RemoveDirectoryW(L"E:\\docs");
         },
         {{L"E:\\docs", kOutsideFolder, true}},
         [](PlantedLinks& t) {
             const QuarantinedItem item = t.ItemFrom(L"E:\\docs\\a.lnk");
             EXPECT_EQ(RestoreItem(L'E', item), RestoreResult::Failed);
             EXPECT_EQ(ContentOf(item.runFolder + L'\\' + item.quarantineName), "a");
             EXPECT_TRUE(t.Logged(L"no restaurado  E:\\docs\\a.lnk"));
         }},
    };
    RunCases(cases);
}

// What a worm's shortcut names is looked up one name at a time from the drive's root:
// a link on the way ends the way there, so nothing off the drive is found, listed or
// taken, and the run moves only the shortcut itself.
TEST_F(PlantedLinkCase, AShortcutNeverLeadsThroughALink) {
    const auto shortcutNaming = [](const std::wstring& arguments) {
        return [arguments](PlantedLinks&) {
            File(L"E:\\USB.lnk", testing_support::ShortcutBytes(
                                     {.localBasePath = L"C:\\Windows\\System32\\cmd.exe", .arguments = arguments}));
        };
    };
    const auto onlyTheShortcutMoves = [](PlantedLinks& t) {
        const RunOutcome outcome = t.CleanE();
        for (const BeyondFinding& f : outcome.beyond) ADD_FAILURE() << testing::PrintToString(f.path);
        std::vector<std::wstring> moved;
        for (const ItemDestination& item : outcome.items) moved.push_back(item.path);
        EXPECT_EQ(moved, std::vector<std::wstring>{L"E:\\USB.lnk"});
        EXPECT_EQ(outcome.NotMoved(), 0);
    };
    const Case cases[] = {
        {"a folder link on the way to the PC's folder",
         shortcutNaming(L"/c d\\archivo.exe & d\\carpeta\\..\\conocido.exe & E:\\d\\inicio.bat"),
         {{L"E:\\d", kOutside, true}},
         onlyTheShortcutMoves},
        {"a folder link to the PC's disk, deeper on the way",
         [](PlantedLinks& t) {
             Folder(L"E:\\datos", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
             File(L"E:\\USB.lnk", testing_support::ShortcutBytes({.idListPath = L"E:\\datos\\c\\zentavo-fuera\\archivo.exe"}));
             (void)t;
         },
         {{L"E:\\datos\\c", L"C:\\", true}},
         onlyTheShortcutMoves},
        {"the program named is a link to the PC's file",
         shortcutNaming(L"/c juego.exe"),
         {{L"E:\\juego.exe", kOutsideExe, false}},
         [](PlantedLinks& t) {
             const RunOutcome outcome = t.CleanE();
             EXPECT_TRUE(outcome.beyond.empty());
             EXPECT_TRUE(Exists(L"E:\\juego.exe"));
         }},
    };
    RunCases(cases);
}

}  // namespace
