#include "detection/FileCensus.h"

#include "detection/DigestPrefetch.h"
#include "volume/FolderListing.h"
#include "detection/GuiPacing.h"

int CountEntries(const std::wstring& Path, bool Recurse, WalkReport& report, DigestPrefetch* digests,
                 KeptListing* kept) {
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
    }
    return count;
}
