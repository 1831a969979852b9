#pragma once
// The folders the outside signatures are read from, and when to read them again.
//   - "firmas" beside the program: a technician's kit carries its lists with it. The
//     program may be running from the very stick it cleans, so only detecting lists are
//     read there; and on any local drive but the one Windows is on (a stick, also one
//     that says it is a fixed disk, a USB hard disk) the folder and its lists are read
//     only as the drive's own plain entries (volume/DriveFiles.h): a link there could
//     send the reading anywhere, a network share included, whose host would be handed
//     the user's credentials at every start.
//   - %APPDATA%\Corvelle\Zentavo\firmas, the user's own: every kind of list, the allowed
//     files of "Restaurar y permitir" included.
//   - folders named for one run (the command line's /firmas): detecting lists only, read
//     as the folder beside the program is.
// A folder that is missing simply holds nothing.

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "volume/DriveFiles.h"
#include "detection/Signatures.h"

std::wstring ProgramSignatureFolder();
// Empty when the system does not say where the user's application data is.
std::wstring UserSignatureFolder();

class SignatureFolders {
public:
    SignatureFolders(std::wstring besideProgram, std::wstring perUser);

    // One more folder of detecting lists, read from the next Refresh on.
    void AddDetectionFolder(std::wstring folder);
    // The memory all lists may take together (kSignatureMemory unless a test says less);
    // the lists are read again at the next Refresh.
    void SetMemoryBudget(size_t bytes);

    // Reads every list again when a list was added, removed or changed (name, size or
    // write time) since the last reading, or on the first call. True when it read them.
    // Never throws: a list that cannot be held is left out, and when memory runs out
    // outside any list the lists read before stay in use.
    bool Refresh();

    // What was read; shared, so that a run keeps its own while a later one reads anew.
    std::shared_ptr<const SignatureSet> Set() const { return set_; }
    const std::vector<ListLoad>& Loads() const { return loads_; }

    // Signatures from the folders added for one run only, and what each of their lists gave.
    int AddedSignatures() const { return addedSignatures_; }
    const std::vector<ListLoad>& AddedLoads() const { return addedLoads_; }

    // A line for each list that was left out, or had lines left out, and the summary.
    std::vector<std::wstring> LogLines() const;
    // "12 firmas y 1 archivo permitido, de 3 listas; 2 líneas omitidas"
    std::wstring Summary() const;
    // "12 de 3 listas (2 líneas omitidas), 1 permitido": one line of a small window.
    std::wstring ShortSummary() const;

private:
    struct Listed {
        size_t folder;
        std::wstring name;  // empty: the folder itself is refused (a link, another volume)
        int64_t size;
        FILETIME lastWrite;
        bool operator==(const Listed& other) const;
    };
    struct Folder {
        std::wstring path;
        ListTrust trust;
        bool checked;  // read only through checked handles, as a drive's plain entries
    };
    // The lists of every folder; the checked folders stay held in `held`, by folder.
    std::vector<Listed> List(std::vector<std::optional<DriveFolder>>& held) const;
    bool ReadAll(std::vector<Listed>& listed, std::vector<std::optional<DriveFolder>>& held);
    struct Counts {
        int signatures, allowed, lists, skippedLines;
    };
    Counts Count() const;

    std::vector<Folder> folders_;
    size_t fixedFolders_;
    size_t memoryBudget_ = kSignatureMemory;
    bool read_ = false;
    std::vector<Listed> listed_;
    std::shared_ptr<const SignatureSet> set_ = std::make_shared<SignatureSet>();
    std::vector<ListLoad> loads_;
    int addedSignatures_ = 0;
    std::vector<ListLoad> addedLoads_;
};

// The program's own: beside the program and the user's folder.
SignatureFolders& OutsideSignatures();

// A file to be left alone from now on: its SHA-256 (64 hex digits), size and name.
struct AllowedFile {
    std::string sha256;
    int64_t size = 0;
    std::wstring name;
};
// Appends one line per file to permitidos.sfp in the user's folder, making the folder and
// the file when missing, and has the system write them to the disk before it returns. An
// MD5 is not enough to allow a file: two files with the same MD5 and size are cheap to
// make, and an allowed file beats every rule. (permitidos.fp, which earlier versions
// wrote, is still read as any .fp list.) The file is written only through a handle that
// is the file itself, never a link. False when the lines could not be written or flushed.
bool AppendAllowedFiles(const std::wstring& userFolder, const std::vector<AllowedFile>& files);
