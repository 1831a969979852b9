#include "detection/ThreatCatalogue.h"

#include <gtest/gtest.h>

#include <array>
#include <cwchar>

#include "volume/FolderListing.h"
#include "volume/LongPath.h"

#include "tests/detection/DetectionFixture.h"

namespace {

using detection_test::File;
using detection_test::Folder;

TEST(ExtensionOf, FromTheLastDotToTheEnd) {
    struct Case {
        const wchar_t* name;
        const wchar_t* extension;
    } const cases[] = {
        {L"x.js", L".js"},   {L"x.jse", L".jse"}, {L"x.tar.js", L".js"}, {L".vbs", L".vbs"},
        {L"x.", L"."},       {L"noext", L""},     {L"X.EXE", L".EXE"},   {L"tool.exe.lnk", L".lnk"},
    };
    for (const Case& c : cases) EXPECT_EQ(ExtensionOf(c.name), c.extension) << c.name;
}

TEST(RootPathOf, DriveLetterOfTheFolderAndTheName) {
    EXPECT_EQ(RootPathOf(L"E:\\docs\\2014\\", L"x.lnk"), L"E:\\x.lnk");
    EXPECT_EQ(RootPathOf(L"E:\\", L"autorun.inf"), L"E:\\autorun.inf");
}

// Content written by the tests, and its MD5 as md5sum gives it.
const std::string kSample = "Zentavo: contenido de prueba\r\n";
constexpr std::string_view kSampleDigest = "233b629a663a988fc1e436036a118234";
constexpr std::string_view kEmptyDigest = "d41d8cd98f00b204e9800998ecf8427e";

// The built-in tables with one digest replaced by that of the sample.
ThreatCatalogue SampleCatalogue() {
    static const std::array<std::string_view, 1> digests{kSampleDigest};
    ThreatCatalogue catalogue = ThreatCatalogue::BuiltIn();
    catalogue.ThreatDigests = digests;
    return catalogue;
}

class Catalogue : public detection_test::DriveE {};

TEST_F(Catalogue, DigestIsTheMd5OfTheWholeContent) {
    File(L"E:\\sample.bin", kSample);
    // Several read blocks and a short last one.
    std::string large(600001, '\0');
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 7 + i / 1000) % 251);
    File(L"E:\\large.bin", large);
    File(L"E:\\empty.bin");

    EXPECT_EQ(FileDigestText(L"E:\\sample.bin"), kSampleDigest);
    EXPECT_EQ(FileDigestText(L"E:\\large.bin"), "b12188e3e3f8314b48a0dce71f6c58a4");
    EXPECT_EQ(FileDigestText(L"E:\\empty.bin"), kEmptyDigest);
    // Nothing to open: the digest of empty input.
    EXPECT_EQ(FileDigestText(L"E:\\missing.bin"), kEmptyDigest);
    EXPECT_EQ(FileDigestText(L"E:\\"), kEmptyDigest);
}

