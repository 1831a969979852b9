#include "cleaning/QuarantineRecord.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <unordered_map>

#include "cleaning/FreeNames.h"

namespace {

constexpr char kHeader[] = "# Zentavo: de dónde salió cada cosa de esta carpeta\r\n";
// From this line on every batch of lines ends with its proof.
constexpr std::string_view kBatchMark = "#lotes";
constexpr std::string_view kBatchEnd = "#lote\t";

// CRC-32 as zip and PNG have it (reflected 0xEDB88320), continued from `crc`.
uint32_t Crc32(uint32_t crc, std::string_view bytes) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (const unsigned char b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::string Hex8(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
    return text;
}

// A batch's proof, over the proof of the batch before it (none for the first after the
// mark) and each of its lines with a plain LF: a batch of another record, or of this one
// at another place, never checks out.
class BatchSum {
public:
    explicit BatchSum(const std::string& previous) : crc_(Crc32(0, previous)) {}
    void Add(std::string_view line) {
        crc_ = Crc32(crc_, line);
        crc_ = Crc32(crc_, "\n");
        ++count_;
    }
    size_t Count() const { return count_; }
    std::string Hex() const { return Hex8(crc_); }
    std::string EndLine() const { return std::string(kBatchEnd) + std::to_string(count_) + '\t' + Hex(); }

private:
    uint32_t crc_;
    size_t count_ = 0;
};

// "#lote<TAB>count<TAB>8 hex digits": the count and the proof, when the line is one.
std::optional<std::pair<size_t, std::string>> ParseBatchEnd(std::string_view line) {
    if (!line.starts_with(kBatchEnd)) return std::nullopt;
    line.remove_prefix(kBatchEnd.size());
    const size_t tab = line.find('\t');
    if (tab == 0 || tab == std::string_view::npos || tab > 9 || line.size() - tab - 1 != 8) return std::nullopt;
    size_t count = 0;
    for (const char c : line.substr(0, tab)) {
        if (c < '0' || c > '9') return std::nullopt;
        count = count * 10 + static_cast<size_t>(c - '0');
    }
    std::string hex(line.substr(tab + 1));
    for (char& c : hex) {
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return std::nullopt;
    }
    return std::pair{count, std::move(hex)};
}

bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Takes lower case too, though EncodeRecordText writes upper case; -1 marks anything that is not a
// hex digit.
int HexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    return -1;
}

// These words are the file format: ParseLine compares against the same three and refuses a line
// with any other.
const char* KindWord(ItemKind kind) {
    return kind == ItemKind::Folder ? "carpeta" : kind == ItemKind::Renamed ? "renombrada" : "archivo";
}

bool WriteAll(HANDLE file, const std::string& bytes) {
    DWORD written = 0;
    return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

}  // namespace

// A key for comparing names without regard to case, not a name to show or to write. The length
// stays the same, as each character is converted in place.
std::wstring FoldedName(std::wstring_view name) {
    std::wstring folded(name);
    if (!folded.empty()) CharUpperBuffW(folded.data(), static_cast<DWORD>(folded.size()));
    return folded;
}

// Control characters are escaped, so a tab or a line end inside a name cannot split a field or a
// line. "%" is escaped as well, which keeps decoding unambiguous: "a%b" becomes "a%0025b". A
// surrogate without its partner has no UTF-8 form and goes as its hex value, so the strict
// conversion below does not fail on it.
std::string EncodeRecordText(std::wstring_view text) {
    std::wstring escaped;
    escaped.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        bool escape = c < 0x20 || c == 0x7F || c == L'%';
        if (IsHighSurrogate(c)) {
            if (i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
                escaped += c;
                escaped += text[++i];
                continue;
            }
            escape = true;
        } else if (IsLowSurrogate(c)) {
            escape = true;
        }
        if (escape) {
            // "%", four digits and the terminating null: exactly six, as a wchar_t has 16 bits on
            // Windows.
            wchar_t hex[6];
            swprintf(hex, 6, L"%%%04X", static_cast<unsigned>(c));
            escaped += hex;
        } else {
            escaped += c;
        }
    }
    if (escaped.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, escaped.data(),
                                         static_cast<int>(escaped.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, escaped.data(), static_cast<int>(escaped.size()), utf8.data(),
                        size, nullptr, nullptr);
    return utf8;
}

// Nothing for invalid UTF-8 or a broken escape. An escape may yield any character, a backslash
// ("%005C") or a null included, so callers have to check the decoded text, not the encoded one.
std::optional<std::wstring> DecodeRecordText(std::string_view utf8) {
    if (utf8.empty()) return std::wstring();
    const int size =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (size <= 0) return std::nullopt;
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);

