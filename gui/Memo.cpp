#include "gui/Memo.h"

#include <windowsx.h>

#include <algorithm>

#include "gui/Menu.h"

namespace gui {

void Memo::Create(WinControl* parent, const MemoOptions& o) {
    DWORD style = WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_NOHIDESEL;
    if (o.readOnly) style |= ES_READONLY;
    Attach(CreateChild(L"EDIT", style, WS_EX_CLIENTEDGE, parent, o.place));
    // The default limit is about 32 K characters; a long list must never be cut.
    SendMessageW(hwnd_, EM_SETLIMITTEXT, 0x7FFFFFFE, 0);
    popupMenu_ = o.popupMenu;
    scrollBarsWhenNeeded_ = o.scrollBarsWhenNeeded;
    HideNeedlessScrollBars();
}

// The edit control keeps its bars in range with SIF_DISABLENOSCROLL: it shows a hidden
// bar by itself once its text needs it, but never hides one, it only disables it.
// Hiding a bar whose range fits in its page leaves each bar shown only when needed.
void Memo::HideNeedlessScrollBars() {
    if (!scrollBarsWhenNeeded_ || !hwnd_) return;
    for (const auto& [bar, style] : {std::pair{SB_VERT, WS_VSCROLL}, std::pair{SB_HORZ, WS_HSCROLL}}) {
        if (!(GetWindowLongW(hwnd_, GWL_STYLE) & style)) continue;
        SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE};
        const bool needed = GetScrollInfo(hwnd_, bar, &info) && info.nMax - info.nMin + 1 > static_cast<int>(info.nPage);
        if (!needed) ShowScrollBar(hwnd_, bar, FALSE);
    }
}

void Memo::AddLine(std::wstring_view line) {
    const std::wstring one(line);
    AddLines(std::span<const std::wstring>(&one, 1));
}

void Memo::AddLines(std::span<const std::wstring> lines) {
    if (lines.empty()) return;
    std::wstring piece;
    for (const std::wstring& line : lines) {
        if (!lines_.empty()) piece += L"\r\n";
        piece += line;
        lines_.push_back(line);
    }
    if (!hwnd_) return;
    // The reader's place. Appending needs the caret at the end, and both EM_REPLACESEL
    // and EM_SETSEL scroll the caret into view, so the place is put back afterwards.
    DWORD selStart = 0, selEnd = 0;
    SendMessageW(hwnd_, EM_GETSEL, reinterpret_cast<WPARAM>(&selStart), reinterpret_cast<LPARAM>(&selEnd));
    const bool follow = selStart == selEnd && LastLineInView();
    const int firstLine = static_cast<int>(SendMessageW(hwnd_, EM_GETFIRSTVISIBLELINE, 0, 0));
    // One change of the control for the whole batch: under Wine each change costs
    // tens of milliseconds, whatever its size.
    updating_ = true;
    const int end = GetWindowTextLengthW(hwnd_);
    SendMessageW(hwnd_, EM_SETSEL, end, end);
    SendMessageW(hwnd_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(piece.c_str()));
    updating_ = false;
    if (!follow) {
        SendMessageW(hwnd_, EM_SETSEL, selStart, selEnd);
        const int nowFirst = static_cast<int>(SendMessageW(hwnd_, EM_GETFIRSTVISIBLELINE, 0, 0));
        SendMessageW(hwnd_, EM_LINESCROLL, 0, firstLine - nowFirst);
    }
    HideNeedlessScrollBars();
    // A scroll bar that came with the new lines takes room from the view after the
    // control has scrolled: the end goes back into it.
    if (follow) SendMessageW(hwnd_, EM_SCROLLCARET, 0, 0);
}

void Memo::ScrollToEnd() {
    if (!hwnd_) return;
    const int end = GetWindowTextLengthW(hwnd_);
    SendMessageW(hwnd_, EM_SETSEL, end, end);
    SendMessageW(hwnd_, EM_SCROLLCARET, 0, 0);
}

void Memo::SelectAll() {
    if (hwnd_) SendMessageW(hwnd_, EM_SETSEL, 0, -1);
}

bool Memo::LastLineInView() const {
    if (!hwnd_) return true;
    // As the control counts them: whole lines of the font's height in its formatting rectangle.
    RECT format{};
    SendMessageW(hwnd_, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
    if (lineHeight_ == 0) {  // measured once per font: it is asked at every line added
        HDC dc = GetDC(hwnd_);
        const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(hwnd_, WM_GETFONT, 0, 0)));
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        SelectObject(dc, old);
        ReleaseDC(hwnd_, dc);
        lineHeight_ = metrics.tmHeight > 0 ? metrics.tmHeight : 1;
    }
    const int shown = std::max(1, static_cast<int>(format.bottom - format.top) / lineHeight_);
    const int first = static_cast<int>(SendMessageW(hwnd_, EM_GETFIRSTVISIBLELINE, 0, 0));
    const int count = static_cast<int>(SendMessageW(hwnd_, EM_GETLINECOUNT, 0, 0));
    return first + shown >= count;
}

void Memo::Clear() { SetText({}); }

std::wstring Memo::Text() const {
    std::wstring text;
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (i) text += L"\r\n";
        text += lines_[i];
    }
    return text;
}

static std::vector<std::wstring> SplitLines(std::wstring_view text) {
    std::vector<std::wstring> lines;
    if (text.empty()) return lines;
    size_t start = 0;
    for (;;) {
        const size_t brk = text.find(L"\r\n", start);
        if (brk == std::wstring_view::npos) {
            lines.emplace_back(text.substr(start));
            return lines;
        }
        lines.emplace_back(text.substr(start, brk - start));
        start = brk + 2;
    }
}

void Memo::SetText(std::wstring_view text) {
    lines_ = SplitLines(text);
    if (!hwnd_) return;
    updating_ = true;
    SetWindowTextW(hwnd_, Text().c_str());
    updating_ = false;
    HideNeedlessScrollBars();
}

void Memo::ReadBackFromControl() { lines_ = SplitLines(WindowText(hwnd_)); }

bool Memo::HandleMessage(Message& m) {
    switch (m.msg) {
        case kReflectBase + WM_COMMAND:
            // The user typed into an editable memo: the control's text is now the list.
            if (HIWORD(m.wParam) == EN_CHANGE && !updating_) {
                ReadBackFromControl();
                HideNeedlessScrollBars();
            }
            return true;
        case WM_SIZE:
            m.result = DefaultProc(m);
            HideNeedlessScrollBars();
            return true;
        case WM_SETFONT:
            lineHeight_ = 0;
            return false;
        case WM_KEYDOWN:
            if (OnKeyDown) OnKeyDown(static_cast<UINT>(m.wParam));
            return false;
        case WM_CONTEXTMENU:
            if (!popupMenu_) return false;
            {
                POINT at{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
                if (at.x == -1 && at.y == -1) {  // from the keyboard
                    at = POINT{0, 0};
                    ClientToScreen(hwnd_, &at);
                }
                popupMenu_->Popup(at, hwnd_);
            }
            return true;
        default:
            return false;
    }
}

}  // namespace gui
