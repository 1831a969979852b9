#pragma once
// The count of entries that a walk of the drive scanner will step through.

#include <string>

#include "detection/WalkReport.h"

class DigestPrefetch;
class KeptListing;

// Entries of Path ("E:\" for a drive root), files and folders alike, "." and ".."
// excluded; with Recurse, the entries of every subfolder the scanner enters as well.
// A folder that cannot be listed counts 0. Changes nothing on the drive. Lets `report`
// breathe at the start and a few times a second, and stops when it says so. Every entry
// listed is offered to `digests`, if given, so that the digests the walk will need are
// read meanwhile. What it lists goes into `kept`, if given, for the walk that follows
// (ScanFolder's `listed`), within the listing's budget.
int CountEntries(const std::wstring& Path, bool Recurse, WalkReport& report, DigestPrefetch* digests = nullptr,
                 KeptListing* kept = nullptr);
