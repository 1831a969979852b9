#pragma once
// The application object: owner of the forms, message loop, processing of pending
// messages, the general error report and message boxes.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace gui {

class Form;

// Lets a test read and answer message boxes instead of a person.
using MessageBoxHook =
    std::function<int(std::wstring_view text, std::wstring_view caption, UINT flags, HWND owner)>;

class Application {
public:
    Application();
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Creates a form owned by the application. The first form created is the main form.
    template <class F, class... Args>
    F* CreateForm(Args&&... args) {
        claimMain_ = mainForm_ == nullptr;
        auto form = std::make_unique<F>(std::forward<Args>(args)...);
        claimMain_ = false;
        F* raw = form.get();
        Adopt(std::move(form));
        return raw;
    }
    void Adopt(std::unique_ptr<Form> form);
    Form* MainForm() const { return mainForm_; }
    // Called by every form when its window exists: the first form created through
    // CreateForm becomes the main form, already while its OnCreate runs.
    void RegisterMainForm(Form* form);

    // Shows the main form unless ShowMainForm was cleared, then runs the loop until quit.
    int Run();
    bool ShowMainForm = true;

    // Dispatches every pending message and returns; a WM_QUIT met here is posted again.
    void ProcessMessages();
    // Hands one message to its window as every loop of the program does: the keys of a
    // dialog box first to the form they were pressed in (Tab, Enter, Escape).
    void Deliver(MSG& msg);
    void Terminate();
    bool Terminated() const { return terminated_; }

    // The program's title: the exe's file name without extension.
    std::wstring Title() const;

    // The general error report for the exception being handled: to be called in a catch block.
    void HandleException() noexcept;
    void ShowException(std::wstring text) noexcept;

    // A modal message box, owned by `owner`, or else by the active window when it is
    // visible. A lone CR in the text starts a new line, as a CR LF would.
    int ShowMessageBox(std::wstring_view text, std::wstring_view caption, UINT flags, HWND owner = nullptr);
    void SetMessageBoxHook(MessageBoxHook hook) { messageBoxHook_ = std::move(hook); }
    // What "end the program" in the error report does once the tray icons are gone;
    // a test may replace it.
    std::function<void()> OnFatalEnd;

    // Design pixels (96 DPI) to device pixels.
    int Scale(int designPixels) const { return MulDiv(designPixels, dpi_, 96); }
    int Dpi() const { return dpi_; }

    HINSTANCE Instance() const { return instance_; }
    const std::vector<std::unique_ptr<Form>>& Forms() const { return forms_; }

private:

    HINSTANCE instance_;
    int dpi_ = 96;
    Form* mainForm_ = nullptr;
    bool terminated_ = false;
    bool claimMain_ = false;
    std::vector<std::unique_ptr<Form>> forms_;
    MessageBoxHook messageBoxHook_;
};

// The one application object of the process, created on first use.
Application& App();

// Runs f; an exception it raises goes to the general error report and no further.
// Every window procedure, subclass procedure and timer callback enters user code
// through this: an exception must never unwind through user32.
template <class F>
void CallGuarded(F&& f) noexcept {
    try {
        f();
    } catch (...) {
        App().HandleException();
    }
}

}  // namespace gui
