// The standard save dialog itself, answered by a timer as a person would: it opens in
// the folder asked for with the proposed name, and gives back what was chosen.
#include "gui/FileDialog.h"

#include <gtest/gtest.h>

#include <commdlg.h>
#include <dlgs.h>

#include <string>

#include "tests/support/FormsForTests.h"
#include "tests/support/TestSupport.h"

namespace {

struct Seen {
    std::wstring folder;
    std::wstring name;
    const wchar_t* type = nullptr;  // typed into the name box before OK, or null to cancel
};
Seen seen;

// Runs inside the dialog's own loop.
void CALLBACK AnswerDialog(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND dialog = FindWindowW(L"#32770", nullptr);
    if (!dialog || !IsWindowVisible(dialog)) return;
    KillTimer(nullptr, timer);
    wchar_t text[MAX_PATH] = {};
    SendMessageW(dialog, CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(text));
    seen.folder = text;
    text[0] = 0;
    SendMessageW(dialog, CDM_GETSPEC, MAX_PATH, reinterpret_cast<LPARAM>(text));
    seen.name = text;
    if (seen.type) {
        // The name box: a combo box in the dialogs of Windows 2000 on, an edit box before.
        for (const int box : {cmb13, edt1}) SendMessageW(dialog, CDM_SETCONTROLTEXT, box, reinterpret_cast<LPARAM>(seen.type));
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    } else {
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    }
}

TEST(SaveDialog, OpensInTheFolderWithTheNameAndGivesBackTheChoice) {
    testing_support::ClearFolder(L"E:\\");
    CreateDirectoryW(L"E:\\registros ñ", nullptr);
    const gui::SaveDialogOptions options{.folder = L"E:\\registros ñ",
                                         .fileName = L"Zentavo registro 03-02-2026.txt",
                                         .filters = {{L"Archivos de texto (*.txt)", L"*.txt"}},
                                         .defaultExtension = L"txt"};
    HWND owner = testing_support::ApplicationMainForm()->Handle();

    seen = {};
    SetTimer(nullptr, 0, 50, AnswerDialog);
    EXPECT_EQ(gui::AskSaveFileName(owner, options), L"");
    EXPECT_EQ(seen.folder, L"E:\\registros ñ");
    EXPECT_EQ(seen.name, L"Zentavo registro 03-02-2026.txt");

    // A name typed without its extension gets the default one.
    seen = {.type = L"hoy"};
    SetTimer(nullptr, 0, 50, AnswerDialog);
    EXPECT_EQ(gui::AskSaveFileName(owner, options), L"E:\\registros ñ\\hoy.txt");
}

}  // namespace