    std::wstring text;
    text.reserve(wide.size());
    for (size_t i = 0; i < wide.size(); ++i) {
        if (wide[i] != L'%') {
            text += wide[i];
            continue;
        }
        // All four digits must be there: "%0025" has size 5 and passes with i = 0 (4 < 5), "%002"
        // has size 4 and is refused.
        if (i + 4 >= wide.size()) return std::nullopt;
        unsigned unit = 0;
        for (size_t k = 1; k <= 4; ++k) {
            const int digit = HexValue(wide[i + k]);
            if (digit < 0) return std::nullopt;
            unit = unit * 16 + static_cast<unsigned>(digit);
        }
        text += static_cast<wchar_t>(unit);
        i += 4;
    }
    return text;
}

// Accepts a path without its drive, such as "\docs\autorun.inf": a leading backslash, then
// components that are neither empty nor "." nor "..". So "\" alone, a doubled backslash and a
// trailing one are refused.
bool IsSafeOriginalPath(std::wstring_view path) {
    if (path.size() < 2 || path[0] != L'\\') return false;
    size_t start = 1;
    for (;;) {
        const size_t end = path.find(L'\\', start);
        const std::wstring_view component = path.substr(start, end == std::wstring_view::npos ? end : end - start);
        if (component.empty() || component == L"." || component == L"..") return false;
        // The length is given because the set includes the null character, where a plain literal
        // would end.
        if (component.find_first_of(std::wstring_view(L"/:\0", 3)) != std::wstring_view::npos) return false;
        if (end == std::wstring_view::npos) return true;
        start = end + 1;
    }
}

// A single component, so that joined to the run folder it stays directly inside it. The record's
// own two names are refused in any case, so no entry can stand for the record itself.
bool IsSafeQuarantineName(std::wstring_view name) {
    if (name.empty() || name == L"." || name == L"..") return false;
    if (name.find_first_of(std::wstring_view(L"\\/:\0", 4)) != std::wstring_view::npos) return false;
    const std::wstring folded = FoldedName(name);
    return folded != FoldedName(kRecordName) && folded != FoldedName(kRecordRewriteName);
}

std::string RecordLine(const RecordEntry& entry) {
    return std::string(KindWord(entry.kind)) + '\t' + EncodeRecordText(entry.quarantineName) + '\t' +
           EncodeRecordText(entry.originalPath);
}

namespace {

std::optional<RecordEntry> ParseLine(std::string_view line) {
    const size_t tab1 = line.find('\t');
    const size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
    // Exactly two tabs; with fewer or more, the fields cannot be told apart.
    if (tab2 == std::string_view::npos || line.find('\t', tab2 + 1) != std::string_view::npos) return std::nullopt;
    RecordEntry entry;
    const std::string_view kind = line.substr(0, tab1);
    if (kind == "archivo") entry.kind = ItemKind::File;
    else if (kind == "carpeta") entry.kind = ItemKind::Folder;
    else if (kind == "renombrada") entry.kind = ItemKind::Renamed;
    else return std::nullopt;
    auto name = DecodeRecordText(line.substr(tab1 + 1, tab2 - tab1 - 1));
    auto path = DecodeRecordText(line.substr(tab2 + 1));
    if (!name || !path || !IsSafeOriginalPath(*path)) return std::nullopt;
    // A renamed entry carries a path in its name field and is checked as one; the other kinds
    // carry a plain name.
    if (entry.kind == ItemKind::Renamed ? !IsSafeOriginalPath(*name) : !IsSafeQuarantineName(*name))
        return std::nullopt;
    entry.quarantineName = std::move(*name);
    entry.originalPath = std::move(*path);
    return entry;
}

}  // namespace

