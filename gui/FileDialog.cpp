#include "gui/FileDialog.h"

#include <commdlg.h>

namespace gui {

namespace {

SaveDialogHook& Hook() {
    static SaveDialogHook hook;
    return hook;
}

}  // namespace

void SetSaveDialogHook(SaveDialogHook hook) { Hook() = std::move(hook); }

std::wstring AskSaveFileName(HWND owner, const SaveDialogOptions& o) {
    if (Hook()) return Hook()(o, owner);
    // Pairs of NUL-ended texts, the list ended by one more NUL.
    std::wstring filter;
    for (const auto& [description, pattern] : o.filters) {
        filter += description;
        filter += L'\0';
        filter += pattern;
        filter += L'\0';
    }
    filter += L'\0';
    // A folder in the proposed name wins over the folder the dialog last used, which
    // Windows 7 and later prefer to lpstrInitialDir.
    std::wstring file = o.folder.empty() ? o.fileName : o.folder + L'\\' + o.fileName;
    file.resize(32768, L'\0');
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrInitialDir = o.folder.empty() ? nullptr : o.folder.c_str();
    ofn.lpstrDefExt = o.defaultExtension.empty() ? nullptr : o.defaultExtension.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!GetSaveFileNameW(&ofn)) return {};
    file.resize(file.find(L'\0'));
    return file;
}

}  // namespace gui
