#pragma once
// Notification-area icon with a hint, a balloon and a right-click menu. Its messages
// go to a hidden window of its own, which also hears the taskbar being re-created.

#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <string>
#include <string_view>

namespace gui {

class PopupMenu;

enum class BalloonIcon { None, Info, Warning, Error };

class TrayIcon {
public:
    TrayIcon();
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    bool Visible() const { return visible_; }
    void SetVisible(bool visible);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }

    const std::wstring& Hint() const { return hint_; }
    void SetHint(std::wstring_view hint);
    void SetIcon(HICON icon);  // not owned
    void SetPopupMenu(PopupMenu* menu) { popupMenu_ = menu; }

    std::wstring BalloonTitle;
    std::wstring BalloonHint;
    BalloonIcon BalloonFlags = BalloonIcon::None;
    UINT BalloonTimeout = 3000;
    void ShowBalloonHint();

    std::function<void()> OnClick;
    std::function<void()> OnDblClick;
    // Enter or Space on the icon once the keyboard reached it (Win+B, then the arrows).
    // The context-menu key and Shift+F10 open the pop-up menu, as a right click does.
    std::function<void()> OnKeySelect;

    HWND MessageWindow() const { return window_; }
    static constexpr UINT kCallbackMessage = WM_APP + 1;

    // Takes every visible icon of the process out of the notification area, for an
    // end of the program that runs no destructors (ExitProcess): the shell would
    // otherwise keep showing it until the pointer passes over it.
    static void RemoveAllFromShell() noexcept;

private:
    static LRESULT CALLBACK WndProc(HWND, UINT, WPARAM, LPARAM);
    void HandleCallback(UINT event, POINT at);
    NOTIFYICONDATAW Data(UINT flags) const;
    void Add();

    HWND window_ = nullptr;
    HICON icon_ = nullptr;
    std::wstring hint_;
    PopupMenu* popupMenu_ = nullptr;
    bool visible_ = false;
    UINT taskbarCreated_ = 0;
};

}  // namespace gui
