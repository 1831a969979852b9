#pragma once
// Paths as the program shows them (E:\fotos\x.exe) and as it hands them to the file
// system: with the \\?\ prefix, so that a path longer than MAX_PATH still works and a
// name ending in a dot or a space reaches the file system unchanged.

#include <string>
#include <string_view>

// The \\?\ form of an absolute plain path: \\?\E:\fotos\x.exe, \\?\UNC\server\share\x.
// A path that already has the prefix, or is not absolute, is returned unchanged.
std::wstring ToExtendedPath(std::wstring_view plainPath);

// A folder path ending in a backslash: "E:" gives "E:\", "E:\fotos" gives "E:\fotos\".
std::wstring WithTrailingBackslash(std::wstring_view folder);

// One spelling of a path or name for every case of its letters, for hashed sets and maps:
// two paths the file system takes for the same (case aside) give the same text.
std::wstring FoldedPath(std::wstring_view path);
