#include "volume/LongPath.h"

#include <windows.h>

namespace {

bool IsDriveAbsolute(std::wstring_view p) {
    return p.size() >= 3 && ((p[0] >= L'A' && p[0] <= L'Z') || (p[0] >= L'a' && p[0] <= L'z')) && p[1] == L':' &&
           p[2] == L'\\';
}

}  // namespace

std::wstring ToExtendedPath(std::wstring_view plainPath) {
    if (plainPath.starts_with(L"\\\\?\\")) return std::wstring(plainPath);
    // A bare "E:" means the current folder of drive E; the walk means its root.
    if (plainPath.size() == 2 && plainPath[1] == L':') return L"\\\\?\\" + std::wstring(plainPath) + L'\\';
    if (IsDriveAbsolute(plainPath)) return L"\\\\?\\" + std::wstring(plainPath);
    if (plainPath.starts_with(L"\\\\") && !plainPath.starts_with(L"\\\\.\\"))
        return L"\\\\?\\UNC\\" + std::wstring(plainPath.substr(2));
    return std::wstring(plainPath);
}

std::wstring WithTrailingBackslash(std::wstring_view folder) {
    std::wstring result(folder);
    if (result.empty() || result.back() != L'\\') result += L'\\';
    return result;
}

std::wstring FoldedPath(std::wstring_view path) {
    std::wstring folded(path);
    // The system's own upper-casing, the one CompareStringOrdinal ignores case by.
    if (!folded.empty()) CharUpperBuffW(folded.data(), static_cast<DWORD>(folded.size()));
    return folded;
}
