#pragma once
// Hash signatures read from outside the program, in ClamAV's plain hash formats: lists
// of files to detect (.hdb MD5, .hsb SHA-1 or SHA-256) and lists of files known good
// (.fp MD5, .sfp SHA-1 or SHA-256), each line digest:size:name, and names to ignore
// (.ign2, a name or name:md5-of-its-line). A file is looked up by its size first, so
// only a file whose size some signature has is ever read.
//
// Everything is held as sorted arrays of (size, digest) with one pool of names: a
// million lines cost tens of megabytes, not one string and one allocation each.
//
// All the lists together share one memory budget. The shipped program is 32-bit: its
// 2 GB of address space also hold the walk, the digests read ahead and the windows, and
// a few big lists would take it all. A list that would take the signatures past the
// budget, or whose reading runs out of memory, is left out whole; the lists read before
// it stay.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "detection/Digests.h"

// 256 MB on the 32-bit build, some five million lines of ClamAV's own lists. A 64-bit
// build has address space to spare and is held to 1 GB, what a PC with 4 GB can lend
// without swapping.
constexpr size_t kSignatureMemory = sizeof(void*) == 4 ? size_t{256} << 20 : size_t{1} << 30;

// What a detecting signature is called and where it was read, for the log and the report.
struct SignatureName {
    std::wstring name;
    std::wstring file;  // the list's file name, without its folder
};

// What reading one list did.
struct ListLoad {
    std::wstring file;
    int signatures = 0;  // detecting lines kept
    int allowed = 0;     // allowing lines kept
    int ignoredNames = 0;  // names of a .ign2
    int dropped = 0;     // lines whose name is ignored
    int anySize = 0;     // lines with size *: they would need every file read, so they are left out
    int bad = 0;         // malformed lines, left out
    int firstBadLine = 0;
    std::wstring firstBadReason;
    std::wstring skipped;  // why the whole file was left out; empty when it was read
};

// Where a list comes from decides what it may do: a list beside the program or named on
// the command line may be on the very stick being cleaned, and a stick must not be able
// to allow its own malware.
enum class ListTrust { DetectOnly, Full };

class SignatureSet {
public:
    // memoryBudget: the bytes all its lists may hold together (BytesHeld).
    explicit SignatureSet(size_t memoryBudget = kSignatureMemory) : budget_(memoryBudget) {}

    // The kind of list a file name says, by its extension (any case); none for another file.
    enum class ListKind { Md5Detect, ShaDetect, Md5Allow, ShaAllow, IgnoreNames };
    static std::optional<ListKind> KindOf(std::wstring_view fileName);

    // Reads the lines of one list already in memory (text as the file holds it). A line is
    // used whole or not at all; a malformed one is counted and left out. The names of
    // lists read earlier with IgnoreNames apply to the lines read after them.
    ListLoad AddText(ListKind kind, std::string_view text, std::wstring_view fileName);
    // Reads a list file, which is left out whole when it cannot be read, is larger than
    // 512 MB, is not text or would pass the memory budget. Allowing lists and .ign2 are
    // read only with ListTrust::Full. The file is opened without write sharing, so that
    // it cannot grow while it is read.
    ListLoad AddFile(const std::wstring& path, ListTrust trust);
    // The same for a list the caller opened (a HANDLE, for reading, at its start) and checked.
    ListLoad AddFile(void* file, std::wstring_view fileName, ListTrust trust);
    // Sorts what was added; call once all is added and before any lookup.
    void Seal();

    // The digests a file of this size would need: any allowing or detecting signature
    // has that size. Lists are looked up before anything else, so this is cheap.
    unsigned KindsFor(int64_t size) const;
    // An allowing signature has this size and one of these digests.
    bool Allowed(int64_t size, const FileDigests& digests) const;
    // The detecting signature with this size and one of these digests, if any.
    std::optional<SignatureName> Detects(int64_t size, const FileDigests& digests) const;

