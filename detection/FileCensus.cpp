#include "detection/FileCensus.h"

#include "detection/DigestPrefetch.h"
#include "detection/FolderListing.h"
#include "detection/GuiPacing.h"
#include "gui/Application.h"

int CountEntries(const std::wstring& Path, bool Recurse, DigestPrefetch* digests) {
    GuiPacing pacing;
    pacing.Due();
    gui::App().ProcessMessages();
    pacing.Updated();
    int count = 0;
    FolderWalk walk(Path, Recurse);
    while (walk.Next()) {
        if (pacing.Due()) {
            gui::App().ProcessMessages();
            if (gui::App().Terminated()) break;
            pacing.Updated();
        }
        ++count;
        if (digests) digests->Offer(walk.FolderPath(), walk.Data());
    }
    return count;
}
