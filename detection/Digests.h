#pragma once
// Digests of a file's content by the system's CryptoAPI: MD5, SHA-1 and SHA-256, as many
// as are asked for, in one reading of the file.

#include <windows.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

// Which digests of a file are wanted or were computed: a set of these bits.
constexpr unsigned kMd5Bit = 1, kSha1Bit = 2, kSha256Bit = 4;

struct FileDigests {
    unsigned kinds = 0;  // those computed
    // The whole content was read: a file that could not be opened or read to its end has
    // the digests of what was read, which the built-in rule takes and a signature does not.
    bool whole = false;
    std::array<uint8_t, 16> md5{};
    std::array<uint8_t, 20> sha1{};
    std::array<uint8_t, 32> sha256{};

    // Lower-case hex digits (32 for MD5, 64 for SHA-256); empty when that one was not computed.
    std::string Md5Text() const;
    std::string Sha256Text() const;
};

// The digests of the file that `kinds` asks for, in one reading of it, never through a
// link. A file that cannot be opened gives the digests of empty input, not whole. Once
// `abandon` is set, the read stops at the next block and the result is not whole.
FileDigests ReadFileDigests(std::wstring_view path, unsigned kinds, const std::atomic<bool>* abandon = nullptr);
// The same of a file already open for reading, read from its start through that handle:
// what it gives is the content of that very file, whatever its path holds meanwhile.
FileDigests ReadHandleDigests(HANDLE file, unsigned kinds);
// The MD5 of some bytes as 32 lower-case hex digits; empty when CryptoAPI fails.
std::string TextDigest(std::string_view bytes);

