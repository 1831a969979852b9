/*
 * Builds the log window, appends lines to its memo and saves the memo's contents as a text file.
 * Stamped lines pass from LogMessage through StampedLine and AppendLogLine into Memo1, while
 * batches go in through AppendLogLines. The memo is the only store of the log, so clearing it
 * drops the lines and saving writes what it holds at that moment. Everything that appends or shows
 * goes through the global LogWindow and does nothing while that is null. Saving turns the lines
 * into UTF-8 bytes first and hands them to a ReplacingFile, whose error code becomes the text of a
 * message box.
 */
#include "cleaning/EventLog.h"

#include <shlobj.h>

#include <cwchar>

#include "cleaning/ReplacingFile.h"
#include "gui/Application.h"
#include "gui/FileDialog.h"

TForm2* LogWindow = nullptr;

namespace {
constexpr wchar_t kLogWindowCaption[] = L"Registro - Zentavo";
}
std::wstring LogMessage;

namespace {

// Where "Guardar..." opens; empty when the system cannot say.
std::wstring DocumentsFolder() {
    std::wstring folder;
    wchar_t* path = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &path))) folder = path;
    // The shell asks for this release even when the call failed; a null pointer is accepted.
    CoTaskMemFree(path);
    return folder;
}

}  // namespace

TForm2::TForm2() {
    Create({.caption = L"Form2",
            .clientWidth = 486,
            .clientHeight = 633,
            .left = 38,
            .top = 712,
            .border = gui::BorderStyle::Sizeable});
    // The menus take ownership of their items; MenuItem1 and MenuItem2 only point at them and are
    // valid as long as the menus.
    MenuItem1 = PopupMenu1.Add(std::make_unique<gui::MenuItem>(L"Limpiar"));
    MenuItem2 = MainMenu1.Add(std::make_unique<gui::MenuItem>(L"Guardar..."));
    MainMenu1.AttachTo(Handle());
    SetClientSize(486, 633);  // the menu bar lies outside the designed client area
    // Read-only: the window shows the log, it does not edit it.
    Memo1.Create(this,
                 {.place = {0, 0, 486, 633}, .readOnly = true, .popupMenu = &PopupMenu1, .scrollBarsWhenNeeded = true});
    MenuItem1->OnClick = [this] { MenuItem1Click(); };
    MenuItem2->OnClick = [this] { MenuItem2Click(); };
    Memo1.OnKeyDown = [this](UINT key) {
        if (key == VK_ESCAPE) Close();
        // Multi-line edit controls before Windows 10 do not select all with Ctrl+A.
        if (key == 'A' && GetKeyState(VK_CONTROL) < 0) Memo1.SelectAll();
    };
    // The memo fills the whole client area.
    SetMessageHandler(WM_SIZE, [this](gui::Message&) { Memo1.SetBounds(ClientRect()); });
    // Activation focuses the form itself; the keys belong to the memo.
    SetMessageHandler(WM_SETFOCUS, [this](gui::Message&) { SetFocus(Memo1.Handle()); });
    DoCreate();
}

void TForm2::MenuItem1Click() { Memo1.Clear(); }

void TForm2::MenuItem2Click() {
    SYSTEMTIME today;
    GetLocalTime(&today);
    const std::wstring path =
        gui::AskSaveFileName(Handle(), {.folder = DocumentsFolder(),
                                        .fileName = LogFileName(today),
                                        .filters = {{L"Archivos de texto (*.txt)", L"*.txt"},
                                                    {L"Todos los archivos (*.*)", L"*.*"}},
                                        .defaultExtension = L"txt"});
    if (path.empty()) return;
    // Zero means saved, so the box appears only for a nonzero error code. A cancelled dialog has
    // already returned above with an empty path.
    if (const DWORD error = SaveLogFile(path, Memo1.Lines())) {
        gui::Application& app = gui::App();
        app.ShowMessageBox(SaveFailedMessage(path, error), app.Title(), MB_OK | MB_ICONERROR, Handle());
    }
}

void ShowEventLog() {
    if (!LogWindow) return;
    if (!LogWindow->Visible()) {
        // The form keeps its designer's caption while hidden (tools find the program by
        // it); a window the user reads says what it is.
        LogWindow->SetCaption(kLogWindowCaption);
        LogWindow->MoveIntoWorkArea();
        LogWindow->Memo1.ScrollToEnd();
    }
    LogWindow->Show();
    LogWindow->BringToFront();
}

