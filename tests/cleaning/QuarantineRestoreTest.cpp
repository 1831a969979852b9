// The record of a run folder, the list of a drive's quarantine and putting items back:
// the record's text on its own, then real runs on drive E: of the test prefix.

#include <windows.h>

#include <winioctl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <set>

#include "cleaning/EventLog.h"
#include "cleaning/Quarantine.h"
#include "cleaning/QuarantineRecord.h"
#include "cleaning/QuarantineRestore.h"
#include "cleaning/RunState.h"
#include "detection/Digests.h"
#include "volume/LongPath.h"
#include "tests/detection/DetectionFixture.h"

namespace {

using detection_test::Exists;
using detection_test::ContentOf;
using detection_test::NamesIn;
using detection_test::Attributes;
using detection_test::File;
using detection_test::Folder;
using detection_test::RemoveContents;
using Lines = std::vector<std::wstring>;

constexpr SYSTEMTIME kRunTime{2015, 12, 1, 14, 9, 5, 7, 0};
constexpr wchar_t kRunFolder[] = L"E:\\Cuarentena\\Bichos 14-12-2015__09_05_07";

void WriteText(const std::wstring& path, const std::string& bytes) { File(path, bytes); }

// ---- the record's text ----

TEST(RecordText, EveryUtf16NameComesBackUnitForUnit) {
    const std::wstring unpairedHigh(L"a\xD834" L"b");
    const std::wstring unpairedLow(L"a\xDD1E" L"b");
    const std::wstring reversed(L"\xDD1E\xD834");
    struct Case {
        std::wstring text;
        const char* encoded;  // nullptr: only the round trip is checked
    };
    const Case cases[] = {
        {L"autorun.inf.VIRUS_731", "autorun.inf.VIRUS_731"},
        {L"\\fotos de mamá\\niño.jpg", "\\fotos de mam\xC3\xA1\\ni\xC3\xB1o.jpg"},
        {L"\\病毒\\вирус.lnk", nullptr},
        {L"\\\U0001D11E música.exe", "\\\xF0\x9D\x84\x9E m\xC3\xBAsica.exe"},  // outside the BMP: one UTF-8 sequence
        {L"a\tb\r\nc", "a%0009b%000D%000Ac"},
        {L"100%", "100%0025"},
        {L"%0041", "%00250041"},
        {unpairedHigh, "a%D834b"},
        {unpairedLow, "a%DD1Eb"},
        {reversed, "%DD1E%D834"},
        {L"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text.size() << " units");
        const std::string encoded = EncodeRecordText(c.text);
        if (c.encoded) {
            EXPECT_EQ(encoded, c.encoded);
        }
        EXPECT_EQ(encoded.find_first_of("\t\r\n"), std::string::npos);
        const std::optional<std::wstring> decoded = DecodeRecordText(encoded);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, c.text);
    }
    for (const char* broken : {"\xC3", "\xED\xA0\x80", "%00", "%zz41", "a%", "%12G4"})
        EXPECT_FALSE(DecodeRecordText(broken).has_value()) << broken;
}

TEST(RecordText, HostileOrDamagedLinesAreSkippedOneByOne) {
    const std::string good = "archivo\tautorun.inf.VIRUS_731\t\\autorun.inf\r\n";
    struct Case {
        const char* what;
        std::string line;
    };
    const Case refused[] = {
        {"parent components", "archivo\tx.VIRUS_1\t\\..\\..\\Windows\\x.exe"},
        {"parent component escaped", "archivo\tx.VIRUS_1\t\\docs\\%002E%002E\\x"},
        {"another drive", "archivo\tx.VIRUS_1\tC:\\Windows\\x.exe"},
        {"a network path", "archivo\tx.VIRUS_1\t\\\\servidor\\compartido\\x"},
        {"relative", "archivo\tx.VIRUS_1\tdocs\\x"},
        {"the root itself", "archivo\tx.VIRUS_1\t\\"},
        {"empty component", "archivo\tx.VIRUS_1\t\\docs\\\\x"},
        {"dot component", "archivo\tx.VIRUS_1\t\\docs\\.\\x"},
        {"slash", "archivo\tx.VIRUS_1\t\\docs/../x"},
        {"stream or drive", "archivo\tx.VIRUS_1\t\\x:secreto"},
        {"NUL", "archivo\tx.VIRUS_1\t\\x%0000y"},
        {"name with a separator", "archivo\t..\\x.VIRUS_1\t\\x"},
        {"name escaped separator", "archivo\ta%005Cb\t\\x"},
        {"name dot dot", "archivo\t..\t\\x"},
        {"empty name", "archivo\t\t\\x"},
        {"the record's own name", "archivo\tregistro de cuarentena.TXT\t\\x"},
        {"unknown kind", "enlace\tx.VIRUS_1\t\\x"},
        {"two fields", "archivo\t\\x"},
        {"four fields", "archivo\tx.VIRUS_1\t\\x\textra"},
        {"the same item twice", "carpeta\tAUTORUN.INF.virus_731\t\\otra"},
        {"invalid UTF-8", "archivo\tx\xFF.VIRUS_1\t\\x"},
    };
    const std::string after = "carpeta\tb.VIRUS_2\t\\b\r\n";
    const RecordEntry goodEntry{ItemKind::File, L"autorun.inf.VIRUS_731", L"\\autorun.inf"};
    const RecordEntry afterEntry{ItemKind::Folder, L"b.VIRUS_2", L"\\b"};
    ASSERT_TRUE(ParseRecord(good).Whole());
    for (const Case& c : refused) {
        // In the middle, the line alone is lost; a name two lines give is known by neither.
        const ParsedRecord parsed = ParseRecord(good + c.line + "\r\n" + after);
        const bool twice = c.line.find("AUTORUN") != std::string::npos;
        EXPECT_EQ(parsed.badLines, twice ? 2u : 1u) << c.what;
        EXPECT_EQ(parsed.entries, (twice ? std::vector{afterEntry} : std::vector{goodEntry, afterEntry})) << c.what;
        EXPECT_FALSE(parsed.Whole()) << c.what;
    }

    // What editors and the program itself leave: a BOM, comments, blank lines, LF only, no last line end.
    const ParsedRecord entries = ParseRecord("\xEF\xBB\xBF# comentario\r\n\r\ncarpeta\trecycler.VIRUS_5\t\\recycler\n" +
                                             good + "archivo\tb.VIRUS_2\t\\docs\\b");
    ASSERT_TRUE(entries.Whole());
    EXPECT_EQ(entries.entries, (std::vector<RecordEntry>{{ItemKind::Folder, L"recycler.VIRUS_5", L"\\recycler"},
                                                  {ItemKind::File, L"autorun.inf.VIRUS_731", L"\\autorun.inf"},
                                                  {ItemKind::File, L"b.VIRUS_2", L"\\docs\\b"}}));
    EXPECT_EQ(ParseRecord(RecordText(entries.entries)).entries, entries.entries);
}

// A stick pulled while a batch was written: the lines before it are all there, and
// what the batch left is not taken for a line.
TEST(RecordText, ATornLastLineIsIgnored) {
    const std::string kept = "# Zentavo\r\narchivo\ta.VIRUS_1\t\\docs\\autorun.inf\r\n";
    struct Case {
        const char* what;
        std::string tail;
    };
    const Case cases[] = {
        {"cut in its kind", "arch"},
        {"cut before its path", "archivo\tb.VIRUS_2\t"},
        {"cut in an escape", "archivo\tb.VIRUS_2\t\\x%00"},
        {"cut in a UTF-8 sequence", "archivo\tb.VIRUS_2\t\\\xC3"},
        {"zeros where NTFS did not write", std::string(4096, '\0')},
        {"cut, then zeros", "archivo\tb.VIRUS_2\t\\do" + std::string(512, '\0')},
    };
    for (const Case& c : cases) {
        const ParsedRecord parsed = ParseRecord(kept + c.tail);
        EXPECT_TRUE(parsed.Whole()) << c.what;
        EXPECT_EQ(parsed.tornAt, kept.size()) << c.what;
        EXPECT_EQ(parsed.entries, (std::vector<RecordEntry>{{ItemKind::File, L"a.VIRUS_1", L"\\docs\\autorun.inf"}}))
            << c.what;
    }
    // Zeros with a line after them are a bad line, not a tail.
    EXPECT_EQ(ParseRecord(kept + std::string(16, '\0') + "\r\n" + "archivo\tc.VIRUS_3\t\\c\r\n").badLines, 1u);
}

// Batches that prove themselves: a batch cut short, and whatever an old cluster shows
// past it on FAT, are never read as lines, however well-formed.
TEST(RecordText, ABatchIsReadOnlyWholeAndProven) {
    const RecordEntry a{ItemKind::File, L"a.VIRUS_1", L"\\docs\\autorun.inf"};
    const RecordEntry b{ItemKind::Folder, L"b.VIRUS_2", L"\\b"};
    const std::string first = RecordText({a});  // header, mark, one proven batch
    ASSERT_TRUE(first.find("#lotes\r\n") != std::string::npos);
    const std::string oldLine = "archivo\tviejo.VIRUS_9\t\\Windows\r\n";  // of an older record
    const std::string otherRecord = RecordText({{ItemKind::File, L"viejo.VIRUS_9", L"\\Windows"}});
    const std::string otherBatch = otherRecord.substr(otherRecord.find("archivo"));
    struct Case {
        const char* what;
        std::string tail;  // after the first batch
        std::vector<RecordEntry> entries;
        bool torn;  // the tail is taken for a cut batch, written over by the next
    };
    const Case cases[] = {
        {"nothing after it", "", {a}, false},
        {"a cut batch, then a whole old line", "carpeta\tb.VIRUS_2\t\\b\r\narch" + oldLine, {a}, true},
        {"a whole line without its proof, then an old line", "carpeta\tb.VIRUS_2\t\\b\r\n" + oldLine, {a}, true},
        {"a cut proof", "carpeta\tb.VIRUS_2\t\\b\r\n#lote\t1\t" , {a}, true},
        {"zeros where nothing was written", std::string(512, '\0'), {a}, true},
        {"a cut batch, then another record's proven batch", "arch" + otherBatch, {a}, false},
        {"another record's proven batch right after", otherBatch, {a}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ParsedRecord parsed = ParseRecord(first + c.tail);
        EXPECT_EQ(parsed.entries, c.entries);
        if (c.torn) {
            EXPECT_TRUE(parsed.Whole());
            EXPECT_EQ(parsed.tornAt, first.size());
        }
    }
    // A line changed by hand loses its whole batch; a batch after it does not pass either,
    // since its proof follows the changed one.
    std::string twoBatches = RecordText({a, b});
    const size_t at = twoBatches.find("b.VIRUS_2");
    twoBatches[at] = 'c';
    EXPECT_TRUE(ParseRecord(twoBatches).entries.empty());
    EXPECT_FALSE(ParseRecord(twoBatches).Whole());
    // Line ends changed by an editor keep the proof.
    std::string lf = RecordText({a, b});
    for (size_t cr; (cr = lf.find('\r')) != std::string::npos;) lf.erase(cr, 1);
    EXPECT_EQ(ParseRecord(lf).entries, (std::vector<RecordEntry>{a, b}));
}

TEST(RecordText, RunFolderNamesReadBackToTheirTime) {
    const auto time = RunTimeOf(L"Bichos 14-12-2015__09_05_07");
    ASSERT_TRUE(time.has_value());
    EXPECT_EQ(RunTimeText(*time), L"14-12-2015 09:05:07");
    // A run that went on in a further folder.
    const auto further = RunTimeOf(L"Bichos 14-12-2015__09_05_07 (2)");
    ASSERT_TRUE(further.has_value());
    EXPECT_EQ(RunTimeText(*further), L"14-12-2015 09:05:07");
    for (const wchar_t* other : {L"Bichos 14-12-2015__09_05", L"Bichos 32-12-2015__09_05_07", L"Bichos 14-13-2015__09_05_07",
                                 L"bichos 14-12-2015__09_05_07", L"Bichos 14-12-2015  09_05_07", L"mis cosas",
                                 L"Bichos 14-12-2015__09_05_07 ()", L"Bichos 14-12-2015__09_05_07 (x)",
                                 L"Bichos 14-12-2015__09_05_07(2)", L"Bichos 14-12-2015__09_05_07 (2"})
        EXPECT_FALSE(RunTimeOf(other).has_value()) << other;
}

// ---- runs and restores on drive E: ----

class Restore : public ::testing::Test {
protected:
    void SetUp() override {
        RemoveContents(L"E:\\");
        log_ = std::make_unique<TForm2>();
        LogWindow = log_.get();
        QuarantineClock = [] { return kRunTime; };
        ReseedQuarantineNumbers(4242);
        CreateQuarantineRoot(L'E');
        fBefore_ = NamesIn(L"F:\\");
    }
    void TearDown() override {
        EXPECT_EQ(NamesIn(L"F:\\"), fBefore_) << "drive F: was touched";
        QuarantineClock = savedClock_;
        LogWindow = nullptr;
        RemoveContents(L"E:\\");
    }

    // The log lines written since the start, time stamps cut off.
    Lines Log() const {
        Lines lines;
        for (const std::wstring& line : LogWindow->Memo1.Lines())
            lines.push_back(std::regex_replace(line, std::wregex(L"^\\[[^\\]]+\\]  "), L""));
        return lines;
    }
    // The listed item that came from this path.
    QuarantinedItem ItemFrom(const std::wstring& original) const {
        for (const QuarantinedItem& item : ListQuarantine(L'E'))
            if (item.originalPath == original) return item;
        ADD_FAILURE() << "not listed";
        return {};
    }

    std::unique_ptr<TForm2> log_;
    std::set<std::wstring> fBefore_;
    LocalClock savedClock_ = QuarantineClock;
};

std::wstring LongFolder() {
    std::wstring deep = L"E:\\";
    while (deep.size() < 300) deep += L"carpeta con un nombre bastante largo " + std::to_wstring(deep.size()) + L"\\";
    deep.pop_back();
    return deep;
}

// Files, a folder with its contents, a name outside the BMP and a path past MAX_PATH go
// into quarantine and come back, recreating the folders that were removed meanwhile.
TEST_F(Restore, EveryKindOfItemComesBackWhereItWas) {
    const std::wstring deep = LongFolder();
    const std::wstring music = L"E:\\\U0001D11E música";
    Folder(L"E:\\docs");
    Folder(L"E:\\recycler");
    Folder(music);
    for (size_t at = deep.find(L'\\', 3); at != std::wstring::npos; at = deep.find(L'\\', at + 1)) Folder(deep.substr(0, at));
    Folder(deep);
    const Lines items{L"E:\\autorun.inf", L"E:\\docs\\virus.exe", L"E:\\recycler", music + L"\\вирус.lnk",
                      deep + L"\\病毒.exe"};
    File(items[0], "autorun");
    File(items[1], "virus");
    File(L"E:\\recycler\\x.exe", "dentro");
    File(items[3], "unicode");
    File(items[4], "largo");
    const QuarantineReport report = QuarantineItems(L'E', items);
    ASSERT_EQ(report.moved, 5);

    // The record, as written during the moves.
    const RecordContents record = ReadRecord(kRunFolder);
    ASSERT_EQ(record.state, RecordState::Read);
    ASSERT_EQ(record.entries.size(), 5u);
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(L"E:" + record.entries[i].originalPath, items[i]);
        EXPECT_EQ(record.entries[i].kind, i == 2 ? ItemKind::Folder : ItemKind::File);
        EXPECT_TRUE(Exists(std::wstring(kRunFolder) + L'\\' + record.entries[i].quarantineName));
    }
    const std::vector<QuarantinedItem> listed = ListQuarantine(L'E');
    ASSERT_EQ(listed.size(), 5u);
    for (size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(listed[i].originalPath, items[i]);
        EXPECT_EQ(listed[i].origin, Origin::Recorded);
        EXPECT_EQ(RunTimeText(*listed[i].runTime), L"14-12-2015 09:05:07");
    }

    // The folders above two of them are gone by now: restoring makes them again.
    RemoveContents(music);
    RemoveDirectoryW(ToExtendedPath(music).c_str());
    RemoveContents(L"E:\\carpeta con un nombre bastante largo 3");
    RemoveDirectoryW(L"E:\\carpeta con un nombre bastante largo 3");
    for (const QuarantinedItem& item : listed) EXPECT_EQ(RestoreItem(L'E', item), RestoreResult::Restored);

    EXPECT_EQ(ContentOf(items[0]), "autorun");
    EXPECT_EQ(ContentOf(items[1]), "virus");
    EXPECT_EQ(ContentOf(L"E:\\recycler\\x.exe"), "dentro");
    EXPECT_EQ(ContentOf(items[3]), "unicode");
    EXPECT_EQ(ContentOf(items[4]), "largo");
    EXPECT_EQ(Attributes(items[0]) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), 0u);
    // The emptied run folder went with its record; the quarantine root stays.
    EXPECT_FALSE(Exists(kRunFolder));
    EXPECT_TRUE(NamesIn(L"E:\\Cuarentena").empty());
    Lines expected;
    for (const std::wstring& item : items) expected.push_back(L"restaurado de la cuarentena  " + item);
    EXPECT_EQ(Log(), expected);
}

