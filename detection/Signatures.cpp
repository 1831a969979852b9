/*
 * Turns hash lists into arrays of size, digest and name, and answers whether a file of a given
 * size and digests is detected or allowed. A list goes through Admit, ReadOpened and ReadLines,
 * which feeds whole lines to ParseLines block by block; AddText feeds a text already in memory to
 * the same parser. Each list is kept or dropped as a unit: MarkNow notes the sizes beforehand and
 * RollBack cuts back to them when reading, memory or the budget fails. BytesHeld is what the
 * budget is measured against. Seal has to run after the last list and before the first question,
 * because look-ups are binary searches; ignore lists have to be read before the detecting lists
 * they act on.
 */
#include "detection/Signatures.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include "volume/DriveFiles.h"

namespace {

constexpr int64_t kLargestList = 512ll * 1024 * 1024;
// Lines are read through one buffer of this size; a longer line is not a hash line.
constexpr size_t kReadBlock = 1 << 20;
// Name blocks grow from 4 KiB to 1 MiB, so a short list holds little.
constexpr size_t kFirstNameBlock = 4 << 10, kLargestNameBlock = 1 << 20;
// What an ignored name costs beyond its characters: the string, its hash node and a bucket.
constexpr size_t kIgnoredNameCost = sizeof(std::string) + 3 * sizeof(void*);
constexpr const wchar_t* kNoMemory = L"no hay memoria para leerla";

// The shift rounds down: 1572864 bytes (one and a half MB) read as "1 MB", and anything under
// 1048576 is given in KB.
std::wstring MemoryText(size_t bytes) {
    return bytes >= (1 << 20) ? std::to_wstring(bytes >> 20) + L" MB" : std::to_wstring(bytes >> 10) + L" KB";
}

// A million lines are 64 million hex digits: one look-up each, no branches on the digit.
constexpr std::array<int8_t, 256> kHexValues = [] {
    std::array<int8_t, 256> values{};
    // Whatever is not a hex digit stays at -1, which is how ParseDigest tells it from the digit 0.
    values.fill(-1);
    for (int c = '0'; c <= '9'; ++c) values[c] = static_cast<int8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) values[c] = static_cast<int8_t>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) values[c] = static_cast<int8_t>(c - 'A' + 10);
    return values;
}();

// Through unsigned char first: where char is signed, a byte of 0x80 or more would be a negative
// index.
int HexValue(char c) { return kHexValues[static_cast<unsigned char>(c)]; }

