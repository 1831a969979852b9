#pragma once
// Shortcut files (.lnk) written byte by byte, as the tests need them: the fields a worm's
// shortcut uses, in their Unicode or ANSI forms. Plain C++, so that the fuzz target's
// seeds come from the same writer. Texts are given as UTF-16 units, one per wchar_t;
// an ANSI form keeps each unit's low byte.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

namespace testing_support {

struct ShortcutLayout {
    bool unicode = true;  // the StringData fields
    // The target's ID list: "E:\dir\x.exe" as My Computer, the volume and one file item
    // per name; empty: none.
    std::wstring idListPath;
    // LinkInfo's local path in two parts; both empty: no LinkInfo.
    std::wstring localBasePath;
    std::wstring commonPathSuffix;
    bool linkInfoUnicode = false;  // the optional Unicode offsets and strings
    std::optional<std::wstring> name, relativePath, workingDir, arguments, iconLocation;
    std::wstring environmentTarget;  // the environment-variables block; empty: none
};

namespace shortcut_writer {

inline void U16(std::string& out, uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8 & 0xFF);
}
inline void U32(std::string& out, uint32_t value) {
    U16(out, value & 0xFFFF);
    U16(out, value >> 16);
}
inline void Text(std::string& out, const std::wstring& text, bool unicode) {
    for (wchar_t c : text) {
        if (unicode)
            U16(out, static_cast<uint32_t>(c));
        else
            out += static_cast<char>(c & 0xFF);
    }
}
inline std::string Terminated(const std::wstring& text, bool unicode) {
    std::string out;
    Text(out, text, unicode);
    out.append(unicode ? 2 : 1, '\0');
    return out;
}

inline std::string IdList(const std::wstring& path) {
    std::string items;
    // My Computer.
    std::string root = "\x1F\x50";
    root += std::string("\xE0\x4F\xD0\x20\xEA\x3A\x69\x10\xA2\xD8\x08\x00\x2B\x30\x30\x9D", 16);
    U16(items, static_cast<uint32_t>(root.size() + 2));
    items += root;
    const size_t firstSlash = path.find(L'\\');
    std::string volume = "\x2F";
    volume += Terminated(path.substr(0, firstSlash + 1), false);
    volume.resize(std::max<size_t>(volume.size(), 23), '\0');
    U16(items, static_cast<uint32_t>(volume.size() + 2));
    items += volume;
    size_t start = firstSlash + 1;
    while (start < path.size()) {
        size_t end = path.find(L'\\', start);
        if (end == std::wstring::npos) end = path.size();
        const std::wstring name = path.substr(start, end - start);
        const bool last = end == path.size();
        std::string item;
        item += static_cast<char>((last ? 0x32 : 0x31) | 0x04);  // a Unicode name
        item += '\0';
        U32(item, 0);  // size
        U32(item, 0);  // time
        U16(item, last ? 0x20 : 0x10);
        item += Terminated(name, true);
        if (item.size() % 2) item += '\0';
        U16(items, static_cast<uint32_t>(item.size() + 2));
        items += item;
        start = end + 1;
    }
    U16(items, 0);
    std::string list;
    U16(list, static_cast<uint32_t>(items.size()));
    return list + items;
}

inline std::string LinkInfo(const ShortcutLayout& layout) {
    const uint32_t headerSize = layout.linkInfoUnicode ? 0x24 : 0x1C;
    // A small volume id: size, drive type 2 (removable), serial, label offset, empty label.
    std::string volume;
    U32(volume, 0x11);
    U32(volume, 2);
    U32(volume, 0x12345678);
    U32(volume, 0x10);
    volume += '\0';
    const std::string base = Terminated(layout.localBasePath, false);
    const std::string suffix = Terminated(layout.commonPathSuffix, false);
    const uint32_t volumeOffset = headerSize;
    const uint32_t baseOffset = volumeOffset + static_cast<uint32_t>(volume.size());
    const uint32_t suffixOffset = baseOffset + static_cast<uint32_t>(base.size());
    uint32_t end = suffixOffset + static_cast<uint32_t>(suffix.size());
    std::string unicodeStrings;
    uint32_t baseUnicodeOffset = 0, suffixUnicodeOffset = 0;
    if (layout.linkInfoUnicode) {
        if (end % 2) {
            unicodeStrings += '\0';
            ++end;
        }
        baseUnicodeOffset = end;
        unicodeStrings += Terminated(layout.localBasePath, true);
        suffixUnicodeOffset = baseUnicodeOffset + static_cast<uint32_t>(Terminated(layout.localBasePath, true).size());
        unicodeStrings += Terminated(layout.commonPathSuffix, true);
    }
    const uint32_t size = suffixOffset + static_cast<uint32_t>(suffix.size() + unicodeStrings.size());
    std::string info;
    U32(info, size);
    U32(info, headerSize);
    U32(info, 1);  // VolumeIDAndLocalBasePath
    U32(info, volumeOffset);
    U32(info, baseOffset);
    U32(info, 0);
    U32(info, suffixOffset);
    if (layout.linkInfoUnicode) {
        U32(info, baseUnicodeOffset);
        U32(info, suffixUnicodeOffset);
    }
    info += volume + base + suffix + unicodeStrings;
    info.resize(size, '\0');
    return info;
}

}  // namespace shortcut_writer

// The whole file.
inline std::string ShortcutBytes(const ShortcutLayout& layout) {
    using namespace shortcut_writer;
    uint32_t flags = layout.unicode ? 0x80 : 0;
    if (!layout.idListPath.empty()) flags |= 0x1;
    const bool linkInfo = !layout.localBasePath.empty() || !layout.commonPathSuffix.empty();
    if (linkInfo) flags |= 0x2;
    const std::optional<std::wstring>* strings[] = {&layout.name, &layout.relativePath, &layout.workingDir,
                                                    &layout.arguments, &layout.iconLocation};
    for (int i = 0; i < 5; ++i)
        if (*strings[i]) flags |= 0x4u << i;
    if (!layout.environmentTarget.empty()) flags |= 0x200;

    std::string out;
    U32(out, 0x4C);
    out += std::string("\x01\x14\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16);
    U32(out, flags);
    U32(out, 0x20);            // the target's attributes
    out.append(24, '\0');      // three times
    U32(out, 0);               // the target's size
    U32(out, 0);               // icon index
    U32(out, 1);               // SW_SHOWNORMAL
    out.append(12, '\0');      // hot key, reserved
    if (!layout.idListPath.empty()) out += IdList(layout.idListPath);
    if (linkInfo) out += LinkInfo(layout);
    for (const auto* text : strings) {
        if (!*text) continue;
        U16(out, static_cast<uint32_t>((*text)->size()));
        Text(out, **text, layout.unicode);
    }
    if (!layout.environmentTarget.empty()) {
        U32(out, 0x314);
        U32(out, 0xA0000001);
        std::string ansi, unicode;
        Text(ansi, layout.environmentTarget, false);
        Text(unicode, layout.environmentTarget, true);
        ansi.resize(260, '\0');
        unicode.resize(520, '\0');
        out += ansi + unicode;
    }
    U32(out, 0);  // the terminal block
    return out;
}

}  // namespace testing_support
