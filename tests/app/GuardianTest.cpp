// The Guardian button, the tray icon with its menu, the menu bar and the link
// pictures of the main window, driven by the messages a person's clicks make, with
// the registry read back after every command.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/AboutWindow.h"
#include "app/Links.h"
#include "app/MainWindow.h"
#include "app/Settings.h"
#include "app/SplashWindow.h"
#include "cleaning/EventLog.h"
#include "tests/support/FormsForTests.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TrayForTests.h"

namespace {

using testing_support::ClickAt;
using testing_support::MenuPath;
using testing_support::RightClickTray;
using testing_support::ShellHasIcon;
using testing_support::TrayEvent;

constexpr wchar_t kProduct[] = L"SOFTWARE\\Corvelle\\Zentavo";
constexpr wchar_t kRun[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kUp[] = L"Protección\r\nAutomática";
constexpr wchar_t kDown[] = L"Protección\r\nAutomática\r\n(ACTIVADO)";

// Places in the tray menu, separators not counted.
const MenuPath kDesactivar{0};
const MenuPath kActivado{1, 0};
const MenuPath kDesactivado{1, 1};
const MenuPath kEstoySeguro{2, 0};
const MenuPath kCentral{3};
const MenuPath kRegistro{4};
const MenuPath kAcerca{5};
const MenuPath kSalir{6};

class Guardian : public testing::Test {
protected:
    void SetUp() override {
        gui::App().ShowMainForm = true;
        other_.Show();
    }
    void TearDown() override { gui::App().ShowMainForm = true; }

    // What the store holds: the four switches and the Run entry; absent values missing.
    std::map<std::wstring, std::wstring> Stored() const {
        std::map<std::wstring, std::wstring> stored;
        for (const wchar_t* name : {L"Guardian", L"systray", L"explorarusb", L"splash"}) {
            std::wstring text;
            if (registry_.GetText(kProduct, name, text)) stored[name] = text;
        }
        std::wstring run;
        if (registry_.GetText(kRun, L"zentavo", run)) stored[L"Run"] = run;
        return stored;
    }
    static std::map<std::wstring, std::wstring> Switches(const wchar_t* g, const wchar_t* t, const wchar_t* e,
                                                         const wchar_t* s) {
        return {{L"Guardian", g}, {L"systray", t}, {L"explorarusb", e}, {L"splash", s}};
    }
    static std::wstring RunEntry() { return L"\"" + ProgramPath() + L"\""; }

    // The Guardian button clicked as the mouse does it.
    static void ClickGuardian(TForm1& form) { ClickAt(form.Handle(), form.SpeedButton2.Bounds()); }

    // Another window of the program holds the foreground, as after working elsewhere.
    void ActivateOther() {
        other_.Show();
        SetForegroundWindow(other_.Handle());
        testing_support::PumpFor(50);
    }

    testing_support::ScratchUserRegistry registry_;
    testing_support::PlainForm other_{L"Otra ventana"};
};

TEST_F(Guardian, OnByTheButtonThenOffByTheButton) {
    TForm1 form;
    form.Show();
    ClickGuardian(form);

    EXPECT_TRUE(form.SpeedButton2.Down());
    EXPECT_EQ(form.SpeedButton2.Caption(), kDown);
    auto on = Switches(L"1", L"1", L"1", L"1");
    on[L"Run"] = RunEntry();  // the running program's own path, quoted
    EXPECT_EQ(Stored(), on);
    EXPECT_EQ(on[L"Run"].front(), L'"');
    EXPECT_TRUE(form.TrayIcon1.Visible());
    EXPECT_TRUE(ShellHasIcon(form.TrayIcon1));
    EXPECT_EQ(form.TrayIcon1.Hint(), L"Zentavo 8.6\r\nVigilando");
    EXPECT_EQ(form.TrayIcon1.BalloonTitle, L"Zentavo 8.6");
    EXPECT_EQ(form.TrayIcon1.BalloonHint, L"Ahora vigilamos todos los USBs :)");
    EXPECT_EQ(form.TrayIcon1.BalloonFlags, gui::BalloonIcon::None);
    EXPECT_EQ(form.TrayIcon1.BalloonTimeout, 3000u);
    EXPECT_TRUE(form.MenuItem11->Checked());
    EXPECT_FALSE(form.MenuItem12->Checked());
    EXPECT_FALSE(form.Visible());

    TrayEvent(form.TrayIcon1, WM_LBUTTONDBLCLK);
    ClickGuardian(form);

    EXPECT_FALSE(form.SpeedButton2.Down());
    EXPECT_EQ(form.SpeedButton2.Caption(), kUp);
    EXPECT_EQ(Stored(), Switches(L"0", L"0", L"0", L"0"));
    EXPECT_FALSE(form.TrayIcon1.Visible());
    EXPECT_FALSE(ShellHasIcon(form.TrayIcon1));
    EXPECT_FALSE(form.MenuItem11->Checked());
    EXPECT_TRUE(form.MenuItem12->Checked());
    EXPECT_TRUE(form.Visible());
}

TEST_F(Guardian, DesactivarFromTheTrayLeavesTheExploreOptionAndShowsTheWindowInactive) {
    {
        TForm1 form;
        ClickGuardian(form);
        ActivateOther();
        RightClickTray(form.TrayIcon1, kDesactivar);

        EXPECT_FALSE(form.SpeedButton2.Down());
        EXPECT_EQ(form.SpeedButton2.Caption(), kUp);
        EXPECT_EQ(Stored(), Switches(L"0", L"0", L"1", L"0"));
        EXPECT_FALSE(form.TrayIcon1.Visible());
        EXPECT_FALSE(ShellHasIcon(form.TrayIcon1));
        EXPECT_TRUE(form.MenuItem11->Checked());
        EXPECT_FALSE(form.MenuItem12->Checked());
        EXPECT_EQ(form.TrayIcon1.Hint(), L"Zentavo 8.6\r\nVigilando");  // not reset
        EXPECT_TRUE(form.Visible());
        EXPECT_NE(GetForegroundWindow(), form.Handle());
    }
    // The next start puts the mark on "Activado" again, with Guardian off.
    TForm1 next;
    EXPECT_TRUE(next.MenuItem11->Checked());
    EXPECT_FALSE(next.SpeedButton2.Down());
    EXPECT_FALSE(next.TrayIcon1.Visible());
    EXPECT_EQ(next.Splash(), nullptr);
}

TEST_F(Guardian, ShowingTheWindowFromTheTray) {
    TForm1 form;
    ClickGuardian(form);
    const auto stored = Stored();

    // "Central": shown, not activated; chosen from the menu, and as a command while
    // another window of the program is active.
    ActivateOther();
    RightClickTray(form.TrayIcon1, kCentral);
    EXPECT_TRUE(form.Visible());
    EXPECT_NE(GetForegroundWindow(), form.Handle());
    form.Hide();
    ActivateOther();
    gui::MenuItem::Dispatch(form.PopupMenu1.Handle(), form.MenuItem2->Command());
    EXPECT_TRUE(form.Visible());
    EXPECT_EQ(GetForegroundWindow(), other_.Handle());

    // A double-click, and Enter or Space on the icon reached with the keyboard (Win+B),
    // bring it to the front, also when it is already visible. A single click does not:
    // version 4 sends NIN_SELECT with it, which is no keyboard selection.
    struct Way {
        const char* name;
        std::vector<UINT> events;
        bool shows;
    };
    for (const Way& way :
         {Way{"double-click", {WM_LBUTTONDOWN, WM_LBUTTONUP, NIN_SELECT, WM_LBUTTONDBLCLK, WM_LBUTTONUP}, true},
          Way{"Enter", {NIN_KEYSELECT}, true}, Way{"single click", {WM_LBUTTONDOWN, WM_LBUTTONUP, NIN_SELECT}, false}})
        for (bool visibleBefore : {true, false}) {
            SCOPED_TRACE(testing::Message() << way.name << ", visible before: " << visibleBefore);
            if (!visibleBefore) form.Hide();
            ActivateOther();
            for (const UINT event : way.events) TrayEvent(form.TrayIcon1, event);
            EXPECT_EQ(form.Visible(), way.shows || visibleBefore);
            EXPECT_EQ(GetForegroundWindow() == form.Handle(), way.shows);
        }
    // None of it changes anything else.
    EXPECT_EQ(Stored(), stored);
    EXPECT_TRUE(form.TrayIcon1.Visible());
    EXPECT_TRUE(form.SpeedButton2.Down());
}

TEST_F(Guardian, RegistroShowsTheLogFromTheMenuBarAndFromTheTray) {
    // Another form is the application's main one, so that closing the log only hides it.
    testing_support::ApplicationMainForm();
    TForm1 form;
    form.Show();
    ASSERT_NE(LogWindow, nullptr);
    EXPECT_FALSE(LogWindow->Visible());
    const auto closeLog = [] {
        SendMessageW(LogWindow->Memo1.Handle(), WM_KEYDOWN, VK_ESCAPE, 0);
        EXPECT_FALSE(LogWindow->Visible());
    };

    SendMessageW(form.Handle(), WM_COMMAND, MAKEWPARAM(form.MenuItem19->Command(), 0), 0);
    EXPECT_TRUE(LogWindow->Visible());
    EXPECT_EQ(GetForegroundWindow(), LogWindow->Handle());
    // The log the main window wrote at start-up.
    ASSERT_GE(LogWindow->Memo1.LineCount(), 4u);
    EXPECT_EQ(LogWindow->Memo1.Line(3), kProductDescription);
    EXPECT_EQ(gui::WindowText(LogWindow->Memo1.Handle()), LogWindow->Memo1.Text());
    closeLog();

    // In Guardian mode, with the main window hidden and another window in front.
    ClickGuardian(form);
    const auto guardianStored = Stored();
    ActivateOther();
    RightClickTray(form.TrayIcon1, kRegistro);
    EXPECT_TRUE(LogWindow->Visible());
    EXPECT_FALSE(form.Visible());
    EXPECT_EQ(GetForegroundWindow(), LogWindow->Handle());
    closeLog();
    // Showing the log changes nothing else.
    EXPECT_EQ(Stored(), guardianStored);
    EXPECT_TRUE(form.TrayIcon1.Visible());
}

TEST_F(Guardian, RightClickOpensTheMenuOnceAtThePointerWithTheForegroundRule) {
    TForm1 form;
    form.TrayIcon1.Show();
    const POINT at{300, 600};
    const testing_support::TrayMenuSeen seen = RightClickTray(form.TrayIcon1, MenuPath{-1}, at);
    EXPECT_EQ(seen.menusOpened, 1);
    // Without its owner in the foreground the menu would stay open after a click elsewhere.
    EXPECT_EQ(seen.foreground, form.TrayIcon1.MessageWindow());
    EXPECT_EQ(seen.menuRect.left, at.x);
    EXPECT_EQ(seen.menuRect.top, at.y);
    // Dismissed: nothing happened.
    EXPECT_TRUE(form.TrayIcon1.Visible());
    EXPECT_FALSE(form.Visible());
}

// The context-menu key or Shift+F10 on the icon: WM_CONTEXTMENU alone, anchored at the
// icon, wherever the pointer is.
TEST_F(Guardian, TheMenuKeyOpensTheMenuOnceAtTheIcon) {
    TForm1 form;
    form.TrayIcon1.Show();
    const POINT icon{420, 650};
    const testing_support::TrayMenuSeen seen = testing_support::MenuKeyOnTray(form.TrayIcon1, kCentral, icon, {40, 40});
    EXPECT_EQ(seen.menusOpened, 1);
    EXPECT_EQ(seen.foreground, form.TrayIcon1.MessageWindow());
    EXPECT_EQ(seen.menuRect.left, icon.x);
    EXPECT_EQ(seen.menuRect.top, icon.y);
    // The item chosen with the keyboard ran: "Central" shows the window.
    EXPECT_TRUE(form.Visible());
}

TEST_F(Guardian, ExploreSubmenuMovesTheMarkAndTheSettingOnly) {
    TForm1 form;  // first run: neither item has the mark
    form.Show();
    form.TrayIcon1.Show();
    struct Case {
        MenuPath item;
        bool activado;
        const wchar_t* stored;
    };
    for (const Case& c : {Case{kActivado, true, L"1"}, Case{kActivado, true, L"1"}, Case{kDesactivado, false, L"0"},
                          Case{kActivado, true, L"1"}}) {
        RightClickTray(form.TrayIcon1, c.item);
        EXPECT_EQ(form.MenuItem11->Checked(), c.activado);
        EXPECT_EQ(form.MenuItem12->Checked(), !c.activado);
        EXPECT_EQ(Stored(), Switches(L"0", L"0", c.stored, L"0"));
        EXPECT_TRUE(form.TrayIcon1.Visible());
        EXPECT_FALSE(form.SpeedButton2.Down());
        EXPECT_TRUE(form.Visible());
    }
}

TEST_F(Guardian, EstoySeguroRemovesTheSettingsAndEndsAfterTheMessage) {
    {
        TForm1 form;
        ClickGuardian(form);
        bool closed = false;
        form.OnClose = [&](gui::CloseAction&) { closed = true; };
        std::optional<bool> keyWhileBox, trayWhileBox;
        gui::App().SetMessageBoxHook([&](std::wstring_view text, std::wstring_view caption, UINT flags, HWND) {
            EXPECT_EQ(text, kUninstallMessage);
            EXPECT_EQ(flags & (MB_TYPEMASK | MB_ICONMASK), static_cast<UINT>(MB_OK));
            keyWhileBox = registry_.KeyExists(kProduct);
            trayWhileBox = form.TrayIcon1.Visible();
            return IDOK;
        });
        RightClickTray(form.TrayIcon1, kEstoySeguro);
        gui::App().SetMessageBoxHook(nullptr);

        // Settings gone before the message, icon gone after it, then the window closed for good.
        EXPECT_EQ(keyWhileBox, std::optional<bool>(false));
        EXPECT_EQ(trayWhileBox, std::optional<bool>(true));
        EXPECT_TRUE(Stored().empty());
        EXPECT_TRUE(registry_.KeyExists(L"SOFTWARE\\Corvelle"));
        EXPECT_FALSE(form.TrayIcon1.Visible());
        EXPECT_FALSE(ShellHasIcon(form.TrayIcon1));
        EXPECT_TRUE(closed);
    }
    // The next start is a first run.
    TForm1 next;
    EXPECT_EQ(Stored(), Switches(L"0", L"0", L"0", L"0"));
    EXPECT_FALSE(next.SpeedButton2.Down());
    EXPECT_FALSE(next.MenuItem11->Checked());
    EXPECT_FALSE(next.MenuItem12->Checked());
    EXPECT_EQ(next.Splash(), nullptr);
}

TEST_F(Guardian, SalirKeepsTheSettingsAndTheNextStartIsResident) {
    {
        TForm1 form;
        ClickGuardian(form);
        bool closed = false;
        form.OnClose = [&](gui::CloseAction&) { closed = true; };
        RightClickTray(form.TrayIcon1, kSalir);
        EXPECT_TRUE(closed);
        EXPECT_FALSE(form.TrayIcon1.Visible());
        EXPECT_FALSE(ShellHasIcon(form.TrayIcon1));
        EXPECT_EQ(Stored()[L"Run"], RunEntry());
    }
    TForm1 next;
    ASSERT_NE(next.Splash(), nullptr);
    EXPECT_TRUE(next.Splash()->Visible());
    EXPECT_FALSE(gui::App().ShowMainForm);
    EXPECT_TRUE(next.TrayIcon1.Visible());
    EXPECT_EQ(next.TrayIcon1.Hint(), L"Zentavo 8.6");
    EXPECT_TRUE(next.SpeedButton2.Down());
}

// Runs f once the about window is up modally, then closes it; records the page it showed.
class AboutWatcher {
public:
    explicit AboutWatcher(TForm4& about) {
        watched_ = &about;
        page_ = -1;
        timer_ = SetTimer(nullptr, 0, 20, Tick);
    }
    ~AboutWatcher() { KillTimer(nullptr, timer_); }
    int Page() const { return page_; }

private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        if (!watched_->Modal() || !watched_->Visible() || page_ != -1) return;
        page_ = watched_->PageControl1.ActivePageIndex();
        PostMessageW(watched_->Handle(), WM_CLOSE, 0, 0);
    }
    static inline TForm4* watched_ = nullptr;
    static inline int page_ = -1;
    UINT_PTR timer_;
};

TEST_F(Guardian, AboutCommandsOpenTheirPageModally) {
    TForm4 about;
    Form4 = &about;
    TForm1 form;
    form.Show();
    form.TrayIcon1.Show();
    const auto barCommand = [&](const gui::MenuItem* item) {
        SendMessageW(form.Handle(), WM_COMMAND, MAKEWPARAM(item->Command(), 0), 0);
    };
    struct Case {
        const wchar_t* name;
        std::function<void()> choose;
        int page;
    };
    // "Soporte" first, then the tray's "Acerca...": each command chooses its own page.
    const Case cases[] = {
        {L"Soporte", [&] { barCommand(form.MenuItem8); }, 2},
        {L"tray Acerca...", [&] { RightClickTray(form.TrayIcon1, kAcerca); }, 0},
        {L"Tutorial", [&] { barCommand(form.MenuItem6); }, 1},
        {L"bar Acerca...", [&] { barCommand(form.MenuItem7); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.name, c.name + wcslen(c.name)));
        AboutWatcher watcher(about);
        c.choose();
        EXPECT_EQ(watcher.Page(), c.page);
        // The command returned once the window closed.
        EXPECT_FALSE(about.Visible());
        EXPECT_FALSE(about.Modal());
    }
    Form4 = nullptr;
}

TEST_F(Guardian, LinkPicturesOpenTheirAddresses) {
    std::vector<std::wstring> opened;
    SetWebAddressOpener([&](const std::wstring& address) { opened.push_back(address); });
    TForm1 form;
    form.Show();
    const auto stored = Stored();
    struct Case {
        const gui::Image* image;
        std::wstring_view address;
    };
    for (const Case& c : {Case{&form.Image1, DonationPageAddress}, Case{&form.Image5, MakerSiteAddress},
                          Case{&form.Image6, SocialPageAddress1}, Case{&form.Image7, SocialPageAddress2},
                          Case{&form.Image8, SocialPageAddress3}, Case{&form.Image9, SocialPageAddress1}}) {
        opened.clear();
        ClickAt(form.Handle(), c.image->Bounds());
        EXPECT_EQ(opened, std::vector<std::wstring>{std::wstring(c.address)});
    }
    SetWebAddressOpener({});
    EXPECT_EQ(Stored(), stored);
}

TEST_F(Guardian, AFailingRegistryWriteEndsTheCommandAtThatStep) {
    struct Case {
        const char* name;
        bool startOn;          // Guardian on by the button before the failing click
        const wchar_t* removed;  // the key taken away before the failing click
        const wchar_t* value;    // the value whose write fails
        // The state the command reached.
        bool down;
        bool trayVisible;
        bool windowVisible;
        std::map<std::wstring, std::wstring> stored;
    };
    const Case cases[] = {
        // On, the product key gone: the caption changed (step 2), then the first write failed.
        {"on, no product key", false, kProduct, L"Guardian", true, false, true, {}},
        // On, the Run key gone: Guardian written (step 3), the Run entry failed (step 4).
        {"on, no Run key", false, kRun, L"zentavo", true, false, true,
         {{L"Guardian", L"1"}, {L"systray", L"0"}, {L"explorarusb", L"0"}, {L"splash", L"0"}}},
        // Off, the product key gone: the button is up, the tray icon stays (step 5 not reached).
        {"off, no product key", true, kProduct, L"Guardian", false, true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        registry_.DeleteKey(kProduct);
        registry_.DeleteKey(kRun);
        HKEY run = nullptr;
        RegCreateKeyExW(HKEY_CURRENT_USER, kRun, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &run, nullptr);
        RegCloseKey(run);
        TForm1 form;
        form.Show();
        if (c.startOn) ClickGuardian(form);
        registry_.DeleteKey(c.removed);

        testing_support::MessageBoxRecorder boxes;  // "Aceptar": the program goes on
        ClickGuardian(form);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_TRUE(boxes.Boxes()[0].text.starts_with(L"Failed to set data for value \"" + std::wstring(c.value) +
                                                      L"\".\r\n"))
            << std::string(boxes.Boxes()[0].text.begin(), boxes.Boxes()[0].text.end());
        EXPECT_EQ(form.SpeedButton2.Down(), c.down);
        EXPECT_EQ(form.SpeedButton2.Caption(), c.down ? kDown : kUp);
        EXPECT_EQ(form.TrayIcon1.Visible(), c.trayVisible);
        EXPECT_EQ(form.Visible(), c.windowVisible);
        std::map<std::wstring, std::wstring> stored = Stored();
        stored.erase(L"Run");
        EXPECT_EQ(stored, c.stored);
    }
}

}  // namespace
