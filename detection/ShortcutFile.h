#pragma once
// A reader of shortcut files (.lnk) that never runs them: the bytes are taken apart here,
// never handed to the shell's own link loader, which has run code for hostile shortcuts
// before. Plain C++ over a buffer, without Win32, so that it builds on any host and can
// be fuzzed there.
//
// The file comes from a stick, that is from anyone: every size, count and offset is
// checked against the buffer before it is used, and a file that breaks any of them in
// its header, ID list, LinkInfo or strings is not a shortcut at all (no facts), never a
// partial read past its end. A broken data block after the strings ends the reading
// there, with what came before it kept: the shell still runs such a file.
//
// Texts are UTF-16 code units, one per wchar_t, as the file holds them (Unicode forms)
// or as Windows-1252 gives them (ANSI forms: the code page of the PC that wrote the file
// is not recorded in it).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Only this much of a larger file is read: a real shortcut is a few kilobytes, and the
// shell reads a padded one all the same.
inline constexpr size_t kLargestShortcut = 1 << 20;

struct ShortcutFacts {
    uint32_t linkFlags = 0;
    uint32_t fileAttributes = 0;  // of the target, as the shortcut remembers it
    // The path the target's ID list spells, "E:\dir\x.exe", from its volume and file
    // items, each by its long name where its extension block has one (never the 8.3
    // alias); empty when the list holds other kinds of items (a special folder, a URL).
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
    // The environment-variables data block: the target as typed, "%comspec%"; read only
    // when the header's HasExpString flag says it is used.
    std::wstring environmentTarget;
    // LinkInfo's volume serial, of the volume the local path lay on when the shortcut
    // was made: the shell finds that volume by it under whatever letter it has now.
    std::optional<uint32_t> volumeSerial;

    // The best the file says of its target: the environment form, the local path, the
    // ID list's path, the relative path, in that order; empty when it says none.
    std::wstring Target() const;
    // Every form of the target the file holds, in the order of Target(), each once:
    // the shell may run any of them, so each is followed.
    std::vector<std::wstring> TargetForms() const;
};

// The facts of a shortcut file from its first kLargestShortcut bytes, or nothing when
// they are not a well-formed one.
std::optional<ShortcutFacts> ParseShortcut(std::span<const uint8_t> bytes);
