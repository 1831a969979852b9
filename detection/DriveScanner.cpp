#include "detection/DriveScanner.h"

#include <windows.h>

#include <algorithm>
#include <unordered_set>

#include "volume/DriveFiles.h"
#include "volume/FolderListing.h"
#include "detection/GuiPacing.h"
#include "volume/LongPath.h"

namespace {

// The attributes SetFileAttributes can change; the others (directory, reparse point,
// compressed...) it ignores, so they take no part in deciding whether a set is needed.
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                      FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The attributes of a listed entry differ from the wanted ones in what a set can change.
// Under Wine every set is a round trip to the wineserver and a write of an extended
// attribute; most entries already have exactly the wanted value.
bool NeedsSet(DWORD listed, DWORD wanted) {
    return (listed & kSettableAttributes) != (wanted & kSettableAttributes);
}

// A set that changes more than the archive bit: what unhides, unprotects or unmarks an
// entry. Wine keeps no archive bit on folders, so every folder would count otherwise.
bool ResetsMoreThanArchive(DWORD listed, DWORD wanted) {
    constexpr DWORD kCounted = kSettableAttributes & ~FILE_ATTRIBUTE_ARCHIVE;
    return (listed & kCounted) != (wanted & kCounted);
}

// Folders Windows makes in a drive's root for itself. Hidden and system is how Windows
// keeps them, and a user does not want them shown on every stick. Exact names only: the
// look-alikes a worm makes (another case, a trailing space, a no-break space) are its own
// entries and are unhidden like any other.
bool IsWindowsOwnFolder(std::wstring_view name, DWORD attributes) {
    return EntersFolder(attributes) && (name == L"System Volume Information" || name == L"$RECYCLE.BIN");
}

std::wstring Folded(std::wstring_view path) {
    std::wstring folded(path);
    if (!folded.empty()) CharUpperBuffW(folded.data(), static_cast<DWORD>(folded.size()));
    return folded;
}

}  // namespace

void ScanFolder(const std::wstring& Path, int Attributes, bool Recurse, WalkReport& report,
                const ThreatCatalogue& catalogue, const DigestSource& digests, AttributeResets* resets,
                KeptListing* listed) {
    const DWORD wanted = static_cast<DWORD>(Attributes);
    const bool simulate = resets && resets->simulate;
    // The folder itself is set unconditionally: its listed attributes are not known here.
    if (!simulate && SetEntryAttributes(ToExtendedPath(Path), wanted) == AttributesSet::LinkLeft) report.LinkLeft(Path);

    GuiPacing pacing;
    RootNames root;
    FolderWalk walk(Path, Recurse,
                    [&report](const std::wstring& folder, DWORD error) { report.FolderNotRead(folder, error); },
                    listed, FolderWalk::Use::Replay);
    // The \\?\ form of the current folder, kept from one entry to the next: only the
    // name part changes, and most entries never need their path at all.
    std::wstring plainFolder, extendedPath;
    // The root's own Windows folders as "E:\$RECYCLE.BIN\": everything below keeps its attributes.
    std::vector<std::wstring> keptFolders;
    std::unordered_set<std::wstring> keptEntries;
    if (resets)
        for (const std::wstring& path : resets->keep) keptEntries.insert(Folded(path));
    const auto kept = [&](const std::wstring& folderPath) {
        return std::ranges::any_of(keptFolders, [&](const std::wstring& k) { return folderPath.starts_with(k); });
    };
    while (walk.Next()) {
        if (pacing.Due()) {
            if (!report.Breathe()) break;
            // After the messages, so that the root is as recent as the entries that follow.
            root.Read(walk.FolderPath());
            pacing.Updated();
        }
        const WIN32_FIND_DATAW& data = walk.Data();
        bool keep = !keptFolders.empty() && kept(walk.FolderPath());
        if (walk.FolderPath().size() == 3 && IsWindowsOwnFolder(walk.Name(), data.dwFileAttributes)) {
            keptFolders.push_back(walk.FullPath() + L"\\");
            keep = true;
        }
        // A subfolder entered later is the same folder set here, so it is not set twice.
        if (!keep && NeedsSet(data.dwFileAttributes, wanted) &&
            (keptEntries.empty() || !keptEntries.contains(Folded(walk.FullPath())))) {
            AttributesSet done = AttributesSet::Set;
            if (!simulate) {
                if (plainFolder != walk.FolderPath()) {
                    plainFolder = walk.FolderPath();
                    extendedPath = ToExtendedPath(plainFolder);
                }
                const size_t folderLength = extendedPath.size();
                extendedPath += data.cFileName;
                // Only here, where a set is needed, is the entry opened: under Wine a link to a
                // file lists as a plain file, and only its handle tells where it leads.
                done = SetEntryAttributes(extendedPath, wanted);
                if (done == AttributesSet::LinkLeft) report.LinkLeft(walk.FullPath());
                extendedPath.resize(folderLength);
            }
            // Counted once done (or, in a simulation, once it would be): a set that failed
            // or a link left as it is changed nothing.
            if (resets && done == AttributesSet::Set && ResetsMoreThanArchive(data.dwFileAttributes, wanted)) {
                ++resets->count;
                if (simulate) resets->listed.push_back(walk.FullPath());
            }
        }
        report.Analysed();
        const Verdict verdict =
            JudgeEntry(catalogue, walk.FolderPath(), walk.Name(),
                       {data.dwFileAttributes, SizeOf(data), &root, data.ftLastWriteTime, digests ? &digests : nullptr});
        if (verdict.contentUnread) report.FileNotRead(walk.FullPath());
        if (verdict.threat) report.Detected(walk.FullPath(), verdict.signature ? &*verdict.signature : nullptr);
    }
}