    int Signatures() const;  // detecting signatures held
    int AllowedFiles() const;  // allowing signatures held
    bool Empty() const { return Signatures() == 0 && AllowedFiles() == 0; }
    // The bytes its arrays and name blocks take as allocated, spare room included: what
    // Windows commits for them, whether or not it was touched yet; and, for the names of
    // .ign2 lists, an estimate of their strings and hash nodes.
    size_t BytesHeld() const;
    size_t MemoryBudget() const { return budget_; }

private:
    // 32 bytes each for MD5: the name is an offset into one pool, the file an index.
    template <size_t N>
    struct Entry {
        int64_t size;
        std::array<uint8_t, N> digest;
        uint32_t nameOffset;
        uint16_t nameLength;
        uint16_t file;
        bool operator<(const Entry& other) const {
            return size != other.size ? size < other.size : digest < other.digest;
        }
    };
    template <size_t N>
    using Entries = std::vector<Entry<N>>;

    // What a list adds, undone when the list turns out not to be readable text after all,
    // or not to fit the budget: its entries, and the room its arrays grew by.
    struct Mark {
        size_t md5, md5Allowed, sha1, sha1Allowed, sha256, sha256Allowed, names, files;
        size_t held;  // BytesHeld()
    };
    // The names of a .ign2, taken only once the whole file has been read.
    struct PendingIgnores {
        std::vector<std::string> names;
        std::vector<std::string> lines;
        size_t bytes = 0;  // what they will hold once taken, as BytesHeld counts it
    };
    Mark MarkNow() const;
    void RollBack(const Mark& mark);
    bool BeginFile(std::wstring_view fileName, ListLoad& load, uint16_t& file);
    // A file already admitted (its kind allowed from where it comes) and opened.
    std::optional<ListKind> Admit(ListTrust trust, ListLoad& load) const;
    ListLoad ReadOpened(void* handle, ListKind kind, ListLoad load);
    ListLoad ReadLines(void* handle, int64_t size, ListKind kind, ListLoad load, uint16_t file, const Mark& mark);
    // Whole lines of text; lineNumber is the number of the line before the first. False
    // when the lines would take the signatures past the budget: they are left unread.
    bool ParseLines(ListKind kind, std::string_view text, uint16_t file, ListLoad& load, int& lineNumber,
                    PendingIgnores& ignores);
    // Room for one more entry, the array grown within the budget when it is full.
    template <size_t N>
    bool RoomForOne(Entries<N>& entries);
    // Takes the ignored names whole or, when memory runs out, not at all.
    void Commit(PendingIgnores& ignores);
    std::wstring OverBudget() const;
    bool Ignored(std::string_view name, std::string_view line) const;

    // The names of the detecting signatures end to end, in blocks that never move: no
    // allocation per name, and none of the spare room a doubling string keeps (a million
    // names are some 20 MB). Blocks grow from 4 KiB to 1 MiB, so a short list holds little.
    class NamePool {
    public:
        // Where the next name goes; a mark to cut back to.
        size_t Size() const { return blocks_.empty() ? 0 : blocks_.back().start + blocks_.back().used; }
        // Whether a name of this length can still be added with an offset that fits 32 bits.
        bool Fits(size_t length) const { return Size() + length <= UINT32_MAX; }
        uint32_t Add(std::string_view name);
        // The bytes of the block Add would allocate for a name of this length; 0 when it fits.
        size_t BlockFor(size_t length) const;
        std::string_view Get(uint32_t offset, uint16_t length) const;
        void CutTo(size_t size);
        size_t BytesHeld() const;

    private:
        struct Block {
            std::unique_ptr<char[]> bytes;
            size_t start, used, capacity;
        };
        std::vector<Block> blocks_;
    };
    struct StringHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    using StringSet = std::unordered_set<std::string, StringHash, std::equal_to<>>;

    Entries<16> md5_, md5Allowed_;
    Entries<20> sha1_, sha1Allowed_;
    Entries<32> sha256_, sha256Allowed_;
    NamePool names_;
    std::vector<std::wstring> files_;
    // .ign2: a name alone ignores it everywhere; name with the MD5 of a line ignores that line.
    StringSet ignoredNames_;
    StringSet ignoredLines_;  // name + '\n' + 32 hex digits
    size_t ignoredBytes_ = 0;  // the estimate BytesHeld counts for the two sets
    size_t budget_;
};