std::wstring LogFileName(const SYSTEMTIME& day) {
    // Day 5 of month 3 in 2024 gives "05-03-2024": ten characters and the terminator, within the
    // 16.
    wchar_t date[16];
    std::swprintf(date, 16, L"%02u-%02u-%04u", day.wDay, day.wMonth, day.wYear);
    return L"Zentavo registro " + std::wstring(date) + L".txt";
}

std::string LogFileBytes(std::span<const std::wstring> lines) {
    std::wstring text;
    for (const std::wstring& line : lines) {
        text += line;
        text += L"\r\n";
    }
    // Works on the joined text, where each line's CR LF keeps a high surrogate at its end from
    // pairing with a low one that starts the next line. D83D DE00 is a pair and stays, the extra
    // step skipping its second half; D83D followed by 'A' becomes FFFD 'A'.
    for (size_t i = 0; i < text.size(); ++i) {
        const bool high = text[i] >= 0xD800 && text[i] <= 0xDBFF;
        const bool low = text[i] >= 0xDC00 && text[i] <= 0xDFFF;
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            ++i;  // a pair
        else if (high || low)
            text[i] = 0xFFFD;
    }
    std::string bytes = "\xEF\xBB\xBF";
    // An empty log gives a file of the three mark bytes alone; WideCharToMultiByte rejects a
    // length of zero.
    if (text.empty()) return bytes;
    // The first call only measures. As the length is passed explicitly, the size counts no
    // terminator, and the second call fills exactly the room after the mark.
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    bytes.resize(3 + static_cast<size_t>(size));
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data() + 3, size, nullptr, nullptr);
    return bytes;
}

DWORD SaveLogFile(const std::wstring& path, std::span<const std::wstring> lines) {
    ReplacingFile file;
    if (const DWORD error = file.OpenFolder(path)) return error;
    if (const DWORD error = file.Create()) return error;
    if (const DWORD error = file.Write(LogFileBytes(lines))) return error;
    return file.Replace();
}

std::wstring SaveFailedMessage(const std::wstring& path, DWORD error) {
    std::wstring reason;
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in `text`, hence
    // the cast and the LocalFree. IGNORE_INSERTS is needed because some system messages contain
    // placeholders such as %1 and no arguments are given here.
    if (FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr) &&
        text) {
        reason = text;
        LocalFree(text);
    }
    // System messages usually end in CR LF, which would leave a blank line at the end of the box.
    // If nothing remains, error 5 reads "Error 5".
    while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r' || reason.back() == L' '))
        reason.pop_back();
    if (reason.empty()) reason = L"Error " + std::to_wstring(error);
    return L"No se pudo guardar el registro en\r" + path + L"\r" + reason;
}

RegionalTime UserRegionalTime() {
    RegionalTime regional;
    wchar_t buffer[16];
    // The setting is the text "0" or "1". A failed query keeps the default of RegionalTime.
    if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_ITLZERO, buffer, 16) > 0)
        regional.leadingZeroHours = buffer[0] == L'1';
    // An empty separator is ignored too: without one, 9:05:07 would be written as 90507.
    if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_STIME, buffer, 16) > 0 && buffer[0])
        regional.separator = buffer;
    return regional;
}

std::wstring FormatLogTime(const SYSTEMTIME& t, const RegionalTime& regional) {
    wchar_t hours[8], minutes[8], seconds[8];
    std::swprintf(hours, 8, regional.leadingZeroHours ? L"%02u" : L"%u", t.wHour);
    std::swprintf(minutes, 8, L"%02u", t.wMinute);
    std::swprintf(seconds, 8, L"%02u", t.wSecond);
    return hours + regional.separator + minutes + regional.separator + seconds;
}

std::wstring ShortDateText() {
    wchar_t buffer[128];
    const int length = GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, nullptr, nullptr, buffer, 128, nullptr);
    // The returned length includes the terminator: for "05/03/2024" it is 11, and 10 characters
    // are kept. Failure returns 0 and gives an empty text.
    return length > 0 ? std::wstring(buffer, static_cast<size_t>(length - 1)) : std::wstring();
}

void AppendLogLine(std::wstring_view line) {
    if (LogWindow) LogWindow->Memo1.AddLine(line);
}

void AppendLogLines(std::span<const std::wstring> lines) {
    if (LogWindow) LogWindow->Memo1.AddLines(lines);
}

std::wstring StampedLine(std::wstring_view text) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return L"[" + FormatLogTime(now, UserRegionalTime()) + L"]  " + std::wstring(text);
}

// LogMessage is read, not cleared, so a second call without a new text writes the same message
// again under a new time.
void WriteLog() { AppendLogLine(StampedLine(LogMessage)); }
