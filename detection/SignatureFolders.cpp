#include "detection/SignatureFolders.h"

#include <shlobj.h>

#include <algorithm>
#include <new>
#include <stdexcept>

#include "volume/DriveFiles.h"
#include "volume/LongPath.h"

namespace {

constexpr std::wstring_view kAllowedList = L"permitidos.sfp";

std::wstring Plural(int count, std::wstring_view one, std::wstring_view many) {
    return std::to_wstring(count) + L" " + std::wstring(count == 1 ? one : many);
}

std::string Utf8(std::wstring_view text) {
    if (text.empty()) return {};
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), length, nullptr,
                        nullptr);
    return narrow;
}

constexpr const wchar_t* kLinkRefused = L"es un enlace o está en otra unidad";

// Whether a folder's lists are read only as its drive's own plain entries: on every
// local drive but the one Windows is on. A stick that may be the one being cleaned,
// whose author chose what its names lead to, can say it is a fixed disk, and so does a
// USB hard disk. A share, mapped or named, is read as the share it is.
bool ReadAsDriveEntries(const std::wstring& path) {
    if (path.size() < 3 || path[1] != L':' || path[2] != L'\\') return false;
    if (GetDriveTypeW(path.substr(0, 3).c_str()) == DRIVE_REMOTE) return false;
    wchar_t windows[MAX_PATH];
    const UINT length = GetSystemWindowsDirectoryW(windows, MAX_PATH);
    // Without the answer, any drive might be a stick.
    if (length < 2 || length >= MAX_PATH || windows[1] != L':') return true;
    const auto upper = [](wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; };
    return upper(windows[0]) != upper(path[0]);
}

// Whether anything holds the name at a path, a link whose target is gone included.
bool EntryThere(const std::wstring& path) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW(ToExtendedPath(path).c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    return true;
}

// A list of a checked folder opened as the plain file it is, with no write sharing; or
// why not. Under Wine a link to a file is listed as a plain file: only its handle tells.
FileHandle OpenCheckedList(const DriveFolder& folder, const std::wstring& name, std::wstring& why) {
    const FileHandle checked = OpenFileIn(folder, name, GENERIC_READ);
    if (!checked) {
        const std::wstring path = ToExtendedPath(folder.PathOf(name));
        const FileHandle look(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        FILE_ATTRIBUTE_TAG_INFO tag{};
        const bool link = look && (!HandleIsAt(look.Get(), path) ||
                                   (GetFileInformationByHandleEx(look.Get(), FileAttributeTagInfo, &tag, sizeof tag) &&
                                    (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)));
        why = link ? kLinkRefused : L"no se puede leer";
        return {};
    }
    // The checked handle shares writing, as every reading of the drive does; the list is
    // read through one that does not, which no writer may hold meanwhile.
    FileHandle list(ReOpenFile(checked.Get(), GENERIC_READ, FILE_SHARE_READ, FILE_FLAG_SEQUENTIAL_SCAN));
    if (!list) why = L"no se puede leer";
    return list;
}

bool WriteAll(HANDLE file, std::string_view bytes) {
    DWORD written = 0;
    return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

}  // namespace

std::wstring ProgramSignatureFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    path.resize(path.find_last_of(L'\\') + 1);
    return path + L"firmas";
}

std::wstring UserSignatureFolder() {
    wchar_t appData[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData))) return {};
    return std::wstring(appData) + L"\\Corvelle\\Zentavo\\firmas";
}

bool SignatureFolders::Listed::operator==(const Listed& o) const {
    return folder == o.folder && name == o.name && size == o.size &&
           CompareFileTime(&lastWrite, &o.lastWrite) == 0;
}

SignatureFolders::SignatureFolders(std::wstring besideProgram, std::wstring perUser) {
    const bool checked = ReadAsDriveEntries(besideProgram);
    folders_.push_back({std::move(besideProgram), ListTrust::DetectOnly, checked});
    folders_.push_back({std::move(perUser), ListTrust::Full, false});
    fixedFolders_ = folders_.size();
}