// A record that says what moves is on the drive before the batch moves, not only at the end of the run.
TEST_F(Restore, EachBatchOfLinesIsOnTheDriveBeforeItsItemsMove) {
    Folder(kRunFolder);
    const std::optional<DriveFolder> runFolder = DriveFolder::Open(kRunFolder);
    ASSERT_TRUE(runFolder);
    RecordWriter writer(*runFolder);
    EXPECT_FALSE(Exists(std::wstring(kRunFolder) + L'\\' + kRecordName));  // nothing moved, nothing written
    EXPECT_EQ(writer.Append({{ItemKind::File, L"a.lnk.VIRUS_1", L"\\a.lnk"}}), 0u);
    RecordContents record = ReadRecord(kRunFolder);
    EXPECT_EQ(record.entries, (std::vector<RecordEntry>{{ItemKind::File, L"a.lnk.VIRUS_1", L"\\a.lnk"}}));
    EXPECT_EQ(writer.Append({{ItemKind::Folder, L"b.VIRUS_2", L"\\b"}, {ItemKind::File, L"c.VIRUS_3", L"\\c"}}), 0u);
    EXPECT_EQ(ReadRecord(kRunFolder).entries.size(), 3u);
}

TEST_F(Restore, ATakenPlaceLeavesTheItemInQuarantine) {
    struct Case {
        const wchar_t* what;
        std::wstring item;
        std::function<void()> takePlace;
        std::wstring logged;
    };
    const Case cases[] = {
        {L"the path", L"E:\\a.lnk", [] { File(L"E:\\a.lnk", "nuevo"); }, L"E:\\a.lnk"},
        {L"a folder on the way is a file", L"E:\\docs\\b.lnk",
         [] {
             RemoveContents(L"E:\\docs");
             RemoveDirectoryW(L"E:\\docs");
             File(L"E:\\docs", "nuevo");
         },
         L"E:\\docs\\b.lnk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.what, c.what + wcslen(c.what)));
        RemoveContents(L"E:\\");
        LogWindow->Memo1.Clear();
        CreateQuarantineRoot(L'E');
        Folder(L"E:\\docs");
        File(c.item, "virus");
        File(L"E:\\otro.lnk", "otro");
        ASSERT_EQ(QuarantineItems(L'E', {c.item, L"E:\\otro.lnk"}).moved, 2);
        c.takePlace();
        const QuarantinedItem item = ItemFrom(c.item);

        EXPECT_EQ(RestoreItem(L'E', item), RestoreResult::Taken);
        EXPECT_EQ(ContentOf(c.item.starts_with(L"E:\\docs\\") ? L"E:\\docs" : c.item), "nuevo");
        EXPECT_EQ(ContentOf(item.runFolder + L'\\' + item.quarantineName), "virus");
        EXPECT_EQ(ReadRecord(kRunFolder).entries.size(), 2u);
        EXPECT_EQ(Log(), Lines{L"no restaurado, su lugar está ocupado  " + c.logged});

        // The other item goes back, the taken one keeps its line and the run folder.
        EXPECT_EQ(RestoreItem(L'E', ItemFrom(L"E:\\otro.lnk")), RestoreResult::Restored);
        const RecordContents record = ReadRecord(kRunFolder);
        ASSERT_EQ(record.entries.size(), 1u);
        EXPECT_EQ(record.entries[0].quarantineName, item.quarantineName);
        EXPECT_EQ(ListQuarantine(L'E').size(), 1u);
    }
}

// A record from a stick that anyone could have written: nothing its hostile lines name is reached.
TEST_F(Restore, AHostileLineIsSkippedAndNothingMoves) {
    const std::wstring folder = kRunFolder;
    Folder(folder);
    File(folder + L"\\x.VIRUS_1", "virus");
    for (const char* line : {"archivo\tx.VIRUS_1\t\\..\\..\\fuera.txt", "archivo\tx.VIRUS_1\tF:\\fuera.txt",
                             "archivo\tx.VIRUS_1\t\\Cuarentena\\..\\..\\F:\\x", "archivo\t..\\..\\F:\\x\t\\x"}) {
        SCOPED_TRACE(line);
        LogWindow->Memo1.Clear();
        WriteText(folder + L'\\' + kRecordName, std::string("archivo\tbueno.VIRUS_2\t\\bueno\r\n") + line + "\r\n");
        const std::vector<QuarantinedItem> listed = ListQuarantine(L'E');
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].origin, Origin::Unknown);
        EXPECT_FALSE(listed[0].Restorable());
        EXPECT_EQ(RestoreItem(L'E', listed[0]), RestoreResult::UnknownOrigin);
        EXPECT_EQ(ContentOf(folder + L"\\x.VIRUS_1"), "virus");
        EXPECT_EQ(Log(), Lines{L"no restaurado, origen desconocido  " + folder + L"\\x.VIRUS_1"});
    }
    EXPECT_EQ(NamesIn(L"E:\\"), std::set<std::wstring>{L"Cuarentena"});

    // An item that does not come from this drive's quarantine is not moved either.
    WriteText(folder + L'\\' + kRecordName, "archivo\tx.VIRUS_1\t\\x\r\n");
    File(L"F:\\fuera.VIRUS_1", "de F");
    for (const QuarantinedItem& forged :
         {QuarantinedItem{L"F:\\Cuarentena\\Bichos 14-12-2015__09_05_07", {}, L"x.VIRUS_1"},
          QuarantinedItem{L"E:\\Cuarentena\\..\\..\\F:", {}, L"fuera.VIRUS_1"},
          QuarantinedItem{folder, {}, L"..\\..\\..\\F:\\fuera.VIRUS_1"}})
        EXPECT_EQ(RestoreItem(L'E', forged), RestoreResult::Failed) << forged.runFolder;
    EXPECT_EQ(ContentOf(L"F:\\fuera.VIRUS_1"), "de F");
    EXPECT_EQ(ContentOf(folder + L"\\x.VIRUS_1"), "virus");
    DeleteFileW(L"F:\\fuera.VIRUS_1");
}