ParsedRecord ParseRecord(std::string_view content) {
    ParsedRecord parsed;
    parsed.tornAt = content.size();
    size_t at = content.starts_with("\xEF\xBB\xBF") ? 3 : 0;  // saved by an editor
    std::vector<std::optional<RecordEntry>> lines;
    std::unordered_map<std::wstring, size_t> lineOfName;  // folded name -> its first line
    const auto keep = [&](std::optional<RecordEntry> entry) {
        if (!entry) {
            ++parsed.badLines;
            return;
        }
        // Which of two lines for one name tells the truth is not known: neither is kept.
        const auto [first, added] = lineOfName.emplace(FoldedName(entry->quarantineName), lines.size());
        if (!added) {
            if (lines[first->second]) ++parsed.badLines;
            lines[first->second].reset();
            ++parsed.badLines;
            return;
        }
        lines.push_back(std::move(entry));
    };
    // After the mark: the lines of the batch not yet proven, and where that batch began.
    std::vector<std::optional<RecordEntry>> pending;
    std::optional<BatchSum> sum;
    size_t batchStart = 0;
    while (at < content.size()) {
        const size_t end = content.find('\n', at);
        const bool lastLine = end == std::string_view::npos;
        std::string_view line = content.substr(at, lastLine ? std::string_view::npos : end - at);
        const size_t lineStart = at;
        at = lastLine ? content.size() : end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty()) continue;
        if (!parsed.batched && line == kBatchMark) {
            parsed.batched = true;
            sum.emplace(std::string());
            batchStart = at;
            continue;
        }
        if (parsed.batched && line.starts_with('#')) {
            const auto batchEnd = ParseBatchEnd(line);
            if (!batchEnd) continue;
            // Taken only whole and proven: anything else (an old cluster's bytes where a
            // cut batch ended, a line changed by hand) is known by none of its lines. The
            // next proof must follow the last good one.
            if (!pending.empty() && batchEnd->first == sum->Count() && batchEnd->second == sum->Hex()) {
                for (std::optional<RecordEntry>& entry : pending) keep(std::move(entry));
                parsed.chain = batchEnd->second;
            } else {
                parsed.badLines += std::max<size_t>(pending.size(), 1);
            }
            pending.clear();
            sum.emplace(parsed.chain);
            batchStart = at;
            continue;
        }
        if (line.starts_with('#')) continue;
        if (parsed.batched) {
            sum->Add(line);
            pending.push_back(ParseLine(line));
            continue;
        }
        std::optional<RecordEntry> entry = ParseLine(line);
        if (!entry && lastLine) {
            // A batch cut short by a pull: none of its items moved.
            parsed.tornAt = lineStart;
            break;
        }
        keep(std::move(entry));
    }
    // A batch without its proof was cut short: none of its items moved.
    if (!pending.empty()) parsed.tornAt = batchStart;
    for (std::optional<RecordEntry>& line : lines)
        if (line) parsed.entries.push_back(std::move(*line));
    return parsed;
}

std::string RecordText(const std::vector<RecordEntry>& entries) {
    std::string text = std::string(kHeader) + std::string(kBatchMark) + "\r\n";
    BatchSum sum{std::string()};
    for (const RecordEntry& entry : entries) {
        const std::string line = RecordLine(entry);
        sum.Add(line);
        text += line + "\r\n";
    }
    if (!entries.empty()) text += sum.EndLine() + "\r\n";
    return text;
}

