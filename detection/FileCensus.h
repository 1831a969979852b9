#pragma once
// The count of entries that a walk of the drive scanner will step through.

#include <string>

// Entries of Path ("E:\" for a drive root), files and folders alike, "." and ".."
// excluded; with Recurse, the entries of every subfolder the scanner enters as well.
// A folder that cannot be listed counts 0. Changes nothing on the drive.
int CountEntries(const std::wstring& Path, bool Recurse);