// A junction, as any user may make one (a symbolic link needs a privilege). Success
// is judged by the caller from the attributes: some systems answer yes and make none.
void MakeJunction(const std::wstring& at, const std::wstring& target) {
    if (!CreateDirectoryW(ToExtendedPath(at).c_str(), nullptr)) return;
    HANDLE folder = CreateFileW(ToExtendedPath(at).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return;
    const std::wstring substitute = L"\\??\\" + target;
    const auto bytes = [](const std::wstring& s) { return static_cast<USHORT>(s.size() * sizeof(wchar_t)); };
    // REPARSE_DATA_BUFFER for a mount point: tag, sizes, then both names, each with a NUL.
    std::vector<BYTE> data(8 + 8 + bytes(substitute) + bytes(target) + 2 * sizeof(wchar_t));
    const auto put16 = [&](size_t at, USHORT v) { memcpy(data.data() + at, &v, sizeof v); };
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    memcpy(data.data(), &tag, sizeof tag);
    put16(4, static_cast<USHORT>(data.size() - 8));
    put16(8, 0);
    put16(10, bytes(substitute));
    put16(12, static_cast<USHORT>(bytes(substitute) + sizeof(wchar_t)));
    put16(14, bytes(target));
    memcpy(data.data() + 16, substitute.c_str(), bytes(substitute));
    memcpy(data.data() + 16 + bytes(substitute) + sizeof(wchar_t), target.c_str(), bytes(target));
    DWORD returned = 0;
    DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, data.data(), static_cast<DWORD>(data.size()), nullptr, 0,
                    &returned, nullptr);
    CloseHandle(folder);
}

