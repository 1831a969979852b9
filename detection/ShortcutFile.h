#pragma once
// A reader of shortcut files (.lnk) that never runs them: the bytes are taken apart here,
// never handed to the shell's own link loader, which has run code for hostile shortcuts
// before. Plain C++ over a buffer, without Win32, so that it builds on any host and can
// be fuzzed there.
//
// The file comes from a stick, that is from anyone: every size, count and offset is
// checked against the buffer before it is used, and a file that breaks any of them is
// not a shortcut at all (no facts), never a partial read past its end.
//
// Texts are UTF-16 code units, one per wchar_t, as the file holds them (Unicode forms)
// or as Windows-1252 gives them (ANSI forms: the code page of the PC that wrote the file
// is not recorded in it).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// A file larger than this is not read as a shortcut: a real one is a few kilobytes.
inline constexpr size_t kLargestShortcut = 1 << 20;

struct ShortcutFacts {
    uint32_t linkFlags = 0;
    uint32_t fileAttributes = 0;  // of the target, as the shortcut remembers it
    // The path the target's ID list spells, "E:\dir\x.exe", from its volume and file
    // items; empty when the list holds other kinds of items (a special folder, a URL).
    std::wstring idListPath;
    // LinkInfo: the target's local path in two parts, ANSI or Unicode form.
    std::wstring localBasePath;
    std::wstring commonPathSuffix;
    // StringData.
    std::wstring name;
    std::wstring relativePath;
    std::wstring workingDir;
    std::wstring arguments;
    std::wstring iconLocation;
    // The environment-variables data block: the target as typed, "%comspec%".
    std::wstring environmentTarget;

    // The best the file says of its target: the environment form, the local path, the
    // ID list's path, the relative path, in that order; empty when it says none.
    std::wstring Target() const;
};

// The facts of a whole shortcut file, or nothing when the bytes are not a well-formed one.
std::optional<ShortcutFacts> ParseShortcut(std::span<const uint8_t> bytes);
