#pragma once
// One cleaning per drive across processes: a resident Zentavo (its buttons and its
// watcher) and a command-line run take the drive's lock for the whole of a run, so two
// processes never walk and move on the same stick at once. The lock is a named mutex of
// the session, one per drive letter: drive letters belong to the session too.

#include <windows.h>

#include <string>

// "Local\Zentavo.limpieza.E" for 'e' or 'E'.
std::wstring DriveLockName(wchar_t letter);

// Held from construction to destruction when Held() says so. A mutex is owned by its
// thread, so a second run of the same thread would take it again: within one process
// the RunSlot keeps runs apart.
class DriveLock {
public:
    // Waits up to waitMs for the lock of the drive. A character that is no drive letter
    // names no drive anybody could be cleaning: such a lock is held at once.
    DriveLock(wchar_t letter, DWORD waitMs);
    ~DriveLock();
    DriveLock(const DriveLock&) = delete;
    DriveLock& operator=(const DriveLock&) = delete;

    bool Held() const { return held_; }

private:
    HANDLE mutex_ = nullptr;
    bool held_ = false;
};
