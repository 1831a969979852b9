#include "detection/FileCensus.h"

#include "detection/DigestPrefetch.h"
#include "volume/FolderListing.h"
#include "detection/GuiPacing.h"
#include "detection/WormLayout.h"

int CountEntries(const std::wstring& Path, bool Recurse, WalkReport& report, DigestPrefetch* digests,
                 KeptListing* kept, std::vector<std::wstring>* shortcutsBelowRoot) {
    GuiPacing pacing;
    pacing.Due();
    // Once before anything is listed, whatever it answers; the breaths of the listing can stop it.
    report.Breathe();
    pacing.Updated();
    int count = 0;
    FolderWalk walk(Path, Recurse, {}, kept);
    while (walk.Next()) {
        if (pacing.Due()) {
            if (!report.Breathe()) break;
            pacing.Updated();
        }
        ++count;
        if (digests) digests->Offer(walk.FolderPath(), walk.Data());
        if (shortcutsBelowRoot && walk.FolderPath().size() > 3 && shortcutsBelowRoot->size() < kMostShortcutsBelowRoot &&
            !(walk.Data().dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && HasShortcutType(walk.Name()))
            shortcutsBelowRoot->push_back(walk.FullPath());
    }
    return count;
}