TEST_F(Catalogue, DecidesEachEntryByTheFirstRuleItsExtensionSelects) {
    File(L"E:\\autorun.inf");
    File(L"E:\\sub.lnk");
    File(L"E:\\x.tar.js");
    File(L"E:\\.vbs");
    File(L"E:\\x.");
    File(L"E:\\UPPER.EXE");
    File(L"E:\\Kasper");
    Folder(L"E:\\x.lnk");
    Folder(L"E:\\recycler");
    Folder(L"E:\\docs");
    File(L"E:\\docs\\autorun.inf");
    File(L"E:\\docs\\other.inf");
    Folder(L"E:\\docs\\sub.lnk");
    File(L"E:\\docs\\x.tar.js");
    File(L"E:\\docs\\x.lnk");
    File(L"E:\\docs\\tool.exe.lnk");
    File(L"E:\\docs\\empty.exe");
    Folder(L"E:\\docs\\y.exe");
    File(L"E:\\docs\\listed.exe", std::string(129, 'x'));
    File(L"E:\\docs\\unlisted.exe", std::string(130, 'x'));
    File(L"E:\\docs\\autorun.exe", "ten bytes!");
    File(L"E:\\docs\\sample.exe", kSample);
    File(L"E:\\docs\\recycler");
    Folder(L"E:\\docs\\deep");
    File(L"E:\\docs\\deep\\empty.exe");
    // Wine's file names are case-insensitive: names differing in case only get folders of their own.
    for (const wchar_t* folder : {L"E:\\a", L"E:\\b", L"E:\\c"}) Folder(folder);
    File(L"E:\\a\\Autorun.exe", "ten bytes!");
    File(L"E:\\b\\AUTORUN.EXE");
    File(L"E:\\a\\NEW FOLDER.EXE");
    File(L"E:\\c\\new folder.exe", "x");

    struct Case {
        const wchar_t* folder;
        const wchar_t* name;
        bool threat;
    } const cases[] = {
        // Root test: a file of that name in the root, whatever the entry itself is.
        {L"E:\\", L"autorun.inf", true},
        {L"E:\\docs\\", L"autorun.inf", true},
        {L"E:\\docs\\", L"other.inf", false},
        {L"E:\\docs\\", L"sub.lnk", true},
        {L"E:\\", L"x.lnk", false},  // a folder in the root is no file
        {L"E:\\docs\\", L"x.lnk", false},
        {L"E:\\", L"x.tar.js", true},
        {L"E:\\docs\\", L"x.tar.js", true},
        {L"E:\\", L".vbs", true},
        {L"E:\\", L"x.", false},
        {L"E:\\docs\\", L"tool.exe.lnk", false},  // the last dot decides: .lnk, not .exe
        // Executables: size, digest, name; exact case of extension and name.
        {L"E:\\docs\\", L"empty.exe", true},
        {L"E:\\docs\\deep\\", L"empty.exe", true},
        {L"E:\\docs\\", L"y.exe", true},  // a folder reports size 0
        {L"E:\\docs\\", L"listed.exe", true},
        {L"E:\\docs\\", L"unlisted.exe", false},
        {L"E:\\docs\\", L"sample.exe", false},  // its digest is in no built-in table
        {L"E:\\docs\\", L"autorun.exe", true},
        {L"E:\\a\\", L"Autorun.exe", false},
        {L"E:\\c\\", L"new folder.exe", true},
        {L"E:\\a\\", L"NEW FOLDER.EXE", false},
        {L"E:\\b\\", L"AUTORUN.EXE", false},  // size 0, but .EXE selects no rule
        {L"E:\\", L"UPPER.EXE", false},
        // Root names: only directly in the root, only in their own case, file or folder.
        {L"E:\\", L"recycler", true},
        {L"E:\\", L"Kasper", true},
        {L"E:\\", L"RECYCLER", false},
        {L"E:\\", L"Recycler", false},
        {L"E:\\", L"kasper", false},
        {L"E:\\docs\\", L"recycler", false},
    };
    for (const Case& c : cases) EXPECT_EQ(MatchesCatalogue(c.folder, c.name), c.threat) << c.folder << c.name;
}

TEST_F(Catalogue, DigestRuleMatchesWhatNeitherSizeNorNameDoes) {
    Folder(L"E:\\docs");
    File(L"E:\\docs\\sample.exe", kSample);
    File(L"E:\\docs\\sample.dat", kSample);
    File(L"E:\\docs\\Sample.EXE.exe", kSample + "more");
    const ThreatCatalogue catalogue = SampleCatalogue();
    EXPECT_TRUE(MatchesCatalogue(catalogue, L"E:\\docs\\", L"sample.exe"));
    EXPECT_FALSE(MatchesCatalogue(catalogue, L"E:\\docs\\", L"sample.dat"));  // only .exe is digested
    EXPECT_FALSE(MatchesCatalogue(catalogue, L"E:\\docs\\", L"Sample.EXE.exe"));
    EXPECT_FALSE(MatchesCatalogue(L"E:\\docs\\", L"sample.exe"));
}

// The files the census hands to the digest worker: those whose decision reads the content.
TEST(NeedsDigest, OnlyExecutablesNeitherSizeNorNameDecides) {
    struct Case {
        const wchar_t* name;
        std::optional<int64_t> size;
        bool needs;
    } const cases[] = {
        {L"x.exe", 130, true},
        {L"x.exe", 129, false},  // a listed size decides
        {L"x.exe", 0, false},
        {L"sxs.exe", 130, false},  // a listed name decides
        {L"SXS.exe", 130, true},   // in its own case only
        {L"x.EXE", 130, false},    // selects no rule
        {L"x.exe.lnk", 130, false},
        {L"x.exe", std::nullopt, true},  // gone from the listing: no size to decide
    };
    for (const Case& c : cases)
        EXPECT_EQ(NeedsDigest(ThreatCatalogue::BuiltIn(), c.name, c.size), c.needs) << c.name << (c.size ? *c.size : -1);
}

