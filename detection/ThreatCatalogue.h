#pragma once
// The fixed rules by which a directory entry on a drive is recognised as a threat:
// five tables and one decision, MatchesCatalogue. Every comparison is exact and
// case-sensitive; nothing is folded, trimmed or normalised.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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

// What the folder listing already said about an entry, so it need not be asked again.
struct EntryFacts {
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    std::optional<int64_t> size;  // none when the entry could not be found
};

// True when the entry EntryName of the folder FolderPath (ending in a backslash) is a
// threat. Reads the file system (the root path of the name; size and content of the
// entry) and changes nothing.
bool MatchesCatalogue(std::wstring_view FolderPath, std::wstring_view EntryName);
bool MatchesCatalogue(const ThreatCatalogue& catalogue, std::wstring_view FolderPath, std::wstring_view EntryName);
// The same decision, with the entry's attributes and size as the listing gave them.
bool MatchesCatalogue(const ThreatCatalogue& catalogue, std::wstring_view FolderPath, std::wstring_view EntryName,
                      const EntryFacts& facts);
