#include "detection/DriveScanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "cleaning/ProgressShown.h"
#include "detection/FileCensus.h"
#include "volume/FolderListing.h"
#include "tests/detection/DetectionFixture.h"

namespace {

using detection_test::Attributes;
using detection_test::CountEntriesShown;
using detection_test::ScanFolderShown;
using detection_test::File;
using detection_test::Folder;
using detection_test::kHiddenSystemReadOnly;
using Lines = std::vector<std::wstring>;

constexpr DWORD kHidden = FILE_ATTRIBUTE_HIDDEN;

class Scanner : public detection_test::DriveE {
protected:
    // Hidden, system and read-only entries at two levels, threats among them, and a
    // threat folder with a threat inside.
    void MakeTree() {
        File(L"E:\\autorun.inf", "[autorun]", kHiddenSystemReadOnly);
        Folder(L"E:\\docs", kHidden);
        File(L"E:\\docs\\a.txt", "a", FILE_ATTRIBUTE_READONLY);
        File(L"E:\\docs\\autorun.inf", "", kHidden);
        File(L"E:\\plain.txt", "p", kHidden);
        Folder(L"E:\\recycler", kHiddenSystemReadOnly);
        File(L"E:\\recycler\\x.exe", "", kHiddenSystemReadOnly);
        File(L"E:\\zz.lnk", "l");
    }
    static constexpr std::array<const wchar_t*, 8> kTree{
        L"E:\\autorun.inf", L"E:\\docs",     L"E:\\docs\\a.txt",   L"E:\\docs\\autorun.inf",
        L"E:\\plain.txt",   L"E:\\recycler", L"E:\\recycler\\x.exe", L"E:\\zz.lnk",
    };
};

TEST_F(Scanner, FullWalkReportsThreatsInPreOrderAndLeavesEveryEntryArchiveOnly) {
    MakeTree();
    Run(L"E:", true);

    // The listing's order; the threat folder is entered and its contents follow it.
    const Lines expected{L"E:\\autorun.inf", L"E:\\docs\\autorun.inf", L"E:\\recycler", L"E:\\recycler\\x.exe",
                         L"E:\\zz.lnk"};
    EXPECT_EQ(Detected(), expected);
    EXPECT_EQ(Logged(), expected);
    // The controls show the same lines as the lists hold.
    for (const gui::Memo* memo : {&ProgressWindow->Memo1, &LogWindow->Memo1}) {
        std::wstring shown(static_cast<size_t>(GetWindowTextLengthW(memo->Handle())) + 1, L'\0');
        shown.resize(static_cast<size_t>(GetWindowTextW(memo->Handle(), shown.data(), static_cast<int>(shown.size()))));
        EXPECT_EQ(shown, memo->Text());
    }
    for (const wchar_t* path : kTree) {
        const DWORD attributes = Attributes(path);
        EXPECT_EQ(attributes & ~FILE_ATTRIBUTE_DIRECTORY & ~FILE_ATTRIBUTE_ARCHIVE, 0u) << path;
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            EXPECT_EQ(attributes, FILE_ATTRIBUTE_ARCHIVE) << path;
        }
    }

    EXPECT_EQ(TotalFileCount, 8);
    EXPECT_EQ(AnalysedCount, 8);
    EXPECT_EQ(ThreatCount, 5);
    EXPECT_EQ(ProgressWindow->ProgressBar1.Position(), 8);
    EXPECT_EQ(ProgressWindow->Label1.Caption(), L"100%");
    EXPECT_EQ(ProgressWindow->Label2.Caption(), L"8");
    EXPECT_EQ(ProgressWindow->Label5.Caption(), L"5");
}