// A folder on the way back that is a link to another drive is not passed through.
TEST_F(Restore, ALinkOnTheWayIsNotFollowed) {
    Folder(L"E:\\docs");
    File(L"E:\\docs\\a.lnk", "a");
    ASSERT_EQ(QuarantineItems(L'E', {L"E:\\docs\\a.lnk"}).moved, 1);
    const QuarantinedItem item = ItemFrom(L"E:\\docs\\a.lnk");
    RemoveDirectoryW(L"E:\\docs");
    MakeJunction(L"E:\\docs", L"F:\\");
    const DWORD link = Attributes(L"E:\\docs");
    if (link == INVALID_FILE_ATTRIBUTES || !(link & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "this system makes no folder links here";
    EXPECT_EQ(RestoreItem(L'E', item), RestoreResult::Failed);
    EXPECT_EQ(ContentOf(item.runFolder + L'\\' + item.quarantineName), "a");
    EXPECT_EQ(Log(), Lines{L"no restaurado  E:\\docs\\a.lnk"});
    RemoveDirectoryW(L"E:\\docs");
}

// "Restaurar y permitir" reads a restored file through the handle it was moved with, not
// by its path: while that handle is open nothing can take the file's place or change its
// content. A file another program is writing, or a folder, goes back all the same,
// with no handle to read it by.
TEST_F(Restore, AFileRestoredToBeAllowedIsReadThroughItsOwnHandle) {
    Folder(L"E:\\recycler");
    File(L"E:\\a.lnk", "contenido restaurado");
    File(L"E:\\b.lnk", "abierto por otro");
    File(L"E:\\recycler\\x.exe", "x");
    ASSERT_EQ(QuarantineItems(L'E', {L"E:\\a.lnk", L"E:\\b.lnk", L"E:\\recycler"}).moved, 3);
    constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    struct Case {
        const char* what;
        std::wstring original;
        bool writtenElsewhere;
        bool handle;
    };
    const Case cases[] = {
        {"a file", L"E:\\a.lnk", false, true},
        {"a file another program has open for writing", L"E:\\b.lnk", true, false},
        {"a folder", L"E:\\recycler", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QuarantinedItem item = ItemFrom(c.original);
        FileHandle writer;
        if (c.writtenElsewhere)
            writer = FileHandle(CreateFileW((item.runFolder + L'\\' + item.quarantineName).c_str(), GENERIC_WRITE,
                                            kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
        FileHandle restored;
        EXPECT_EQ(RestoreItem(L'E', item, &restored), RestoreResult::Restored);
        EXPECT_TRUE(Exists(c.original));
        ASSERT_EQ(static_cast<bool>(restored), c.handle);
        if (!restored) continue;
        // Put aside for another file, or written to, while the handle is open: refused.
        EXPECT_FALSE(MoveFileW(c.original.c_str(), L"E:\\otro.lnk"));
        const FileHandle rewrite(
            CreateFileW(c.original.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
        EXPECT_FALSE(rewrite);
        EXPECT_EQ(ReadHandleDigests(restored.Get(), kSha256Bit).Sha256Text(),
                  "3e9f40958828bd1eacf4acdbd2ec8a2ad3a32e185ba38929471778a11b4d56ac");
        restored = FileHandle();
        EXPECT_TRUE(MoveFileW(c.original.c_str(), L"E:\\otro.lnk"));
    }
}

// Run folders made before the record existed, or by hand, are listed but not restored;
// the newest run comes first.
TEST_F(Restore, RunFoldersWithoutARecordAreListedAsOfUnknownOrigin) {
    File(L"E:\\a.lnk", "a");
    ASSERT_EQ(QuarantineItems(L'E', {L"E:\\a.lnk"}).moved, 1);
    File(std::wstring(kRunFolder) + L"\\sin linea.VIRUS_9", "metido a mano");
    Folder(L"E:\\Cuarentena\\Bichos 01-02-2016__10_00_00");
    File(L"E:\\Cuarentena\\Bichos 01-02-2016__10_00_00\\autorun.inf.VIRUS_3", "viejo");
    Folder(L"E:\\Cuarentena\\Bichos 01-02-2016__10_00_00\\recycler.VIRUS_4");
    Folder(L"E:\\Cuarentena\\mis cosas");
    File(L"E:\\Cuarentena\\mis cosas\\nota.txt", "nota");
    File(L"E:\\Cuarentena\\suelto.txt", "no es una carpeta de una limpieza");

    const std::vector<QuarantinedItem> listed = ListQuarantine(L'E');
    struct Row {
        std::wstring folder, name, original;
        Origin origin;
        ItemKind kind;
    };
    std::vector<Row> rows;
    for (const QuarantinedItem& item : listed)
        rows.push_back({std::wstring(LastComponent(item.runFolder)), item.quarantineName, item.originalPath, item.origin,
                        item.kind});
    const Row expected[] = {
        {L"Bichos 01-02-2016__10_00_00", L"autorun.inf.VIRUS_3", L"", Origin::Unknown, ItemKind::File},
        {L"Bichos 01-02-2016__10_00_00", L"recycler.VIRUS_4", L"", Origin::Unknown, ItemKind::Folder},
        {L"Bichos 14-12-2015__09_05_07", listed.size() > 2 ? listed[2].quarantineName : L"", L"E:\\a.lnk", Origin::Recorded,
         ItemKind::File},
        {L"Bichos 14-12-2015__09_05_07", L"sin linea.VIRUS_9", L"", Origin::Unknown, ItemKind::File},
        {L"mis cosas", L"nota.txt", L"", Origin::Unknown, ItemKind::File},
    };
    ASSERT_EQ(rows.size(), std::size(expected));
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].folder, expected[i].folder);
        EXPECT_EQ(rows[i].name, expected[i].name);
        EXPECT_EQ(rows[i].original, expected[i].original);
        EXPECT_EQ(rows[i].origin, expected[i].origin);
        EXPECT_EQ(rows[i].kind, expected[i].kind);
    }
    EXPECT_FALSE(listed[4].runTime.has_value());

    EXPECT_EQ(RestoreItem(L'E', listed[0]), RestoreResult::UnknownOrigin);
    EXPECT_EQ(RestoreItem(L'E', listed[3]), RestoreResult::UnknownOrigin);
    EXPECT_EQ(RestoreItem(L'E', listed[2]), RestoreResult::Restored);
    // The unrecorded item keeps the run folder alive.
    EXPECT_TRUE(Exists(std::wstring(kRunFolder) + L"\\sin linea.VIRUS_9"));
    EXPECT_EQ(ContentOf(L"E:\\a.lnk"), "a");
    EXPECT_EQ(Log(), (Lines{L"no restaurado, origen desconocido  " + listed[0].runFolder + L"\\autorun.inf.VIRUS_3",
                            L"no restaurado, origen desconocido  " + listed[3].runFolder + L"\\sin linea.VIRUS_9",
                            L"restaurado de la cuarentena  E:\\a.lnk"}));
    // An item restored by hand meanwhile: the list no longer shows it and restoring it says so.
    EXPECT_EQ(RestoreItem(L'E', listed[2]), RestoreResult::Gone);
}

TEST_F(Restore, ADriveWithoutQuarantineListsNothing) {
    for (const wchar_t letter : {L'E', L'G'}) {
        RemoveContents(L"E:\\");
        EXPECT_TRUE(ListQuarantine(letter).empty()) << static_cast<char>(letter);
    }
    File(L"E:\\Cuarentena", "un archivo, no una carpeta");
    EXPECT_TRUE(ListQuarantine(L'E').empty());
}

}  // namespace
