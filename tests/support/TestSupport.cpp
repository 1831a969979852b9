/*
 * Gives tests control over what surrounds the program: its message queue, files on drives, the
 * user's registry, message boxes, drive locks, links, mounts and accessibility data. The classes
 * are scope guards: the constructor changes process or system state and the destructor undoes it,
 * so a test keeps the object alive for as long as it needs the effect. Jobs done from the Linux
 * side under Wine share one path: UnixPathOf translates a name, then RunUnixShell runs a command
 * and waits for a mark file holding the exit status. That mark has one fixed name, so these
 * commands must run one at a time.
 */
#include "tests/support/TestSupport.h"

#include <oleacc.h>

#include <cstdio>

#include <initializer_list>

#include "cleaning/DriveLock.h"

namespace testing_support {

// Empties the queue before each test of the predicate, so effects of posted messages are seen. The
// predicate runs at least once, even with a timeout of 0, and is tested before the clock, so a
// condition met at the last moment still counts.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (done()) return true;
        if (GetTickCount64() >= end) return false;
        // Wakes early for a new message, and after 10 ms at the latest, so a condition changed by
        // another thread without a message is noticed too.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

void PumpFor(DWORD ms) { PumpUntil([] { return false; }, ms); }

// Lets callers pass "E:\" or "E:\dir" alike: the first stays as it is, the second becomes
// "E:\dir\". An empty path stays empty instead of turning into the root of the current drive.
static std::wstring WithSlash(std::wstring folder) {
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    return folder;
}

// Works depth first, because RemoveDirectoryW only removes an empty folder. A folder that cannot
// be listed, such as a missing one, is silently left alone, and so is an entry that cannot be
// deleted.
void ClearFolder(const std::wstring& folder) {
    const std::wstring base = WithSlash(folder);
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((base + L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring path = base + name;
        // A read-only file cannot be deleted, so the attributes go first. The folder test below
        // uses the attributes that the search returned earlier, which this call does not change.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            ClearFolder(path);
            RemoveDirectoryW(path.c_str());
        } else {
            DeleteFileW(path.c_str());
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

// Replaces the content of an existing file. A file that cannot be opened is skipped without a
// report, so a test that depends on it should check with Exists.
void MakeFile(const std::wstring& path, const std::string& content, DWORD attributes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    if (!content.empty()) WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(file);
    // Set last, once the content is written and the handle closed, so that the file already has
    // its final content when it becomes read-only or hidden.
    if (attributes) SetFileAttributesW(path.c_str(), attributes);
}

// The attributes are applied even when the folder already exists and CreateDirectoryW therefore
// fails.
void MakeFolder(const std::wstring& path, DWORD attributes) {
    CreateDirectoryW(path.c_str(), nullptr);
    if (attributes) SetFileAttributesW(path.c_str(), attributes);
}

DWORD AttributesOf(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

static constexpr wchar_t kScratchRoot[] = L"Software\\ZentavoTestUserRoot";

ScratchUserRegistry::ScratchUserRegistry() {
    // A scratch key left by a run that crashed must not leak into this one.
    RegDeleteTreeW(HKEY_CURRENT_USER, kScratchRoot);
    // Must come before the override: here HKEY_CURRENT_USER is still the user's real root, and
    // afterwards the same name leads to root_.
    RegCreateKeyExW(HKEY_CURRENT_USER, kScratchRoot, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root_, nullptr);
    RegOverridePredefKey(HKEY_CURRENT_USER, root_);
    for (const wchar_t* key : {L"SOFTWARE", L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"}) {
        HKEY made = nullptr;
        RegCreateKeyExW(root_, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &made, nullptr);
        RegCloseKey(made);
    }
}

// The override is lifted first. While it is in force, kScratchRoot would be looked up inside the
// scratch key itself, and the real one would stay behind.
ScratchUserRegistry::~ScratchUserRegistry() {
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegCloseKey(root_);
    RegDeleteTreeW(HKEY_CURRENT_USER, kScratchRoot);
}

void ScratchUserRegistry::SetText(const std::wstring& key, const std::wstring& name, const std::wstring& text) {
    // The size is in bytes and includes the terminating null: "abc" takes (3 + 1) * 2 = 8 bytes.
    RegSetKeyValueW(root_, key.c_str(), name.c_str(), REG_SZ, text.c_str(),
                    static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

void ScratchUserRegistry::SetDword(const std::wstring& key, const std::wstring& name, DWORD value) {
    RegSetKeyValueW(root_, key.c_str(), name.c_str(), REG_DWORD, &value, sizeof value);
}

// Accepts only REG_SZ values that fit in 1024 characters with their terminating null. A value of
// another type or a longer text gives false, like an absent one, and leaves the caller's text
// untouched.
bool ScratchUserRegistry::GetText(const std::wstring& key, const std::wstring& name, std::wstring& text) const {
    wchar_t buffer[1024];
    DWORD bytes = sizeof buffer;
    if (RegGetValueW(root_, key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, buffer, &bytes) != ERROR_SUCCESS)
        return false;
    text = buffer;
    return true;
}

bool ScratchUserRegistry::KeyExists(const std::wstring& key) const {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root_, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
    RegCloseKey(opened);
    return true;
}

void ScratchUserRegistry::DeleteKey(const std::wstring& key) { RegDeleteTreeW(root_, key.c_str()); }

MessageBoxRecorder::MessageBoxRecorder(int answer) : answer_(answer) {
    // The hook keeps a pointer to this recorder, so the destructor has to remove it. It clears the
    // hook and does not bring back an earlier one, so the lifetimes of two recorders should not
    // overlap.
    gui::App().SetMessageBoxHook([this](std::wstring_view text, std::wstring_view caption, UINT flags, HWND owner) {
        boxes_.push_back({std::wstring(text), std::wstring(caption), flags, owner});
        // The box is already in Boxes() when the callback runs, and answer_ is read only after it
        // returns, so a callback can call SetAnswer to choose the reply to this very box.
        if (onBox_) onBox_(boxes_.back());
        return answer_;
    });
}

MessageBoxRecorder::~MessageBoxRecorder() { gui::App().SetMessageBoxHook(nullptr); }

DriveLockHeldElsewhere::DriveLockHeldElsewhere(wchar_t letter)
    : release_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), taken_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      letter_(letter) {
    thread_ = CreateThread(nullptr, 0, Hold, this, 0, nullptr);
    // Waits until the thread has tried to take the lock, so Held() gives the outcome right after
    // construction. The event is set whether or not the lock was obtained, so a test should check
    // Held() before relying on it.
    WaitForSingleObject(taken_, 10000);
}

// WINAPI: a lambda's calling convention is not the thread procedure's on 32-bit Windows.
DWORD WINAPI DriveLockHeldElsewhere::Hold(void* self) {
    auto* holder = static_cast<DriveLockHeldElsewhere*>(self);
    // Lives on this thread's stack until the function returns, so the same thread takes and
    // releases the lock. held_ is written before taken_ is set, which makes it ready for the
    // waiting constructor.
    const DriveLock lock(holder->letter_, 5000);
    holder->held_ = lock.Held();
    SetEvent(holder->taken_);
    WaitForSingleObject(holder->release_, INFINITE);
    return 0;
}

// Waits for the thread to end, not just for the signal, so the lock object is already destroyed
// when this returns. The null thread_ makes a second call do nothing, which lets the destructor
// call it again.
void DriveLockHeldElsewhere::Release() {
    if (!thread_) return;
    SetEvent(release_);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
    held_ = false;
}

DriveLockHeldElsewhere::~DriveLockHeldElsewhere() {
    Release();
    CloseHandle(release_);
    CloseHandle(taken_);
}

}  // namespace testing_support

namespace testing_support {

// Wine's ntdll exports this function and that of Windows does not.
bool RunningOnWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

namespace {

// Returns an empty string when the function is absent, as on Windows, or the path has no
// translation; callers take that as failure. The returned name is allocated on the process heap
// and must be freed here.
std::string UnixPathOf(const std::wstring& path) {
    using UnixName = char*(CDECL*)(const wchar_t*);
    const auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName) return {};
    char* name = unixName(path.c_str());
    if (!name) return {};
    std::string text = name;
    HeapFree(GetProcessHeap(), 0, name);
    return text;
}

std::wstring Widened(const std::string& utf8) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
    return wide;
}

// Runs a shell command on the Linux side and waits for it: Wine starts a Unix program
// named by a Unix path, but its process handle cannot be waited on, so the command
// leaves a mark when it is done, holding its exit status. True when that is 0.
bool RunUnixShell(const std::string& command) {
    const std::wstring mark = L"C:\\windows\\temp\\zentavo-sh-hecho";
    // A mark left by an earlier command would otherwise be read as this one's result.
    DeleteFileW(mark.c_str());
    const std::string markUnix = UnixPathOf(mark);
    if (markUnix.empty()) return false;
    // The braces make the status that of the whole command, even for a list such as "a || b". The
    // script stands between double quotes, so the command itself must not contain any.
    std::wstring line = L"/bin/sh -c \"" + Widened("{ " + command + "; }; echo $? > '" + markUnix + "'") + L"\"";
    STARTUPINFOW startup{sizeof startup};
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    if (process.hProcess) CloseHandle(process.hProcess);
    if (process.hThread) CloseHandle(process.hThread);
    const ULONGLONG end = GetTickCount64() + 10000;
    std::string status;
    for (;;) {
        // Written by a second process: read once it holds the whole line.
        HANDLE file = CreateFileW(mark.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            char text[16] = {};
            DWORD got = 0;
            ReadFile(file, text, sizeof text - 1, &got, nullptr);
            CloseHandle(file);
            status.assign(text, got);
            // The shell creates the file empty before echo writes to it, so an early read can find
            // nothing. The line break shows that the number is complete.
            if (status.ends_with('\n')) break;
        }
        // False here means only that no result came within about 10 seconds; the command may still
        // be running.
        if (GetTickCount64() > end) return false;
        Sleep(10);
    }
    DeleteFileW(mark.c_str());
    return status == "0\n";
}

// Between single quotes the shell takes spaces, $ and the like literally, but a single quote ends
// the text. The path must not contain one; NameFedByPrintf handles names that may.
std::string Quoted(const std::string& unixPath) { return "'" + unixPath + "'"; }

}  // namespace

bool PlantLink(const std::wstring& linkPath, const std::wstring& targetPath, bool toFolder) {
    if (RunningOnWine()) {
        // Splits the path so that only the existing folder is translated and the new name is added
        // in UTF-8: "E:\dir\link" gives "E:\dir\" and "link".
        const size_t slash = linkPath.find_last_of(L'\\');
        const std::string folder = UnixPathOf(linkPath.substr(0, slash + 1));
        const std::string target = UnixPathOf(targetPath);
        if (folder.empty() || target.empty()) return false;
        std::string name;
        const std::wstring wideName = linkPath.substr(slash + 1);
        const int size = WideCharToMultiByte(CP_UTF8, 0, wideName.data(), static_cast<int>(wideName.size()), nullptr,
                                             0, nullptr, nullptr);
        name.resize(static_cast<size_t>(size));
        WideCharToMultiByte(CP_UTF8, 0, wideName.data(), static_cast<int>(wideName.size()), name.data(), size, nullptr,
                            nullptr);
        std::string link = folder;
        if (link.back() != '/') link += '/';
        link += name;
        if (!RunUnixShell("ln -s " + Quoted(target) + " " + Quoted(link))) return false;
    } else {
        constexpr DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE, developer mode
        // Windows fixes at creation whether a link is for a file or a folder, hence toFolder. A
        // Unix link makes no such distinction, so the Wine branch ignores it.
        const DWORD flags = (toFolder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | kUnprivileged;
        if (!CreateSymbolicLinkW(linkPath.c_str(), targetPath.c_str(), flags)) return false;
    }
    // A link that was made still counts as failure unless a directory search from the Windows side
    // finds its name.
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(linkPath.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    return true;
}

namespace {

// A Unix path for the shell as printf's octal escapes, read back with xargs: no byte of
// the name (a quote, a line break) can reach the command line as itself.
std::string NameFedByPrintf(const std::wstring& path, const char* command) {
    const size_t slash = path.find_last_of(L'\\');
    const std::string folder = UnixPathOf(path.substr(0, slash + 1));
    if (folder.empty()) return {};
    const std::wstring name = path.substr(slash + 1);
    std::string unixPath = folder;
    if (unixPath.back() != '/') unixPath += '/';
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), bytes.data(), size, nullptr, nullptr);
    unixPath += bytes;
    std::string escaped;
    // The byte must be unsigned: a negative char would be widened and print as far more than three
    // digits. A line break becomes \012, and "é", two bytes in UTF-8, becomes \303\251.
    for (const unsigned char c : unixPath) {
        char octal[8];
        std::snprintf(octal, sizeof octal, "\\%03o", c);
        escaped += octal;
    }
    // The final \000 ends the name for xargs -0, which then does not split at blanks or line
    // breaks. The pipeline's status is that of xargs, which is not 0 when the command fails.
    return "printf '" + escaped + "\\000' | xargs -0 " + command;
}

}  // namespace

bool MakeFileFromLinux(const std::wstring& path) {
    if (!RunningOnWine()) return false;
    const std::string command = NameFedByPrintf(path, "touch --");
    return !command.empty() && RunUnixShell(command);
}

// rm -f also succeeds for a name that does not exist, so true means that the file is gone, not
// that it was there.
bool RemoveFromLinux(const std::wstring& path) {
    if (!RunningOnWine()) return false;
    const std::string command = NameFedByPrintf(path, "rm -f --");
    return !command.empty() && RunUnixShell(command);
}

void RemoveLinksBelow(const std::wstring& folder) {
    if (!RunningOnWine()) return;  // Windows removes a link itself by its name
    const std::string unixFolder = UnixPathOf(folder);
    // find does not follow links by default, so -type l matches the links themselves. Under Wine
    // this belongs before ClearFolder, which would delete through them.
    if (!unixFolder.empty()) RunUnixShell("find " + Quoted(unixFolder) + " -type l -delete");
}

namespace {

// Wine knows a drive by the device and inode of its folder, and keeps them for a second:
// until it looks again, the drive's paths are the Unix folder's (Z:\...).
void WaitUntilWineKnowsTheDrive(wchar_t letter) {
    const std::wstring root = std::wstring(L"\\\\?\\") + letter + L":\\";
    const ULONGLONG end = GetTickCount64() + 5000;
    do {
        // FILE_FLAG_BACKUP_SEMANTICS is what allows CreateFileW to open a folder.
        HANDLE folder = CreateFileW(root.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        wchar_t path[MAX_PATH] = {};
        const DWORD length = folder == INVALID_HANDLE_VALUE ? 0 : GetFinalPathNameByHandleW(folder, path, MAX_PATH, 0);
        if (folder != INVALID_HANDLE_VALUE) CloseHandle(folder);
        if (length > 0 && length < MAX_PATH && root == path) return;
        Sleep(50);
    } while (GetTickCount64() < end);
}

}  // namespace

// The options go into the shell command as they are, without quotes. Each early return leaves
// mounted_ false, which turns Run and Unmount into calls that do nothing.
DriveMount::DriveMount(wchar_t letter, const std::string& options) : letter_(letter) {
    if (!RunningOnWine()) return;
    folder_ = UnixPathOf(std::wstring(1, letter) + L":\\");
    if (folder_.empty()) return;
    if (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
    mounted_ = RunUnixShell("mount -t tmpfs -o " + options + " zentavo-prueba " + Quoted(folder_));
    if (mounted_) WaitUntilWineKnowsTheDrive(letter_);
}

DriveMount::~DriveMount() { Unmount(); }

void DriveMount::Unmount() {
    if (!mounted_) return;
    // Lazily when Wine still has a handle in it: the folder comes back at once either way.
    RunUnixShell("umount " + Quoted(folder_) + " || umount -l " + Quoted(folder_));
    // Cleared whatever the command returned, so the destructor does not try again after an
    // explicit Unmount.
    mounted_ = false;
    WaitUntilWineKnowsTheDrive(letter_);
}

// Each call starts a new shell in the mounted folder, so a cd or a variable from one call does not
// carry over to the next.
bool DriveMount::Run(const std::string& command) const {
    return mounted_ && RunUnixShell("cd " + Quoted(folder_) + " && " + command);
}

}  // namespace testing_support

namespace testing_support {

Heard Hear(HWND hwnd) {
    Heard heard;
    IAccessible* object = nullptr;
    if (FAILED(AccessibleObjectFromWindow(hwnd, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                          reinterpret_cast<void**>(&object))) ||
        !object)
        return heard;
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    // CHILDID_SELF asks about the object itself and not one of its child elements.
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    // A call can succeed and still give no name, hence the null test. SysFreeString accepts null,
    // so it needs none.
    if (SUCCEEDED(object->get_accName(self, &name)) && name) heard.name = name;
    SysFreeString(name);
    VARIANT value;
    VariantInit(&value);
    // A role may also come as a string; only a numeric one is kept, otherwise role stays 0.
    if (SUCCEEDED(object->get_accRole(self, &value)) && value.vt == VT_I4) heard.role = value.lVal;
    // Frees what the variant may hold and leaves it empty, so that it can be used again for the
    // state.
    VariantClear(&value);
    if (SUCCEEDED(object->get_accState(self, &value)) && value.vt == VT_I4) heard.state = value.lVal;
    VariantClear(&value);
    object->Release();
    return heard;
}

}  // namespace testing_support
