// Every window used with the keyboard alone, and read by a screen reader.

#include <gtest/gtest.h>

#include <oleacc.h>
#include <shlobj.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/AboutWindow.h"
#include "app/Links.h"
#include "app/MainWindow.h"
#include "cleaning/EventLog.h"
#include "cleaning/ProgressWindow.h"
#include "cleaning/QuarantineWindow.h"
#include "cleaning/RunState.h"
#include "tests/support/FormsForTests.h"
#include "tests/support/TestSupport.h"

namespace {

using testing_support::ActivateForm;
using testing_support::Hear;
using testing_support::Heard;
using testing_support::PressKey;

// Creates the program's real windows, sends key presses to them and compares the keyboard focus,
// the visible state or the accessible name, role and state with what is expected. The tests of
// several windows or controls run over tables, so a new one is usually a new row. In the tables of
// windows, a row's first function creates the window and keeps it in Windows, and its second names
// the controls, whose handles exist only from then on. Keys go to the focused control, so a window
// has to be activated, and often the focus set, before a key is pressed.
class Accessibility : public ::testing::Test {
protected:
    void SetUp() override {
        // The forms of a test are ordinary ones: closing one never ends the program.
        testing_support::ApplicationMainForm();
        // The accessible objects behind oleacc are COM objects, so the thread enters a
        // single-threaded apartment before a test asks for one. Doing it again for the next test
        // on the same thread only adds to its count.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    }
    // As a member of the fixture it is built before SetUp and destroyed after the test body, so
    // the windows a test keeps as locals live entirely within it.
    testing_support::ScratchUserRegistry registry_;
};

// The windows in the order of the table below; each made fresh for its row.
struct Windows {
    // A row fills one of these pointers and leaves the others null, so its second function may use
    // only the window that its own first function made.
    std::unique_ptr<TForm1> main;
    std::unique_ptr<TForm5> quarantine;
    std::unique_ptr<TForm4> about;
    std::unique_ptr<TForm2> log;
    std::unique_ptr<TForm3> progress;
};

std::wstring NameOf(HWND hwnd) {
    // Starts empty, so that a call that fails, as for a null handle when nothing has the focus,
    // leaves an empty name to print. Class names longer than 63 characters are cut.
    wchar_t className[64] = L"";
    GetClassNameW(hwnd, className, 64);
    return std::wstring(className) + L" \"" + gui::WindowText(hwnd) + L"\"";
}

// Walks each window once forwards and once backwards by the expected list of handles, then checks
// that the place is kept while another window is active. A control that is missing from the list,
// or that Tab skips, shifts the steps after it and fails them.
TEST_F(Accessibility, TabAndShiftTabGoRoundTheControlsOfEveryWindowInOrder) {
    struct Case {
        const char* window;
        // Gives back the plain form for the shared loop, while the owning pointer stays in Windows
        // with its own type for the order function.
        std::function<gui::Form*(Windows&)> make;
        std::function<std::vector<HWND>(Windows&)> order;  // from the control that has the focus first
    };
    const Case cases[] = {
        {"main", [](Windows& w) { return (w.main = std::make_unique<TForm1>()).get(); },
         [](Windows& w) {
             // The buttons, then the links at the bottom, left to right.
             return std::vector<HWND>{w.main->ListView1.Handle(), w.main->SpeedButton1.Handle(),
                                      w.main->SpeedButton3.Handle(), w.main->SpeedButton2.Handle(),
                                      w.main->Image9.Window(),     w.main->Image8.Window(),
                                      w.main->Image7.Window(),     w.main->Image5.Window(),
                                      w.main->Image6.Window(),     w.main->Image1.Window()};
         }},
        {"quarantine", [](Windows& w) { return (w.quarantine = std::make_unique<TForm5>(L'E')).get(); },
         [](Windows& w) {
             // The order is that of the captions, "Restaurar y permitir", "Restaurar", "Cerrar",
             // and not that of the numbers in the member names.
             return std::vector<HWND>{w.quarantine->ListView1.Handle(), w.quarantine->SpeedButton3.Handle(),
                                      w.quarantine->SpeedButton1.Handle(), w.quarantine->SpeedButton2.Handle()};
         }},
        // The about window opens on the donation page: its tabs, then the page's button.
        {"about", [](Windows& w) { return (w.about = std::make_unique<TForm4>()).get(); },
         [](Windows& w) {
             return std::vector<HWND>{w.about->PageControl1.Handle(), w.about->SpeedButton1.Handle()};
         }},
        // Multi-line edits keep no Tab for themselves.
        {"progress", [](Windows& w) { return (w.progress = std::make_unique<TForm3>()).get(); },
         [](Windows& w) {
             return std::vector<HWND>{w.progress->Memo1.Handle(), w.progress->Memo2.Handle()};
         }},
        {"log", [](Windows& w) { return (w.log = std::make_unique<TForm2>()).get(); },
         [](Windows& w) { return std::vector<HWND>{w.log->Memo1.Handle()}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        // Declared inside the loop, so that the window of one row is destroyed before the next row
        // makes its own.
        Windows windows;
        gui::Form* form = c.make(windows);
        const std::vector<HWND> order = c.order(windows);
        ActivateForm(*form);
        // The first control has the focus when the window becomes active.
        ASSERT_EQ(GetFocus(), order.front()) << NameOf(GetFocus());
        // Runs up to and including the size, so that the last Tab has to wrap. With the four
        // controls of the quarantine window, the steps expect indexes 1, 2, 3 and 0.
        for (size_t step = 1; step <= order.size(); ++step) {
            PressKey(VK_TAB);
            EXPECT_EQ(GetFocus(), order[step % order.size()]) << "Tab " << step << ": " << NameOf(GetFocus());
        }
        // Relies on the loop above having ended on index 0. With four controls the steps expect 3,
        // 2, 1 and 0, so the first one already wraps backwards.
        for (size_t step = 1; step <= order.size(); ++step) {
            PressKey(VK_TAB, /*shift=*/true);
            EXPECT_EQ(GetFocus(), order[(order.size() - step) % order.size()])
                << "Shift+Tab " << step << ": " << NameOf(GetFocus());
        }
        // Away and back: the focus returns to the control that had it.
        PressKey(VK_TAB);
        // One Tab further on, the focus is no longer on the control that a fresh activation
        // chooses, so coming back to it shows that the place was remembered. The log window has
        // one control, where the two are the same.
        const HWND had = GetFocus();
        testing_support::PlainForm other;
        ActivateForm(other);
        ActivateForm(*form);
        EXPECT_EQ(GetFocus(), had) << NameOf(GetFocus());
        form->Hide();
    }
}

void Notify(LONG event, const wchar_t* path) { SHChangeNotify(event, SHCNF_PATHW, path, nullptr); }

bool LogEndsWith(size_t from, const std::wstring& text) {
    const std::vector<std::wstring> lines = LogWindow->Memo1.Lines();
    for (size_t i = from; i < lines.size(); ++i)
        if (lines[i].ends_with(text)) return true;
    return false;
}

// No drive is chosen for the user, at start nor after a drive comes or goes: the first
// row has the keyboard's focus, and the list's own keys choose, with the click's log line.
TEST_F(Accessibility, TheDriveListStartsOnItsFirstRowWithNoDriveChosenAndTheKeysChoose) {
    struct Case {
        const char* when;
        bool refill;  // a drive removed meanwhile: the list filled again
        WORD key;
        int chosen;  // the row the key chooses
    };
    const Case cases[] = {
        {"at start, Space", false, VK_SPACE, 0},
        {"at start, Down", false, VK_DOWN, 1},
        {"after a refill, Space", true, VK_SPACE, 0},
        {"after a refill, Down", true, VK_DOWN, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        TForm1 form;
        ASSERT_GT(form.ListView1.ItemCount(), 1);  // the test prefix has removable drives E: to G:
        ActivateForm(form);
        if (c.refill) {
            form.ListView1.SetItemIndex(1);  // a choice before the drive went
            const size_t before = LogWindow->Memo1.LineCount();
            Notify(SHCNE_DRIVEREMOVED, L"F:\\");
            ASSERT_TRUE(testing_support::PumpUntil([&] { return LogEndsWith(before, L"Unidad USB RETIRADA  F:\\"); }));
            ASSERT_GT(form.ListView1.ItemCount(), 1);
        }
        EXPECT_EQ(GetFocus(), form.ListView1.Handle());
        EXPECT_EQ(form.ListView1.ItemIndex(), -1);
        EXPECT_EQ(form.ListView1.FocusedItem(), 0);
        const size_t before = LogWindow->Memo1.LineCount();
        PressKey(c.key);
        EXPECT_EQ(form.ListView1.ItemIndex(), c.chosen);
        const std::wstring letter = form.ListView1.ItemText(c.chosen).substr(0, 1);
        EXPECT_TRUE(LogEndsWith(before, L"has seleccionado la unidad  " + letter));
        EXPECT_EQ(SelectedDrive, letter);
        // A key that chooses nothing new writes nothing.
        const size_t chosen = LogWindow->Memo1.LineCount();
        PressKey(VK_SPACE);
        EXPECT_EQ(form.ListView1.ItemIndex(), c.chosen);
        EXPECT_EQ(LogWindow->Memo1.LineCount(), chosen);
        form.Hide();
    }
}

// The quarantine window is tried from its list and from a button, since the focused control is the
// first to get the key. The main window is the opposite case: Escape must leave it open.
TEST_F(Accessibility, EscapeClosesTheWindowsThatCloseWithIt) {
    struct Case {
        const char* window;
        std::function<gui::Form*(Windows&)> make;
        std::function<HWND(Windows&)> focus;  // where the key is pressed
        bool closes;
    };
    const Case cases[] = {
        {"quarantine, on the list", [](Windows& w) { return (w.quarantine = std::make_unique<TForm5>(L'E')).get(); },
         [](Windows& w) { return w.quarantine->ListView1.Handle(); }, true},
        {"quarantine, on a button", [](Windows& w) { return (w.quarantine = std::make_unique<TForm5>(L'E')).get(); },
         [](Windows& w) { return w.quarantine->SpeedButton1.Handle(); }, true},
        {"about", [](Windows& w) { return (w.about = std::make_unique<TForm4>()).get(); },
         [](Windows& w) { return w.about->PageControl1.Handle(); }, true},
        {"progress, on a list of paths", [](Windows& w) { return (w.progress = std::make_unique<TForm3>()).get(); },
         [](Windows& w) { return w.progress->Memo2.Handle(); }, true},
        {"main", [](Windows& w) { return (w.main = std::make_unique<TForm1>()).get(); },
         [](Windows& w) { return w.main->SpeedButton1.Handle(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        Windows windows;
        gui::Form* form = c.make(windows);
        ActivateForm(*form);
        // Activation has put the focus on the window's first control, so it is moved here to the
        // one the row names.
        SetFocus(c.focus(windows));
        PressKey(VK_ESCAPE);
        // Handles what is still in the queue, so that a close that was posted rather than done at
        // once has happened before the visible state is read.
        gui::App().ProcessMessages();
        EXPECT_EQ(form->Visible(), !c.closes);
        // Matters for the main window, which is still open at this point.
        form->Hide();
    }
}

TEST_F(Accessibility, EnterAndSpacePressTheFocusedButton) {
    // "Cerrar" of the quarantine window closes it, whichever key presses it.
    for (const WORD key : {VK_RETURN, VK_SPACE}) {
        SCOPED_TRACE(key);
        // Made again for each key, because the key before has closed the last one.
        TForm5 quarantine(L'E');
        ActivateForm(quarantine);
        SetFocus(quarantine.SpeedButton2.Handle());
        PressKey(key);
        gui::App().ProcessMessages();
        EXPECT_FALSE(quarantine.Visible());
    }
}

TEST_F(Accessibility, EnterAndSpaceOnALinkOpenItsAddress) {
    std::vector<std::wstring> opened;
    // Takes the place of the real opener, so that no browser starts. It writes to a local vector
    // by reference, so it has to be taken out again before the test returns.
    SetWebAddressOpener([&](const std::wstring& address) { opened.push_back(address); });
    TForm1 main;
    ActivateForm(main);
    struct Case {
        const gui::Image* link;
        std::wstring_view address;
    };
    // Image9 and Image6 are both expected to open the same address, so the repeated constant is
    // intended.
    for (const Case& c : {Case{&main.Image9, SocialPageAddress1}, Case{&main.Image8, SocialPageAddress3},
                          Case{&main.Image7, SocialPageAddress2}, Case{&main.Image5, MakerSiteAddress},
                          Case{&main.Image6, SocialPageAddress1}, Case{&main.Image1, DonationPageAddress}}) {
        for (const WORD key : {VK_RETURN, VK_SPACE}) {
            SCOPED_TRACE(testing::Message() << std::string(c.address.begin(), c.address.end()) << " key " << key);
            // Emptied before each key, so that the comparison below demands exactly one address: a
            // key that opened nothing, or opened the page twice, fails.
            opened.clear();
            SetFocus(c.link->Window());
            PressKey(key);
            EXPECT_EQ(opened, std::vector<std::wstring>{std::wstring(c.address)});
        }
    }
    SetWebAddressOpener(nullptr);
}

// A Space released on a link clicks it only when it went down there too: the Space
// that pressed another control and moved the focus here is no click of this one.
TEST_F(Accessibility, ASpaceClicksALinkOnlyWhenItsKeyDownWasTheLinks) {
    std::vector<std::wstring> opened;
    SetWebAddressOpener([&](const std::wstring& address) { opened.push_back(address); });
    TForm1 main;
    ActivateForm(main);
    const HWND link = main.Image1.Window();
    enum Step { Down, Repeat, Up, FocusAwayAndBack };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        size_t clicks;
    };
    const Case cases[] = {
        {"released alone", {Up}, 0},
        {"pressed and released", {Down, Up}, 1},
        {"held, repeating, released", {Down, Repeat, Repeat, Up}, 1},
        {"pressed, focus away and back, released", {Down, FocusAwayAndBack, Up}, 0},
        {"released twice", {Down, Up, Up}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        SetFocus(link);
        for (const Step step : c.steps) {
            if (step == FocusAwayAndBack) {
                SetFocus(main.ListView1.Handle());
                SetFocus(link);
            } else {
                const LPARAM flags = step == Down ? 1 : step == Repeat ? (1 << 30) | 1 : static_cast<LPARAM>(0xC0000001u);
                SendMessageW(link, step == Up ? WM_KEYUP : WM_KEYDOWN, VK_SPACE, flags);
            }
        }
        EXPECT_EQ(opened.size(), c.clicks);
    }
    SetWebAddressOpener(nullptr);
}

// A shortcut's handler runs from the message loop, outside every window procedure: what
// it throws goes to the general error report, and the loop goes on.
TEST_F(Accessibility, AShortcutThatFailsIsReportedAndTheLoopGoesOn) {
    testing_support::PlainForm form;
    int calls = 0;
    form.OnShortCut = [&](WPARAM key) -> bool {
        ++calls;
        if (key == 'Q') throw std::runtime_error("atajo roto");
        return false;
    };
    ActivateForm(form);
    testing_support::MessageBoxRecorder boxes;
    PressKey('Q', /*shift=*/false, /*ctrl=*/true);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_TRUE(boxes.Boxes()[0].text.starts_with(L"atajo roto.")) << testing::PrintToString(boxes.Boxes()[0].text);
    PressKey('W', /*shift=*/false, /*ctrl=*/true);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(boxes.Boxes().size(), 1u);
    form.Hide();
}

TEST_F(Accessibility, CtrlTabTurnsThePagesOfTheAboutWindow) {
    struct Case {
        int from;
        bool backwards;
        int to;
    };
    TForm4 about;
    ActivateForm(about);
    const int last = about.PageControl1.PageCount() - 1;
    // The second and third rows wrap round, from the last page on to 0 and from 0 back to the
    // last. The last row starts on page 2, so the window needs at least three pages.
    for (const Case& c : {Case{0, false, 1}, Case{last, false, 0}, Case{0, true, last}, Case{2, true, 1}}) {
        SCOPED_TRACE(testing::Message() << c.from << (c.backwards ? " back" : " on"));
        about.PageControl1.SetActivePageIndex(c.from);
        SetFocus(about.PageControl1.Handle());
        // The second argument is Shift, so a backwards row presses Ctrl+Shift+Tab.
        PressKey(VK_TAB, c.backwards, /*ctrl=*/true);
        EXPECT_EQ(about.PageControl1.ActivePageIndex(), c.to);
        // The index alone could change without the page being shown, so the page's own window is
        // checked as well.
        EXPECT_TRUE(IsWindowVisible(about.PageControl1.Page(c.to)->Handle()));
        EXPECT_EQ(GetFocus(), about.PageControl1.Handle());  // Ctrl+Tab is no Tab
    }
}

TEST_F(Accessibility, EveryButtonIsAPushButtonNamedByItsCaption) {
    TForm1 main;
    TForm5 quarantine(L'E');
    TForm4 about;
    struct Case {
        const gui::SpeedButton* button;
        const wchar_t* name;
    };
    for (const Case& c : {Case{&main.SpeedButton1, L"Limpieza COMPLETA"}, Case{&main.SpeedButton3, L"Limpieza RAPIDA"},
                          Case{&main.SpeedButton2, L"Protección Automática"},
                          Case{&quarantine.SpeedButton3, L"Restaurar y permitir"},
                          Case{&quarantine.SpeedButton1, L"Restaurar"}, Case{&quarantine.SpeedButton2, L"Cerrar"},
                          Case{&about.SpeedButton1, L"Donaciones"}}) {
        SCOPED_TRACE(c.name);
        // No window is activated in this test: a control has to give its name and role without
        // having the focus.
        const Heard heard = Hear(c.button->Handle());
        EXPECT_EQ(heard.name, c.name);
        EXPECT_EQ(heard.role, ROLE_SYSTEM_PUSHBUTTON);
        // The state is a set of bits, so only the pressed bit is tested; other bits may be set
        // without failing the row.
        EXPECT_FALSE(heard.state & STATE_SYSTEM_PRESSED);
    }
    // The links at the bottom are read as links to their addresses.
    struct Link {
        const gui::Image* image;
        std::wstring_view address;
    };
    for (const Link& l : {Link{&main.Image9, SocialPageAddress1}, Link{&main.Image8, SocialPageAddress3},
                          Link{&main.Image7, SocialPageAddress2}, Link{&main.Image5, MakerSiteAddress},
                          Link{&main.Image6, SocialPageAddress1}, Link{&main.Image1, DonationPageAddress}}) {
        const Heard heard = Hear(l.image->Window());
        EXPECT_EQ(heard.name, l.address);
        EXPECT_EQ(heard.role, ROLE_SYSTEM_LINK);
    }
    // The Guardian button is a toggle: down, it is read as pressed, and its caption says so.
    main.SpeedButton2.SetDown(true);
    // The caption is set separately from the down state, and the two are heard separately below,
    // as the name and as the pressed bit.
    main.SpeedButton2.SetCaption(GuardianCaption(true));
    const Heard down = Hear(main.SpeedButton2.Handle());
    EXPECT_EQ(down.name, L"Protección Automática (ACTIVADO)");
    EXPECT_TRUE(down.state & STATE_SYSTEM_PRESSED);
}

// The progress window's counts and the quarantine window's texts are texts a reader
// reads, as they are at the moment it reads them.
TEST_F(Accessibility, TheCountsAndTextsOfTheWindowsAreReadAsText) {
    TForm3 progress;
    progress.Label2.SetCaption(L"37");
    progress.Label4.SetCaption(L"120");
    // The caption ends in a space, but the name expected below is "4" without it.
    progress.Label5.SetCaption(L"4 ");
    struct Case {
        const gui::Label* label;
        const wchar_t* name;
    };
    TForm5 quarantine(L'E');
    // Label8 and the quarantine title are not set by the test: they check the windows' own texts,
    // the title with the drive letter given to the constructor.
    for (const Case& c : {Case{&progress.Label2, L"37"}, Case{&progress.Label4, L"120"}, Case{&progress.Label5, L"4"},
                          Case{&progress.Label8, L"Virus Eliminados"},
                          Case{&quarantine.Label1, L"Cuarentena del USB E:"}}) {
        SCOPED_TRACE(c.name);
        const Heard heard = Hear(c.label->Window());
        EXPECT_EQ(heard.name, c.name);
        EXPECT_EQ(heard.role, ROLE_SYSTEM_STATICTEXT);
    }
}

}  // namespace