// The length must match exactly, so the digest's type alone decides which hash a text can be. "4f"
// gives 4 << 4 | 15 = 79. On false the digest may be partly filled and must not be used.
template <size_t N>
bool ParseDigest(std::string_view text, std::array<uint8_t, N>& digest) {
    if (text.size() != 2 * N) return false;
    for (size_t i = 0; i < N; ++i) {
        const int high = HexValue(text[2 * i]), low = HexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        digest[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return true;
}

bool AllDecimal(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A size as the lists write it: decimal digits only, within a signed 64-bit file size.
std::optional<int64_t> ParseSize(std::string_view text) {
    // INT64_MAX has 19 digits, and the largest 19-digit number still fits in 64 unsigned bits, so
    // the sum below cannot wrap and one comparison at the end is enough. Leading zeros count as
    // digits: a size of twenty characters is refused whatever its value.
    if (!AllDecimal(text) || text.size() > 19) return std::nullopt;
    uint64_t value = 0;
    for (const char c : text) value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(value);
}

// A name ends up in a log line: a control character could forge another line there.
bool PrintableName(std::string_view name) {
    // Bytes from 0x80 up pass, so names in UTF-8 are kept.
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
}

// An empty line is blank too: all_of is true when there is nothing to check.
bool Blank(std::string_view line) {
    return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// The first call only measures, the second fills. With no flags set, bytes that are not valid
// UTF-8 become replacement characters instead of making the call fail.
std::wstring Widen(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

std::wstring_view FileNameOf(std::wstring_view path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring_view::npos ? path : path.substr(slash + 1);
}

// The lines of a file from its start to its end (the last one may have no end), with
// the file put back at its start; none when it cannot be read.
std::optional<size_t> CountLines(HANDLE file, char* block) {
    // Starts at one for a last line without an end. A file that does end in a line break is
    // counted one too high, "a\nb\n" as 3, which costs one spare entry of room.
    size_t lines = 1;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, block, static_cast<DWORD>(kReadBlock), &got, nullptr)) return std::nullopt;
        if (got == 0) break;
        lines += static_cast<size_t>(std::count(block, block + got, '\n'));
    }
    // ReadLines reads on from wherever the file stands: without this it would meet the end at once
    // and find an empty list.
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return std::nullopt;
    return lines;
}

// Needs entries sorted by Seal. lower_bound gives the first entry not below the key, which may be
// a different one or the end, so size and digest are compared again. The pointer is good until the
// array next changes.
template <class Entries, class Digest>
const typename Entries::value_type* Find(const Entries& entries, int64_t size, const Digest& digest) {
    typename Entries::value_type key{};
    key.size = size;
    key.digest = digest;
    const auto found = std::lower_bound(entries.begin(), entries.end(), key);
    return found != entries.end() && found->size == size && found->digest == digest ? &*found : nullptr;
}

// Searches by size alone, which works because the sorted order puts size before digest.
template <class Entries>
bool HasSize(const Entries& entries, int64_t size) {
    const auto found = std::lower_bound(entries.begin(), entries.end(), size,
                                        [](const auto& entry, int64_t s) { return entry.size < s; });
    return found != entries.end() && found->size == size;
}

}  // namespace

// Goes by the last extension, without regard to case or to the user's language: "LISTA.HDB" is an
// MD5 list, "lista.hdb.txt" is none, and a name without a dot matches nothing.
std::optional<SignatureSet::ListKind> SignatureSet::KindOf(std::wstring_view fileName) {
    const size_t dot = fileName.rfind(L'.');
    const std::wstring_view extension = dot == std::wstring_view::npos ? std::wstring_view{} : fileName.substr(dot);
    const auto is = [&](std::wstring_view wanted) {
        return CompareStringOrdinal(extension.data(), static_cast<int>(extension.size()), wanted.data(),
                                    static_cast<int>(wanted.size()), TRUE) == CSTR_EQUAL;
    };
    if (is(L".hdb")) return ListKind::Md5Detect;
    if (is(L".hsb")) return ListKind::ShaDetect;
    if (is(L".fp")) return ListKind::Md5Allow;
    if (is(L".sfp")) return ListKind::ShaAllow;
    if (is(L".ign2")) return ListKind::IgnoreNames;
    return std::nullopt;
}

// The capacity of the block that a name of this length would need, or 0 when it fits in the last
// one. Callers use it to check the budget before Add allocates. Blocks double from 4 KiB: 8, 16
// and so on; a name longer than the next step gets a block of its own length.
size_t SignatureSet::NamePool::BlockFor(size_t length) const {
    if (!blocks_.empty() && blocks_.back().used + length <= blocks_.back().capacity) return 0;
    return std::max(length,
                    blocks_.empty() ? kFirstNameBlock : std::min(kLargestNameBlock, 2 * blocks_.back().capacity));
}

// A name is never split over two blocks, so Get can hand out one view. Blocks are not moved once
// made, so growing the pool copies no names.
uint32_t SignatureSet::NamePool::Add(std::string_view name) {
    if (const size_t capacity = BlockFor(name.size())) {
        // Room in the list of blocks first: a failure there leaves no block unlisted.
        blocks_.reserve(blocks_.size() + 1);
        blocks_.push_back({std::unique_ptr<char[]>(new char[capacity]), Size(), 0, capacity});
    }
    Block& last = blocks_.back();
    std::memcpy(last.bytes.get() + last.used, name.data(), name.size());
    last.used += name.size();
    // Offsets run on from block to block and skip the unused tail of each: if the first block
    // stopped at 4090 used bytes, the next starts at 4090, and its first name has that offset.
    return static_cast<uint32_t>(last.start + last.used - name.size());
}

// upper_bound finds the first block that starts beyond the offset; the one before it holds the
// name. With blocks starting at 0 and 4090, offset 4095 lies 5 bytes into the second. The offset
// must come from Add, or there may be no block before.
std::string_view SignatureSet::NamePool::Get(uint32_t offset, uint16_t length) const {
    const auto after = std::upper_bound(blocks_.begin(), blocks_.end(), size_t{offset},
                                        [](size_t at, const Block& block) { return at < block.start; });
    const Block& block = *(after - 1);
    return {block.bytes.get() + (offset - block.start), length};
}

// Drops the blocks begun after the mark, then shortens the one the mark falls in. Offsets given
// out before the mark stay valid.
void SignatureSet::NamePool::CutTo(size_t size) {
    while (!blocks_.empty() && blocks_.back().start >= size) blocks_.pop_back();
    if (!blocks_.empty()) blocks_.back().used = size - blocks_.back().start;
}

// Capacity, not bytes used: the empty tail of a block is memory taken all the same.
size_t SignatureSet::NamePool::BytesHeld() const {
    size_t held = 0;
    for (const Block& block : blocks_) held += block.capacity;
    return held;
}

// A bare name ignores all signatures called so; otherwise the name together with the digest of
// this exact line must match. The key is built as ParseLines builds it: name, line break, digest.
// A line break cannot occur inside a name, so two different pairs never give the same key.
bool SignatureSet::Ignored(std::string_view name, std::string_view line) const {
    if (!ignoredNames_.empty() && ignoredNames_.contains(name)) return true;
    if (ignoredLines_.empty()) return false;
    std::string key(name);
    key += '\n';
    key += TextDigest(line);
    return ignoredLines_.contains(key);
}

// Makes room for one more entry within the budget, or returns false, on which the caller gives up
// the whole list. An array of 1000 entries with room left for 300 grows to 1300, not 2000.
template <size_t N>
bool SignatureSet::RoomForOne(Entries<N>& entries) {
    if (entries.size() < entries.capacity()) return true;
    // Grown by its size as push_back would, or by what is left of the budget.
    const size_t held = BytesHeld();
    // Compared before subtracting: the sizes are unsigned, and a budget already passed would wrap
    // round to an enormous room.
    const size_t room = held < budget_ ? (budget_ - held) / sizeof(Entry<N>) : 0;
    const size_t more = std::min(std::max<size_t>(entries.capacity(), 64), room);
    if (more == 0) return false;
    entries.reserve(entries.capacity() + more);
    return true;
}

std::wstring SignatureSet::OverBudget() const {
    return L"las firmas pasarían de " + MemoryText(budget_) + L" de memoria";
}

// Parses whole lines and adds what they hold. False means just one thing, that the budget is
// spent, and the caller must then roll back, as earlier lines are already in. A malformed line is
// counted and skipped. lineNumber and ignores belong to the caller, so both carry on from one
// block of a file to the next.
bool SignatureSet::ParseLines(ListKind kind, std::string_view text, uint16_t file, ListLoad& load, int& lineNumber,
                              PendingIgnores& ignores) {
    // Nothing else grows while a .ign2 is read: what it holds is counted once per block.
    const size_t heldBefore = kind == ListKind::IgnoreNames ? BytesHeld() : 0;
    const auto bad = [&](const wchar_t* reason) {
        // Later bad lines only raise the count; the first one's number and reason are what is
        // kept.
        if (load.bad++ == 0) {
            load.firstBadLine = lineNumber;
            load.firstBadReason = reason;
        }
    };
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNumber;
        // Lists with Windows line ends: a '\r' left on would make PrintableName refuse the name,
        // and would change the digest that Ignored takes of the line.
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (Blank(line)) continue;

        if (kind == ListKind::IgnoreNames) {
            // name, or name:md5 of the one line it ignores; a name may hold colons itself.
            std::string_view ignored = line;
            std::string_view lineDigest;
            // Searched from the right, and taken as a separator only when 32 hex digits follow:
            // "a:b" is a name in full, while "a:b:" and an MD5 gives the name "a:b".
            const size_t colon = line.rfind(':');
            std::array<uint8_t, 16> unused;
            if (colon != std::string_view::npos && colon > 0 && ParseDigest(line.substr(colon + 1), unused)) {
                ignored = line.substr(0, colon);
                lineDigest = line.substr(colon + 1);
            }
            if (!PrintableName(ignored)) {
                bad(L"nombre con caracteres de control");
                continue;
            }
            // The extra 1 is the line break inside the key: a 20-character name with a digest
            // costs 20 + 1 + 32 and the fixed overhead.
            const size_t cost = ignored.size() + (lineDigest.empty() ? 0 : 1 + lineDigest.size()) + kIgnoredNameCost;
            if (heldBefore + ignores.bytes + cost > budget_) return false;
            // Ignored names wait in ignores and reach the set only in Commit, so a list that fails
            // half way has ignored nothing. That is also why their cost is added up separately
            // here.
            ignores.bytes += cost;
            if (lineDigest.empty()) {
                ignores.names.emplace_back(ignored);
            } else {
                std::string key(ignored);
                key += '\n';
                // Lower case throughout, so that a digest written in capitals gives the same key.
                for (const char c : lineDigest) key += static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
                ignores.lines.push_back(std::move(key));
            }
            ++load.ignoredNames;
            continue;
        }

        // digest:size:name, and after the name up to two functionality levels, which only
        // ClamAV's own engine versions need.
        const size_t first = line.find(':');
        const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) {
            bad(L"faltan campos");
            continue;
        }
        const std::string_view digestText = line.substr(0, first);
        const std::string_view sizeText = line.substr(first + 1, second - first - 1);
        std::string_view name = line.substr(second + 1);
        // "Name:73:255" loses 255, then 73, and leaves "Name". A third number would stay in the
        // name, and so does a colon with nothing after it, since AllDecimal refuses an empty text.
        for (int level = 0; level < 2; ++level) {
            const size_t colon = name.rfind(':');
            if (colon == std::string_view::npos || !AllDecimal(name.substr(colon + 1))) break;
            name = name.substr(0, colon);
        }
        if (name.empty()) {
            bad(L"falta el nombre");
            continue;
        }
        if (!PrintableName(name)) {
            bad(L"nombre con caracteres de control");
            continue;
        }
        // An entry keeps its name's length in 16 bits; a longer one would be cut silently when
        // stored.
        if (name.size() > UINT16_MAX || !names_.Fits(name.size())) {
            bad(L"nombre demasiado largo");
            continue;
        }
        // Left empty for "*". Such a line is counted only further down, once its digest has been
        // checked, so that a malformed one is reported as bad and not as a line without a size.
        std::optional<int64_t> size;
        if (sizeText != "*") {
            size = ParseSize(sizeText);
            if (!size) {
                bad(L"tamaño no válido");
                continue;
            }
        }
        const bool md5 = kind == ListKind::Md5Detect || kind == ListKind::Md5Allow;
        const bool allow = kind == ListKind::Md5Allow || kind == ListKind::ShaAllow;
        // Each digest length has its own entry type and arrays, so one of each is at hand and
        // width tells which was filled. Lengths are exact, so at most one can match: 40 digits
        // give 20 bytes, 64 give 32.
        Entry<16> e16{};
        Entry<20> e20{};
        Entry<32> e32{};
        int width = 0;
        if (md5 ? ParseDigest(digestText, e16.digest) : false) width = 16;
        else if (!md5 && ParseDigest(digestText, e20.digest)) width = 20;
        else if (!md5 && ParseDigest(digestText, e32.digest)) width = 32;
        if (!width) {
            bad(md5 ? L"el MD5 no tiene 32 cifras hexadecimales"
                    : L"el SHA-1 o SHA-256 no tiene 40 o 64 cifras hexadecimales");
            continue;
        }
        if (!size) {
            ++load.anySize;
            continue;
        }
        // Decided now, while parsing: an ignored name has no effect on signatures already added.
        // Allowed files are not subject to it.
        if (!allow && Ignored(name, line)) {
            ++load.dropped;
            continue;
        }
        // Array room comes first, then the name, then the entry, so push_back never has to
        // reallocate. RoomForOne has already enlarged the array when the name's block is weighed,
        // so that growth is in BytesHeld. Allowed files store no name, as nothing reports it.
        const auto add = [&](auto& entry, auto& entries) {
            if (!RoomForOne(entries)) return false;
            if (!allow) {
                const size_t block = names_.BlockFor(name.size());
                if (block && BytesHeld() + block > budget_) return false;
                entry.nameOffset = names_.Add(name);
                entry.nameLength = static_cast<uint16_t>(name.size());
            }
            entry.size = *size;
            entry.file = file;
            entries.push_back(entry);
            return true;
        };
        const bool added = width == 16   ? add(e16, allow ? md5Allowed_ : md5_)
                           : width == 20 ? add(e20, allow ? sha1Allowed_ : sha1_)
                                         : add(e32, allow ? sha256Allowed_ : sha256_);
        // Entries of this list already added stay in until the caller's RollBack.
        if (!added) return false;
        ++(allow ? load.allowed : load.signatures);
    }
    return true;
}