void SignatureFolders::AddDetectionFolder(std::wstring folder) {
    const bool checked = ReadAsDriveEntries(folder);
    folders_.push_back({std::move(folder), ListTrust::DetectOnly, checked});
}

void SignatureFolders::SetMemoryBudget(size_t bytes) {
    memoryBudget_ = bytes;
    read_ = false;
}

std::vector<SignatureFolders::Listed> SignatureFolders::List(std::vector<std::optional<DriveFolder>>& held) const {
    std::vector<Listed> listed;
    held.clear();
    held.resize(folders_.size());
    for (size_t i = 0; i < folders_.size(); ++i) {
        if (folders_[i].path.empty()) continue;
        if (folders_[i].checked) {
            // Held while it is listed and its lists are read: nobody renames or replaces it
            // meanwhile. A link, or a folder of another volume, is refused whole.
            held[i] = DriveFolder::Open(folders_[i].path);
            if (!held[i]) {
                if (EntryThere(folders_[i].path)) listed.push_back({i, L"", 0, {}});
                continue;
            }
        }
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileExW((ToExtendedPath(folders_[i].path) + L"\\*").c_str(), FindExInfoBasic, &data,
                                       FindExSearchNameMatch, nullptr, 0);
        if (find == INVALID_HANDLE_VALUE) continue;
        do {
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            if (!SignatureSet::KindOf(data.cFileName)) continue;
            listed.push_back({i, data.cFileName,
                              static_cast<int64_t>((uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow),
                              data.ftLastWriteTime});
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    // The system lists a folder in no promised order: the same files in another order are no change.
    std::ranges::sort(listed, [](const Listed& a, const Listed& b) {
        return a.folder != b.folder ? a.folder < b.folder : a.name < b.name;
    });
    return listed;
}

bool SignatureFolders::Refresh() {
    std::vector<Listed> listed;
    std::vector<std::optional<DriveFolder>> held;
    try {
        listed = List(held);
        if (read_ && listed == listed_) return false;
        return ReadAll(listed, held);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    return false;
}

bool SignatureFolders::ReadAll(std::vector<Listed>& listed, std::vector<std::optional<DriveFolder>>& held) {
    auto set = std::make_shared<SignatureSet>(memoryBudget_);
    std::vector<ListLoad> loads, addedLoads;
    int added = 0;
    for (const Listed& entry : listed)
        if (entry.name.empty()) loads.push_back({.file = folders_[entry.folder].path, .skipped = kLinkRefused});
    // Names to ignore first, then allowed files, then what detects: an ignored name leaves
    // out the lines read after it.
    const auto order = [](const Listed& entry) {
        switch (*SignatureSet::KindOf(entry.name)) {
            case SignatureSet::ListKind::IgnoreNames: return 0;
            case SignatureSet::ListKind::Md5Allow:
            case SignatureSet::ListKind::ShaAllow: return 1;
            default: return 2;
        }
    };
    for (int pass = 0; pass < 3; ++pass) {
        for (const Listed& entry : listed) {
            if (entry.name.empty() || order(entry) != pass) continue;
            const Folder& folder = folders_[entry.folder];
            ListLoad load;
            if (const std::optional<DriveFolder>& checked = held[entry.folder]) {
                std::wstring why;
                const FileHandle list = OpenCheckedList(*checked, entry.name, why);
                load = list ? set->AddFile(list.Get(), entry.name, folder.trust)
                            : ListLoad{.file = entry.name, .skipped = std::move(why)};
            } else {
                load = set->AddFile(folder.path + L"\\" + entry.name, folder.trust);
            }
            if (entry.folder >= fixedFolders_) {
                added += load.signatures;
                addedLoads.push_back(load);
            }
            loads.push_back(std::move(load));
        }
    }
    set->Seal();
    set_ = std::move(set);
    loads_ = std::move(loads);
    addedSignatures_ = added;
    addedLoads_ = std::move(addedLoads);
    listed_ = std::move(listed);
    read_ = true;
    return true;
}

std::vector<std::wstring> SignatureFolders::LogLines() const {
    std::vector<std::wstring> lines;
    for (const ListLoad& load : loads_) {
        if (!load.skipped.empty()) {
            lines.push_back(L"firmas  " + load.file + L": " + load.skipped + L", no se usa");
            continue;
        }
        std::wstring line;
        if (load.bad)
            line += Plural(load.bad, L"línea no válida", L"líneas no válidas") + L" (la primera, línea " +
                    std::to_wstring(load.firstBadLine) + L": " + load.firstBadReason + L")";
        if (load.anySize) {
            if (!line.empty()) line += L"; ";
            line += Plural(load.anySize, L"línea con tamaño * omitida", L"líneas con tamaño * omitidas");
        }
        if (!line.empty()) lines.push_back(L"firmas  " + load.file + L": " + line);
    }
    lines.push_back(L"firmas externas  " + Summary());
    return lines;
}

SignatureFolders::Counts SignatureFolders::Count() const {
    Counts counts{set_->Signatures(), set_->AllowedFiles(), 0, 0};
    for (const ListLoad& load : loads_) {
        if (load.skipped.empty() && (load.signatures || load.allowed || load.ignoredNames)) ++counts.lists;
        counts.skippedLines += load.bad + load.anySize;
    }
    return counts;
}

std::wstring SignatureFolders::Summary() const {
    const Counts c = Count();
    return Plural(c.signatures, L"firma", L"firmas") + L" y " +
           Plural(c.allowed, L"archivo permitido", L"archivos permitidos") + L", de " +
           Plural(c.lists, L"lista", L"listas") + L"; " + Plural(c.skippedLines, L"línea omitida", L"líneas omitidas");
}

std::wstring SignatureFolders::ShortSummary() const {
    const Counts c = Count();
    return std::to_wstring(c.signatures) + L" de " + Plural(c.lists, L"lista", L"listas") + L" (" +
           Plural(c.skippedLines, L"línea omitida", L"líneas omitidas") + L"), " + std::to_wstring(c.allowed) +
           (c.allowed == 1 ? L" permitido" : L" permitidos");
}

SignatureFolders& OutsideSignatures() {
    static SignatureFolders folders(ProgramSignatureFolder(), UserSignatureFolder());
    return folders;
}

bool AppendAllowedFiles(const std::wstring& userFolder, const std::vector<AllowedFile>& files) {
    if (userFolder.empty()) return false;
    // Made one level at a time from the user's application data, each a plain folder.
    const size_t firstMade = userFolder.rfind(L"\\Corvelle\\");
    if (firstMade == std::wstring::npos) return false;
    std::optional<DriveFolder> folder = DriveFolder::Open(userFolder.substr(0, firstMade));
    size_t at = firstMade + 1;
    while (folder && at <= userFolder.size()) {
        const size_t end = std::min(userFolder.find(L'\\', at), userFolder.size());
        folder = MakeFolderIn(*folder, std::wstring_view(userFolder).substr(at, end - at)).folder;
        at = end + 1;
    }
    if (!folder) return false;

    FileHandle list = OpenFileIn(*folder, kAllowedList, GENERIC_READ | FILE_APPEND_DATA);
    if (!list && !NameTaken(*folder, kAllowedList)) list = CreateNewFileIn(*folder, kAllowedList, GENERIC_READ | FILE_APPEND_DATA);
    if (!list) return false;

    std::string text;
    // A list whose last line has no end yet (written by hand) gets one first.
    LARGE_INTEGER size{};
    if (GetFileSizeEx(list.Get(), &size) && !EndsWithLineEnd(list.Get(), size.QuadPart)) text += "\r\n";
    for (const AllowedFile& file : files) {
        std::string name = Utf8(file.name);
        // The name is only a reminder for whoever reads the list; a control character would
        // break the line.
        for (char& c : name)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
        text.append(file.sha256).append(":").append(std::to_string(file.size)).append(":").append(name).append("\r\n");
    }
    // Whoever is told that a file is allowed must find it so after a power cut too.
    return WriteAll(list.Get(), text) && FlushFileBuffers(list.Get());
}
