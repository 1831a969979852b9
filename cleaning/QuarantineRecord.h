#pragma once
// The record of a run folder: which item of the folder came from where. It lives in
// the run folder itself, so that it travels with the stick, and it is written line by
// line as the items move, so that a run cut short still says what it moved.
//
// A UTF-8 text, one line per item, three fields separated by a tab:
//     archivo<TAB>autorun.inf.VIRUS_731<TAB>\docs\autorun.inf
// the kind ("archivo" or "carpeta"), the name in the run folder, and the original path
// without its drive letter. A folder the run gave a visible name in place (its own was
// only blank characters) stays where it is, and its line says so:
//     renombrada<TAB>\Archivos recuperados<TAB>\<U+00A0>
// the kind "renombrada", its path now and its path before, both without the letter. Lines starting with "#" are comments. Characters that
// would break a line or that UTF-8 cannot carry (controls, "%", unpaired surrogates)
// are written as "%" and four hexadecimal digits of their UTF-16 unit, so every name
// Windows can hold comes back unit for unit.
//
// The lines come in batches, one per write. A line "#lotes" after the header says that
// from there on each batch ends with a line of its count and its proof:
//     #lote<TAB>3<TAB>1A2B3C4D
// the CRC-32 (zip's) of the proof of the batch before it since the mark (8 hexadecimal
// digits, nothing for the first) followed by each line of the batch with an LF. A batch
// is taken only whole and proven: a stick pulled while a batch was written leaves it
// without its proof, and on FAT the cut tail may show an old cluster's bytes, whole
// lines of an older record among them; neither is read as lines, and the next batch
// starts where the cut one began. Records of earlier versions, without the mark, read
// as they always did: a torn last line is ignored (on NTFS an unwritten tail reads as
// zeros), and a run that adds to one puts the mark before its batches.
//
// The record comes from a removable drive, that is from anyone: a line that would put
// an item anywhere but below the drive's root is skipped, and so is every line of a name
// that two lines give; the items they named are of unknown origin.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "volume/DriveFiles.h"

inline constexpr wchar_t kRecordName[] = L"Registro de cuarentena.txt";
// A record being rewritten; never taken for an item of the run.
inline constexpr wchar_t kRecordRewriteName[] = L"Registro de cuarentena.txt.nuevo";
// What RecordWriter::Append answers for a record it must not add to.
inline constexpr DWORD kRecordNotWhole = ERROR_FILE_TOO_LARGE;

// A record is read whole into memory, and written no larger: a run whose lines would
// pass this starts another run folder.
inline constexpr DWORD kLargestRecord = 64u << 20;

enum class ItemKind { File, Folder, Renamed };

struct RecordEntry {
    ItemKind kind = ItemKind::File;
    std::wstring quarantineName;  // autorun.inf.VIRUS_731; for Renamed, its path now (\Archivos recuperados)
    std::wstring originalPath;    // \docs\autorun.inf
    bool operator==(const RecordEntry&) const = default;
};

// UTF-16 to the record's UTF-8 and back, with the escapes above. Decoding refuses
// invalid UTF-8 and a malformed escape.
std::string EncodeRecordText(std::wstring_view text);
std::optional<std::wstring> DecodeRecordText(std::string_view utf8);

// A path below a drive's root, without the letter: "\" and one or more components,
// none empty, "." or "..", none holding "/", ":" or a NUL.
bool IsSafeOriginalPath(std::wstring_view path);
// A name as the file system compares it, without regard to case: equal for equal names.
std::wstring FoldedName(std::wstring_view name);
// One name inside the run folder: no separator, not "." or "..", not the record's own.
bool IsSafeQuarantineName(std::wstring_view name);

// One line, without its line end.
std::string RecordLine(const RecordEntry& entry);
struct ParsedRecord {
    std::vector<RecordEntry> entries;  // the good lines, in order
    size_t badLines = 0;               // skipped: damaged, hostile, or giving a name another line gives
    size_t tornAt = 0;                 // where a torn last line or batch begins; the size of the text without one
    bool batched = false;              // the mark is there: the lines after it come in proven batches
    std::string chain;                 // the proof of the last good batch, empty before the first
    bool Whole() const { return badLines == 0; }
};
ParsedRecord ParseRecord(std::string_view content);
// The text of a record holding these entries.
std::string RecordText(const std::vector<RecordEntry>& entries);

// Appends the lines of one run to the record of its run folder, a batch at a time,
// before the items of the batch move: a moved item always has its line, and a line
// whose item then stays names nothing in the run folder (the run never gives its name
// to another item). A run folder shared by two runs in one second gets one record for
// both. The file is made with the first batch, so a run that moved nothing leaves its
// folder as it was. Something in the record's place that is not a plain file of the
// run folder (a link) is renamed aside in the run folder, where it lists as an item of
// unknown origin.
class RecordWriter {
public:
    // The run folder is held by the caller for the writer's lifetime.
    explicit RecordWriter(const DriveFolder& runFolder);
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;
    // Writes the lines and flushes them to the drive, once for the whole batch. Returns
    // 0, or the error; then none of the lines is left in the record (a full drive).
    // kRecordNotWhole when the run folder holds a record that is not read whole (too big,
    // unreadable, a line skipped), or the lines would make it larger than
    // kLargestRecord: nothing is written, and the run goes on in another run folder.
    DWORD Append(const std::vector<RecordEntry>& entries);
    // Cuts the last batch written back out of the record: the items it named stayed
    // where they were. False when there is none, or the drive refused the cut.
    bool TakeBack();

private:
    struct Batch {
        LARGE_INTEGER start;
        std::string lineStart;
        std::string chain;
        bool cutTail;
    };
    DWORD Open();
    const DriveFolder& runFolder_;
    FileHandle file_;
    bool made_ = false;       // the file is this writer's own, new
    std::string lineStart_;   // the header of a new record, or the line end a record edited by hand lacks
    LARGE_INTEGER written_{};  // the size of the record with every whole batch in it
    bool refused_ = false;     // the record there is not this run's to add to
    bool cutTail_ = false;     // a torn last line lies past written_
    std::string chain_;        // the proof of the last batch since the mark, empty before the first
    std::optional<Batch> last_;  // what the record was before the last batch
};

// What a run folder's record says: Read also when some lines were skipped.
enum class RecordState { Missing, Damaged, Read };
struct RecordContents {
    RecordState state = RecordState::Missing;
    std::vector<RecordEntry> entries;
};
RecordContents ReadRecord(const std::wstring& runFolder);
// Replaces the record by one holding these entries, through a new file moved over the
// old one, so that a stick pulled meanwhile keeps one record or the other whole. A
// leftover new file is removed first; one that cannot be removed without following it
// (a link) is renamed aside in the run folder.
bool RewriteRecord(const std::wstring& runFolder, const std::vector<RecordEntry>& entries);
