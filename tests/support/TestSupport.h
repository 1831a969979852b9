#pragma once
// Helpers of the tests: a bounded message pump, real folders on the drives of the
// test prefix, and a recorder that answers message boxes in place of a person.

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "gui/Application.h"

namespace testing_support {

// Dispatches messages until the predicate holds or the time is up; returns the predicate.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 5000);
void PumpFor(DWORD ms);

// Removes everything in a drive root or folder (attributes cleared first), keeping the folder.
void ClearFolder(const std::wstring& folder);
// Creates a file with the given content and then the given attributes (0: leave as made).
void MakeFile(const std::wstring& path, const std::string& content = {}, DWORD attributes = 0);
void MakeFolder(const std::wstring& path, DWORD attributes = 0);
DWORD AttributesOf(const std::wstring& path);
bool Exists(const std::wstring& path);

// Redirects the process's HKEY_CURRENT_USER to an empty scratch key for its lifetime,
// holding only SOFTWARE and the Run key, as every profile does. Run on Windows, a
// test then never sees or changes the user's own settings.
class ScratchUserRegistry {
public:
    ScratchUserRegistry();
    ~ScratchUserRegistry();
    ScratchUserRegistry(const ScratchUserRegistry&) = delete;
    ScratchUserRegistry& operator=(const ScratchUserRegistry&) = delete;
    // Writes a REG_SZ value under the scratch root, creating its key.
    void SetText(const std::wstring& key, const std::wstring& name, const std::wstring& text);
    void SetDword(const std::wstring& key, const std::wstring& name, DWORD value);
    // The text of a value, or nothing when it is absent.
    bool GetText(const std::wstring& key, const std::wstring& name, std::wstring& text) const;
    bool KeyExists(const std::wstring& key) const;
    void DeleteKey(const std::wstring& key);

private:
    HKEY root_ = nullptr;
};

// Records every message box and answers it.
class MessageBoxRecorder {
public:
    struct Box {
        std::wstring text;
        std::wstring caption;
        UINT flags;
        HWND owner;
    };
    explicit MessageBoxRecorder(int answer = IDOK);
    ~MessageBoxRecorder();
    const std::vector<Box>& Boxes() const { return boxes_; }
    void SetAnswer(int answer) { answer_ = answer; }
    // Runs while the box is up, before it is answered: a test can look at the windows
    // then, or act as the user would during a modal box.
    void OnBox(std::function<void(const Box&)> onBox) { onBox_ = std::move(onBox); }

private:
    std::vector<Box> boxes_;
    std::function<void(const Box&)> onBox_;
    int answer_;
};

// Holds a drive's cleaning lock (cleaning/DriveLock.h) on a thread of its own, as
// another Zentavo would: a lock held by this test's own thread would be taken again.
class DriveLockHeldElsewhere {
public:
    explicit DriveLockHeldElsewhere(wchar_t letter);
    ~DriveLockHeldElsewhere();  // lets go
    DriveLockHeldElsewhere(const DriveLockHeldElsewhere&) = delete;
    DriveLockHeldElsewhere& operator=(const DriveLockHeldElsewhere&) = delete;
    bool Held() const { return held_; }
    void Release();

private:
    static DWORD WINAPI Hold(void* self);
    HANDLE release_;
    HANDLE thread_ = nullptr;
    bool held_ = false;
    HANDLE taken_;
    wchar_t letter_;
};

}  // namespace testing_support

namespace testing_support {

bool RunningOnWine();

// A symbolic link at linkPath to targetPath (plain Windows paths), made the way the
// author of a stick makes one: under Wine a Unix symbolic link planted from the Linux
// side (Wine's CreateSymbolicLinkW reports success and makes nothing), on Windows
// CreateSymbolicLinkW. False when this system cannot make that kind of link here.
bool PlantLink(const std::wstring& linkPath, const std::wstring& targetPath, bool toFolder);
// A file whose name Windows refuses to make (a line break, an escape character), made
// from the Linux side as the author of a stick can make it; and its removal, which
// Windows refuses too. Only under Wine; false elsewhere.
bool MakeFileFromLinux(const std::wstring& path);
bool RemoveFromLinux(const std::wstring& path);
// Removes every link below a folder without following any: Wine's DeleteFileW removes
// what a Unix link points to, so links are taken away from the Linux side there.
void RemoveLinksBelow(const std::wstring& folder);

// A small file system of its own mounted on a drive's folder from the Linux side, as
// root, for the helper's lifetime (Wine only): a tmpfs with the mount options given
// ("size=256k", "ro"). It keeps user attributes, so Wine's DOS attributes work there.
class DriveMount {
public:
    DriveMount(wchar_t letter, const std::string& options);
    ~DriveMount();
    DriveMount(const DriveMount&) = delete;
    DriveMount& operator=(const DriveMount&) = delete;
    // False where it could not be mounted (not Wine, not root): the caller skips.
    bool Mounted() const { return mounted_; }
    // A shell command run in the mounted folder; true when it exits 0.
    bool Run(const std::string& command) const;
    void Unmount();

private:
    wchar_t letter_;
    std::string folder_;
    bool mounted_ = false;
};

}  // namespace testing_support

namespace testing_support {

// What a screen reader hears of a window through Active Accessibility: the name, role
// and state of its client object (empty when it gives none).
struct Heard {
    std::wstring name;
    long role = 0;
    long state = 0;
};
Heard Hear(HWND hwnd);

}  // namespace testing_support
