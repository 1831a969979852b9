/*
 * Drives a Windows program under Wine from outside, as a user would: it sends real mouse and key
 * input and polls until the result shows. StartOnDesktop has to come first, because it moves the
 * calling thread onto the desktop where the window searches and input then work. Searches yield
 * window handles, the list-view helpers turn rows into screen rectangles, and ClickUntil clicks
 * there and repeats until a condition holds. Time limits pass through Patient, so one environment
 * variable stretches them together. Screenshots are taken by a host shell command, and the file it
 * leaves signals the end.
 */
#include "tests/e2e/Desktop.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace e2e {

// Scales a time limit by E2E_PATIENCE, which is read once, on the first call. "3" turns 5000 ms
// into 15000; a missing, non-numeric or out-of-range value such as "0" or "500" counts as 1. The
// cap of 100 keeps the longest limit used here, 30000 ms, at 3,000,000, well inside a DWORD.
DWORD Patient(DWORD ms) {
    static const DWORD factor = [] {
        const char* text = std::getenv("E2E_PATIENCE");
        const unsigned long value = text ? std::strtoul(text, nullptr, 10) : 1;
        return value >= 1 && value <= 100 ? static_cast<DWORD>(value) : DWORD{1};
    }();
    return ms * factor;
}

// The limit is scaled here, so callers pass plain milliseconds and must not apply Patient
// themselves. The condition is tested before the clock, so it runs at least once even with a limit
// of 0, and once more after the last sleep.
bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + Patient(timeoutMs);
    for (;;) {
        if (condition()) return true;
        if (GetTickCount64() >= deadline) return false;
        Sleep(50);
    }
}

// Wine shows the host's root directory as drive Z:, so "/tmp/a.png" becomes "Z:\tmp\a.png". The
// path must be absolute for this to hold. The first conversion call only measures; with an
// explicit input length no terminator is counted.
std::wstring HostPath(std::string_view unixPath) {
    std::wstring path = L"Z:";
    const int length = MultiByteToWideChar(CP_UTF8, 0, unixPath.data(), static_cast<int>(unixPath.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, unixPath.data(), static_cast<int>(unixPath.size()), wide.data(), length);
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    return path + wide;
}

// Takes the command line by value because CreateProcessW may write into that buffer. True means
// only that the process was created: nothing waits for it or looks at its exit code. Closing both
// handles does not end the process.
static bool Spawn(std::wstring commandLine, const wchar_t* application = nullptr) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(application, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

bool StartOnDesktop(const std::wstring& exePath) {
    if (!Spawn(L"explorer.exe /desktop=" + std::wstring(kDesktopName) + L",1280x800 \"" + exePath + L"\"")) return false;
    // Kept open for the life of the test process, since the thread goes on using this desktop.
    // Later calls start another program there and return without switching again.
    static HDESK desktop = nullptr;
    if (desktop) return true;
    // The first start makes the desktop; this thread has no window yet, so it may move onto it.
    return WaitFor([] { return (desktop = OpenDesktopW(kDesktopName, 0, FALSE, GENERIC_ALL)) != nullptr; }, 30000) &&
           SetThreadDesktop(desktop);
}

std::string Narrow(std::wstring_view text) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                           nullptr);
    std::string narrow(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), length, nullptr, nullptr);
    return narrow;
}

// Uses a timeout in place of a plain SendMessageW, so a hung window gives an empty string and does
// not block the test.
std::wstring TextOf(HWND window) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, Patient(5000), &length)) return {};
    // WM_GETTEXT counts the terminator in its buffer size: a text of 5 needs room for 6.
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                        Patient(5000), &copied);
    // The text can change between the two messages, so the shorter count wins. If the second
    // message times out, copied is still 0 and the result is empty.
    text.resize(std::min<size_t>(copied, length));
    return text;
}