// Sizes are enough to undo a list, because adding one only appends to these arrays. Ignored names
// are not in the mark: Commit undoes its own inserts.
SignatureSet::Mark SignatureSet::MarkNow() const {
    return {md5_.size(),    md5Allowed_.size(), sha1_.size(),  sha1Allowed_.size(), sha256_.size(),
            sha256Allowed_.size(), names_.Size(),   files_.size(), BytesHeld()};
}

// Must not need memory, since it runs when memory has run out: cutting a vector shorter allocates
// nothing. Entries, names and the file's own record go together, as entries point into the other
// two.
void SignatureSet::RollBack(const Mark& m) {
    md5_.resize(m.md5);
    md5Allowed_.resize(m.md5Allowed);
    sha1_.resize(m.sha1);
    sha1Allowed_.resize(m.sha1Allowed);
    sha256_.resize(m.sha256);
    sha256Allowed_.resize(m.sha256Allowed);
    names_.CutTo(m.names);
    files_.resize(m.files);
    // The room the list's arrays grew by counts against the budget: given back. A shrink
    // that finds no memory keeps the room (it never throws).
    if (BytesHeld() > m.held) {
        md5_.shrink_to_fit();
        md5Allowed_.shrink_to_fit();
        sha1_.shrink_to_fit();
        sha1Allowed_.shrink_to_fit();
        sha256_.shrink_to_fit();
        sha256Allowed_.shrink_to_fit();
    }
}