namespace {

// The stick's own entry in the place of one of the record's names is renamed aside, as
// an item of the run folder: never opened, never removed by its name.
bool SetAsideIn(const DriveFolder& runFolder, std::wstring_view name) {
    return MoveUnderFreeName(runFolder.PathOf(name), runFolder, std::wstring(name) + L".VIRUS_").has_value();
}

// The whole file from its start, when it is no larger than a record can be.
bool ReadWhole(HANDLE file, std::string& bytes) {
    // The size is checked before the buffer is allocated, so an oversized file costs no memory. An
    // empty file succeeds without a read.
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size) || size.QuadPart > static_cast<LONGLONG>(kLargestRecord)) return false;
    bytes.assign(static_cast<size_t>(size.QuadPart), '\0');
    DWORD got = 0;
    const LARGE_INTEGER start{};
    return bytes.empty() || (SetFilePointerEx(file, start, nullptr, FILE_BEGIN) &&
                             ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) &&
                             got == bytes.size());
}

}  // namespace

// Opens nothing: the file is made at the first Append, so a folder that gets no lines gets no
// record.
RecordWriter::RecordWriter(const DriveFolder& runFolder) : runFolder_(runFolder) {}

DWORD RecordWriter::Open() {
    // Written at the end it keeps, and cut back there when a batch does not fit.
    constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE;
    file_ = CreateNewFileIn(runFolder_, kRecordName, kAccess);
    made_ = static_cast<bool>(file_);
    // A run in the same second made it already: its lines are kept and these follow.
    if (!file_ && GetLastError() == ERROR_FILE_EXISTS) {
        file_ = OpenFileIn(runFolder_, kRecordName, kAccess);
        if (!file_ && SetAsideIn(runFolder_, kRecordName)) {
            file_ = CreateNewFileIn(runFolder_, kRecordName, kAccess);
            made_ = static_cast<bool>(file_);
        }
    }
    if (!file_) return GetLastError() ? GetLastError() : ERROR_ACCESS_DENIED;
    written_.QuadPart = 0;
    lineStart_ = std::string(kHeader) + std::string(kBatchMark) + "\r\n";
    chain_.clear();
    if (made_) return 0;
    // Lines added to a record that cannot be read whole would be lost with it, or be
    // taken for the stick's own (a run folder shipped on the stick).
    std::string bytes;
    if (!ReadWhole(file_.Get(), bytes)) {
        refused_ = true;
        return kRecordNotWhole;
    }
    const ParsedRecord parsed = ParseRecord(bytes);
    if (!parsed.Whole()) {
        refused_ = true;
        return kRecordNotWhole;
    }
    // The next batch goes over a torn last line, on a line of its own; a record edited
    // by hand may lack its last line end.
    written_.QuadPart = static_cast<LONGLONG>(parsed.tornAt);
    cutTail_ = parsed.tornAt < bytes.size();
    const std::string_view kept = std::string_view(bytes).substr(0, parsed.tornAt);
    if (kept.empty()) return 0;
    if (kept.ends_with('\n')) lineStart_.clear();
    else lineStart_ = kept.ends_with('\r') ? "\n" : "\r\n";
    // A record of lines without proofs (an earlier version's) goes on with proven batches.
    if (parsed.batched) chain_ = parsed.chain;
    else lineStart_ += std::string(kBatchMark) + "\r\n";
    return 0;
}

RecordWriter::~RecordWriter() = default;

