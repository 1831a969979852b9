#pragma once
// What a completed ReadDirectoryChangesW of a drive's root reported, read from the bytes
// the system filled: plain C++, no Win32 call, since every name in it comes from the stick.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

enum class RootChangeKind { Added, Removed, Modified, RenamedFrom, RenamedTo, Other };

struct RootChange {
    RootChangeKind kind;
    std::wstring name;
    bool operator==(const RootChange&) const = default;
};

// The records of a FILE_NOTIFY_INFORMATION chain, in order, at most `maxChanges` of them.
// A record whose offsets or name run past the buffer, or that does not move on, ends
// the chain there; a name with a backslash in it (nothing below the root is asked for)
// is left out.
std::vector<RootChange> ParseRootChanges(std::span<const std::byte> buffer, std::size_t maxChanges);
