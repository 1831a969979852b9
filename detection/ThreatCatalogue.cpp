/*
 * Decides whether a directory entry counts as a threat, using fixed tables of extensions, sizes,
 * MD5 texts and names together with any outside signature lists. JudgeEntry takes the decision
 * from the folder path, the entry's name and the facts a listing gave, and the MatchesCatalogue
 * overloads all end in it. One judgement fetches the entry's digests at most once, and only when a
 * test asks for them. DigestsNeeded tells beforehand which digests that would be, and RootNames
 * keeps the names in a drive's root so that a name absent there costs no file system call. Folder
 * paths must end in a backslash, because names are appended directly.
 */
#include "detection/ThreatCatalogue.h"

#include <algorithm>
#include <array>
#include <memory>

#include "volume/DriveFiles.h"
#include "volume/FolderListing.h"
#include "volume/LongPath.h"

namespace {

// A Root row asks whether the drive's root holds a file of the entry's name, an Executable row
// looks at the entry's own size, name and MD5. The dot belongs to the text because ExtensionOf
// keeps it.
constexpr std::array<ExtensionRule, 10> kExtensions{{
    {L".vbs", ExtensionTest::Root},
    {L".pif", ExtensionTest::Root},
    {L".lnk", ExtensionTest::Root},
    {L".jse", ExtensionTest::Root},
    {L".js", ExtensionTest::Root},
    {L".inf", ExtensionTest::Root},
    {L".exe", ExtensionTest::Executable},
    {L".db", ExtensionTest::Root},
    {L".com", ExtensionTest::Root},
    {L".bat", ExtensionTest::Root},
}};

// Bytes, consulted only for names under an Executable rule. 0 is listed, so an empty .exe file
// matches by size alone.
constexpr std::array<int64_t, 24> kSizes{295290, 77824,  3584,   129,    0,      462848, 503808, 356352,
                                         3958272, 561152, 47104,  63,     159744, 10752,  200704, 16896,
                                         5488,    161792, 4096,   468087, 360772, 217088, 262144, 274432};

constexpr std::array<std::string_view, 25> kDigests{
    "e6de4434f8f99f6cd495fbbaea083997", "5541b1615800fe67a417a9ee7e519edb", "703db611c072fa19dd95e93a10a43208",
    "1f816c0a70685a0eb532cdc22691af80", "2f08905614724243806f8418859678ee", "f730339b0a5f461b530d93bd57050dff",
    "fff3b23e881a8c22dddac49c9fc5abad", "a526b9e7c716b3489d8cc062fbce4005", "d73ba1a6178b065a404a6545d07d41f1",
    "007fb16bf4771f62094a16de111377dc", "92056752f96bb7a7592806acfdeea50e", "100e78b5ecf972e798dc26102ff6dfa4",
    "7b549d2a0da000f4b4ef8462e878406f", "e783bdd20a976eaeaae1ff4624487420", "957847f7eecdb7dc2d83d3e66fe0f1ad",
    "d42588bcec875e57628d46cabcede623", "4c1efe7575cf5b6b4fa070fae11d16af", "bca202db3cc292bdf31a317feaa16a17",
    "b53ca20b096955392a492c3ca0a7bf37", "e80f3229f36e6a3b21b478d71a688707", "46e4cda7b4dfc493d72d143a17a9f6dd",
    "0059692ab3fb1dd356826d2fbbb6c6d9", "b478c8f19b4a09f79d8a8ce08e6e6933", "e9a5d025862a57c4a9a65919200e1d2f",
    "ccd3ac2b4828f2d9868e81ccbeed14a0",
};

// The count must equal the rows: a larger one still compiles and leaves blank entries at the end.
constexpr std::array<std::wstring_view, 18> kExeNames{
    L"sytvsm.exe", L"winlogon.exe", L"explorer.exe", L"autorun.exe",    L"system.exe",     L"SysLive.exe",
    L"youbu.exe",  L"Boot.exe",     L"temp.exe",     L"fotos.exe",      L"SCVHOST.exe",    L"SafeDrv.exe",
    L"sxs.exe",    L"sscviihost.exe", L"virus1.exe", L"virus2.exe",     L"new folder.exe", L"userini.exe",
};

constexpr std::array<std::wstring_view, 5> kRootNames{L"recycler", L"config", L"DrivesGuideInfo", L"Kasper", L"HINHEM"};

template <class T, class U>
bool Contains(std::span<const T> table, const U& value) {
    return std::find(table.begin(), table.end(), value) != table.end();
}

bool IsRootFolder(std::wstring_view folderPath) {
    return folderPath.size() == 3 && folderPath[1] == L':' && folderPath[2] == L'\\';
}

// Does the root folder of the drive hold a file (not a folder) of this name?
bool RootHoldsFile(std::wstring_view folderPath, std::wstring_view name, const EntryFacts& facts) {
    // In the root the entry is its own root path, and the listing already said what it is.
    if (IsRootFolder(folderPath) && facts.attributes != INVALID_FILE_ATTRIBUTES)
        return !(facts.attributes & FILE_ATTRIBUTE_DIRECTORY);
    // The names in facts.root carry no drive, so they must have been read from this same one. A
    // false is final, but a true still needs the call below, since the name may belong to a
    // folder.
    if (facts.root && !facts.root->MayHold(name)) return false;
    const DWORD attributes = GetFileAttributesW(ToExtendedPath(RootPathOf(folderPath, name)).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

const ThreatCatalogue& ThreatCatalogue::BuiltIn() {
    // Built once, on first use. The tables are viewed, not copied, which holds because the arrays
    // above live as long as the program.
    static const ThreatCatalogue catalogue{kExtensions, kSizes, kDigests, kExeNames, kRootNames};
    return catalogue;
}

// The last dot counts and is kept: "a.tar.js" gives ".js". The result points into name, so it must
// not outlive it.
std::wstring_view ExtensionOf(std::wstring_view name) {
    const size_t dot = name.rfind(L'.');
    return dot == std::wstring_view::npos ? std::wstring_view{} : name.substr(dot);
}

// "E:\photos\" with "a.js" gives "E:\a.js"; an empty name gives the root itself, which
// RootNames::Read lists.
std::wstring RootPathOf(std::wstring_view folderPath, std::wstring_view name) {
    std::wstring root;
    if (!folderPath.empty()) root += folderPath[0];
    root += L":\\";
    root += name;
    return root;
}

namespace {

const ExtensionRule* RuleFor(const ThreatCatalogue& catalogue, std::wstring_view entryName) {
    const std::wstring_view extension = ExtensionOf(entryName);
    const auto rule = std::find_if(catalogue.ThreatExtensions.begin(), catalogue.ThreatExtensions.end(),
                                   [&](const ExtensionRule& r) { return r.extension == extension; });
    return rule == catalogue.ThreatExtensions.end() ? nullptr : &*rule;
}

// The executable test's first two matches, which need nothing but the listing.
bool ExecutableKnownBySizeOrName(const ThreatCatalogue& catalogue, std::wstring_view entryName,
                                 std::optional<int64_t> size) {
    // An unknown size matches nothing here, unlike a known size of 0; the name can still decide.
    return (size && Contains(catalogue.ThreatSizes, *size)) || Contains(catalogue.ThreatExeNames, entryName);
}

}  // namespace

std::string FileDigestText(std::wstring_view path) { return ReadFileDigests(path, kMd5Bit).Md5Text(); }

// Where FileDigestText gives its text whatever became of the read, this one gives none unless the
// whole file was read.
std::optional<std::string> WholeFileDigestText(std::wstring_view path, const std::atomic<bool>* abandon) {
    const FileDigests digests = ReadFileDigests(path, kMd5Bit, abandon);
    if (!digests.whole) return std::nullopt;
    return digests.Md5Text();
}


// With the built-in tables, "a.exe" of 129 bytes needs no digest because 129 is a listed size,
// "sxs.exe" needs none at any size, and "a.exe" of 130 bytes does.
bool NeedsDigest(const ThreatCatalogue& catalogue, std::wstring_view entryName, std::optional<int64_t> size) {
    const ExtensionRule* rule = RuleFor(catalogue, entryName);
    return rule && rule->test == ExtensionTest::Executable && !ExecutableKnownBySizeOrName(catalogue, entryName, size);
}

// Must stay in step with the kinds JudgeEntry asks for, or digests fetched by this answer would
// lack one it compares.
unsigned DigestsNeeded(const ThreatCatalogue& catalogue, std::wstring_view entryName, DWORD attributes,
                       std::optional<int64_t> size) {
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return 0;
    unsigned kinds = NeedsDigest(catalogue, entryName, size) ? kMd5Bit : 0;
    if (catalogue.signatures && size) kinds |= catalogue.signatures->KindsFor(*size);
    return kinds;
}

void RootNames::Read(std::wstring_view folderPath) {
    read_ = false;
    byLength_.clear();
    WIN32_FIND_DATAW data;
    // FindExInfoBasic leaves out the 8.3 aliases, so the buckets hold long names only; MayHold has
    // to treat a '~' separately for that reason.
    HANDLE find = FindFirstFileExW((ToExtendedPath(RootPathOf(folderPath, {})) + L"*").c_str(), FindExInfoBasic, &data,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    // A root that cannot be listed rules nothing out: every question goes to the file system.
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring_view name = data.cFileName;
        if (name != L"." && name != L"..") byLength_[name.size()].emplace_back(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    read_ = true;
}

bool RootNames::MayHold(std::wstring_view name) const {
    if (!read_) return true;
    // An 8.3 alias (AUTORU~1.INF) names an entry whose listed name differs; only the
    // file system can resolve it.
    if (name.find(L'~') != std::wstring_view::npos) return true;
    // An ordinal comparison that ignores case folds one character to one, so only names of equal
    // length can match and the other buckets need no look.
    const auto bucket = byLength_.find(name.size());
    if (bucket == byLength_.end()) return false;
    // The same case folding as the file system's own lookup: the system's upper-case table.
    return std::ranges::any_of(bucket->second, [&](const std::wstring& listed) {
        return CompareStringOrdinal(listed.data(), static_cast<int>(listed.size()), name.data(),
                                    static_cast<int>(name.size()), TRUE) == CSTR_EQUAL;
    });
}

// The order sets precedence: an allowing signature overrides everything, then come the built-in
// tests, then the detecting signatures.
Verdict JudgeEntry(const ThreatCatalogue& catalogue, std::wstring_view folderPath, std::wstring_view entryName,
                   const EntryFacts& facts) {
    const SignatureSet* const outside = catalogue.signatures && !catalogue.signatures->Empty() ? catalogue.signatures
                                                                                               : nullptr;
    // Only a file is ever read, and then once, for every digest any test may ask of it.
    const unsigned outsideKinds =
        outside && facts.size && facts.attributes != INVALID_FILE_ATTRIBUTES &&
                !(facts.attributes & FILE_ATTRIBUTE_DIRECTORY)
            ? outside->KindsFor(*facts.size)
            : 0;
    std::optional<FileDigests> digests;
    const auto digestsOfEntry = [&]() -> const FileDigests& {
        if (!digests) {
            // Asks for the union of kinds, since the result is kept and later tests compare
            // against it without a second read.
            const unsigned kinds = outsideKinds | (NeedsDigest(catalogue, entryName, facts.size) ? kMd5Bit : 0);
            std::wstring fullPath(folderPath);
            fullPath += entryName;
            // The caller's digest source is given the size and last write time, so without a known
            // size the file is read directly.
            digests = facts.digests && facts.size ? (*facts.digests)(fullPath, *facts.size, facts.lastWrite, kinds)
                                                  : ReadFileDigests(fullPath, kinds);
        }
        return *digests;
    };
    // Said with whatever the decision is, once the content was asked for.
    const auto decided = [&](Verdict verdict) {
        // Stays false when no test asked for the content, so it never marks an entry judged by
        // name or size alone.
        verdict.contentUnread = digests && !digests->whole;
        return verdict;
    };
    // A nonzero outsideKinds also proves that outside is not null and the size is known, which
    // both dereferences rely on.
    if (outsideKinds && outside->Allowed(*facts.size, digestsOfEntry())) return decided({});

    bool builtIn = false;
    if (const ExtensionRule* rule = RuleFor(catalogue, entryName)) {
        if (rule->test == ExtensionTest::Root) {
            // For "E:\photos\autorun.inf" the question is whether E:\autorun.inf is a file.
            builtIn = RootHoldsFile(folderPath, entryName, facts);
        } else {
            // Any of the three matches decides, so the content is read only when neither
            // the size nor the name already has.
            builtIn = ExecutableKnownBySizeOrName(catalogue, entryName, facts.size) ||
                      Contains(catalogue.ThreatDigests, std::string_view(digestsOfEntry().Md5Text()));
        }
    }
    // Applies to files and folders alike, but only directly in the root: "E:\recycler" matches,
    // "E:\photos\recycler" does not.
    if (!builtIn && IsRootFolder(folderPath)) builtIn = Contains(catalogue.ThreatRootNames, entryName);
    if (builtIn) return decided({.threat = true});
    // Reached only when no built-in test matched, so a threat verdict carries a signature name
    // only if a list alone found it.
    if (outsideKinds)
        if (std::optional<SignatureName> hit = outside->Detects(*facts.size, digestsOfEntry()))
            return decided({.threat = true, .signature = std::move(hit)});
    return decided({});
}

bool MatchesCatalogue(const ThreatCatalogue& catalogue, std::wstring_view folderPath, std::wstring_view entryName,
                      const EntryFacts& facts) {
    return JudgeEntry(catalogue, folderPath, entryName, facts).threat;
}

bool MatchesCatalogue(const ThreatCatalogue& catalogue, std::wstring_view folderPath, std::wstring_view entryName) {
    std::wstring fullPath(folderPath);
    fullPath += entryName;
    // The entry's own directory information, as a listing of it reports it.
    EntryFacts facts;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW(ToExtendedPath(fullPath).c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                   nullptr, 0);
    if (find != INVALID_HANDLE_VALUE) {
        FindClose(find);
        facts.attributes = data.dwFileAttributes;
        facts.size = SizeOf(data);
    }
    return MatchesCatalogue(catalogue, folderPath, entryName, facts);
}

bool MatchesCatalogue(std::wstring_view folderPath, std::wstring_view entryName) {
    return MatchesCatalogue(ThreatCatalogue::BuiltIn(), folderPath, entryName);
}