namespace {
// Carries the search through the LPARAM of EnumWindows. The views are not copies, which is enough
// because EnumWindows returns only after the last callback.
struct WindowSearch {
    std::wstring_view caption, windowClass;
    std::vector<HWND> found;
};

// A CALLBACK function, not a lambda: a lambda converts to a cdecl pointer, and the 32-bit
// EnumWindows calls its callback as stdcall.
BOOL CALLBACK KeepMatchingWindow(HWND window, LPARAM data) {
    auto& s = *reinterpret_cast<WindowSearch*>(data);
    wchar_t text[256] = {}, name[256] = {};
    GetWindowTextW(window, text, 256);
    GetClassNameW(window, name, 256);
    // The caption must match exactly, including case; an empty class accepts every class. The
    // buffers hold 255 characters and a terminator, so a longer caption never matches.
    if (text == s.caption && (s.windowClass.empty() || name == s.windowClass)) s.found.push_back(window);
    return TRUE;
}
}  // namespace

std::vector<HWND> TopLevelWindows(std::wstring_view caption, std::wstring_view windowClass) {
    WindowSearch search{caption, windowClass, {}};
    EnumWindows(KeepMatchingWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND VisibleWindow(std::wstring_view caption, std::wstring_view windowClass) {
    for (HWND window : TopLevelWindows(caption, windowClass))
        if (IsWindowVisible(window)) return window;
    return nullptr;
}

// TerminateProcess returns before the process is really gone, hence the wait, which is what needs
// the SYNCHRONIZE right. A null window or one that no longer exists is ignored.
void EndProcessOf(HWND window) {
    DWORD id = 0;
    if (!window || !GetWindowThreadProcessId(window, &id)) return;
    if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)) {
        TerminateProcess(process, 1);
        WaitForSingleObject(process, Patient(10000));
        CloseHandle(process);
    }
}

static void SendMouse(std::initializer_list<DWORD> flags, POINT screen = {}) {
    RECT desktop;
    GetWindowRect(GetDesktopWindow(), &desktop);
    // At least 1, because both values are divisors in the scaling below.
    const int width = std::max(1L, desktop.right - desktop.left), height = std::max(1L, desktop.bottom - desktop.top);
    std::vector<INPUT> inputs;
    for (DWORD flag : flags) {
        INPUT input{};
        input.type = INPUT_MOUSE;
        // Absolute coordinates run 0..65535 over the screen: aim at the middle of the pixel.
        if (flag & MOUSEEVENTF_ABSOLUTE) {
            // For x = 640 on a width of 1280: 1281 * 32768 / 1280 rounds to 32794, which maps back
            // to 640.5, the middle of pixel 640. Without the half pixel, rounding could land on
            // the neighbour.
            input.mi.dx = MulDiv(2 * (screen.x - desktop.left) + 1, 32768, width);
            input.mi.dy = MulDiv(2 * (screen.y - desktop.top) + 1, 32768, height);
        }
        input.mi.dwFlags = flag;
        inputs.push_back(input);
    }
    // One call inserts the whole batch in order, with no other input in between. Events without
    // the absolute flag act wherever the pointer is now.
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// The pointer is moved first and the buttons pressed once it is there: Wine moves its
// cursor through the X server, and a press sent with the move can land where the
// pointer was before.
static void MoveTo(POINT screen) {
    SendMouse({MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE}, screen);
    // The result is dropped: if the pointer has not arrived in time, the press follows anyway, and
    // a caller such as ClickUntil notices the missing effect.
    WaitFor([&] {
        POINT at{};
        return GetCursorPos(&at) && at.x == screen.x && at.y == screen.y;
    }, 5000);
}

void Click(POINT screen) {
    MoveTo(screen);
    SendMouse({MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP});
}

void DoubleClick(POINT screen) {
    MoveTo(screen);
    // All four events go in one batch, so no delay on this side can stretch the two clicks beyond
    // the double-click time.
    SendMouse({MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP});
}

void RightClick(POINT screen) {
    MoveTo(screen);
    SendMouse({MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP});
}

void PressKey(WORD virtualKey) {
    INPUT inputs[2]{};
    for (INPUT& input : inputs) {
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = virtualKey;
        input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC));
    }
    // The first entry keeps flags of 0, which means key down; only the second is the release.
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, inputs, sizeof(INPUT));
}

// GetFocus would see only the calling thread's own windows, so the thread that owns the window is
// asked instead. Null means that no window there has the focus or that the query failed.
HWND FocusOf(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
    return info.hwndFocus;
}