// The index is what entries keep in 16 bits to name their list, hence the limit. A refused file
// was not recorded, so callers can return at once without rolling back.
bool SignatureSet::BeginFile(std::wstring_view fileName, ListLoad& load, uint16_t& file) {
    load.file = fileName;
    if (files_.size() >= UINT16_MAX) {
        load.skipped = L"demasiados archivos de firmas";
        return false;
    }
    file = static_cast<uint16_t>(files_.size());
    files_.emplace_back(fileName);
    return true;
}

// Moves a finished list's ignored names into the sets, all of them or none. It is the last step of
// reading a list, and rethrows when memory runs out so that the caller rolls back the rest.
void SignatureSet::Commit(PendingIgnores& ignores) {
    if (ignores.names.empty() && ignores.lines.empty()) return;
    // Room first, so that the inserts do not rehash and what they added can be taken
    // back out should memory run out half way.
    std::vector<StringSet::iterator> names, lines;
    names.reserve(ignores.names.size());
    lines.reserve(ignores.lines.size());
    ignoredNames_.reserve(ignoredNames_.size() + ignores.names.size());
    ignoredLines_.reserve(ignoredLines_.size() + ignores.lines.size());
    try {
        for (std::string& name : ignores.names)
            if (const auto [at, added] = ignoredNames_.insert(std::move(name)); added) names.push_back(at);
        for (std::string& line : ignores.lines)
            if (const auto [at, added] = ignoredLines_.insert(std::move(line)); added) lines.push_back(at);
    } catch (const std::bad_alloc&) {
        for (const auto at : names) ignoredNames_.erase(at);
        for (const auto at : lines) ignoredLines_.erase(at);
        throw;
    }
    // Added last, so a throw above leaves the count as it was. Repeated names are charged again,
    // which counts high rather than low.
    ignoredBytes_ += ignores.bytes;
}

