#include "detection/Digests.h"

#include <wincrypt.h>

#include <memory>

#include "volume/DriveFiles.h"

namespace {

// The provider is asked for once per thread: acquiring it loads and initialises the CSP
// each time, and CryptoAPI does not promise that one provider may serve two threads at once.
// The AES provider is the one that also knows SHA-256 (since XP SP3).
class CryptProvider {
public:
    CryptProvider() {
        if (!CryptAcquireContextW(&provider_, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) provider_ = 0;
    }
    ~CryptProvider() {
        if (provider_) CryptReleaseContext(provider_, 0);
    }
    HCRYPTPROV Get() const { return provider_; }

private:
    HCRYPTPROV provider_ = 0;
};

class Hash {
public:
    Hash() = default;
    Hash(HCRYPTPROV provider, ALG_ID algorithm) {
        if (!CryptCreateHash(provider, algorithm, 0, 0, &hash_)) hash_ = 0;
    }
    ~Hash() {
        if (hash_) CryptDestroyHash(hash_);
    }
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;
    HCRYPTHASH Get() const { return hash_; }
    template <size_t N>
    bool Value(std::array<uint8_t, N>& value) const {
        DWORD length = N;
        return CryptGetHashParam(hash_, HP_HASHVAL, value.data(), &length, 0) && length == N;
    }

private:
    HCRYPTHASH hash_ = 0;
};

// Large enough that the per-call cost of ReadFile and CryptHashData vanishes beside the
// hashing itself, small enough to stay in the processor's cache between the two (the
// fastest block measured under Wine); memory does not grow with the file.
constexpr DWORD kDigestBlock = 64 * 1024;

// The digests of what could be read of the file (none when it is not open); `whole`
// tells whether that was all of it: the file open, read to its end, and not abandoned on
// the way. Kinds stays 0 when CryptoAPI itself fails.
FileDigests Digests(HANDLE file, unsigned kinds, const std::atomic<bool>* abandon) {
    FileDigests result;
    thread_local const CryptProvider provider;
    if (!provider.Get()) return result;
    const Hash md5 = kinds & kMd5Bit ? Hash(provider.Get(), CALG_MD5) : Hash();
    const Hash sha1 = kinds & kSha1Bit ? Hash(provider.Get(), CALG_SHA1) : Hash();
    const Hash sha256 = kinds & kSha256Bit ? Hash(provider.Get(), CALG_SHA_256) : Hash();
    const Hash* const hashes[] = {&md5, &sha1, &sha256};
    for (int i = 0; i < 3; ++i)
        if ((kinds >> i & 1) && !hashes[i]->Get()) return result;

    bool whole = false;
    if (file != INVALID_HANDLE_VALUE) {
        const std::unique_ptr<BYTE[]> block(new BYTE[kDigestBlock]);
        DWORD got = 0;
        bool read = false;
        while ((read = ReadFile(file, block.get(), kDigestBlock, &got, nullptr)) && got > 0) {
            for (const Hash* hash : hashes)
                if (hash->Get() && !CryptHashData(hash->Get(), block.get(), got, 0)) return result;
            if (abandon && abandon->load(std::memory_order_relaxed)) return result;
        }
        whole = read;
    }
    if ((md5.Get() && !md5.Value(result.md5)) || (sha1.Get() && !sha1.Value(result.sha1)) ||
        (sha256.Get() && !sha256.Value(result.sha256)))
        return FileDigests{};
    result.kinds = kinds;
    result.whole = whole;
    return result;
}

template <size_t N>
std::string HexText(const std::array<uint8_t, N>& digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text(2 * N, '0');
    for (size_t i = 0; i < N; ++i) {
        text[2 * i] = kHex[digest[i] >> 4];
        text[2 * i + 1] = kHex[digest[i] & 15];
    }
    return text;
}

}  // namespace

std::string FileDigests::Md5Text() const { return kinds & kMd5Bit ? HexText(md5) : std::string(); }

std::string FileDigests::Sha256Text() const { return kinds & kSha256Bit ? HexText(sha256) : std::string(); }

FileDigests ReadFileDigests(std::wstring_view path, unsigned kinds, const std::atomic<bool>* abandon) {
    // Shared reading so that a file another program has open is still digested; a
    // file locked against reading is not, and keeps the digest of empty input. Nor is a
    // link: what it points to may be anywhere, a network share included.
    const FileHandle file = OpenDriveFileForReading(path);
    return Digests(file.Get(), kinds, abandon);
}

FileDigests ReadHandleDigests(HANDLE file, unsigned kinds) {
    const LARGE_INTEGER start{};
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return Digests(INVALID_HANDLE_VALUE, kinds, nullptr);
    return Digests(file, kinds, nullptr);
}

std::string TextDigest(std::string_view bytes) {
    thread_local const CryptProvider provider;
    if (!provider.Get()) return {};
    const Hash hash(provider.Get(), CALG_MD5);
    FileDigests digests;
    if (!hash.Get() ||
        !CryptHashData(hash.Get(), reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()), 0) ||
        !hash.Value(digests.md5))
        return {};
    digests.kinds = kMd5Bit;
    return digests.Md5Text();
}