DWORD RecordWriter::Append(const std::vector<RecordEntry>& entries) {
    last_.reset();
    if (refused_) return kRecordNotWhole;
    if (!file_) {
        if (const DWORD error = Open()) return error;
    }
    std::string text = lineStart_;
    BatchSum sum(chain_);
    for (const RecordEntry& entry : entries) {
        const std::string line = RecordLine(entry);
        sum.Add(line);
        text += line + "\r\n";
    }
    text += sum.EndLine() + "\r\n";
    if (written_.QuadPart + static_cast<LONGLONG>(text.size()) > static_cast<LONGLONG>(kLargestRecord)) {
        if (made_ && written_.QuadPart == 0) {
            RemoveMadeFile(file_);
            file_ = FileHandle();
        }
        refused_ = true;
        return kRecordNotWhole;
    }
    DWORD error = 0, written = 0;
    if (!SetFilePointerEx(file_.Get(), written_, nullptr, FILE_BEGIN) ||
        !WriteFile(file_.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        (written == text.size() && cutTail_ && !SetEndOfFile(file_.Get())) ||
        (written == text.size() && !FlushFileBuffers(file_.Get())))
        error = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
    else if (written != text.size())
        error = ERROR_DISK_FULL;  // what a write that stops short says
    if (!error) {
        last_ = Batch{written_, lineStart_, chain_, cutTail_};
        written_.QuadPart += static_cast<LONGLONG>(text.size());
        lineStart_.clear();
        chain_ = sum.Hex();
        cutTail_ = false;
        return 0;
    }
    // Part of a line would make the whole record unreadable: back to the last whole batch.
    SetFilePointerEx(file_.Get(), written_, nullptr, FILE_BEGIN);
    SetEndOfFile(file_.Get());
    if (made_ && written_.QuadPart == 0) {
        // Nothing of it is the run's yet: the folder stays as it was.
        RemoveMadeFile(file_);
        file_ = FileHandle();
    }
    return error;
}

bool RecordWriter::TakeBack() {
    if (!last_ || !file_) return false;
    const Batch before = *last_;
    last_.reset();
    if (!SetFilePointerEx(file_.Get(), before.start, nullptr, FILE_BEGIN) || !SetEndOfFile(file_.Get()) ||
        !FlushFileBuffers(file_.Get()))
        return false;
    written_ = before.start;
    lineStart_ = before.lineStart;
    chain_ = before.chain;
    cutTail_ = before.cutTail;
    if (made_ && written_.QuadPart == 0) {
        RemoveMadeFile(file_);
        file_ = FileHandle();
    }
    return true;
}

// Missing covers a folder that cannot be opened as well as an absent file; a file that exists but
// cannot be opened or read whole is Damaged. Read does not promise that every line was good:
// ParseRecord has left the bad ones out.
RecordContents ReadRecord(const std::wstring& runFolder) {
    const std::optional<DriveFolder> folder = DriveFolder::Open(runFolder);
    if (!folder) return {RecordState::Missing, {}};
    const FileHandle file = OpenFileIn(*folder, kRecordName, GENERIC_READ);
    if (!file) {
        const DWORD error = GetLastError();
        const bool absent = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return {absent ? RecordState::Missing : RecordState::Damaged, {}};
    }
    std::string bytes;
    if (!ReadWhole(file.Get(), bytes)) return {RecordState::Damaged, {}};
    return {RecordState::Read, ParseRecord(bytes).entries};
}

// The new text goes into a second file, which takes the record's name only when it is complete and
// flushed. Until then the old record is untouched, and a failure returns false with it still in
// place.
bool RewriteRecord(const std::wstring& runFolder, const std::vector<RecordEntry>& entries) {
    const std::optional<DriveFolder> folder = DriveFolder::Open(runFolder);
    if (!folder) return false;
    // A rewrite cut short earlier may have left this name behind, and the file below must be newly
    // created.
    if (RemoveFileIn(*folder, kRecordRewriteName) == Removal::Refused && !SetAsideIn(*folder, kRecordRewriteName))
        return false;
    FileHandle file = CreateNewFileIn(*folder, kRecordRewriteName, GENERIC_WRITE);
    if (!file) return false;
    const bool written = WriteAll(file.Get(), RecordText(entries)) && FlushFileBuffers(file.Get());
    // The handle is released first, as an open one can block the replacement.
    file = FileHandle();
    if (written && ReplaceEntry(*folder, kRecordRewriteName, kRecordName) == 0) return true;
    RemoveFileIn(*folder, kRecordRewriteName);
    return false;
}
