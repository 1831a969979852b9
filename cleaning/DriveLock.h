#pragma once
// One cleaning per drive across processes: a resident Zentavo (its buttons, its watcher
// and its restores) and a command-line run take the drive's lock for the whole of what
// they do on the stick, so two processes never walk, move or restore on it at once. The
// lock is a named mutex per drive letter in the global namespace: a USB drive letter is
// seen by every session, so a scheduled task or another user's session is kept out too.

#include <windows.h>

#include <string>
#include <string_view>

// "Global\Zentavo.limpieza.E" for 'e' or 'E'; `space` names another namespace.
std::wstring DriveLockName(wchar_t letter, std::wstring_view space = L"Global\\");

// Held from construction to destruction when Held() says so. A mutex is owned by its
// thread, so a second run of the same thread would take it again: within one process
// the RunSlot keeps runs apart.
class DriveLock {
public:
    // Waits up to waitMs for the lock of the drive. A character that is no drive letter
    // names no drive anybody could be cleaning: such a lock is held at once. The session's
    // namespace is used only where the system refuses to make the global name at all;
    // `space` stands for "Global\" (another namespace shows how a refusal is met).
    DriveLock(wchar_t letter, DWORD waitMs, std::wstring_view space = L"Global\\");
    ~DriveLock();
    DriveLock(const DriveLock&) = delete;
    DriveLock& operator=(const DriveLock&) = delete;

    bool Held() const { return held_; }
    // Not held because the name is taken by something no Zentavo makes: another kind of
    // object, or a mutex that refuses every Zentavo. Whoever holds it keeps every run
    // off the drive while it lives.
    bool Blocked() const { return blocked_; }

private:
    HANDLE mutex_ = nullptr;
    bool held_ = false;
    bool blocked_ = false;
};