// What the walk tells whoever runs it, with no window or log behind: every entry once,
// a threat right after its own entry; and nothing more once a breath says to stop.
class Recorder final : public WalkReport {
public:
    void Analysed() override { events.push_back(L"analysed"); }
    void Detected(std::wstring fullPath, const SignatureName*) override { events.push_back(std::move(fullPath)); }
    bool Breathe() override { return ++breaths <= breathsAllowed; }
    void FolderNotRead(std::wstring folderPath, DWORD error) override {
        notRead.push_back(std::move(folderPath));
        errors.push_back(error);
    }
    void FileNotRead(std::wstring fullPath) override { filesNotRead.push_back(std::move(fullPath)); }

    Lines events;
    Lines filesNotRead;
    Lines notRead;
    std::vector<DWORD> errors;
    int breaths = 0;
    int breathsAllowed = 1000000;
};

TEST_F(Scanner, TheWalkTellsItsReportEveryEntryAndThreatAndStopsWhenABreathSaysSo) {
    MakeTree();
    Recorder all;
    ScanFolder(L"E:", 32, true, all);
    const std::wstring entry = L"analysed";
    EXPECT_EQ(all.events, (Lines{entry, L"E:\\autorun.inf", entry, entry, entry, L"E:\\docs\\autorun.inf", entry, entry,
                                 L"E:\\recycler", entry, L"E:\\recycler\\x.exe", entry, L"E:\\zz.lnk"}));
    EXPECT_GE(all.breaths, 1);  // before the first entry

    Recorder stopped;
    stopped.breathsAllowed = 0;
    ScanFolder(L"E:", 32, true, stopped);
    EXPECT_TRUE(stopped.events.empty());
    EXPECT_EQ(stopped.breaths, 1);
}

