#include "cleaning/DriveLock.h"

namespace {

wchar_t UpperDriveLetter(wchar_t letter) {
    if (letter >= L'a' && letter <= L'z') return static_cast<wchar_t>(letter - L'a' + L'A');
    return letter >= L'A' && letter <= L'Z' ? letter : L'\0';
}

}  // namespace

std::wstring DriveLockName(wchar_t letter) {
    return std::wstring(L"Local\\Zentavo.limpieza.") + UpperDriveLetter(letter);
}

DriveLock::DriveLock(wchar_t letter, DWORD waitMs) {
    if (!UpperDriveLetter(letter)) {
        held_ = true;
        return;
    }
    // A mutex made by a process of another integrity level (an elevated run) refuses
    // this one access: CreateMutexW fails, and that process is cleaning the drive.
    mutex_ = CreateMutexW(nullptr, FALSE, DriveLockName(letter).c_str());
    if (!mutex_) return;
    // Abandoned: a run that held it ended without letting go (killed, the stick pulled
    // and the process ended); the lock is this run's now.
    const DWORD waited = WaitForSingleObject(mutex_, waitMs);
    held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

DriveLock::~DriveLock() {
    if (!mutex_) return;
    if (held_) ReleaseMutex(mutex_);
    CloseHandle(mutex_);
}
