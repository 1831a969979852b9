#pragma once
// The fixed rules by which a directory entry on a drive is recognised as a threat:
// five tables and one decision, MatchesCatalogue. Every comparison is exact and
// case-sensitive; nothing is folded, trimmed or normalised.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "detection/Signatures.h"

enum class ExtensionTest {
    Root,        // a threat when the drive's root holds a file of the same name
    Executable,  // size, then digest, then name
};

struct ExtensionRule {
    std::wstring_view extension;
    ExtensionTest test;
};

// The tables, each in the order in which it is compared. The program uses BuiltIn();
// a test may build another one, for instance with the digest of content it wrote.
struct ThreatCatalogue {
    std::span<const ExtensionRule> ThreatExtensions;
    std::span<const int64_t> ThreatSizes;
    std::span<const std::string_view> ThreatDigests;  // 32 lower-case hex digits each
    std::span<const std::wstring_view> ThreatExeNames;
    std::span<const std::wstring_view> ThreatRootNames;
    // Hash signatures read from outside the program, if any: they add detections, and
    // their allowed files are never threats, whatever rule above would take them.
    const SignatureSet* signatures = nullptr;

    static const ThreatCatalogue& BuiltIn();
};

// From the last "." of the name to its end; empty when there is no ".".
std::wstring_view ExtensionOf(std::wstring_view name);
// The drive letter of the folder path, ":\" and the name: E:\x.lnk for E:\docs\ and x.lnk.
std::wstring RootPathOf(std::wstring_view folderPath, std::wstring_view name);

// The MD5 digest of the whole content of a file (plain path of any length), as 32
// lower-case hex digits, computed by the system's CryptoAPI. A file that cannot be
// opened gives the digest of empty input. Empty only when CryptoAPI itself fails.
std::string FileDigestText(std::wstring_view path);
// The same digest, only when the whole content was read: none for a file that could not
// be opened or read to its end, or when CryptoAPI fails. Once `abandon` is set, the read
// stops at the next block and gives none. Safe from any thread.
std::optional<std::string> WholeFileDigestText(std::wstring_view path, const std::atomic<bool>* abandon = nullptr);

// Whether the decision on an entry of this name and listed size reads its content: its
// extension selects the executable test and neither its size nor its name decides first.
bool NeedsDigest(const ThreatCatalogue& catalogue, std::wstring_view entryName, std::optional<int64_t> size);
// Every digest the decision on a listed entry may read: the built-in rule's MD5, and what
// the outside signatures of its size need. None for a folder.
unsigned DigestsNeeded(const ThreatCatalogue& catalogue, std::wstring_view entryName, DWORD attributes,
                       std::optional<int64_t> size);

// The names in a drive's root folder as one listing of it gave them. The root rule asks,
// for entries all over the drive, whether the root holds a file of the entry's name;
// under Wine each such question of the file system costs a lookup that scans the root
// (tens of microseconds), and on a big drive half the entries ask it. This can only
// answer "certainly not": a name it cannot rule out is asked of the file system as
// before, so every decision stays the file system's own. The walk reads it again
// whenever it lets the window catch up, so it is never much older than the entry.
class RootNames {
public:
    // Lists the root of the drive of folderPath ("E:\docs\" reads E:\).
    void Read(std::wstring_view folderPath);
    // False only when no entry of the root, file or folder, can answer to this name.
    bool MayHold(std::wstring_view name) const;

private:
    bool read_ = false;
    // By length: a case-insensitive match never changes the length of a name.
    std::unordered_map<size_t, std::vector<std::wstring>> byLength_;
};

// Where the decision takes a file's digests from instead of reading the file itself, such
// as digests read ahead on another thread: what ReadFileDigests(fullPath, kinds) gives,
// for a file now listed with this size and last write time. A plain function, so that the
// catalogue names nothing of whoever supplies it.
using DigestSource =
    std::function<FileDigests(const std::wstring& fullPath, int64_t size, const FILETIME& lastWrite, unsigned kinds)>;

// What the folder listing already said about an entry, so it need not be asked again.
struct EntryFacts {
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    std::optional<int64_t> size;  // none when the entry could not be found
    const RootNames* root = nullptr;  // a recent listing of the drive's root, if any
    FILETIME lastWrite{};
    // Digests computed ahead of the walk, if any: one is taken only for a file whose
    // size and lastWrite are still the ones it was digested for.
    const DigestSource* digests = nullptr;
};

// The decision on one entry, and the outside signature that made it, if one did.
struct Verdict {
    bool threat = false;
    std::optional<SignatureName> signature;
    // The decision needed the file's content and could not read all of it (an I/O error,
    // a file held by another program): it was judged by what could be read.
    bool contentUnread = false;
};
// Allowed files first (never threats), then the built-in rules, then the outside
// signatures. Reads the file system as MatchesCatalogue does and changes nothing.
Verdict JudgeEntry(const ThreatCatalogue& catalogue, std::wstring_view FolderPath, std::wstring_view EntryName,
                   const EntryFacts& facts);

// True when the entry EntryName of the folder FolderPath (ending in a backslash) is a
// threat. Reads the file system (the root path of the name; size and content of the
// entry) and changes nothing.
bool MatchesCatalogue(std::wstring_view FolderPath, std::wstring_view EntryName);
bool MatchesCatalogue(const ThreatCatalogue& catalogue, std::wstring_view FolderPath, std::wstring_view EntryName);
// The same decision, with the entry's attributes and size as the listing gave them.
bool MatchesCatalogue(const ThreatCatalogue& catalogue, std::wstring_view FolderPath, std::wstring_view EntryName,
                      const EntryFacts& facts);
