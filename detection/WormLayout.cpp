#include "detection/WormLayout.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "detection/GuiPacing.h"
#include "detection/ShortcutCommand.h"
#include "detection/ShortcutFile.h"
#include "detection/WalkReport.h"
#include "volume/DriveFiles.h"
#include "volume/FolderListing.h"
#include "volume/LongPath.h"

namespace {

// Adding a type widens three removals: the root files Poses considers, the files a shortcut may
// open and still lose, and what SideLoaded takes from a mixed folder.
constexpr std::array<std::wstring_view, 20> kProgramTypes{
    L".exe", L".dll", L".scr", L".com", L".pif", L".cpl", L".ocx", L".sys", L".bat", L".cmd",
    L".vbs", L".vbe", L".js",  L".jse", L".wsf", L".wsh", L".ps1", L".hta", L".msi", L".lnk"};

// These types work in two directions. Before a program's extension, one of them marks a disguise
// in Poses; in WormsOwn, a file of such a type keeps its folder from being taken whole.
constexpr std::array<std::wstring_view, 52> kDocumentTypes{
    L".doc",  L".docx", L".docm", L".dot",  L".dotx", L".xls",  L".xlsx", L".xlsm", L".ppt",  L".pptx", L".pps",
    L".ppsx", L".pdf",  L".txt",  L".rtf",  L".odt",  L".ods",  L".odp",  L".csv",  L".jpg",  L".jpeg", L".png",
    L".gif",  L".bmp",  L".tif",  L".tiff", L".heic", L".webp", L".svg",  L".mp3",  L".mp4",  L".m4a",  L".wav",
    L".wma",  L".ogg",  L".flac", L".avi",  L".mkv",  L".mov",  L".wmv",  L".mpg",  L".mpeg", L".3gp",  L".zip",
    L".rar",  L".7z",   L".htm",  L".html", L".xml",  L".psd",  L".epub", L".odg"};

// What runs a program of its own, loaded from the stick: Windows' own programs, the
// ones a worm's shortcut starts. Any other target is the user's program or document.
constexpr std::array<std::wstring_view, 10> kInterpreters{
    L"cmd.exe",      L"cmd",         L"%comspec%",  L"wscript.exe", L"cscript.exe",
    L"rundll32.exe", L"regsvr32.exe", L"mshta.exe", L"powershell.exe", L"pwsh.exe"};

// Programs a signed loader is, and the libraries it side-loads, by their types.
constexpr std::array<std::wstring_view, 4> kLoaderTypes{L".exe", L".scr", L".com", L".pif"};
constexpr std::array<std::wstring_view, 3> kLibraryTypes{L".dll", L".ocx", L".cpl"};

bool EqualsFolded(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

std::wstring Folded(std::wstring_view text) { return FoldedPath(text); }

bool TypeIn(std::wstring_view name, std::span<const std::wstring_view> types) {
    const std::wstring_view type = ExtensionOf(name);
    return std::ranges::any_of(types, [&](std::wstring_view t) { return EqualsFolded(t, type); });
}

std::wstring_view NameOf(std::wstring_view path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring_view::npos ? path : path.substr(slash + 1);
}

std::wstring_view StemOf(std::wstring_view name) { return name.substr(0, name.size() - ExtensionOf(name).size()); }

bool IsFolder(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
bool HiddenAndSystem(DWORD attributes) {
    constexpr DWORD kBoth = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    return (attributes & kBoth) == kBoth;
}

// A name as Windows resolves it on a path: its final dots and spaces dropped.
std::wstring_view AsResolved(std::wstring_view name) {
    if (name == L"." || name == L"..") return name;
    while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) name.remove_suffix(1);
    return name;
}

// Characters no name on a path may hold: wildcards, a stream's colon, quotes, controls.
bool NameAllowed(std::wstring_view name) {
    return !name.empty() && std::ranges::none_of(name, [](wchar_t c) {
        return c < 0x20 || c == L'*' || c == L'?' || c == L'<' || c == L'>' || c == L'"' || c == L'|' || c == L':';
    });
}

// Names looked up for one shortcut, or by one rule.
class Budget {
public:
    explicit Budget(size_t most) : left_(most) {}
    bool Spend() {
        if (left_ == 0) {
            spent_ = true;
            return false;
        }
        --left_;
        return true;
    }
    bool Spent() const { return spent_; }

private:
    size_t left_;
    bool spent_ = false;
};

// The drive as this pass sees it: folders held open from the root down, each listed once
// through its own handle, and every path resolved once within the run.
class DriveView {
public:
    struct Folder {
        std::optional<DriveFolder> held;
        bool listed = false;
        bool whole = false;  // listed to its end
        std::vector<HeldEntry> entries;
        std::unordered_map<std::wstring, size_t> byName;  // folded long and short names
        // Names looked up one by one before the folder was listed, found or not: each
        // found is the entry itself (LookUpIn), so no further open need show it.
        std::unordered_map<std::wstring, std::optional<HeldEntry>> lookedUp;
    };
    struct Found {
        std::wstring path;  // the long names, from the root
        HeldEntry entry;
        Folder* folder;     // the folder that lists it
    };

    explicit DriveView(wchar_t letter) : root_(std::wstring(1, letter) + L":\\") {
        auto folder = std::make_unique<Folder>();
        folder->held = DriveFolder::Open(root_);
        rootFolder_ = folder.get();
        folders_.emplace(Folded(root_), std::move(folder));
    }

    const std::wstring& Root() const { return root_; }
    Folder& RootFolder() { return *rootFolder_; }

    // The folder's listing, made the first time it is asked for.
    const std::vector<HeldEntry>& Entries(Folder& folder) {
        if (folder.listed || !folder.held) return folder.entries;
        folder.listed = true;
        const size_t room = kEntriesLeft();
        folder.whole = ListHeldFolder(*folder.held, std::min(room, FinderLimits::kEntriesOfAFolder), folder.entries);
        listed_ += folder.entries.size();
        for (size_t i = 0; i < folder.entries.size(); ++i) {
            folder.byName.emplace(Folded(folder.entries[i].name), i);
            if (!folder.entries[i].shortName.empty()) folder.byName.emplace(Folded(folder.entries[i].shortName), i);
        }
        return folder.entries;
    }

    // A folder that was listed answers from its listing; any other is asked for the one
    // name, which spares listing a folder for each shortcut in it.
    const HeldEntry* EntryNamed(Folder& folder, std::wstring_view name) {
        const std::wstring key = Folded(name);
        if (folder.listed) {
            const auto at = folder.byName.find(key);
            return at == folder.byName.end() ? nullptr : &folder.entries[at->second];
        }
        if (!folder.held) return nullptr;
        auto [at, added] = folder.lookedUp.try_emplace(key);
        if (added) at->second = LookUpIn(*folder.held, name);
        return at->second ? &*at->second : nullptr;
    }

    // The subfolder of a listed entry, held; null when it is not a plain folder of the
    // drive there.
    Folder* Subfolder(Folder& parent, const HeldEntry& entry) {
        if (!parent.held || !EntersFolder(entry.attributes)) return nullptr;
        const std::wstring path = parent.held->PathOf(entry.name);
        auto& slot = folders_[Folded(path)];
        if (!slot) {
            slot = std::make_unique<Folder>();
            slot->held = DriveFolder::OpenIn(*parent.held, entry.name);
        }
        return slot->held ? slot.get() : nullptr;
    }

    // The entry at a full plain path of this drive, found name by name from the root: a
    // name that is a link, or leads off the drive, or is not there, ends the way with
    // nothing. A way resolved before costs nothing.
    std::optional<Found> Resolve(std::wstring_view plainPath, Budget& budget) {
        if (plainPath.size() < 3 || !EqualsFolded(plainPath.substr(0, 2), std::wstring_view(root_).substr(0, 2)) ||
            (plainPath[2] != L'\\' && plainPath[2] != L'/'))
            return std::nullopt;
        const std::wstring key = Folded(plainPath);
        if (const auto known = resolved_.find(key); known != resolved_.end()) return known->second;
        std::optional<Found> found = Walk(plainPath.substr(3), budget);
        // A way cut short by the budget may resolve for another shortcut that has some left.
        if (!budget.Spent()) resolved_.emplace(key, found);
        return found;
    }

    // The subfolder `name` of a folder not listed, opened by that name; null when that
    // is not a plain folder there (an 8.3 name, a link, a file, nothing).
    Folder* Held(Folder& parent, std::wstring_view name) {
        const std::wstring path = parent.held->PathOf(name);
        auto& slot = folders_[Folded(path)];
        if (!slot) {
            slot = std::make_unique<Folder>();
            slot->held = DriveFolder::OpenIn(*parent.held, name);
        }
        return slot->held ? slot.get() : nullptr;
    }

    // The folder of a full plain path, held; null when it is not a plain folder of the
    // drive there.
    Folder* FolderAt(std::wstring_view plainPath, Budget& budget) {
        if (plainPath.size() <= 3) return rootFolder_;
        const std::optional<Found> found = Resolve(plainPath, budget);
        return found ? Subfolder(*found->folder, found->entry) : nullptr;
    }

    // Whether the entry was looked up alone in its folder, which showed it is itself.
    bool ShownItself(Folder& folder, const HeldEntry& entry) const {
        const auto at = folder.lookedUp.find(Folded(entry.name));
        return at != folder.lookedUp.end() && at->second && at->second->name == entry.name;
    }

    // Whether the drive's budget of lookups is spent.
    bool Exhausted() const { return lookups_ >= FinderLimits::kLookups; }

private:
    size_t kEntriesLeft() const {
        return listed_ >= FinderLimits::kEntriesListed ? 0 : FinderLimits::kEntriesListed - listed_;
    }

    std::optional<Found> Walk(std::wstring_view rest, Budget& budget) {
        std::vector<std::wstring_view> names;
        for (size_t at = 0; at <= rest.size();) {
            const size_t end = std::min(rest.find_first_of(L"\\/", at), rest.size());
            const std::wstring_view name = AsResolved(rest.substr(at, end - at));
            at = end + 1;
            if (name.empty() || name == L".") continue;
            if (name == L"..") {
                if (!names.empty()) names.pop_back();
                continue;
            }
            if (!NameAllowed(name)) return std::nullopt;
            names.push_back(name);
        }
        if (names.empty()) return std::nullopt;
        Folder* folder = rootFolder_;
        for (size_t i = 0; i < names.size(); ++i) {
            if (Exhausted() || !budget.Spend()) return std::nullopt;
            ++lookups_;
            if (!folder) return std::nullopt;
            if (i + 1 < names.size() && !folder->listed) {
                // A folder on the way is opened by its name straight away: the open itself
                // refuses anything but a plain folder of the drive at exactly that path.
                if (Folder* known = Held(*folder, names[i])) {
                    folder = known;
                    continue;
                }
            }
            const HeldEntry* entry = EntryNamed(*folder, names[i]);
            // A link ends the way here, before anything in it is listed or opened.
            if (!entry || (entry->attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return std::nullopt;
            if (i + 1 == names.size()) return Found{folder->held->PathOf(entry->name), *entry, folder};
            folder = Subfolder(*folder, *entry);
        }
        return std::nullopt;
    }

    std::wstring root_;
    Folder* rootFolder_ = nullptr;
    std::unordered_map<std::wstring, std::unique_ptr<Folder>> folders_;  // by folded path
    std::unordered_map<std::wstring, std::optional<Found>> resolved_;   // by folded path asked for
    size_t listed_ = 0;
    size_t lookups_ = 0;
};

using Found = DriveView::Found;

class Finder {
public:
    Finder(wchar_t letter, const ThreatCatalogue& catalogue, const FinderOptions& options)
        : view_(letter), root_(view_.Root()), catalogue_(catalogue), options_(options),
          quarantine_(Folded(root_ + L"Cuarentena\\")) {
        removable_ = GetDriveTypeW(root_.c_str()) == DRIVE_REMOVABLE;
        if (DWORD serial = 0; GetVolumeInformationW(root_.c_str(), nullptr, 0, &serial, nullptr, nullptr, nullptr, 0))
            serial_ = serial;
        Breathe();
    }

    // The shortcuts in the root that the catalogue takes, and what each leads to.
    void RootShortcuts() {
        size_t read = 0;
        DriveView::Folder& root = view_.RootFolder();
        for (const HeldEntry& entry : view_.Entries(root)) {
            if (Stopped() || IsFolder(entry.attributes) || !HasShortcutType(entry.name)) continue;
            if (read++ >= FinderLimits::kShortcutsInRoot) break;
            const Verdict verdict =
                JudgeEntry(catalogue_, root_, entry.name, {.attributes = entry.attributes, .size = entry.size});
            if (!verdict.threat || !SpendRead()) continue;
            if (const std::optional<ShortcutFacts> facts = ReadShortcut(OpenFileIn(*root.held, entry.name, GENERIC_READ)))
                FollowShortcut(root, entry, *facts, false);
        }
    }

    // The shortcuts below the root with a worm's shape, and what each leads to. Each is
    // read first by the path the census listed it at (the file itself, no link), so
    // that a stick of files merely named .lnk costs a read each and no listing.
    void ShortcutsBelowRoot() {
        size_t read = 0;
        for (const std::wstring& path : options_.shortcutsBelowRoot) {
            if (Stopped() || read++ >= FinderLimits::kShortcutsBelowRoot || !SpendRead()) break;
            const FileHandle file = OpenDriveFileForReading(path);
            FILE_BASIC_INFO basic{};
            const std::optional<ShortcutFacts> facts = ReadShortcut(file);
            if (!facts || !GetFileInformationByHandleEx(file.Get(), FileBasicInfo, &basic, sizeof basic)) continue;
            Budget budget(FinderLimits::kLookupsPerShortcut);
            DriveView::Folder* folder = view_.FolderAt(ParentOf(path), budget);
            if (!folder) continue;
            // The file itself, as its own handle showed it where the census listed it.
            LARGE_INTEGER size{};
            GetFileSizeEx(file.Get(), &size);
            const HeldEntry entry{std::wstring(NameOf(path)), {}, basic.FileAttributes, size.QuadPart};
            if (!EqualsFolded(folder->held->PathOf(entry.name), path)) continue;
            FollowShortcut(*folder, entry, *facts, true, true);
        }
    }

    void Poses() {
        DriveView::Folder& root = view_.RootFolder();
        const std::vector<HeldEntry>& entries = view_.Entries(root);
        const auto blankHiddenFolder = std::ranges::find_if(entries, [](const HeldEntry& e) {
            return IsFolder(e.attributes) && (e.attributes & FILE_ATTRIBUTE_HIDDEN) && IsBlankName(e.name);
        });
        const std::wstring blank = blankHiddenFolder == entries.end() ? L"" : root_ + blankHiddenFolder->name;
        for (const HeldEntry& entry : entries) {
            if (IsFolder(entry.attributes) || !HasProgramType(entry.name) || HasShortcutType(entry.name)) continue;
            if (std::optional<std::wstring> evidence = PosesAsUserFile(root, entry, blank))
                Add({root_ + entry.name, BeyondRule::Pose, {}, {}, std::move(*evidence)}, root, entry);
        }
    }

    // A program named after the drive's label (its type aside), and the data named with it.
    void NamedAfterTheDrive() {
        if (!removable_) return;
        wchar_t label[MAX_PATH + 1]{};
        if (!GetVolumeInformationW(root_.c_str(), label, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0)) return;
        const std::wstring_view name = AsResolved(label);
        if (name.empty()) return;
        DriveView::Folder& root = view_.RootFolder();
        std::vector<const HeldEntry*> named;
        const HeldEntry* program = nullptr;
        for (const HeldEntry& entry : view_.Entries(root)) {
            if (IsFolder(entry.attributes) || HasShortcutType(entry.name) || HasDocumentType(entry.name) ||
                !EqualsFolded(StemOf(entry.name), name))
                continue;
            if (!program && IsProgram(root, entry)) program = &entry;
            else named.push_back(&entry);
        }
        if (!program) return;
        const std::wstring programPath = root_ + program->name;
        Add({programPath, BeyondRule::DriveLabel, {}, {}}, root, *program);
        for (const HeldEntry* entry : named)
            Add({root_ + entry->name, BeyondRule::DriveLabel, {}, programPath}, root, *entry);
    }

    // Windows puts no program in a stick's root that is hidden and system; a user who
    // hides a file sets hidden only.
    void HiddenSystemPrograms() {
        if (!removable_) return;
        DriveView::Folder& root = view_.RootFolder();
        for (const HeldEntry& entry : view_.Entries(root)) {
            if (Stopped()) return;
            if (IsFolder(entry.attributes) || !HiddenAndSystem(entry.attributes) || HasShortcutType(entry.name) ||
                HasDocumentType(entry.name))
                continue;
            // Its own attributes convict it: the walk leaves them until it has moved.
            if (IsProgram(root, entry))
                Add({root_ + entry.name, BeyondRule::HiddenSystem, {}, {}, root_ + entry.name}, root, entry);
        }
    }

    // Inside a blank-named folder of the root: a signed program beside the library it
    // side-loads. Only where both are there, and never a document or a photo.
    void ProgramsInBlankFolders() {
        DriveView::Folder& root = view_.RootFolder();
        for (const HeldEntry& folderEntry : view_.Entries(root)) {
            if (Stopped()) return;
            if (!EntersFolder(folderEntry.attributes) || !IsBlankName(folderEntry.name)) continue;
            DriveView::Folder* folder = view_.Subfolder(root, folderEntry);
            if (!folder) continue;
            std::vector<const HeldEntry*> loaders, libraries;
            for (const HeldEntry& entry : view_.Entries(*folder)) {
                if (IsFolder(entry.attributes) || HasDocumentType(entry.name)) continue;
                if (TypeIn(entry.name, kLibraryTypes)) libraries.push_back(&entry);
                else if (TypeIn(entry.name, kLoaderTypes) || (!HasProgramType(entry.name) && StartsWithMz(*folder, entry)))
                    loaders.push_back(&entry);
            }
            // A library is what convicts: the loaders move first, so a run cut among
            // these moves leaves libraries, which are still taken, with any loader left.
            if (libraries.empty()) continue;
            for (const std::vector<const HeldEntry*>* group : {&loaders, &libraries})
                for (const HeldEntry* entry : *group)
                    Add({folder->held->PathOf(entry->name), BeyondRule::BlankFolder, {}, {}}, *folder, *entry);
        }
    }

    void SystemVolumeInformation() {
        if (!removable_) return;
        DriveView::Folder& root = view_.RootFolder();
        const HeldEntry* entry = view_.EntryNamed(root, L"System Volume Information");
        if (!entry || entry->name != L"System Volume Information") return;
        DriveView::Folder* top = view_.Subfolder(root, *entry);
        if (!top) return;
        // Breadth first over held folders, bounded in entries, however deep or wide.
        std::vector<DriveView::Folder*> pending{top};
        size_t seen = 0;
        for (size_t next = 0; next < pending.size() && !Stopped(); ++next) {
            DriveView::Folder& folder = *pending[next];
            for (const HeldEntry& e : view_.Entries(folder)) {
                if (++seen > FinderLimits::kSystemVolumeEntries) return;
                Breathe();
                if (EntersFolder(e.attributes)) {
                    if (DriveView::Folder* sub = view_.Subfolder(folder, e)) pending.push_back(sub);
                } else if (IsProgram(folder, e)) {
                    Add({folder.held->PathOf(e.name), BeyondRule::SystemVolume, {}, {}}, folder, e);
                }
            }
        }
    }

    BeyondSearch Take() { return {std::move(found_), std::move(cutShort_)}; }

private:
    void Breathe() {
        if (!options_.report || stopped_ || !pacing_.Due()) return;
        if (!options_.report->Breathe()) stopped_ = true;
        pacing_.Updated();
    }
    bool Stopped() {
        Breathe();
        return stopped_ || view_.Exhausted();
    }

    static std::optional<ShortcutFacts> ReadShortcut(const FileHandle& file) {
        LARGE_INTEGER size{};
        if (!file || !GetFileSizeEx(file.Get(), &size) || size.QuadPart <= 0) return std::nullopt;
        std::vector<uint8_t> bytes(static_cast<size_t>(std::min<LONGLONG>(size.QuadPart, kLargestShortcut)));
        DWORD got = 0;
        if (!ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr)) return std::nullopt;
        bytes.resize(got);
        return ParseShortcut(bytes);
    }

    // `itself`: the entry was shown to be the file itself, no link.
    void FollowShortcut(DriveView::Folder& folder, const HeldEntry& entry, const ShortcutFacts& facts, bool belowRoot,
                        bool itself = false) {
        const std::wstring shortcut = folder.held->PathOf(entry.name);
        const ShortcutPaths followed = FollowShortcutText(facts, WithTrailingBackslash(folder.held->Path()), serial_);
        const std::vector<NamedPath>& named = followed.paths;
        Budget budget(FinderLimits::kLookupsPerShortcut);
        if (!WormShaped(facts, folder, entry, named, budget)) {
            if (budget.Spent()) CutShort(shortcut);
            return;
        }
        if (followed.cutShort) CutShort(shortcut);
        if (belowRoot) Add({shortcut, BeyondRule::BaitShortcut, {}, {}}, folder, entry, itself);
        for (const NamedPath& path : named) {
            if (Stopped() || budget.Spent()) break;
            FollowNamed(path, shortcut, budget);
        }
        if (budget.Spent()) CutShort(shortcut);
    }

    void CutShort(const std::wstring& shortcut) {
        if (cutShort_.empty() || cutShort_.back() != shortcut) cutShort_.push_back(shortcut);
    }

    // A worm's shortcut, told by its shape and not by where it lies: it starts one of
    // Windows' interpreters; or its target lies in a folder the worm made; or it stands
    // in for a hidden original of its own name (Fotos.lnk beside a hidden Fotos).
    bool WormShaped(const ShortcutFacts& facts, DriveView::Folder& folder, const HeldEntry& entry,
                    const std::vector<NamedPath>& named, Budget& budget) {
        const std::wstring target = facts.Target();
        if (std::ranges::any_of(kInterpreters, [&](std::wstring_view i) {
                return EqualsFolded(NameOf(target), i);
            }))
            return true;
        if (const HeldEntry* original = view_.EntryNamed(folder, StemOf(entry.name));
            original && original != &entry && (original->attributes & FILE_ATTRIBUTE_HIDDEN))
            return true;
        for (const NamedPath& path : named) {
            if (path.role != PathRole::Target) continue;
            for (const std::wstring& candidate : path.candidates) {
                const std::optional<Found> found = view_.Resolve(candidate, budget);
                if (!found) continue;
                return !OutermostWormFolder(ParentOf(found->path), budget).empty();
            }
        }
        return false;
    }

    // A root program that poses as the user's file: a document's name with a program's
    // type after it, a name the hidden original beside it had, or anything beside the
    // hidden blank-named folder `blank` that holds the user's files. What convicts it
    // (empty: its own name), or nothing when it does not pose.
    std::optional<std::wstring> PosesAsUserFile(DriveView::Folder& root, const HeldEntry& entry,
                                                const std::wstring& blank) {
        const std::wstring_view stem = StemOf(entry.name);
        // informe.docx.exe, fotos.jpg.scr
        if (HasDocumentType(stem)) return std::wstring();
        // Fotos.exe beside a hidden Fotos
        if (const HeldEntry* other = view_.EntryNamed(root, stem);
            other && other != &entry && (other->attributes & FILE_ATTRIBUTE_HIDDEN))
            return root_ + other->name;
        // USB Driver.exe and version.dll beside the hidden blank-named folder
        if (!blank.empty()) return blank;
        return std::nullopt;
    }

    void FollowNamed(const NamedPath& named, const std::wstring& shortcut, Budget& budget) {
        for (const std::wstring& candidate : named.candidates) {
            const std::optional<Found> found = view_.Resolve(candidate, budget);
            if (!found) {
                if (budget.Spent()) return;
                continue;
            }
            const HeldEntry& entry = found->entry;
            // The folders, documents and photos a shortcut opens are the user's own.
            if (IsFolder(entry.attributes) || HasDocumentType(entry.name)) return;
            // What an interpreter reads may be data of any other type; what is run or
            // opened is a program, or the user's own file.
            const bool payload = named.role == PathRole::Fed || IsProgram(*found->folder, entry);
            if (!payload || EqualsFolded(found->path, shortcut)) return;
            if (!IsPlainEntryIn(*found->folder->held, entry.name)) return;
            // A program the user allowed is theirs, and so is what lies beside it.
            if (Allowed(*found->folder, entry)) return;
            if (IsProgram(*found->folder, entry)) {
                SideLoaded(*found, shortcut, budget);
            } else {
                Add({found->path, BeyondRule::Shortcut, shortcut, {}}, *found->folder, entry);
            }
            return;
        }
    }

    // The payload program, and the libraries and data it lies among in a folder the worm
    // made: the folder whole when it holds nothing else, the folder first.
    void SideLoaded(const Found& program, const std::wstring& shortcut, Budget& budget) {
        const BeyondFinding own{program.path, BeyondRule::Shortcut, shortcut, {}};
        const std::wstring folderPath = ParentOf(program.path);
        const std::wstring wormFolder = folderPath.size() > 3 ? OutermostWormFolder(folderPath, budget) : L"";
        if (wormFolder.empty()) {
            Add(own, *program.folder, program.entry);
            return;
        }
        DriveView::Folder& folder = *program.folder;
        // Each folder is weighed once: a command naming every program of a big folder
        // costs one pass over it, not one per program.
        if (!sideLoadedFolders_.insert(Folded(folderPath)).second) {
            Add(own, folder, program.entry);
            return;
        }
        const std::vector<HeldEntry>& entries = view_.Entries(folder);
        if (folder.whole && std::ranges::all_of(entries, [&](const HeldEntry& e) { return WormsOwn(folder, e); })) {
            const std::wstring whole = WholeWormFolder(folderPath, wormFolder, budget);
            AddFolder({whole, BeyondRule::SideLoaded, shortcut, program.path, wormFolder});
            Add(own, folder, program.entry);
            return;
        }
        // A folder that mixes them: only the program files beside it, before the program,
        // which is what they are known by: a run cut in between leaves it.
        for (const HeldEntry& e : entries)
            if (!IsFolder(e.attributes) && HasProgramType(e.name) && !HasShortcutType(e.name) &&
                !EqualsFolded(e.name, program.entry.name))
                Add({folder.held->PathOf(e.name), BeyondRule::SideLoaded, shortcut, program.path, wormFolder}, folder,
                    e);
        Add(own, folder, program.entry);
    }

    // The outermost folder the worm made, on the way from the root to `folder`; empty
    // when there is none.
    std::wstring OutermostWormFolder(const std::wstring& folder, Budget& budget) {
        for (size_t at = 3; at <= folder.size(); ++at) {
            if (at != folder.size() && folder[at] != L'\\') continue;
            const std::optional<Found> found = view_.Resolve(std::wstring_view(folder).substr(0, at), budget);
            if (!found) return {};
            if (WormMade(*found)) return found->path;
        }
        return {};
    }

    // `folder`, or the folder above it, up to `wormFolder`, that holds nothing but it and
    // the worm's own files.
    std::wstring WholeWormFolder(const std::wstring& folder, const std::wstring& wormFolder, Budget& budget) {
        std::wstring whole = folder;
        while (whole.size() > wormFolder.size()) {
            const std::optional<Found> inner = view_.Resolve(whole, budget);
            if (!inner) break;
            DriveView::Folder& around = *inner->folder;
            const std::vector<HeldEntry>& entries = view_.Entries(around);
            if (!around.whole) break;
            const bool nothingElse = std::ranges::all_of(entries, [&](const HeldEntry& e) {
                return EqualsFolded(e.name, inner->entry.name) || WormsOwn(around, e);
            });
            if (!nothingElse) break;
            whole = ParentOf(whole);
        }
        return whole;
    }

    // Made by the worm: hidden and system, or a blank name no one can type, or a recycler
    // of a removable drive, which Windows never makes there, dressed as one by its
    // desktop.ini. A folder the user hid is hidden only.
    bool WormMade(const Found& found) {
        const HeldEntry& entry = found.entry;
        if (!EntersFolder(entry.attributes)) return false;
        if (HiddenAndSystem(entry.attributes) || IsBlankName(entry.name)) return true;
        const std::wstring_view name = entry.name;
        if (!removable_ || !(EqualsFolded(name, L"RECYCLER") || EqualsFolded(name, L"RECYCLER.BIN") ||
                             EqualsFolded(name, L"Recycled")))
            return false;
        DriveView::Folder* folder = view_.Subfolder(*found.folder, entry);
        return folder && RecycleBinDesktopIni(*folder);
    }

    bool RecycleBinDesktopIni(DriveView::Folder& folder) {
        const HeldEntry* ini = view_.EntryNamed(folder, L"desktop.ini");
        if (!ini || IsFolder(ini->attributes) || !SpendRead()) return false;
        const FileHandle file = OpenFileIn(*folder.held, ini->name, GENERIC_READ);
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

    // What a worm's folder holds: programs, data without a document type, desktop.ini;
    // nothing the user allowed.
    bool WormsOwn(DriveView::Folder& folder, const HeldEntry& e) {
        if (IsFolder(e.attributes) || HasDocumentType(e.name)) return false;
        return !Allowed(folder, e);
    }

    bool SpendRead() { return reads_ < FinderLimits::kContentReads && ++reads_; }

    // The first bytes of a program for Windows, read through the file's own handle.
    bool StartsWithMz(DriveView::Folder& folder, const HeldEntry& entry) {
        if (entry.size < 2 || !folder.held || !SpendRead()) return false;
        const FileHandle file = OpenFileIn(*folder.held, entry.name, GENERIC_READ);
        if (!file) return false;
        char head[2]{};
        DWORD got = 0;
        return ReadFile(file.Get(), head, 2, &got, nullptr) && got == 2 && head[0] == 'M' && head[1] == 'Z';
    }

    bool IsProgram(DriveView::Folder& folder, const HeldEntry& entry) {
        if (IsFolder(entry.attributes) || HasDocumentType(entry.name)) return false;
        return HasProgramType(entry.name) || StartsWithMz(folder, entry);
    }

    // A file the user allowed ("Restaurar y permitir") is never taken again.
    bool Allowed(DriveView::Folder& folder, const HeldEntry& entry) {
        const SignatureSet* signatures = catalogue_.signatures;
        if (IsFolder(entry.attributes) || !signatures || signatures->Empty() || !folder.held) return false;
        const unsigned kinds = signatures->KindsFor(entry.size);
        if (!kinds || !SpendRead()) return false;
        const FileHandle file = OpenFileIn(*folder.held, entry.name, GENERIC_READ);
        return file && signatures->Allowed(entry.size, ReadHandleDigests(file.Get(), kinds));
    }

    bool Admissible(const std::wstring& path) {
        const std::wstring folded = Folded(path);
        if (folded.starts_with(quarantine_)) return false;
        return taken_.insert(folded).second;
    }

    void Add(BeyondFinding finding, DriveView::Folder& folder, const HeldEntry& entry, bool itself = false) {
        // Wine lists a Unix link as what it leads to; only its handle tells.
        if (!folder.held || (!itself && !view_.ShownItself(folder, entry) && !IsPlainEntryIn(*folder.held, entry.name)) ||
            Allowed(folder, entry) || !Admissible(finding.path))
            return;
        found_.push_back(std::move(finding));
    }
    void AddFolder(BeyondFinding finding) {
        if (Admissible(finding.path)) found_.push_back(std::move(finding));
    }

    DriveView view_;
    const std::wstring root_;
    const ThreatCatalogue& catalogue_;
    const FinderOptions& options_;
    const std::wstring quarantine_;  // folded, with its backslash
    bool removable_ = false;
    GuiPacing pacing_;
    bool stopped_ = false;
    size_t reads_ = 0;
    std::unordered_set<std::wstring> taken_;  // folded paths of the findings
    std::unordered_set<std::wstring> sideLoadedFolders_;  // folded paths of the folders weighed
    std::vector<BeyondFinding> found_;
    std::optional<uint32_t> serial_;  // the drive's volume serial
    std::vector<std::wstring> cutShort_;
};

}  // namespace

// One visible character is enough for false. Single UTF-16 units are tested, so a character beyond
// U+FFFF, stored as two surrogates, never counts as blank.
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
bool HasShortcutType(std::wstring_view name) { return EqualsFolded(ExtensionOf(name), L".lnk"); }

BeyondSearch FindBeyondCatalogue(wchar_t letter, const ThreatCatalogue& catalogue, bool recurse,
                                 const FinderOptions& options) {
    Finder finder(letter, catalogue, options);
    finder.RootShortcuts();
    if (recurse) finder.ShortcutsBelowRoot();
    finder.Poses();
    finder.NamedAfterTheDrive();
    finder.HiddenSystemPrograms();
    if (recurse) {
        finder.ProgramsInBlankFolders();
        finder.SystemVolumeInformation();
    }
    return finder.Take();
}