// The kind comes from the caller, so neither the name's extension nor any trust is checked here.
ListLoad SignatureSet::AddText(ListKind kind, std::string_view text, std::wstring_view fileName) {
    ListLoad load;
    load.file = fileName;
    const Mark mark = MarkNow();
    const auto leftOut = [&](std::wstring why) {
        RollBack(mark);
        // A fresh ListLoad: counts gathered before the failure must not be reported for a list
        // that gave nothing.
        return ListLoad{.file = std::wstring(fileName), .skipped = std::move(why)};
    };
    try {
        uint16_t file = 0;
        if (!BeginFile(fileName, load, file)) return load;
        if (text.find('\0') != std::string_view::npos) return leftOut(L"no es un archivo de texto");
        // Left in place, the byte order mark would become part of the first digest and spoil that
        // line.
        if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
        int lineNumber = 0;
        PendingIgnores ignores;
        if (!ParseLines(kind, text, file, load, lineNumber, ignores)) return leftOut(OverBudget());
        Commit(ignores);
        return load;
    } catch (const std::bad_alloc&) {
        return leftOut(kNoMemory);
    } catch (const std::length_error&) {
        return leftOut(kNoMemory);
    }
}

std::optional<SignatureSet::ListKind> SignatureSet::Admit(ListTrust trust, ListLoad& load) const {
    const std::optional<ListKind> kind = KindOf(load.file);
    if (!kind) {
        load.skipped = L"no es una lista de firmas";
        return std::nullopt;
    }
    // Names to ignore count as allowing: they too stop something from being detected.
    const bool allowing = *kind == ListKind::Md5Allow || *kind == ListKind::ShaAllow || *kind == ListKind::IgnoreNames;
    if (allowing && trust != ListTrust::Full) {
        load.skipped = L"las listas de permitidos solo se leen de la carpeta del usuario";
        return std::nullopt;
    }
    return kind;
}

