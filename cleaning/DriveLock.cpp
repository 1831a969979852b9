#include "cleaning/DriveLock.h"

#include <sddl.h>

namespace {

wchar_t UpperDriveLetter(wchar_t letter) {
    if (letter >= L'a' && letter <= L'z') return static_cast<wchar_t>(letter - L'a' + L'A');
    return letter >= L'A' && letter <= L'Z' ? letter : L'\0';
}

constexpr DWORD kWaitAndRelease = SYNCHRONIZE | MUTEX_MODIFY_STATE;

// The global mutex of a drive, made or opened; null when the name is held by what this
// process may not open (`blocked`: another kind of object, or a mutex whose access list
// refuses what every Zentavo grants), or when the global namespace refused the name
// itself (`refused`).
HANDLE GlobalMutex(const std::wstring& name, bool& refused, bool& blocked) {
    refused = blocked = false;
    // Every signed-in user may wait on it and let it go: a run of another user, or
    // elevated, must be able to open the one that a first run made.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;0x00100001;;;AU)", SDDL_REVISION_1, &descriptor,
                                                         nullptr);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    HANDLE mutex = CreateMutexW(descriptor ? &attributes : nullptr, FALSE, name.c_str());
    const DWORD error = GetLastError();
    LocalFree(descriptor);
    if (mutex) return mutex;
    if (error == ERROR_ACCESS_DENIED) {
        // CreateMutexW asks for every right, and the mutex made by another run grants
        // only waiting and letting go.
        mutex = OpenMutexW(kWaitAndRelease, FALSE, name.c_str());
        if (mutex) return mutex;
        // A name that exists and refuses even that was not made by a Zentavo. Only a name
        // that is not there at all was refused by the namespace.
        refused = GetLastError() == ERROR_FILE_NOT_FOUND;
        blocked = !refused;
        return nullptr;
    }
    // An event, a semaphore or a timer of that name: falling back to the session's name
    // would let two sessions clean the drive at once.
    if (error == ERROR_INVALID_HANDLE) {
        blocked = true;
        return nullptr;
    }
    refused = true;
    return nullptr;
}

}  // namespace

std::wstring DriveLockName(wchar_t letter, std::wstring_view space) {
    return std::wstring(space) + L"Zentavo.limpieza." + UpperDriveLetter(letter);
}

DriveLock::DriveLock(wchar_t letter, DWORD waitMs, std::wstring_view space) {
    if (!UpperDriveLetter(letter)) {
        held_ = true;
        return;
    }
    bool refused = false;
    mutex_ = GlobalMutex(DriveLockName(letter, space), refused, blocked_);
    // Some sessions (a sandbox, a service's desktop) may not make global names.
    if (!mutex_ && refused) mutex_ = CreateMutexW(nullptr, FALSE, DriveLockName(letter, L"Local\\").c_str());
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
