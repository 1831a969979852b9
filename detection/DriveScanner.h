#pragma once
// The walk of a drive: every entry gets the given attributes and is tested against the
// threat catalogue; every entry and every threat is reported to whoever runs the walk.

#include <string>
#include <vector>

#include "detection/ThreatCatalogue.h"
#include "detection/WalkReport.h"

class KeptListing;

// The entries whose attributes the walk resets: those where more than the archive bit
// changes (the bit every write sets anyway). With `simulate`, nothing is set at all, the
// drive's root folder included, and each such entry is also listed.
struct AttributeResets {
    bool simulate = false;
    int count = 0;
    std::vector<std::wstring> listed;  // filled only with `simulate`
    // Full plain paths of entries whose attributes the walk leaves as they are: what
    // convicts an item that moves after the walk (detection/WormLayout.h's evidence).
    std::vector<std::wstring> keep;
};

// Walks Path ("E:" for a drive root, or a folder path ending in a backslash), and its
// subfolders when Recurse is true, in depth-first pre-order. Tells `report` of every entry
// analysed and, right after it, of the entry when it is a threat, and lets it breathe a
// few times a second; stops when it says so. Digests the census had read ahead into
// `digests`, if given, are taken for the files that are unchanged since; the others are
// read here. `resets`, when given, counts the entries whose attributes are reset and can
// make the walk a simulation. `listed`, when it holds a whole census of the same walk,
// is walked instead of listing the folders again.
void ScanFolder(const std::wstring& Path, int Attributes, bool Recurse, WalkReport& report,
                const ThreatCatalogue& catalogue = ThreatCatalogue::BuiltIn(), const DigestSource& digests = {},
                AttributeResets* resets = nullptr, KeptListing* listed = nullptr);
