#include "detection/ShortcutFile.h"

#include <algorithm>
#include <array>

namespace {

constexpr uint32_t kHeaderSize = 0x4C;
// 00021401-0000-0000-C000-000000000046, as the file stores it.
constexpr std::array<uint8_t, 16> kShellLinkClsid{0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                   0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

constexpr uint32_t kHasIdList = 0x1;
constexpr uint32_t kHasLinkInfo = 0x2;
constexpr uint32_t kHasName = 0x4;
constexpr uint32_t kHasRelativePath = 0x8;
constexpr uint32_t kHasWorkingDir = 0x10;
constexpr uint32_t kHasArguments = 0x20;
constexpr uint32_t kHasIconLocation = 0x40;
constexpr uint32_t kIsUnicode = 0x80;
constexpr uint32_t kHasExpString = 0x200;

constexpr uint32_t kLinkInfoHasLocalPath = 0x1;
constexpr uint32_t kLinkInfoHasNetworkPath = 0x2;

constexpr uint32_t kEnvironmentBlock = 0xA0000001;
constexpr uint32_t kEnvironmentBlockSize = 0x314;
// The extension block of an ID list's file entry that holds its long name.
constexpr uint32_t kFileEntryExtension = 0xBEEF0004;

// Windows-1252's 0x80..0x9F; the rest of its upper half is Latin-1.
constexpr std::array<char16_t, 32> kCp1252High{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

wchar_t AnsiUnit(uint8_t byte) {
    return static_cast<wchar_t>(byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : byte);
}

// Reads from a window of the file; every read past its end fails and leaves the reader
// failed, so a parse can read on and check once.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    bool Ok() const { return ok_; }
    size_t Position() const { return position_; }
    size_t Size() const { return bytes_.size(); }
    size_t Left() const { return ok_ ? bytes_.size() - position_ : 0; }
    // A reader over the next `size` bytes, which this one skips.
    Reader Take(size_t size) {
        if (!Has(size)) return Failed();
        Reader part(bytes_.subspan(position_, size));
        position_ += size;
        return part;
    }
    void Skip(size_t size) {
        if (Has(size)) position_ += size;
    }
    // A reader of this window from `offset` on.
    Reader From(size_t offset) const {
        if (!ok_ || offset > bytes_.size()) return Failed();
        return Reader(bytes_.subspan(offset));
    }
    uint16_t U16() {
        if (!Has(2)) return 0;
        const uint16_t value = static_cast<uint16_t>(bytes_[position_] | bytes_[position_ + 1] << 8);
        position_ += 2;
        return value;
    }
    uint32_t U32() {
        if (!Has(4)) return 0;
        uint32_t value = 0;
        for (int i = 3; i >= 0; --i) value = value << 8 | bytes_[position_ + i];
        position_ += 4;
        return value;
    }
    std::span<const uint8_t> Bytes(size_t size) {
        if (!Has(size)) return {};
        const std::span<const uint8_t> part = bytes_.subspan(position_, size);
        position_ += size;
        return part;
    }
    // A counted string of StringData: `count` characters of one or two bytes.
    std::wstring Counted(size_t count, bool unicode) {
        const std::span<const uint8_t> raw = Bytes(unicode ? count * 2 : count);
        if (!ok_) return {};
        return unicode ? Utf16(raw) : Ansi(raw);
    }
    // A string ending in a NUL at `offset`, which must lie inside this window.
    std::wstring TerminatedAt(size_t offset, bool unicode) {
        if (offset >= bytes_.size()) return Fail(), std::wstring{};
        const std::span<const uint8_t> rest = bytes_.subspan(offset);
        const size_t unit = unicode ? 2 : 1;
        for (size_t i = 0; i + unit <= rest.size(); i += unit) {
            if (rest[i] == 0 && (!unicode || rest[i + 1] == 0))
                return unicode ? Utf16(rest.first(i)) : Ansi(rest.first(i));
        }
        return Fail(), std::wstring{};
    }
    void Fail() { ok_ = false; }

    static std::wstring Ansi(std::span<const uint8_t> raw) {
        std::wstring text;
        text.reserve(raw.size());
        for (uint8_t byte : raw) text += AnsiUnit(byte);
        return text;
    }
    static std::wstring Utf16(std::span<const uint8_t> raw) {
        std::wstring text;
        text.reserve(raw.size() / 2);
        for (size_t i = 0; i + 1 < raw.size(); i += 2)
            text += static_cast<wchar_t>(raw[i] | raw[i + 1] << 8);
        return text;
    }

private:
    bool Has(size_t size) {
        if (ok_ && size <= bytes_.size() - position_) return true;
        ok_ = false;
        return false;
    }
    static Reader Failed() {
        Reader none({});
        none.ok_ = false;
        return none;
    }

    std::span<const uint8_t> bytes_;
    size_t position_ = 0;
    bool ok_ = true;
};

// A text up to its first NUL, as fixed-size fields of the data blocks hold it.
std::wstring UpToNul(std::wstring text) {
    const size_t nul = text.find(L'\0');
    if (nul != std::wstring::npos) text.resize(nul);
    return text;
}

// Where the long name lies in a file entry's extension block, by the block's version:
// each version put more fields before it (XP 3, Vista 7, 7 8, 8 and later 9).
size_t LongNameOffset(uint16_t version) {
    if (version >= 9) return 46;
    if (version == 8) return 42;
    if (version == 7) return 38;
    return 20;
}

// The long name an extension block after a file entry's short name holds, or empty.
// The blocks follow the short name, each with its size, version and signature; the
// entry's last two bytes say where the first one starts, which covers a short name
// padded differently.
std::wstring LongName(Reader item, size_t afterShortName) {
    const auto scan = [&](size_t at) -> std::wstring {
        Reader blocks = item.From(at);
        while (blocks.Ok() && blocks.Left() >= 8) {
            Reader peek = blocks;
            const uint16_t size = peek.U16();
            const uint16_t version = peek.U16();
            const uint32_t signature = peek.U32();
            if (size < 8) return {};
            Reader block = blocks.Take(size);
            if (!blocks.Ok()) return {};
            if (signature != kFileEntryExtension) continue;
            std::wstring name = block.TerminatedAt(LongNameOffset(version), true);
            return block.Ok() ? name : std::wstring{};
        }
        return {};
    };
    std::wstring name = scan(afterShortName + (afterShortName & 1));
    if (name.empty() && item.Size() >= 2) {
        Reader tail = item.From(item.Size() - 2);
        const uint16_t first = tail.U16();  // from the item's size field on
        if (tail.Ok() && first >= 2 + 12) name = scan(first - 2u);
    }
    return name;
}

// The path the volume and file items of an ID list spell. The shell's items are its
// own; only the two kinds whose layout every version of Windows has kept are read:
// a volume ("E:\", type 0x2F) and a file or folder entry (types 0x30..0x3F, short name
// at offset 14, Unicode when bit 0x04 of the type is set, long name in the extension
// block after it). Any other item leaves the path empty: it names something that is
// not a plain file path.
std::wstring IdListPath(Reader list) {
    std::wstring path;
    bool plain = true;
    while (list.Ok()) {
        const uint16_t size = list.U16();
        if (!list.Ok()) return {};
        if (size == 0) break;
        if (size < 2) return {};
        Reader item = list.Take(size - 2u);
        if (!list.Ok()) return {};
        if (size < 3) continue;
        const uint8_t type = item.Bytes(1)[0];
        if (type == 0x2F) {
            path = item.TerminatedAt(1, false);
            if (!item.Ok()) return {};
        } else if ((type & 0x70) == 0x30 && size > 14) {
            const bool unicode = (type & 0x04) != 0;
            const std::wstring shortName = item.TerminatedAt(12, unicode);
            if (!item.Ok() || path.empty()) {
                plain = false;
                continue;
            }
            // The 8.3 alias names the same file, but the move and the quarantine's own
            // exclusion go by the long name.
            const std::wstring longName = LongName(item, 12 + (shortName.size() + 1) * (unicode ? 2 : 1));
            if (path.back() != L'\\') path += L'\\';
            path += longName.empty() ? shortName : longName;
        } else if (type != 0x1F) {  // the root item (My Computer) leads to the volume
            plain = false;
        }
    }
    return plain ? path : std::wstring{};
}

bool ReadLinkInfo(Reader& file, ShortcutFacts& facts) {
    // The size covers the whole structure, its own field included.
    Reader peek = file;
    const uint32_t size = peek.U32();
    if (!peek.Ok() || size < 0x1C) return false;
    Reader info = file.Take(size);
    if (!file.Ok()) return false;
    info.Skip(4);
    const uint32_t headerSize = info.U32();
    const uint32_t flags = info.U32();
    const uint32_t volumeIdOffset = info.U32();
    const uint32_t basePathOffset = info.U32();
    info.U32();  // CommonNetworkRelativeLinkOffset
    const uint32_t suffixOffset = info.U32();
    if (!info.Ok() || headerSize < 0x1C || headerSize > size) return false;
    uint32_t basePathOffsetUnicode = 0, suffixOffsetUnicode = 0;
    if (headerSize >= 0x24) {
        basePathOffsetUnicode = info.U32();
        suffixOffsetUnicode = info.U32();
        if (!info.Ok()) return false;
    }
    // Offsets run from the structure's start and point past its header, never into it.
    const auto text = [&](uint32_t offset, bool unicode, std::wstring& into) {
        if (offset < headerSize) return false;
        into = info.TerminatedAt(offset, unicode);
        return info.Ok();
    };
    if (flags & kLinkInfoHasLocalPath) {
        // VolumeID: its size, the drive type, the serial, the label. A broken one only
        // loses the serial: the path beside it still says where the target lay.
        Reader volume = info.From(volumeIdOffset);
        const uint32_t volumeSize = volume.U32();
        volume.U32();
        const uint32_t serial = volume.U32();
        if (volumeIdOffset >= headerSize && volume.Ok() && volumeSize >= 0x10 && volumeSize <= size - volumeIdOffset)
            facts.volumeSerial = serial;
        if (headerSize >= 0x24 ? !text(basePathOffsetUnicode, true, facts.localBasePath)
                               : !text(basePathOffset, false, facts.localBasePath))
            return false;
    }
    if (flags & (kLinkInfoHasLocalPath | kLinkInfoHasNetworkPath)) {
        if (headerSize >= 0x24 ? !text(suffixOffsetUnicode, true, facts.commonPathSuffix)
                               : !text(suffixOffset, false, facts.commonPathSuffix))
            return false;
    }
    // A network share's path is not on the drive: only its local form is kept.
    if (!(flags & kLinkInfoHasLocalPath)) facts.commonPathSuffix.clear();
    return true;
}

// Blocks until one whose size is below 4, the terminal block. A file that stops before
// it, or a block whose size breaks the file, ends the blocks there, as the shell takes
// it; one block of the wrong size for its kind is passed over.
void ReadExtraData(Reader& file, ShortcutFacts& facts) {
    while (file.Left() >= 8) {
        Reader peek = file;
        const uint32_t size = peek.U32();
        if (size < 8) return;
        Reader block = file.Take(size);
        if (!file.Ok()) return;
        block.Skip(4);
        const uint32_t signature = block.U32();
        // A decoy block is there whether the flag is or not; the shell reads it only with it.
        if (signature == kEnvironmentBlock && size == kEnvironmentBlockSize && (facts.linkFlags & kHasExpString)) {
            const std::wstring ansi = UpToNul(Reader::Ansi(block.Bytes(260)));
            const std::wstring unicode = UpToNul(Reader::Utf16(block.Bytes(520)));
            if (block.Ok()) facts.environmentTarget = unicode.empty() ? ansi : unicode;
        }
    }
}

}  // namespace

std::wstring ShortcutFacts::Target() const {
    std::vector<std::wstring> forms = TargetForms();
    return forms.empty() ? std::wstring{} : std::move(forms.front());
}

std::vector<std::wstring> ShortcutFacts::TargetForms() const {
    std::vector<std::wstring> forms;
    const auto add = [&forms](std::wstring form) {
        if (!form.empty() && std::find(forms.begin(), forms.end(), form) == forms.end()) forms.push_back(std::move(form));
    };
    add(environmentTarget);
    if (!localBasePath.empty()) {
        std::wstring path = localBasePath;
        if (!commonPathSuffix.empty() && path.back() != L'\\') path += L'\\';
        add(path + commonPathSuffix);
    }
    add(idListPath);
    add(relativePath);
    return forms;
}

std::optional<ShortcutFacts> ParseShortcut(std::span<const uint8_t> bytes) {
    Reader file(bytes.first(std::min(bytes.size(), kLargestShortcut)));
    ShortcutFacts facts;
    if (file.U32() != kHeaderSize) return std::nullopt;
    const std::span<const uint8_t> clsid = file.Bytes(16);
    if (!file.Ok() || !std::equal(clsid.begin(), clsid.end(), kShellLinkClsid.begin())) return std::nullopt;
    facts.linkFlags = file.U32();
    facts.fileAttributes = file.U32();
    file.Skip(kHeaderSize - file.Position());
    if (!file.Ok()) return std::nullopt;

    if (facts.linkFlags & kHasIdList) {
        const uint16_t size = file.U16();
        Reader list = file.Take(size);
        if (!file.Ok()) return std::nullopt;
        facts.idListPath = IdListPath(list);
    }
    if ((facts.linkFlags & kHasLinkInfo) && !ReadLinkInfo(file, facts)) return std::nullopt;

    const bool unicode = (facts.linkFlags & kIsUnicode) != 0;
    const std::pair<uint32_t, std::wstring*> strings[] = {
        {kHasName, &facts.name},
        {kHasRelativePath, &facts.relativePath},
        {kHasWorkingDir, &facts.workingDir},
        {kHasArguments, &facts.arguments},
        {kHasIconLocation, &facts.iconLocation},
    };
    for (const auto& [flag, into] : strings) {
        if (!(facts.linkFlags & flag)) continue;
        const uint16_t count = file.U16();
        *into = file.Counted(count, unicode);
        if (!file.Ok()) return std::nullopt;
    }
    ReadExtraData(file, facts);
    return facts;
}