// The effect is tested only after a click, so at least one click is sent even if it already holds.
// An effect that takes longer than the scaled 5 seconds meets a second click, so the target must
// tolerate a repeat.
bool ClickUntil(POINT screen, const std::function<bool()>& effect, bool doubleClick) {
    // Under Xvfb without a window manager Wine now and then drops a press that follows
    // a pause (seen with the pointer already over the target and no capture anywhere).
    // A user would click again; so does this, and says so.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        if (doubleClick)
            DoubleClick(screen);
        else
            Click(screen);
        if (WaitFor(effect, 5000)) return true;
        std::fprintf(stderr, "click at %ld,%ld had no effect (attempt %d)\n", screen.x, screen.y, attempt);
    }
    return false;
}

POINT ClientToScreenPoint(HWND window, int x, int y) {
    POINT point{x, y};
    ClientToScreen(window, &point);
    return point;
}

POINT CentreOf(const RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

namespace {

// A few bytes in the memory of the process that owns a window: list-view messages
// carry pointers, which must point into the receiver's address space.
class RemoteBuffer {
public:
    explicit RemoteBuffer(HWND window) {
        DWORD id = 0;
        GetWindowThreadProcessId(window, &id);
        process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, id);
        if (process_) memory_ = VirtualAllocEx(process_, nullptr, kSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    }
    ~RemoteBuffer() {
        // The block must go before the handle it is freed through. MEM_RELEASE requires a size of
        // 0.
        if (memory_) VirtualFreeEx(process_, memory_, 0, MEM_RELEASE);
        if (process_) CloseHandle(process_);
    }
    RemoteBuffer(const RemoteBuffer&) = delete;
    RemoteBuffer& operator=(const RemoteBuffer&) = delete;

    static constexpr size_t kSize = 4096;
    bool Ok() const { return memory_ != nullptr; }
    // The address is valid only in the other process: pass it in messages, never dereference it
    // here.
    char* At(size_t offset) const { return static_cast<char*>(memory_) + offset; }
    void Write(size_t offset, const void* data, size_t size) const {
        WriteProcessMemory(process_, At(offset), data, size, nullptr);
    }
    void Read(size_t offset, void* data, size_t size) const {
        ReadProcessMemory(process_, At(offset), data, size, nullptr);
    }

private:
    HANDLE process_ = nullptr;
    void* memory_ = nullptr;
};

}  // namespace

int ListViewRowCount(HWND listView) { return static_cast<int>(SendMessageW(listView, LVM_GETITEMCOUNT, 0, 0)); }

int ListViewSelectedRow(HWND listView) {
    // Starting at -1 searches from before the first row. The answer is the first selected row, or
    // -1 if there is none.
    return static_cast<int>(SendMessageW(listView, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

int ListViewFocusedRow(HWND listView) {
    return static_cast<int>(SendMessageW(listView, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
}

// Clears an old selection first, so that the final check shows what this click did and not a row
// that was selected already.
bool ChooseListViewRow(HWND listView, int row) {
    RECT client{};
    GetClientRect(listView, &client);
    MapWindowPoints(listView, nullptr, reinterpret_cast<POINT*>(&client), 2);
    const POINT empty{client.left + 20, client.bottom - 6};
    const int lastRow = ListViewRowCount(listView) - 1;
    // Clearing needs blank space under the rows. With the client area ending at y = 400 the click
    // goes to 394: a last row ending at 300 leaves room, one ending at 396 does not, and the step
    // is skipped. A selection implies at least one row, so lastRow is not negative here.
    if (ListViewSelectedRow(listView) != -1 && ListViewRowRect(listView, lastRow).bottom < empty.y &&
        !ClickUntil(empty, [&] { return ListViewSelectedRow(listView) == -1; }))
        return false;
    return ClickUntil(CentreOf(ListViewRowRect(listView, row)), [&] { return ListViewSelectedRow(listView) == row; });
}

std::wstring ListViewRowText(HWND listView, int row) {
    RemoteBuffer buffer(listView);
    if (!buffer.Ok()) return {};
    constexpr size_t textOffset = 512;
    // The item structure sits at offset 0 and the text at 512, which leaves (4096 - 512) / 2 =
    // 1792 characters.
    constexpr int textChars = static_cast<int>((RemoteBuffer::kSize - textOffset) / sizeof(wchar_t));
    LVITEMW item{};
    item.iSubItem = 0;
    // The list view follows this pointer in its own process, so it must be a remote address, as
    // must the message parameter below.
    item.pszText = reinterpret_cast<LPWSTR>(buffer.At(textOffset));
    item.cchTextMax = textChars;
    buffer.Write(0, &item, sizeof item);
    const auto length = SendMessageW(listView, LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                                     reinterpret_cast<LPARAM>(buffer.At(0)));
    // Limits the reply to 0..1791, so the read stays inside the block whatever the control
    // returns.
    std::wstring text(static_cast<size_t>(std::clamp<LRESULT>(length, 0, textChars - 1)), L'\0');
    buffer.Read(textOffset, text.data(), text.size() * sizeof(wchar_t));
    return text;
}

RECT ListViewRowRect(HWND listView, int row) {
    // LVM_GETITEMRECT reads the wanted part of the row from the left field and then overwrites the
    // whole rectangle. That is why it is written before the message and read back after it.
    RECT rect{LVIR_LABEL, 0, 0, 0};
    RemoteBuffer buffer(listView);
    if (!buffer.Ok()) return {};
    buffer.Write(0, &rect, sizeof rect);
    SendMessageW(listView, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(buffer.At(0)));
    buffer.Read(0, &rect, sizeof rect);
    // The reply is in client coordinates; clicks need screen coordinates. Two points cover both
    // corners.
    MapWindowPoints(listView, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

MessageBoxView FindMessageBox(std::wstring_view caption) {
    // "#32770" is the system's window class for dialogs, so another window with the same caption
    // is not taken for a message box.
    HWND box = VisibleWindow(caption, L"#32770");
    if (!box) return {};
    // The message text is the static control with the id 0xFFFF.
    return {box, std::wstring(caption), TextOf(GetDlgItem(box, 0xFFFF))};
}

// Success means that the dialog was closed or hidden, so this suits only buttons that dismiss it.
bool PressButton(HWND dialog, int id) {
    RECT r;
    GetWindowRect(GetDlgItem(dialog, id), &r);
    return ClickUntil(CentreOf(r), [&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); });
}

std::wstring LogText() {
    // Two windows carry the caption "Form2": the designed one, never written to, and
    // the log window. The log is the one with text.
    std::wstring longest;
    for (HWND window : TopLevelWindows(L"Form2")) {
        // Only the first direct Edit child is read. A window without one contributes an empty
        // text, and hidden windows are searched too.
        std::wstring text = TextOf(FindWindowExW(window, nullptr, L"Edit", nullptr));
        if (text.size() > longest.size()) longest = std::move(text);
    }
    return longest;
}

static std::wstring Widen(const std::string& text) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

// Wine starts a host program when it is asked to run one: ImageMagick takes the picture.
static bool Import(const std::string& cropArgument, const std::string& unixPath) {
    const std::wstring target = HostPath(unixPath);
    // A picture left from an earlier run would satisfy the wait below at once.
    DeleteFileW(target.c_str());
    // Written under another name and renamed once complete, so that its presence means done.
    const std::string partial = unixPath + ".part.png";
    const std::string script = "import -window root " + cropArgument + " '" + partial + "' && mv '" + partial + "' '" +
                               unixPath + "'";
    // The path stands in single quotes inside a double-quoted script, so it must contain neither
    // kind. If the import fails, mv never runs and the wait ends in false.
    if (!Spawn(L"sh -c \"" + Widen(script) + L"\"", L"Z:\\bin\\sh")) return false;
    return WaitFor([&] { return GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES; }, 30000);
}

bool SaveScreenshot(const std::string& unixPath) { return Import("", unixPath); }

bool SaveWindowShot(HWND window, const std::string& unixPath) {
    RECT r;
    if (!GetWindowRect(window, &r)) return false;
    // The Wine desktop is the X display's only window, at its origin.
    const std::string crop = "-crop " + std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + "+" +
                             std::to_string(std::max(0L, r.left)) + "+" + std::to_string(std::max(0L, r.top)) +
                             " +repage";
    return Import(crop, unixPath);
}

}  // namespace e2e
