#pragma once
// The two kinds of control: windowed controls own an HWND (list view, memo, progress
// bar, the forms themselves); graphic controls have none and are painted by the
// windowed control they sit on (label, picture, speed button), as in a form designer.
//
// Geometry in the public API is in device pixels; option aggregates take the
// designer's pixels at 96 DPI and are scaled once, in Create.

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace gui {

class WinControl;

enum class MouseButton { Left, Right, Middle };

struct Message {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result;
};

// Messages a parent sends back to the child that notified it (WM_COMMAND, WM_NOTIFY, WM_DRAWITEM),
// so that each control handles its own notifications.
constexpr UINT kReflectBase = WM_APP + 0x1C00;

// A design rectangle: left, top, width, height in pixels at 96 DPI.
struct DesignRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

RECT ScaleRect(const DesignRect& r);

// What a window of ours is to a screen reader (gui/Accessible.h).
enum class AccessibleRole { PushButton, Link, Text };

class GraphicControl {
public:
    GraphicControl() = default;
    virtual ~GraphicControl();
    GraphicControl(const GraphicControl&) = delete;
    GraphicControl& operator=(const GraphicControl&) = delete;

    // Moves the control onto another windowed control; bounds stay in the new parent's client coordinates.
    void SetParent(WinControl* parent);
    WinControl* Parent() const { return parent_; }

    const RECT& Bounds() const { return bounds_; }
    void SetBounds(const RECT& bounds);
    int Left() const { return bounds_.left; }
    int Top() const { return bounds_.top; }
    int Width() const { return bounds_.right - bounds_.left; }
    int Height() const { return bounds_.bottom - bounds_.top; }

    bool Visible() const { return visible_; }
    void SetVisible(bool visible);

    void SetCursor(HCURSOR cursor) { cursor_ = cursor; }
    HCURSOR Cursor() const { return cursor_; }

    void Invalidate() const;

    // Gives the control a window of its own over its place, painted exactly as its
    // parent paints it, so that a screen reader finds it (a text read as the role
    // says, under `name`) and, with `tabStop`, Tab reaches it and Enter or Space
    // clicks it. Called once the control has its parent and place.
    void GiveWindow(AccessibleRole role, std::wstring_view name, bool tabStop);
    HWND Window() const { return window_; }
    // The name a screen reader reads for the control's window.
    void SetAccessibleName(std::wstring_view name);

    std::function<void()> OnClick;
    std::function<void()> OnChangeBounds;

    virtual void Paint(HDC dc) = 0;
    // Mouse input over the control; the default turns a left press and release into OnClick.
    virtual void MouseDown(MouseButton button, POINT at);
    virtual void MouseUp(MouseButton button, POINT at);
    virtual void MouseEnter() {}
    virtual void MouseLeave() {}

private:
    friend class WinControl;
    static LRESULT CALLBACK WindowProc(HWND, UINT, WPARAM, LPARAM);
    bool HandleWindowMessage(HWND hwnd, Message& m);
    void PaintWindow(HWND hwnd);
    void PlaceWindow();

    WinControl* parent_ = nullptr;
    RECT bounds_{};
    bool visible_ = true;
    bool pressed_ = false;
    HCURSOR cursor_ = nullptr;
    HWND window_ = nullptr;
    AccessibleRole role_ = AccessibleRole::Text;
    bool tabStop_ = false;
    bool hot_ = false;
    bool spaceDown_ = false;  // a Space key-down reached this window and its release has not
};

class WinControl {
public:
    WinControl() = default;
    virtual ~WinControl();
    WinControl(const WinControl&) = delete;
    WinControl& operator=(const WinControl&) = delete;

    HWND Handle() const { return hwnd_; }
    RECT ClientRect() const;
    int ClientWidth() const;
    int ClientHeight() const;
    RECT Bounds() const;  // in the parent's client coordinates
    void SetBounds(const RECT& bounds);
    bool Visible() const;
    void SetVisible(bool visible);
    void SetFont(HFONT font);  // not owned

    void AddGraphic(GraphicControl* control);
    void RemoveGraphic(GraphicControl* control);
    const std::vector<GraphicControl*>& Graphics() const { return graphics_; }
    GraphicControl* GraphicAt(POINT clientPoint) const;
    void PaintGraphics(HDC dc) const;

protected:
    // Links a native child window to this object: its window procedure is replaced by
    // ours, the object kept in the window's user data, no global table. Not
    // SetWindowSubclass: comctl32 keeps its subclass in a window property, read back at
    // every message (twice with DefSubclassProc), under Wine a round trip to the
    // wineserver each time.
    void Attach(HWND hwnd);
    // A subclassed control's own handling; return true when the message is done.
    virtual bool HandleMessage(Message& m) { return false; }
    // Mouse, cursor and painting of the graphic controls on this window.
    bool HandleGraphicInput(Message& m);
    // Paints the native control into a buffer, then the graphic controls over it.
    void PaintNativeWithGraphics();
    // For our own windows (forms, pages): the background, then the graphic controls,
    // through a buffer so that labels changed for every entry of a walk do not flicker.
    // Under visual styles a page's body is the tab control's: it paints it.
    void PaintBuffered(bool parentBackground);
    // A child's WM_COMMAND, WM_NOTIFY or WM_DRAWITEM handed back to the child (reflection).
    bool ReflectToChild(Message& m);
    // Window procedure of our own window classes: the object comes with WM_NCCREATE's
    // create parameter and is forgotten at WM_NCDESTROY.
    static LRESULT CALLBACK OwnWindowProc(HWND, UINT, WPARAM, LPARAM);
    // Registers a window class of ours served by OwnWindowProc; a second call does nothing.
    static void RegisterOwnClass(const wchar_t* className);
    LRESULT DefaultProc(const Message& m);

    HWND hwnd_ = nullptr;

private:
    static LRESULT CALLBACK SubclassProc(HWND, UINT, WPARAM, LPARAM);
    // Gives the window back its own procedure, and forgets this object.
    void Detach();
    WNDPROC native_ = nullptr;  // the control's own window procedure
    std::vector<GraphicControl*> graphics_;
    GraphicControl* captured_ = nullptr;
    GraphicControl* hovered_ = nullptr;
    bool subclassed_ = false;
};

// Creates a native child window of a common-control class.
HWND CreateChild(const wchar_t* className, DWORD style, DWORD exStyle, WinControl* parent,
                 const DesignRect& place, std::wstring_view text = {});

// The default GUI font of the system (message font), shared; not to be deleted.
HFONT DefaultFont();

// A font described as in the designer; owned by the caller through UniqueFont.
struct FontSpec {
    std::wstring face;          // empty: the default face
    int height = 0;             // character height in design pixels; 0: default size
    int points = 0;             // or a size in points (wins over height when set)
    bool bold = false;
    bool italic = false;
    bool fixedPitch = false;
    bool draftQuality = false;
    bool ansiCharset = false;
};

class UniqueFont {
public:
    UniqueFont() = default;
    explicit UniqueFont(const FontSpec& design);
    ~UniqueFont();
    UniqueFont(UniqueFont&& other) noexcept : font_(other.font_) { other.font_ = nullptr; }
    UniqueFont& operator=(UniqueFont&& other) noexcept;
    UniqueFont(const UniqueFont&) = delete;
    UniqueFont& operator=(const UniqueFont&) = delete;
    HFONT Get() const { return font_ ? font_ : DefaultFont(); }

private:
    HFONT font_ = nullptr;
};

std::wstring WindowText(HWND hwnd);

}  // namespace gui
