/*
 * Walks a chain of variable-length records in a byte buffer and turns them into a list of changes.
 * Offsets and lengths are checked against the bytes left before they are used, and the first
 * record that fails ends the walk with the changes gathered so far. No state is kept between
 * calls.
 */
#include "drives/RootChanges.h"

#include <cstdint>
#include <cstring>

namespace {

// FILE_NOTIFY_INFORMATION: NextEntryOffset, Action, FileNameLength (bytes), FileName.
constexpr std::size_t kHeaderBytes = 12;

std::uint32_t ReadU32(std::span<const std::byte> bytes, std::size_t at) {
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

RootChangeKind KindOf(std::uint32_t action) {
    switch (action) {
        case 1: return RootChangeKind::Added;
        case 2: return RootChangeKind::Removed;
        case 3: return RootChangeKind::Modified;
        case 4: return RootChangeKind::RenamedFrom;
        case 5: return RootChangeKind::RenamedTo;
        default: return RootChangeKind::Other;
    }
}

}  // namespace

std::vector<RootChange> ParseRootChanges(std::span<const std::byte> buffer, std::size_t maxChanges) {
    std::vector<RootChange> changes;
    std::size_t at = 0;
    // The size test comes first because the subtraction is unsigned and would wrap for a buffer
    // under 12 bytes.
    while (changes.size() < maxChanges && buffer.size() >= kHeaderBytes && at <= buffer.size() - kHeaderBytes) {
        const std::uint32_t next = ReadU32(buffer, at);
        const std::uint32_t action = ReadU32(buffer, at + 4);
        const std::uint32_t nameBytes = ReadU32(buffer, at + 8);
        const std::size_t nameAt = at + kHeaderBytes;
        if (nameBytes % 2 != 0 || nameBytes > buffer.size() - nameAt) break;
        // A record with an 8-byte name takes 20 bytes, so an offset of 16 would land inside its
        // own name; the chain ends without keeping that record.
        if (next != 0 && next < kHeaderBytes + nameBytes) break;  // records never overlap
        std::wstring name(nameBytes / 2, L'\0');
        for (std::size_t i = 0; i < name.size(); ++i) {
            std::uint16_t unit;
            std::memcpy(&unit, buffer.data() + nameAt + 2 * i, sizeof unit);
            name[i] = static_cast<wchar_t>(unit);
        }
        if (!name.empty() && name.find(L'\\') == std::wstring::npos) changes.push_back({KindOf(action), std::move(name)});
        if (next == 0) break;
        if (next > buffer.size() - at) break;
        at += next;
    }
    return changes;
}