ListLoad SignatureSet::AddFile(const std::wstring& path, ListTrust trust) {
    ListLoad load;
    load.file = FileNameOf(path);
    // Settled from the name alone, so a file that is not a list, or not one for this folder, is
    // never opened.
    const std::optional<ListKind> kind = Admit(trust, load);
    if (!kind) return load;
    // No write sharing: a list that another program is writing is not read, and none can
    // grow while it is read.
    const FileHandle handle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!handle) {
        load.skipped = L"no se puede leer";
        return load;
    }
    return ReadOpened(handle.Get(), *kind, std::move(load));
}

// The handle stays the caller's and must stand at the start of the file: an SHA or ignore list is
// read from its current position. How others may share the file is whatever the caller opened it
// with.
ListLoad SignatureSet::AddFile(void* file, std::wstring_view fileName, ListTrust trust) {
    ListLoad load;
    load.file = fileName;
    const std::optional<ListKind> kind = Admit(trust, load);
    if (!kind) return load;
    return ReadOpened(file, *kind, std::move(load));
}

ListLoad SignatureSet::ReadOpened(void* handle, ListKind kind, ListLoad load) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle, &size)) {
        load.skipped = L"no se puede leer";
        return load;
    }
    if (size.QuadPart > kLargestList) {
        load.skipped = L"mide más de 512 MB";
        return load;
    }
    // A copy, because load is moved into ReadLines and its own name may be gone when memory runs
    // out there.
    const std::wstring fileName = load.file;
    const Mark mark = MarkNow();
    // Whatever runs out of memory, the list is left out whole and the lists before it stay.
    try {
        uint16_t file = 0;
        if (!BeginFile(fileName, load, file)) return load;
        return ReadLines(handle, size.QuadPart, kind, std::move(load), file, mark);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    RollBack(mark);
    return ListLoad{.file = fileName, .skipped = kNoMemory};
}