// The walk steps through what the census listed, in its order, without listing again:
// an entry made in between is not walked (the next run sees it), one removed in between
// is stepped over with nothing set, and one that changed is set by what its own handle
// shows. A listing past its budget is dropped whole and the walk lists the drive itself.
TEST_F(Scanner, TheWalkStepsThroughTheCensusListingOrListsAgainPastItsBudget) {
    struct Case {
        const char* name;
        size_t budget;
        bool kept;
    } const cases[] = {{"kept", KeptListing::kDefaultBudgetBytes, true}, {"past the budget", 64, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        detection_test::RemoveContents(L"E:\\");
        MakeTree();
        KeptListing listed(c.budget);
        Recorder census;
        EXPECT_EQ(CountEntries(L"E:\\", true, census, nullptr, &listed), 8);
        EXPECT_EQ(listed.Holds(L"E:", true), c.kept);
        EXPECT_EQ(listed.Dropped(), !c.kept);
        EXPECT_EQ(listed.Entries(), c.kept ? 8u : 0u);
        EXPECT_FALSE(listed.Holds(L"E:", false));  // another walk is not this one
        File(L"E:\\docs\\nuevo.exe", "", kHidden);
        File(L"E:\\zz.lnk.new", "", kHidden);
        DeleteFileW(L"E:\\plain.txt");
        SetFileAttributesW(L"E:\\docs\\a.txt", FILE_ATTRIBUTE_NORMAL);
        SetFileAttributesW(L"E:\\recycler\\x.exe", FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(L"E:\\recycler\\x.exe");
        Folder(L"E:\\recycler\\x.exe", kHidden);  // a folder now where the census saw a file

        Recorder walk;
        AttributeResets resets;
        ScanFolder(L"E:", 32, true, walk, ThreatCatalogue::BuiltIn(), {}, &resets, &listed);
        const std::wstring entry = L"analysed";
        if (c.kept) {
            EXPECT_EQ(walk.events, (Lines{entry, L"E:\\autorun.inf", entry, entry, entry, L"E:\\docs\\autorun.inf",
                                          entry, entry, L"E:\\recycler", entry, L"E:\\recycler\\x.exe", entry,
                                          L"E:\\zz.lnk"}));
            EXPECT_EQ(Attributes(L"E:\\docs\\nuevo.exe"), FILE_ATTRIBUTE_ARCHIVE | kHidden);  // not walked
            EXPECT_EQ(Attributes(L"E:\\zz.lnk.new"), FILE_ATTRIBUTE_ARCHIVE | kHidden);
            // Counted by what the census listed, once set: all but plain.txt, gone (its set failed),
            // and zz.lnk, archive only; x.exe is set as the folder it is now, and not entered.
            EXPECT_EQ(resets.count, 6);
        } else {
            EXPECT_EQ(std::count(walk.events.begin(), walk.events.end(), entry), 9);
            EXPECT_EQ(Attributes(L"E:\\docs\\nuevo.exe"), FILE_ATTRIBUTE_ARCHIVE);
            EXPECT_EQ(Attributes(L"E:\\zz.lnk.new"), FILE_ATTRIBUTE_ARCHIVE);
        }
        EXPECT_EQ(Attributes(L"E:\\recycler\\x.exe") & ~FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_DIRECTORY);
        EXPECT_TRUE(walk.notRead.empty());
    }
}

// A folder the walk cannot list (here held by another program that shares nothing, as
// access denied or an I/O error would refuse it) is told, with the reason, never passed
// over in silence; the walk goes on with the rest. A run logs it once and keeps it.
TEST_F(Scanner, AFolderThatCannotBeListedIsToldAndTheWalkGoesOn) {
    MakeTree();
    Folder(L"E:\\cerrada");
    File(L"E:\\cerrada\\autorun.inf");
    HANDLE held = CreateFileW(L"E:\\cerrada", GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    struct Case {
        bool recurse;
        Lines notRead;
    };
    for (const Case& c : {Case{true, {L"E:\\cerrada"}}, Case{false, {}}}) {
        // Listed by the walk itself, and walked from the census's listing: told the same.
        for (const bool fromCensus : {false, true}) {
            SCOPED_TRACE(c.recurse ? "full" : "root only");
            SCOPED_TRACE(fromCensus ? "from the census" : "listed");
            KeptListing listed;
            if (fromCensus) {
                Recorder census;
                CountEntries(L"E:\\", c.recurse, census, nullptr, &listed);
                EXPECT_TRUE(census.notRead.empty());  // the census tells nothing, the walk does
                ASSERT_TRUE(listed.Holds(L"E:", c.recurse));
            }
            Recorder walk;
            ScanFolder(L"E:", 32, c.recurse, walk, ThreatCatalogue::BuiltIn(), {}, nullptr, &listed);
            EXPECT_EQ(walk.notRead, c.notRead);
            for (const DWORD error : walk.errors) EXPECT_NE(error, 0u);
            EXPECT_EQ(std::count(walk.events.begin(), walk.events.end(), L"analysed"), c.recurse ? 9 : 6);
            EXPECT_EQ(std::count(walk.events.begin(), walk.events.end(), L"E:\\docs\\autorun.inf"), c.recurse ? 1 : 0);
        }
    }
    const size_t logBefore = Logged().size();
    Lines kept;
    {
        ProgressShown shown(ProgressWindow);
        ScanFolder(L"E:", 32, true, shown);
        kept = shown.FoldersNotRead();
    }
    CloseHandle(held);
    EXPECT_EQ(kept, Lines{L"E:\\cerrada"});
    const Lines logged(Logged().begin() + static_cast<std::ptrdiff_t>(logBefore), Logged().end());
    EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                            [](const std::wstring& line) {
                                return line.ends_with(L"]  no se pudo leer la carpeta, su contenido no se limpió  E:\\cerrada");
                            }),
              1);
}

// A file whose content the decision needs and cannot read (held here by a program that
// shares nothing, as an I/O error on the stick would fail the read) is no digest match,
// and is told; files whose content nobody asks for, or whose name or size already
// decides, are not. A run logs it once, among the detected items, and goes on.
TEST_F(Scanner, AFileWhoseContentCannotBeReadIsToldAndTheWalkGoesOn) {
    MakeTree();
    File(L"E:\\docs\\programa.exe", "MZ programa");
    File(L"E:\\docs\\nota.txt", "n");
    std::vector<HANDLE> held;
    for (const wchar_t* path : {L"E:\\docs\\programa.exe", L"E:\\docs\\nota.txt", L"E:\\recycler\\x.exe"})
        held.push_back(CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    for (const HANDLE h : held) ASSERT_NE(h, INVALID_HANDLE_VALUE);

    Recorder walk;
    ScanFolder(L"E:", 32, true, walk);
    EXPECT_EQ(walk.filesNotRead, Lines{L"E:\\docs\\programa.exe"});
    EXPECT_EQ(std::count(walk.events.begin(), walk.events.end(), L"analysed"), 10);
    EXPECT_EQ(std::count(walk.events.begin(), walk.events.end(), L"E:\\docs\\programa.exe"), 0);
    EXPECT_EQ(std::count(walk.events.begin(), walk.events.end(), L"E:\\zz.lnk"), 1);

    const size_t logBefore = Logged().size();
    Run(L"E:", true);
    const Lines logged(Logged().begin() + static_cast<std::ptrdiff_t>(logBefore), Logged().end());
    const std::wstring line = L"]  no se pudo leer el archivo, no se comprobó su contenido  E:\\docs\\programa.exe";
    const auto unread = std::find_if(logged.begin(), logged.end(), [&](const std::wstring& l) { return l.ends_with(line); });
    ASSERT_NE(unread, logged.end());
    EXPECT_TRUE(unread->starts_with(L"["));
    EXPECT_EQ(std::count_if(logged.begin(), logged.end(), [&](const std::wstring& l) { return l.ends_with(line); }), 1);
    // In the walk's order: after the threat found before it, before the one found after.
    const auto before = std::find(logged.begin(), logged.end(), L"E:\\docs\\autorun.inf");
    const auto after = std::find(logged.begin(), logged.end(), L"E:\\recycler");
    EXPECT_TRUE(before < unread && unread < after);

    for (const HANDLE h : held) CloseHandle(h);
    Recorder again;
    ScanFolder(L"E:", 32, true, again);
    EXPECT_TRUE(again.filesNotRead.empty());
}

TEST_F(Scanner, RootOnlyWalkLeavesTheContentsOfFoldersAlone) {
    MakeTree();
    Run(L"E:", false);

    EXPECT_EQ(Detected(), (Lines{L"E:\\autorun.inf", L"E:\\recycler", L"E:\\zz.lnk"}));
    EXPECT_EQ(TotalFileCount, 5);
    EXPECT_EQ(AnalysedCount, 5);
    EXPECT_EQ(ProgressWindow->Label1.Caption(), L"100%");
    // Root folders are reset; what they hold is neither changed nor tested.
    EXPECT_EQ(Attributes(L"E:\\docs") & kHiddenSystemReadOnly, 0u);
    EXPECT_EQ(Attributes(L"E:\\recycler") & kHiddenSystemReadOnly, 0u);
    EXPECT_EQ(Attributes(L"E:\\docs\\a.txt") & kHiddenSystemReadOnly, FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(Attributes(L"E:\\recycler\\x.exe") & kHiddenSystemReadOnly, kHiddenSystemReadOnly);
}

// A simulation finds what the cleaning walk finds and sets nothing, the drive's root
// included; both count the same entries as reset, the ones the walk unhides or
// unprotects, whatever the archive bit.
TEST_F(Scanner, ASimulationChangesNoAttributeAndListsTheEntriesItWouldReset) {
    struct Case {
        bool recurse;
        Lines threats, resets;
    };
    const Case cases[] = {
        {true,
         {L"E:\\autorun.inf", L"E:\\docs\\autorun.inf", L"E:\\recycler", L"E:\\recycler\\x.exe", L"E:\\zz.lnk"},
         {L"E:\\autorun.inf", L"E:\\docs", L"E:\\docs\\a.txt", L"E:\\docs\\autorun.inf", L"E:\\plain.txt",
          L"E:\\recycler", L"E:\\recycler\\x.exe"}},
        {false,
         {L"E:\\autorun.inf", L"E:\\recycler", L"E:\\zz.lnk"},
         {L"E:\\autorun.inf", L"E:\\docs", L"E:\\plain.txt", L"E:\\recycler"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recurse ? "full" : "root only");
        detection_test::RemoveContents(L"E:\\");
        MakeTree();
        // The root of a stick as such malware may leave it.
        SetFileAttributesW(L"E:\\", FILE_ATTRIBUTE_HIDDEN);
        const DWORD rootBefore = Attributes(L"E:\\");
        std::vector<DWORD> before;
        for (const wchar_t* path : kTree) before.push_back(Attributes(path));

        ProgressWindow->Memo1.Clear();
        AnalysedCount = ThreatCount = 0;
        AttributeResets simulated{.simulate = true};
        ScanFolderShown(L"E:", 32, c.recurse, ThreatCatalogue::BuiltIn(), nullptr, &simulated);
        EXPECT_EQ(Detected(), c.threats);
        EXPECT_EQ(simulated.listed, c.resets);
        EXPECT_EQ(simulated.count, static_cast<int>(c.resets.size()));
        EXPECT_EQ(Attributes(L"E:\\"), rootBefore);
        for (size_t i = 0; i < kTree.size(); ++i) EXPECT_EQ(Attributes(kTree[i]), before[i]) << kTree[i];

        ProgressWindow->Memo1.Clear();
        AttributeResets done;
        ScanFolderShown(L"E:", 32, c.recurse, ThreatCatalogue::BuiltIn(), nullptr, &done);
        EXPECT_EQ(Detected(), c.threats);
        EXPECT_EQ(done.count, simulated.count);
        EXPECT_TRUE(done.listed.empty());
        EXPECT_EQ(Attributes(L"E:\\docs") & kHiddenSystemReadOnly, 0u);
        SetFileAttributesW(L"E:\\", FILE_ATTRIBUTE_NORMAL);
    }
}

TEST_F(Scanner, ScanningASubfolderReportsFullPaths) {
    MakeTree();
    TotalFileCount = CountEntriesShown(L"E:\\recycler\\", true);
    ProgressWindow->ProgressBar1.SetMax(TotalFileCount);
    ScanFolderShown(L"E:\\recycler\\", 32, true);
    EXPECT_EQ(Detected(), (Lines{L"E:\\recycler\\x.exe"}));
    EXPECT_EQ(Attributes(L"E:\\recycler") & kHiddenSystemReadOnly, 0u);
    EXPECT_EQ(Attributes(L"E:\\autorun.inf") & kHiddenSystemReadOnly, kHiddenSystemReadOnly);
}

TEST_F(Scanner, EmptyOrMissingDriveChangesNoLabel) {
    for (const wchar_t* drive : {L"E:", L"G:"}) {
        Run(drive, true);
        EXPECT_EQ(TotalFileCount, 0) << drive;
        EXPECT_EQ(AnalysedCount, 0) << drive;
        EXPECT_EQ(ThreatCount, 0) << drive;
        EXPECT_EQ(ProgressWindow->Label1.Caption(), L"Buen Día, Comenzamos...") << drive;
        EXPECT_EQ(ProgressWindow->Label2.Caption(), L"0") << drive;
        EXPECT_EQ(ProgressWindow->Label5.Caption(), L"0 ") << drive;
        EXPECT_TRUE(Detected().empty());
        // An empty root is no failure; a drive whose folder is gone could not be read at all.
        if (drive == std::wstring(L"E:")) {
            EXPECT_TRUE(Logged().empty());
        } else {
            ASSERT_EQ(Logged().size(), 1u);
            EXPECT_TRUE(Logged()[0].ends_with(L"]  no se pudo leer la carpeta, su contenido no se limpió  G:\\"));
        }
    }
}

TEST_F(Scanner, BarAndPercentageWhenTheCensusWasWrong) {
    for (const wchar_t* name : {L"a.txt", L"b.txt", L"c.txt", L"d.txt", L"e.txt"}) File(std::wstring(L"E:\\") + name);
    struct Case {
        int maximum;  // what the census had counted
        int position;
        const wchar_t* percentage;
    } const cases[] = {
        {10, 5, L"50%"},  // fewer walked: stays below 100
        {2, 2, L"100%"},  // more walked: stops at the maximum
        {0, 0, L"100%"},  // nothing counted, yet entries appeared
    };
    for (const Case& c : cases) {
        TForm3 window;
        ProgressWindow = &window;
        AnalysedCount = 0;
        window.ProgressBar1.SetMax(c.maximum);
        ScanFolderShown(L"E:", 32, true);
        EXPECT_EQ(window.ProgressBar1.Position(), c.position) << c.maximum;
        EXPECT_EQ(window.Label2.Caption(), L"5") << c.maximum;
        EXPECT_EQ(window.Label1.Caption(), c.percentage) << c.maximum;
    }
    ProgressWindow = progress_.get();
}

TEST_F(Scanner, LetsTheWindowHandleMessagesWhileItWorks) {
    File(L"E:\\a.txt");
    int handled = 0;
    ProgressWindow->SetMessageHandler(WM_APP + 1, [&](gui::Message&) { ++handled; });
    PostMessageW(ProgressWindow->Handle(), WM_APP + 1, 0, 0);
    CountEntriesShown(L"E:\\", true);
    EXPECT_EQ(handled, 1);
    PostMessageW(ProgressWindow->Handle(), WM_APP + 1, 0, 0);
    ScanFolderShown(L"E:", 32, true);
    EXPECT_EQ(handled, 2);
}

TEST_F(Scanner, CensusCountsWhatTheWalkStepsAndChangesNothing) {
    File(L"E:\\one.txt", "", kHidden);
    Folder(L"E:\\folder", FILE_ATTRIBUTE_SYSTEM);
    for (const wchar_t* name : {L"1.txt", L"2.txt", L"3.txt"}) File(std::wstring(L"E:\\folder\\") + name);
    EXPECT_EQ(CountEntriesShown(L"E:\\", false), 2);
    EXPECT_EQ(CountEntriesShown(L"E:\\", true), 5);
    EXPECT_EQ(CountEntriesShown(L"G:\\", true), 0);
    EXPECT_EQ(Attributes(L"E:\\one.txt"), FILE_ATTRIBUTE_ARCHIVE | kHidden);
    EXPECT_TRUE(Attributes(L"E:\\folder") & FILE_ATTRIBUTE_SYSTEM);

    // A wider tree, nested deeper, hidden entries among the plain ones.
    for (int i = 0; i < 6; ++i) {
        std::wstring folder = L"E:\\d" + std::to_wstring(i);
        for (int depth = 0; depth < i; ++depth) {
            Folder(folder, depth % 2 ? kHidden : 0);
            for (int f = 0; f < 3; ++f) File(folder + L"\\f" + std::to_wstring(f) + L".exe", "x", f ? 0 : kHidden);
            folder += L"\\s";
        }
    }
    for (bool recurse : {false, true}) {
        AnalysedCount = 0;
        TForm3 window;
        ProgressWindow = &window;
        const int counted = CountEntriesShown(L"E:\\", recurse);
        window.ProgressBar1.SetMax(counted);
        ScanFolderShown(L"E:", 32, recurse);
        EXPECT_EQ(AnalysedCount, counted) << recurse;
        EXPECT_EQ(window.Label1.Caption(), L"100%") << recurse;
    }
    ProgressWindow = progress_.get();
}

// Names outside any ANSI code page and paths past MAX_PATH are walked, tested,
// reported with their plain path and can be moved with it.
TEST_F(Scanner, NamesOutsideTheCodePageAndLongPathsAreWalkedLikeAnyOther) {
    File(L"E:\\вирус.lnk", "", kHidden);
    Folder(L"E:\\папка", kHidden);
    File(L"E:\\папка\\病毒.exe", "", kHidden);
    std::wstring deep = L"E:\\";
    while (deep.size() < 300) {
        deep += L"carpeta con un nombre bastante largo " + std::to_wstring(deep.size());
        Folder(deep, kHidden);
        deep += L'\\';
    }
    const std::string sample = "Zentavo: contenido de prueba\r\n";
    const std::wstring deepExe = deep + L"muestra.exe";
    File(deepExe, sample, kHidden);
    ASSERT_GT(deepExe.size(), 300u);
    ASSERT_EQ(Attributes(deepExe) & kHidden, kHidden);

    static const std::array<std::string_view, 1> digests{"233b629a663a988fc1e436036a118234"};
    ThreatCatalogue catalogue = ThreatCatalogue::BuiltIn();
    catalogue.ThreatDigests = digests;
    Run(L"E:", true, catalogue);

    const Lines expected{deepExe, L"E:\\вирус.lnk", L"E:\\папка\\病毒.exe"};
    EXPECT_EQ(Detected(), expected);
    EXPECT_EQ(Logged(), expected);
    EXPECT_EQ(AnalysedCount, TotalFileCount);
    EXPECT_EQ(Attributes(deepExe), FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(Attributes(L"E:\\папка\\病毒.exe"), FILE_ATTRIBUTE_ARCHIVE);

    // What a quarantine does with a reported line: move the item by that path.
    EXPECT_TRUE(MoveFileW(ToExtendedPath(Detected()[0]).c_str(), ToExtendedPath(L"E:\\movido.exe").c_str()));
    EXPECT_FALSE(testing_support::Exists(ToExtendedPath(deepExe)));
}

// The walk's listing of the root is read again when the window catches up, after the
// messages: a root file made by a handler meanwhile counts for the entries after it.
TEST_F(Scanner, RootFileMadeDuringTheWalkCountsForTheEntriesAfterIt) {
    Folder(L"E:\\docs");
    File(L"E:\\docs\\late.lnk");
    TotalFileCount = CountEntriesShown(L"E:\\", true);
    ProgressWindow->ProgressBar1.SetMax(TotalFileCount);
    ProgressWindow->SetMessageHandler(WM_APP + 2, [](gui::Message&) { File(L"E:\\late.lnk"); });
    PostMessageW(ProgressWindow->Handle(), WM_APP + 2, 0, 0);
    ScanFolderShown(L"E:", 32, true);
    const Lines& detected = Detected();
    EXPECT_NE(std::find(detected.begin(), detected.end(), L"E:\\docs\\late.lnk"), detected.end());
}

TEST(LongPath, PlainPathsGetTheExtendedForm) {
    struct Case {
        const wchar_t* plain;
        const wchar_t* extended;
    } const cases[] = {
        {L"E:", L"\\\\?\\E:\\"},
        {L"E:\\", L"\\\\?\\E:\\"},
        {L"E:\\a\\b.exe", L"\\\\?\\E:\\a\\b.exe"},
        {L"\\\\server\\share\\x", L"\\\\?\\UNC\\server\\share\\x"},
        {L"\\\\?\\E:\\x", L"\\\\?\\E:\\x"},
        {L"\\\\.\\E:", L"\\\\.\\E:"},
        {L"relative\\x", L"relative\\x"},
    };
    for (const Case& c : cases) EXPECT_EQ(ToExtendedPath(c.plain), c.extended) << c.plain;
}

TEST(FolderWalk, GoesIntoFoldersButNeverIntoReparsePoints) {
    struct Case {
        DWORD attributes;
        bool enters;
    } const cases[] = {
        {FILE_ATTRIBUTE_DIRECTORY, true},
        {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, true},
        {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, false},
        {FILE_ATTRIBUTE_ARCHIVE, false},
        {FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT, false},
    };
    for (const Case& c : cases) EXPECT_EQ(EntersFolder(c.attributes), c.enters) << c.attributes;
}

}  // namespace
