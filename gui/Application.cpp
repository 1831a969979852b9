#include "gui/Application.h"

#include <commctrl.h>

#include "gui/Exception.h"
#include "gui/Form.h"
#include "gui/TrayIcon.h"

namespace gui {

Application& App() {
    static Application app;
    return app;
}

Application::Application() : instance_(GetModuleHandleW(nullptr)) {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_PROGRESS_CLASS | ICC_LISTVIEW_CLASSES |
                                             ICC_TAB_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);
    HDC screen = GetDC(nullptr);
    // Read once; Scale uses it, so at 144 DPI 10 design pixels become 10 * 144 / 96 = 15.
    dpi_ = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
}

Application::~Application() {
    // Newest first: a form may refer to forms created before it.
    while (!forms_.empty()) forms_.pop_back();
}

void Application::Adopt(std::unique_ptr<Form> form) { forms_.push_back(std::move(form)); }

void Application::RegisterMainForm(Form* form) {
    // claimMain_ is true from the start of CreateForm for the first form until that form
    // registers; clearing it here keeps a form built during the same construction from taking
    // over.
    if (!claimMain_) return;
    claimMain_ = false;
    mainForm_ = form;
}

int Application::Run() {
    if (mainForm_ && ShowMainForm) mainForm_->Show();
    MSG msg{};
    int exitCode = 0;  // Terminate's
    while (!terminated_) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0) {
            // 0 means WM_QUIT, whose wParam is the exit code; -1 is a failure of GetMessageW and
            // ends the loop with 1.
            exitCode = got == 0 ? static_cast<int>(msg.wParam) : 1;
            break;
        }
        Deliver(msg);
    }
    // Ended by Terminate: msg is the last message dispatched, whose wParam is no exit code.
    terminated_ = true;
    return exitCode;
}

void Application::Deliver(MSG& msg) {
    if (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) {
        if (Form* form = Form::FromWindow(msg.hwnd)) {
            // A shortcut runs a form's handler from here, outside any window procedure.
            // One that fails has had its key: the error report said so.
            bool handled = true;
            CallGuarded([&] { handled = form->HandleDialogKey(msg); });
            if (handled) return;
        }
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

void Application::ProcessMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // The loop that owns the program must still see it.
            terminated_ = true;
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        Deliver(msg);
    }
}

void Application::Terminate() {
    terminated_ = true;
    PostQuitMessage(0);
}

std::wstring Application::Title() const {
    wchar_t path[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    std::wstring name(path, length);
    if (const size_t slash = name.find_last_of(L"\\/"); slash != std::wstring::npos) name.erase(0, slash + 1);
    // "C:\Tools\my.app.exe" has become "my.app.exe" and now loses only its last extension:
    // "my.app".
    if (const size_t dot = name.rfind(L'.'); dot != std::wstring::npos) name.erase(dot);
    return name;
}

static std::wstring Widen(const char* text) {
    std::wstring wide;
    const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    // With -1 as input length the count includes the closing zero: "abc" gives 4 and is sized to
    // 3, an empty text gives 1 and stays empty.
    if (length > 1) {
        wide.resize(static_cast<size_t>(length - 1));
        MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length);
    }
    return wide;
}

void Application::HandleException() noexcept {
    std::wstring text;
    try {
        // Rethrows the exception in flight so that the handlers can sort it by type; without one
        // in flight this would end the program.
        throw;
    } catch (const Exception& e) {
        text = e.Message();
    } catch (const std::exception& e) {
        text = Widen(e.what());
    } catch (...) {
        text = L"Error desconocido";
    }
    ShowException(std::move(text));
}

void Application::ShowException(std::wstring text) noexcept {
    try {
        if (text.empty() || text.back() != L'.') text += L'.';
        const int answer = ShowMessageBox(text + L"\r\n\r\nAceptar: continuar.  Cancelar: terminar el programa.", Title(),
                                      MB_OKCANCEL | MB_ICONERROR | MB_TASKMODAL);
        if (answer == IDCANCEL) {
            // Nothing runs after ExitProcess that would take the icons away.
            TrayIcon::RemoveAllFromShell();
            if (OnFatalEnd)
                OnFatalEnd();
            else
                ExitProcess(1);
        }
    } catch (...) {
        // Nothing more can be said; the program goes on.
    }
}

// The message box breaks lines only at LF; texts of the program separate lines by CR alone too.
static std::wstring WithLineFeeds(std::wstring_view text) {
    std::wstring shown;
    shown.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size(); ++i) {
        shown += text[i];
        // "a\rb" becomes "a\r\nb", while "a\r\nb" stays as it is; a CR at the very end gets its LF
        // too.
        if (text[i] == L'\r' && (i + 1 == text.size() || text[i + 1] != L'\n')) shown += L'\n';
    }
    return shown;
}

int Application::ShowMessageBox(std::wstring_view text, std::wstring_view caption, UINT flags, HWND owner) {
    if (!owner) {
        if (HWND active = GetActiveWindow(); active && IsWindowVisible(active)) owner = active;
    }
    if (messageBoxHook_) return messageBoxHook_(text, caption, flags, owner);
    return ::MessageBoxW(owner, WithLineFeeds(text).c_str(), std::wstring(caption).c_str(), flags);
}

}  // namespace gui
