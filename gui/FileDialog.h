#pragma once
// The system's standard dialog for choosing where to save a file.

#include <windows.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace gui {

struct SaveDialogOptions {
    std::wstring folder;    // where it opens
    std::wstring fileName;  // the name it proposes
    // What the type list offers: a description and its pattern ("*.txt"), the first chosen.
    std::vector<std::pair<std::wstring, std::wstring>> filters;
    std::wstring defaultExtension;  // added to a name typed without one ("txt")
};

// Shows the dialog, modal to owner, and returns the chosen path, or an empty text
// when the user cancels. An existing file is replaced only after the dialog asks.
std::wstring AskSaveFileName(HWND owner, const SaveDialogOptions& options);

// Lets a test answer the dialog instead of a person; an empty hook shows the dialog.
using SaveDialogHook = std::function<std::wstring(const SaveDialogOptions& options, HWND owner)>;
void SetSaveDialogHook(SaveDialogHook hook);

}  // namespace gui
