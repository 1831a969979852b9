#include "detection/WormLayout.h"

#include <algorithm>
#include <array>
#include <optional>

#include "volume/DriveFiles.h"
#include "volume/FolderListing.h"
#include "volume/LongPath.h"
#include "detection/ShortcutCommand.h"
#include "detection/ShortcutFile.h"

namespace {

constexpr std::array<std::wstring_view, 20> kProgramTypes{
    L".exe", L".dll", L".scr", L".com", L".pif", L".cpl", L".ocx", L".sys", L".bat", L".cmd",
    L".vbs", L".vbe", L".js",  L".jse", L".wsf", L".wsh", L".ps1", L".hta", L".msi", L".lnk"};

constexpr std::array<std::wstring_view, 52> kDocumentTypes{
    L".doc",  L".docx", L".docm", L".dot",  L".dotx", L".xls",  L".xlsx", L".xlsm", L".ppt",  L".pptx", L".pps",
    L".ppsx", L".pdf",  L".txt",  L".rtf",  L".odt",  L".ods",  L".odp",  L".csv",  L".jpg",  L".jpeg", L".png",
    L".gif",  L".bmp",  L".tif",  L".tiff", L".heic", L".webp", L".svg",  L".mp3",  L".mp4",  L".m4a",  L".wav",
    L".wma",  L".ogg",  L".flac", L".avi",  L".mkv",  L".mov",  L".wmv",  L".mpg",  L".mpeg", L".3gp",  L".zip",
    L".rar",  L".7z",   L".htm",  L".html", L".xml",  L".psd",  L".epub", L".odg"};

bool EqualsFolded(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

bool TypeIn(std::wstring_view name, std::span<const std::wstring_view> types) {
    const std::wstring_view type = ExtensionOf(name);
    return std::ranges::any_of(types, [&](std::wstring_view t) { return EqualsFolded(t, type); });
}

std::wstring_view NameOf(std::wstring_view path) {
    const size_t slash = path.rfind(L'\\');
    return slash == std::wstring_view::npos ? path : path.substr(slash + 1);
}

struct Entry {
    std::wstring name;
    DWORD attributes = 0;
    int64_t size = 0;
};

std::vector<Entry> ListFolder(const std::wstring& folder) {
    std::vector<Entry> entries;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW((ToExtendedPath(WithTrailingBackslash(folder)) + L"*").c_str(), FindExInfoBasic,
                                   &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return entries;
    do {
        const std::wstring_view name = data.cFileName;
        if (name != L"." && name != L"..") entries.push_back({data.cFileName, data.dwFileAttributes, SizeOf(data)});
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return entries;
}

std::optional<Entry> Listed(const std::wstring& path) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW(ToExtendedPath(path).c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                   nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return std::nullopt;
    FindClose(find);
    return Entry{data.cFileName, data.dwFileAttributes, SizeOf(data)};
}

bool IsFolder(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// The first bytes of a program for Windows, read through the file's own handle.
bool StartsWithMz(const std::wstring& path) {
    const FileHandle file = OpenDriveFileForReading(path);
    if (!file) return false;
    char head[2]{};
    DWORD got = 0;
    return ReadFile(file.Get(), head, 2, &got, nullptr) && got == 2 && head[0] == 'M' && head[1] == 'Z';
}

bool IsProgram(const std::wstring& path, const Entry& entry) {
    return !IsFolder(entry.attributes) && (HasProgramType(entry.name) || StartsWithMz(path));
}

class Finder {
public:
    Finder(wchar_t letter, const ThreatCatalogue& catalogue)
        : root_(std::wstring(1, letter) + L":\\"), catalogue_(catalogue) {
        removable_ = GetDriveTypeW(root_.c_str()) == DRIVE_REMOVABLE;
        if (DWORD serial = 0; GetVolumeInformationW(root_.c_str(), nullptr, 0, &serial, nullptr, nullptr, nullptr, 0))
            serial_ = serial;
        rootEntries_ = ListFolder(root_);
    }

    // The shortcuts in the root that the catalogue takes, and what each leads to.
    void Shortcuts() {
        for (const Entry& entry : rootEntries_)
            if (!IsFolder(entry.attributes) && ExtensionOf(entry.name) == L".lnk") FollowShortcut(entry);
    }

    void Poses() {
        const auto blankHiddenFolder = std::ranges::find_if(rootEntries_, [](const Entry& e) {
            return IsFolder(e.attributes) && (e.attributes & FILE_ATTRIBUTE_HIDDEN) && IsBlankName(e.name);
        });
        const std::wstring blank = blankHiddenFolder == rootEntries_.end() ? L"" : root_ + blankHiddenFolder->name;
        for (const Entry& entry : rootEntries_) {
            if (IsFolder(entry.attributes) || !HasProgramType(entry.name) || ExtensionOf(entry.name) == L".lnk")
                continue;
            if (std::optional<std::wstring> evidence = PosesAsUserFile(entry, blank))
                Add({root_ + entry.name, BeyondRule::Pose, {}, {}, std::move(*evidence)}, entry);
        }
    }

    void SystemVolumeInformation() {
        if (!removable_) return;
        const std::optional<Entry> folder = Listed(root_ + L"System Volume Information");
        if (!folder || !EntersFolder(folder->attributes) || folder->name != L"System Volume Information") return;
        FolderWalk walk(root_ + L"System Volume Information", true);
        while (walk.Next()) {
            const WIN32_FIND_DATAW& data = walk.Data();
            const Entry entry{data.cFileName, data.dwFileAttributes, SizeOf(data)};
            const std::wstring path = walk.FullPath();
            if (IsProgram(path, entry)) Add({path, BeyondRule::SystemVolume, {}, {}}, entry);
        }
    }

    BeyondSearch Take() { return {std::move(found_), std::move(cutShort_)}; }

private:
    void FollowShortcut(const Entry& entry) {
        const Verdict verdict =
            JudgeEntry(catalogue_, root_, entry.name, {.attributes = entry.attributes, .size = entry.size});
        if (!verdict.threat) return;
        const std::wstring shortcut = root_ + entry.name;
        const std::optional<ShortcutFacts> facts = ReadShortcut(shortcut, entry.size);
        if (!facts) return;
        const ShortcutPaths followed = FollowShortcutText(*facts, root_, serial_);
        if (followed.cutShort) cutShort_.push_back(shortcut);
        for (const NamedPath& named : followed.paths) FollowNamed(named, shortcut);
    }

    // A root program that poses as the user's file: a document's name with a program's
    // type after it, a name the hidden original beside it had, or anything beside the
    // hidden blank-named folder `blank` that holds the user's files. What convicts it
    // (empty: its own name), or nothing when it does not pose.
    std::optional<std::wstring> PosesAsUserFile(const Entry& entry, const std::wstring& blank) const {
        const std::wstring_view stem =
            std::wstring_view(entry.name).substr(0, entry.name.size() - ExtensionOf(entry.name).size());
        // informe.docx.exe, fotos.jpg.scr
        if (HasDocumentType(stem)) return std::wstring();
        // Fotos.exe beside a hidden Fotos
        const auto original = std::ranges::find_if(rootEntries_, [&](const Entry& other) {
            return &other != &entry && (other.attributes & FILE_ATTRIBUTE_HIDDEN) && EqualsFolded(other.name, stem);
        });
        if (original != rootEntries_.end()) return root_ + original->name;
        // USB Driver.exe and version.dll beside the hidden blank-named folder
        if (!blank.empty()) return blank;
        return std::nullopt;
    }

    std::optional<ShortcutFacts> ReadShortcut(const std::wstring& path, int64_t size) {
        if (size <= 0) return std::nullopt;
        const FileHandle file = OpenDriveFileForReading(path);
        if (!file) return std::nullopt;
        // A padded shortcut still runs: its first bytes are what the parser reads.
        std::vector<uint8_t> bytes(static_cast<size_t>(std::min<int64_t>(size, kLargestShortcut)));
        DWORD got = 0;
        if (!ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr)) return std::nullopt;
        bytes.resize(got);
        return ParseShortcut(bytes);
    }

    void FollowNamed(const NamedPath& named, const std::wstring& shortcut) {
        for (const std::wstring& path : named.candidates) {
            const std::optional<Entry> entry = Listed(path);
            if (!entry) continue;
            // The folders and documents a shortcut opens are the user's own.
            if (IsFolder(entry->attributes)) return;
            bool payload = false;
            switch (named.role) {
                case PathRole::Target:
                case PathRole::Run:
                case PathRole::Fed:
                    payload = true;
                    break;
                case PathRole::Opened:
                    payload = HasProgramType(entry->name);
                    break;
                case PathRole::Named:
                    payload = IsProgram(path, *entry);
                    break;
            }
            if (!payload || EqualsFolded(path, shortcut)) return;
            const size_t at = found_.size();
            Add({path, BeyondRule::Shortcut, shortcut, {}}, *entry);
            if (IsProgram(path, *entry)) SideLoaded(path, shortcut, at);
            return;
        }
    }

    // The libraries and data a payload program lies among, in a folder the worm made.
    // `at`: where the program's own finding is, or would be.
    void SideLoaded(const std::wstring& program, const std::wstring& shortcut, size_t at) {
        const std::wstring folder = ParentOf(program);
        if (folder.size() <= 3) return;
        const std::wstring wormFolder = OutermostWormFolder(folder);
        if (wormFolder.empty()) return;
        const std::vector<Entry> entries = ListFolder(folder);
        const bool onlyWorms = std::ranges::all_of(entries, [&](const Entry& e) { return WormsOwn(e); });
        if (!onlyWorms) {
            // A folder that mixes them: only the program files beside it, before the
            // program, which is what they are known by: a run cut in between leaves it.
            for (const Entry& e : entries)
                if (!IsFolder(e.attributes) && HasProgramType(e.name))
                    Add({folder + L"\\" + e.name, BeyondRule::SideLoaded, shortcut, program, wormFolder}, e);
            if (at < found_.size() && EqualsFolded(found_[at].path, program))
                std::rotate(found_.begin() + static_cast<long>(at), found_.begin() + static_cast<long>(at) + 1,
                            found_.end());
            return;
        }
        const std::wstring whole = WholeWormFolder(folder, wormFolder);
        // The folder goes before what it holds, which then goes with it.
        if (std::ranges::any_of(found_, [&](const BeyondFinding& f) { return EqualsFolded(f.path, whole); })) return;
        found_.insert(found_.begin() + static_cast<long>(std::min(at, found_.size())),
                      {whole, BeyondRule::SideLoaded, shortcut, program, wormFolder});
    }

    // The outermost folder the worm made, on the way from the root to `folder`; empty
    // when there is none.
    std::wstring OutermostWormFolder(const std::wstring& folder) {
        for (size_t at = 3; at <= folder.size(); ++at) {
            if (at != folder.size() && folder[at] != L'\\') continue;
            std::wstring prefix = folder.substr(0, at);
            if (WormMade(prefix)) return prefix;
        }
        return {};
    }

    // `folder`, or the folder above it, up to `wormFolder`, that holds nothing but it and
    // the worm's own files.
    static std::wstring WholeWormFolder(const std::wstring& folder, const std::wstring& wormFolder) {
        std::wstring whole = folder;
        while (whole.size() > wormFolder.size()) {
            const std::wstring parent = ParentOf(whole);
            const std::vector<Entry> around = ListFolder(parent);
            const bool nothingElse = std::ranges::all_of(around, [&](const Entry& e) {
                return EqualsFolded(e.name, NameOf(whole)) || WormsOwn(e);
            });
            if (!nothingElse) break;
            whole = parent;
        }
        return whole;
    }

    // Made by the worm: hidden or system, or a recycler of a removable drive, which
    // Windows never makes there, dressed as one by its desktop.ini.
    bool WormMade(const std::wstring& folder) {
        const std::optional<Entry> entry = Listed(folder);
        if (!entry || !EntersFolder(entry->attributes)) return false;
        if (entry->attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) return true;
        const std::wstring_view name = entry->name;
        if (!removable_ || !(EqualsFolded(name, L"RECYCLER") || EqualsFolded(name, L"RECYCLER.BIN") ||
                             EqualsFolded(name, L"Recycled")))
            return false;
        return RecycleBinDesktopIni(folder);
    }

    static bool RecycleBinDesktopIni(const std::wstring& folder) {
        const FileHandle file = OpenDriveFileForReading(folder + L"\\desktop.ini");
        if (!file) return false;
        char text[4096]{};
        DWORD got = 0;
        if (!ReadFile(file.Get(), text, sizeof text - 2, &got, nullptr)) return false;
        // ANSI or UTF-16: the class id's digits, compared without the zeros between them.
        std::string plain;
        for (DWORD i = 0; i < got; ++i)
            if (text[i]) plain += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        return plain.find("645ff040-5081-101b-9f08-00aa002f954e") != std::string::npos;
    }

    // What a worm's folder holds: programs, data without a document type, desktop.ini.
    static bool WormsOwn(const Entry& e) {
        if (IsFolder(e.attributes)) return false;
        return HasProgramType(e.name) || !HasDocumentType(e.name);
    }

    void Add(BeyondFinding finding, const Entry& entry) {
        if (std::ranges::any_of(found_, [&](const BeyondFinding& f) { return EqualsFolded(f.path, finding.path); }))
            return;
        const std::wstring quarantine = root_ + L"Cuarentena\\";
        if (finding.path.size() >= quarantine.size() &&
            EqualsFolded(std::wstring_view(finding.path).substr(0, quarantine.size()), quarantine))
            return;
        if (!IsFolder(entry.attributes) && Allowed(finding.path, entry.size)) return;
        found_.push_back(std::move(finding));
    }

    // A file the user allowed ("Restaurar y permitir") is never taken again.
    bool Allowed(const std::wstring& path, int64_t size) const {
        const SignatureSet* signatures = catalogue_.signatures;
        if (!signatures || signatures->Empty()) return false;
        const unsigned kinds = signatures->KindsFor(size);
        return kinds && signatures->Allowed(size, ReadFileDigests(path, kinds));
    }

    std::wstring root_;
    const ThreatCatalogue& catalogue_;
    bool removable_ = false;
    std::optional<uint32_t> serial_;
    std::vector<Entry> rootEntries_;
    std::vector<BeyondFinding> found_;
    std::vector<std::wstring> cutShort_;
};

}  // namespace

bool IsBlankName(std::wstring_view name) {
    if (name.empty()) return false;
    return std::ranges::all_of(name, [](wchar_t c) {
        return c == L' ' || c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200F) ||
               (c >= 0x2028 && c <= 0x202F) || (c >= 0x205F && c <= 0x2064) || c == 0x3000 || c == 0x3164 ||
               c == 0xFEFF || c == 0x180E || c == 0x2800 || c == 0x115F || c == 0x1160 || c == 0xFFA0 ||
               c == 0x034F || c == 0x00AD || c == 0x17B4 || c == 0x17B5 || (c >= 0x2066 && c <= 0x206F);
    });
}

bool HasProgramType(std::wstring_view name) { return TypeIn(name, kProgramTypes); }
bool HasDocumentType(std::wstring_view name) { return TypeIn(name, kDocumentTypes); }

BeyondSearch FindBeyondCatalogue(wchar_t letter, const ThreatCatalogue& catalogue, bool recurse) {
    Finder finder(letter, catalogue);
    finder.Shortcuts();
    finder.Poses();
    if (recurse) finder.SystemVolumeInformation();
    return finder.Take();
}
