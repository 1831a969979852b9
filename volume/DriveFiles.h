#pragma once
// The few ways the program changes a drive, and reads a drive file's content. The stick
// is written by whoever wrote the malware: any name on it may be a link, a junction or
// a mount point that leads elsewhere on the PC. Everything done here acts only on
// entries of the drive's own volume and never passes through a link:
//   - a folder is written into only as a DriveFolder, whose handle showed a plain folder
//     of the drive's volume at exactly the path asked for;
//   - files are made with CREATE_NEW, an existing file is written only through a handle
//     that showed that very file, and a name is removed only through such a handle;
//   - a move is a rename of the entry itself on its volume, never a copy;
//   - an attribute is set, and content read, only through a handle that is the entry
//     itself.
//
// Windows opens a link itself with FILE_FLAG_OPEN_REPARSE_POINT; Wine ignores the flag
// and opens what a Unix symbolic link points to, and lists a link to a file as a plain
// file. Both answer GetFinalPathNameByHandleW with where the handle really is, so a
// handle whose final path is not the path asked for went through a link (on Windows a
// junction anywhere on the way, under Wine also the last name itself).

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

// A handle closed with its owner.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    FileHandle(FileHandle&& other) noexcept : handle_(other.Release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    ~FileHandle();
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    HANDLE Get() const { return handle_; }
    explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Release();

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

struct FolderNote;

// A folder of a drive checked to be a plain folder of that drive's volume: no link,
// junction or mount point on its path. Its handle stays open, for listing, without
// delete sharing, so the folder cannot be renamed, replaced or removed while it is in
// use. What is made in it is made through that handle, not by its path.
class DriveFolder {
public:
    // Nothing when plainPath ("E:\", "E:\Cuarentena") is not such a folder, or is gone.
    static std::optional<DriveFolder> Open(std::wstring_view plainPath);

    // "E:\" for a root, "E:\Cuarentena" below it.
    const std::wstring& Path() const { return path_; }
    // The plain path of one of its entries.
    std::wstring PathOf(std::wstring_view name) const;

private:
    DriveFolder(std::wstring path, FileHandle handle) : path_(std::move(path)), handle_(std::move(handle)) {}
    static std::optional<DriveFolder> OpenIn(const DriveFolder& parent, std::wstring_view name);
    // What a rename into the folder goes by under Wine, learned at the first one.
    const FolderNote& Note() const;
    friend bool RemoveEmptyFolder(DriveFolder&& folder);
    friend struct MadeFolder MakeFolderIn(const DriveFolder& parent, std::wstring_view name);
    friend FileHandle CreateNewFileIn(const DriveFolder& folder, std::wstring_view name, DWORD access);
    friend DWORD MoveEntry(std::wstring_view plainPath, const DriveFolder& to, std::wstring_view newName);
    friend DWORD ReplaceEntry(const DriveFolder& folder, std::wstring_view name, std::wstring_view replaced);
    friend DWORD MoveFileKeepingHandle(std::wstring_view plainPath, const DriveFolder& to, std::wstring_view newName,
                                       FileHandle& moved);

    std::wstring path_;
    FileHandle handle_;
    mutable std::shared_ptr<const FolderNote> note_;
};

// The folder of a plain path ("E:\docs\x.inf" gives "E:\docs", "E:\x.inf" gives "E:\").
std::wstring ParentOf(std::wstring_view plainPath);

enum class FolderMade {
    Made,     // it was missing and is now there
    Existed,  // a plain folder of the drive was there already
    Taken,    // the name is held by something else: a file, a link, a junction
    InUse,    // a plain folder of the drive, that another program holds so it cannot be held
    Failed,   // it could not be made (read-only drive, drive gone)
};
struct MadeFolder {
    FolderMade how = FolderMade::Failed;
    std::optional<DriveFolder> folder;  // for Made and Existed
};
// parent\name as a plain folder of the drive, made when missing. It is made inside
// parent's own handle, and the new folder's handle must show it at exactly that path:
// otherwise it is removed again (Failed). The error of a failure is the last error.
MadeFolder MakeFolderIn(const DriveFolder& parent, std::wstring_view name);

// What a move answers for a link that this system cannot move as itself: Wine renames
// what a Unix link points to, so there the link stays where it is.
constexpr DWORD kLinkNotMovable = ERROR_CANT_ACCESS_FILE;
// What a rename into a held folder answers under Wine when the folder's path no longer
// leads to it (see RenameThroughHandle): nothing moves.
constexpr DWORD kFolderNotAtItsPath = ERROR_PATH_NOT_FOUND;