// Reads through one block: unfinished text is kept at its front and the next read fills what is
// behind it. With "aa\nbb\ncc" in the block, the first six bytes are parsed, "cc" moves to the
// front and held becomes 2. Running out of memory is left to ReadOpened to catch.
ListLoad SignatureSet::ReadLines(void* handle, int64_t size, ListKind kind, ListLoad load, uint16_t file,
                                 const Mark& mark) {
    const auto leftOut = [&](std::wstring why) {
        RollBack(mark);
        return ListLoad{.file = load.file, .skipped = std::move(why)};
    };
    const std::unique_ptr<char[]> block(new char[kReadBlock]);
    // Room for every line at once, so that a big list does not pass through copies of
    // itself as it grows, and no more: the lines are counted in a first reading (the
    // second comes from the cache), since a guess from the file's size would commit
    // twice what a list of long names needs. An MD5 line holds at least 36 bytes. SHA
    // lists hold two kinds of digest, told apart only by parsing; they are small.
    if (kind == ListKind::Md5Detect || kind == ListKind::Md5Allow) {
        const std::optional<size_t> lines = CountLines(handle, block.get());
        if (!lines) return leftOut(L"no se puede leer");
        Entries<16>& entries = kind == ListKind::Md5Detect ? md5_ : md5Allowed_;
        // The size bounds the count: 3600000 bytes of nothing but line breaks would otherwise
        // reserve millions of entries, and here get 100001.
        const size_t wanted = entries.size() + std::min(*lines, static_cast<size_t>(size / 36 + 1));
        if (wanted > entries.capacity()) {
            // A list too big for what is left is known before a line of it is parsed.
            if (BytesHeld() + (wanted - entries.capacity()) * sizeof(Entry<16>) > budget_) return leftOut(OverBudget());
            entries.reserve(wanted);
        }
    }

    size_t held = 0;  // the start of a line not yet ended, kept from the last read
    int lineNumber = 0;
    bool first = true, failed = false, tooLong = false;
    PendingIgnores ignores;
    for (;;) {
        DWORD got = 0;
        // held is below kReadBlock at every pass, so a read never asks for zero bytes, whose
        // result would look like the end of the file.
        if (!ReadFile(handle, block.get() + held, static_cast<DWORD>(kReadBlock - held), &got, nullptr)) {
            failed = true;
            break;
        }
        std::string_view text(block.get(), held + got);
        // Only the new bytes are searched; those held were searched when they came in.
        if (std::memchr(block.get() + held, '\0', got)) return leftOut(L"no es un archivo de texto");
        if (first && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
        first = false;
        const bool end = got == 0;
        // At the end of the file what is left counts as a line, ended or not. Before that, text
        // after the last line break has to wait for the next read.
        size_t complete = end ? text.size() : text.rfind('\n');
        // No line break yet but the block has room: keep all of it and read on. Moving from
        // text.data() also drops a byte order mark just skipped.
        if (complete == std::string_view::npos && held + got < kReadBlock) {
            std::memmove(block.get(), text.data(), text.size());
            held = text.size();
            continue;
        }
        if (complete == std::string_view::npos) {
            // A whole block without a line end: no hash line is that long.
            if (!tooLong) {
                ++lineNumber;
                if (load.bad++ == 0) {
                    load.firstBadLine = lineNumber;
                    load.firstBadReason = L"línea demasiado larga";
                }
            }
            // The full block is thrown away and stays marked, so a line of several blocks counts
            // as one bad line and the numbers after it remain right.
            tooLong = true;
            held = 0;
            continue;
        }
        if (!end) ++complete;
        std::string_view lines = text.substr(0, complete);
        if (tooLong) {
            // The rest of the long line, up to its end, was counted already.
            const size_t lineEnd = lines.find('\n');
            lines.remove_prefix(lineEnd == std::string_view::npos ? lines.size() : lineEnd + 1);
            tooLong = false;
        }
        if (!ParseLines(kind, lines, file, load, lineNumber, ignores)) return leftOut(OverBudget());
        if (end) break;
        const std::string_view rest = text.substr(complete);
        std::memmove(block.get(), rest.data(), rest.size());
        held = rest.size();
    }
    // A read error part way drops the whole list: half of one would pass for all of it.
    if (failed) return leftOut(L"no se puede leer");
    Commit(ignores);
    return load;
}

// Sorts the arrays for Find and HasSize; a list added later needs it again. Names need no change,
// as each entry carries its own offset. Repeated hashes stay, so one found in two lists counts
// twice in Signatures.
void SignatureSet::Seal() {
    std::sort(md5_.begin(), md5_.end());
    std::sort(md5Allowed_.begin(), md5Allowed_.end());
    std::sort(sha1_.begin(), sha1_.end());
    std::sort(sha1Allowed_.begin(), sha1Allowed_.end());
    std::sort(sha256_.begin(), sha256_.end());
    std::sort(sha256Allowed_.begin(), sha256Allowed_.end());
}

// Lets a caller see from the size alone which digests are worth computing: 0 means that no list
// has a file of this size, and it need not be read at all.
unsigned SignatureSet::KindsFor(int64_t size) const {
    unsigned kinds = 0;
    if (HasSize(md5_, size) || HasSize(md5Allowed_, size)) kinds |= kMd5Bit;
    if (HasSize(sha1_, size) || HasSize(sha1Allowed_, size)) kinds |= kSha1Bit;
    if (HasSize(sha256_, size) || HasSize(sha256Allowed_, size)) kinds |= kSha256Bit;
    return kinds;
}

// Digests not marked whole match nothing. Each one is looked up only when its bit is set, as
// otherwise its field holds no computed value.
bool SignatureSet::Allowed(int64_t size, const FileDigests& d) const {
    if (!d.whole) return false;
    return ((d.kinds & kMd5Bit) && Find(md5Allowed_, size, d.md5)) ||
           ((d.kinds & kSha1Bit) && Find(sha1Allowed_, size, d.sha1)) ||
           ((d.kinds & kSha256Bit) && Find(sha256Allowed_, size, d.sha256));
}

// Does not look at the allowed files: a caller that wants them to win has to ask Allowed as well.
// MD5 is tried first, then SHA-1, then SHA-256, and the first hit gives the name.
std::optional<SignatureName> SignatureSet::Detects(int64_t size, const FileDigests& d) const {
    if (!d.whole) return std::nullopt;
    const auto named = [&](const auto* entry) -> std::optional<SignatureName> {
        if (!entry) return std::nullopt;
        // The name is widened only for a hit, and the entry's file index gives the list it came
        // from.
        return SignatureName{Widen(names_.Get(entry->nameOffset, entry->nameLength)),
                             files_[entry->file]};
    };
    if (d.kinds & kMd5Bit)
        if (auto hit = named(Find(md5_, size, d.md5))) return hit;
    if (d.kinds & kSha1Bit)
        if (auto hit = named(Find(sha1_, size, d.sha1))) return hit;
    if (d.kinds & kSha256Bit)
        if (auto hit = named(Find(sha256_, size, d.sha256))) return hit;
    return std::nullopt;
}

int SignatureSet::Signatures() const { return static_cast<int>(md5_.size() + sha1_.size() + sha256_.size()); }

int SignatureSet::AllowedFiles() const {
    return static_cast<int>(md5Allowed_.size() + sha1Allowed_.size() + sha256Allowed_.size());
}

size_t SignatureSet::BytesHeld() const {
    // Capacity again, as reserved room is memory whether filled or not. sizeof does not evaluate
    // entries[0], so an empty array is fine.
    const auto held = [](const auto& entries) { return entries.capacity() * sizeof(entries[0]); };
    return held(md5_) + held(md5Allowed_) + held(sha1_) + held(sha1Allowed_) + held(sha256_) + held(sha256Allowed_) +
           names_.BytesHeld() + ignoredBytes_;
}
