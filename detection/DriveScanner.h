#pragma once
// The walk of a drive: every entry gets the given attributes, steps the progress
// window and is tested against the threat catalogue; every threat is reported.

#include <string>

#include "detection/ThreatCatalogue.h"

// Walks Path ("E:" for a drive root, or a folder path ending in a backslash), and its
// subfolders when Recurse is true, in depth-first pre-order. Updates AnalysedCount,
// ThreatCount and the current ProgressWindow; lists every threat in ProgressWindow's
// Memo1 and in the event log. Digests the census had read ahead into `digests` are
// taken for the files that are unchanged since; the others are read here.
void ScanFolder(const std::wstring& Path, int Attributes, bool Recurse,
                const ThreatCatalogue& catalogue = ThreatCatalogue::BuiltIn(), DigestSource* digests = nullptr);