// Renames the entry at plainPath to to\newName, never over an existing name and never as
// a copy to another volume: a rename through the entry's own handle, which cannot leave
// the volume, into the held folder's own handle, whatever its path leads to meanwhile.
// The entry's handle must show it at exactly plainPath, so no link on the way is passed
// through, and an entry of another volume mounted on the way stays where it is (the
// rename fails). A link moves as itself, or not at all (kLinkNotMovable).
// Returns 0 or the error.
DWORD MoveEntry(std::wstring_view plainPath, const DriveFolder& to, std::wstring_view newName);

// As MoveEntry, for a file whose content is read once it is in its new place: the move
// goes through a handle that can read and lets no other handle write or delete the file
// while it is open (a file open for writing elsewhere is not moved). On success that
// handle comes back in `moved` when it shows a file, itself, at to\newName; `moved` is
// empty otherwise. What is read through it is the file that was moved, whatever the
// path holds by then.
DWORD MoveFileKeepingHandle(std::wstring_view plainPath, const DriveFolder& to, std::wstring_view newName,
                            FileHandle& moved);

// Renames folder\name over folder\replaced, in one step, inside the held folder's own
// handle: for the program's own file that takes the place of another. Whatever held
// that name is replaced, never followed.
// Returns 0 or the error of the move.
DWORD ReplaceEntry(const DriveFolder& folder, std::wstring_view name, std::wstring_view replaced);

// Whether folder\name is taken, by anything (a link whose target is gone too).
bool NameTaken(const DriveFolder& folder, std::wstring_view name);

// A new file folder\name (an existing name is never opened), made inside the folder's
// own handle. A file whose handle does not show it at exactly that path is removed
// again, and nothing is returned (ERROR_ACCESS_DENIED). The handle can also remove it.
FileHandle CreateNewFileIn(const DriveFolder& folder, std::wstring_view name, DWORD access);
// Removes a file through the handle CreateNewFileIn gave; it goes when the handle closes.
bool RemoveMadeFile(const FileHandle& file);
// An existing file folder\name, for reading or appending, only when it is a plain file
// of the folder with no other name (not a link, not a hard link to a file elsewhere).
FileHandle OpenFileIn(const DriveFolder& folder, std::wstring_view name, DWORD access);

enum class Removal { Removed, Missing, Refused };
// Removes the file folder\name itself. Refused for a link (Wine's DeleteFileW would
// remove what a Unix link points to), a folder, or a file with another name elsewhere.
Removal RemoveFileIn(const DriveFolder& folder, std::wstring_view name);
// Removes an empty folder; the folder is given up either way.
bool RemoveEmptyFolder(DriveFolder&& folder);

enum class AttributesSet { Set, Failed, LinkLeft };
// Gives the entry at extendedPath (\\?\ form) these attributes: on the entry itself, a
// link included where the system opens links themselves. LinkLeft when the handle would
// act on something else (Wine follows every link): nothing is changed then.
AttributesSet SetEntryAttributes(const std::wstring& extendedPath, DWORD attributes);

// Whether the volume of a drive root ("E:\") says it is write-protected. Wine never
// says so: a read-only mount there answers every write with access denied. A test may
// put here what Windows says of a write-protected stick.
using WriteProtectQuery = bool (*)(std::wstring_view root);
extern WriteProtectQuery VolumeIsWriteProtected;

// A file of a drive opened for reading its content, only when the handle is the file
// itself at plainPath: never a link's target.
FileHandle OpenDriveFileForReading(std::wstring_view plainPath);

// Where the system says a handle is, in the \\?\ form (under Wine too past MAX_PATH).
std::optional<std::wstring> FinalPathOfHandle(HANDLE handle);
// Whether that is exactly extendedPath, names compared as the file system does.
bool HandleIsAt(HANDLE handle, std::wstring_view extendedPath);

// Renames what an open handle (opened with DELETE) names to newName: a name in the folder
// of the handle `root`, or with no root a native path ("\??\E:\..."). The handle is the
// entry itself, so no link on the old path is followed, and a rename never leaves the
// volume. Into a root, Windows renames into that very folder; Wine goes by the path the
// folder had when it was opened, so there the rename is refused (kFolderNotAtItsPath)
// when that path no longer leads to the folder. Over an existing name only when
// `replace`. False with the error set.
bool RenameThroughHandle(HANDLE handle, std::wstring_view newName, HANDLE root, bool replace);

// A new file `name` made inside the folder of the open handle `folder` (an existing name
// is never opened: ERROR_FILE_EXISTS), wherever that folder's path leads meanwhile;
// opened without sharing and with delete access, so its handle can remove it. Nothing,
// with the error set, when it cannot be made.
FileHandle CreateNewFileUnder(HANDLE folder, std::wstring_view name, DWORD access);

// Whether a file of this size that was opened for reading ends in a line end, or is
// empty: a list edited by hand may lack its last one, and a line appended after it must
// not join it.
bool EndsWithLineEnd(HANDLE file, LONGLONG size);
