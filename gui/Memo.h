#pragma once
// Memo: a multi-line edit control over a list of lines kept in the program's memory.
// The lines here are the authority; the control shows them. Its text limit is raised
// to the maximum, so nothing shown is ever cut at the default 32 K characters.
//
// Lines added keep the reader's place: a selection stays, and the view follows the
// new lines only while the last line was in view and nothing was selected.

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gui/Control.h"

namespace gui {

class PopupMenu;

struct MemoOptions {
    DesignRect place;
    bool readOnly = false;
    PopupMenu* popupMenu = nullptr;  // not owned; replaces the edit control's own menu
    bool scrollBarsWhenNeeded = false;  // else both bars are always there
};

class Memo : public WinControl {
public:
    void Create(WinControl* parent, const MemoOptions& options);

    size_t LineCount() const { return lines_.size(); }
    const std::wstring& Line(size_t index) const { return lines_.at(index); }
    const std::vector<std::wstring>& Lines() const { return lines_; }
    void AddLine(std::wstring_view line);
    // Several lines at once: one change of the control, which under Wine costs as much
    // as one line when the memo is on screen.
    void AddLines(std::span<const std::wstring> lines);
    void Clear();
    // The lines joined by CR LF, as the control shows them.
    std::wstring Text() const;
    void SetText(std::wstring_view text);

    void SetPopupMenu(PopupMenu* menu) { popupMenu_ = menu; }

    // Puts the caret after the last line and scrolls it into view.
    void ScrollToEnd();
    void SelectAll();
    // Whether the view shows the last line.
    bool LastLineInView() const;

    // A key pressed while the memo has the focus (virtual-key code), before the control handles it.
    std::function<void(UINT key)> OnKeyDown;

protected:
    bool HandleMessage(Message& m) override;

private:
    void ReadBackFromControl();
    void HideNeedlessScrollBars();

    std::vector<std::wstring> lines_;
    PopupMenu* popupMenu_ = nullptr;
    bool updating_ = false;
    bool scrollBarsWhenNeeded_ = false;
    mutable int lineHeight_ = 0;  // of the control's font; 0 until measured
};

}  // namespace gui