TEST_F(Catalogue, LockedExecutableIsStillMatchedBySizeOrName) {
    File(L"E:\\locked.exe", std::string(129, 'x'));
    File(L"E:\\sxs.exe", "ten bytes!");
    File(L"E:\\sample.exe", kSample);
    std::vector<HANDLE> locks;
    for (const wchar_t* path : {L"E:\\locked.exe", L"E:\\sxs.exe", L"E:\\sample.exe"}) {
        locks.push_back(CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_NE(locks.back(), INVALID_HANDLE_VALUE);
    }
    const ThreatCatalogue catalogue = SampleCatalogue();
    EXPECT_TRUE(MatchesCatalogue(catalogue, L"E:\\", L"locked.exe"));
    EXPECT_TRUE(MatchesCatalogue(catalogue, L"E:\\", L"sxs.exe"));
    // Its content cannot be read while locked, so its digest is that of empty input.
    EXPECT_EQ(FileDigestText(L"E:\\sample.exe"), kEmptyDigest);
    EXPECT_FALSE(MatchesCatalogue(catalogue, L"E:\\", L"sample.exe"));
    for (HANDLE lock : locks) CloseHandle(lock);
    EXPECT_TRUE(MatchesCatalogue(catalogue, L"E:\\", L"sample.exe"));
}

TEST_F(Catalogue, VanishedEntryHasNoSize) {
    // An .exe that is gone has no size to match and empty input to digest; its name still counts.
    EXPECT_FALSE(MatchesCatalogue(L"E:\\", L"gone.exe"));
    EXPECT_TRUE(MatchesCatalogue(L"E:\\", L"winlogon.exe"));
}

// What the walk's listing says about an entry.
EntryFacts Facts(const std::wstring& folder, const std::wstring& name, const RootNames* root) {
    EntryFacts facts;
    facts.root = root;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(ToExtendedPath(folder + name).c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        FindClose(find);
        facts.attributes = data.dwFileAttributes;
        facts.size = SizeOf(data);
    }
    return facts;
}

// The walk rules names out with a listing of the root before it asks the file system;
// every decision must stay the one the file system's own lookup gives.
TEST_F(Catalogue, RootRuleDecidesAlikeWithARootListing) {
    File(L"E:\\autorun.inf");
    File(L"E:\\Фото.lnk");
    Folder(L"E:\\carpeta.lnk");
    File(L"E:\\foto de las vacaciones.lnk");
    Folder(L"E:\\docs");
    for (const wchar_t* name : {L"autorun.inf", L"AUTORUN.inf", L"фОТО.lnk", L"Фото.lnk ", L"carpeta.lnk",
                                L"autorun.inf.lnk", L"x.lnk"})
        File(std::wstring(L"E:\\docs\\") + name);
    struct Case {
        const wchar_t* name;
        bool threat;
    } const cases[] = {
        {L"autorun.inf", true},
        {L"AUTORUN.inf", true},  // the file system's lookup ignores case, also outside ASCII
        {L"фОТО.lnk", true},
        {L"Фото.lnk ", false},  // behind the \\?\ prefix a trailing space is part of the name
        {L"carpeta.lnk", false},  // a folder in the root is no file
        {L"autorun.inf.lnk", false},
        {L"x.lnk", false},
    };
    RootNames root;
    root.Read(L"E:\\docs\\");
    for (const Case& c : cases) {
        EXPECT_EQ(MatchesCatalogue(L"E:\\docs\\", c.name), c.threat) << c.name;
        const EntryFacts facts = Facts(L"E:\\docs\\", c.name, &root);
        EXPECT_EQ(MatchesCatalogue(ThreatCatalogue::BuiltIn(), L"E:\\docs\\", c.name, facts), c.threat) << c.name;
    }

    // Wherever Wine answers to a short name, the walk's decision follows it.
    wchar_t shortPath[MAX_PATH];
    if (GetShortPathNameW(L"E:\\foto de las vacaciones.lnk", shortPath, MAX_PATH) && std::wcschr(shortPath, L'~')) {
        const std::wstring shortName = std::wstring(shortPath).substr(3);
        File(L"E:\\docs\\" + shortName);
        EXPECT_EQ(MatchesCatalogue(ThreatCatalogue::BuiltIn(), L"E:\\docs\\", shortName,
                                   Facts(L"E:\\docs\\", shortName, &root)),
                  MatchesCatalogue(L"E:\\docs\\", shortName))
            << shortName;
    }
}

TEST_F(Catalogue, RootListingRulesOutOnlyWhatNoRootEntryCanAnswerTo) {
    File(L"E:\\autorun.inf");
    File(L"E:\\Фото.lnk");
    Folder(L"E:\\carpeta.lnk");
    RootNames root;
    root.Read(L"E:\\");
    struct Case {
        const wchar_t* name;
        bool mayHold;
    } const cases[] = {
        {L"autorun.inf", true}, {L"AUTORUN.INF", true},   {L"фото.LNK", true},      {L"carpeta.lnk", true},
        {L"autorun.in", false}, {L"autorun.inf.", false}, {L"autorun.inf ", false}, {L"x.lnk", false},
        {L"FOTO~1.LNK", true},  // a short name only the file system can resolve
    };
    for (const Case& c : cases) EXPECT_EQ(root.MayHold(c.name), c.mayHold) << c.name;

    // Read again, it sees what appeared since; a root that cannot be listed rules nothing out.
    File(L"E:\\x.lnk");
    EXPECT_FALSE(root.MayHold(L"x.lnk"));
    root.Read(L"E:\\");
    EXPECT_TRUE(root.MayHold(L"x.lnk"));
    root.Read(L"G:\\");
    EXPECT_TRUE(root.MayHold(L"anything at all"));
}

}  // namespace
