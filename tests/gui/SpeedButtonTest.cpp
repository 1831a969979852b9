/*
 * Presses toolbar-style buttons by mouse, keyboard, direct call and accessibility interface, and
 * checks what each press does. The shared form has a plain button, a toggle and a third button,
 * whose handlers append to one list; the tests clear that list before a step and compare it whole
 * afterwards, so an extra or missing click shows. Other tests follow the focus through the Tab
 * order, the drawing of the focus under the system setting, and the name, role and state a screen
 * reader receives.
 */
#include "gui/SpeedButton.h"

#include <gtest/gtest.h>

#include <oleacc.h>

#include <string>
#include <vector>

#include "tests/support/FormsForTests.h"
#include "tests/support/TestSupport.h"

namespace {

using testing_support::ActivateForm;
using testing_support::Hear;
using testing_support::ClickAt;
using testing_support::PlainForm;
using testing_support::PressKey;

// A plain button, a toggle, and a button that is disabled in some cases.
class Buttons : public PlainForm {
public:
    Buttons() {
        Plain.Create(this, {.place = {10, 10, 120, 40}, .caption = L"Limpieza RAPIDA"});
        // The tests expect a second press to bring this button up again; it is the only one here
        // given a group and allowAllUp.
        Toggle.Create(this, {.place = {10, 60, 120, 60},
                             .caption = L"Protección\r\nAutomática",
                             .groupIndex = 1,
                             .allowAllUp = true});
        Last.Create(this, {.place = {10, 130, 120, 40}, .caption = L"Cerrar"});
        Plain.OnClick = [this] { clicks.push_back(L"Plain"); };
        // Down() is read inside the handler, so the recorded text proves whether the state had
        // flipped before the handler ran.
        Toggle.OnClick = [this] { clicks.push_back(Toggle.Down() ? L"Toggle down" : L"Toggle up"); };
        Last.OnClick = [this] { clicks.push_back(L"Last"); };
    }
    gui::SpeedButton Plain;
    gui::SpeedButton Toggle;
    gui::SpeedButton Last;
    std::vector<std::wstring> clicks;
};

using Clicks = std::vector<std::wstring>;

// Repeats the sequence Windows produces for a double click, where the second press arrives as
// WM_LBUTTONDBLCLK instead of a second WM_LBUTTONDOWN. The point is in the button's own client
// coordinates: its centre, about (60, 20) for a button of 120 by 40.
void DoubleClickAt(HWND button) {
    RECT r;
    GetClientRect(button, &r);
    const LPARAM at = MAKELPARAM(r.right / 2, r.bottom / 2);
    SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(button, WM_LBUTTONUP, 0, at);
    SendMessageW(button, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    SendMessageW(button, WM_LBUTTONUP, 0, at);
}

// Every way of pressing a button presses it once; a toggle flips before its handler runs.
TEST(SpeedButton, MouseAndKeyboardPressItOnce) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas below can capture nothing and get the form and
        // the button as arguments.
        void (*press)(Buttons& form, gui::SpeedButton& button);
        Clicks plain, toggle;
    };
    const Case cases[] = {
        {"click", [](Buttons& f, gui::SpeedButton& b) { ClickAt(f.Handle(), b.Bounds()); },
         {L"Plain"}, {L"Toggle down"}},
        {"double click: the second press is no click",
         [](Buttons&, gui::SpeedButton& b) { DoubleClickAt(b.Handle()); }, {L"Plain"}, {L"Toggle down"}},
        {"Space", [](Buttons&, gui::SpeedButton& b) {
             // Keyboard input belongs to the window with the focus, so the button must have it
             // before the key.
             SetFocus(b.Handle());
             PressKey(VK_SPACE);
         }, {L"Plain"}, {L"Toggle down"}},
        {"Enter", [](Buttons&, gui::SpeedButton& b) {
             SetFocus(b.Handle());
             PressKey(VK_RETURN);
         }, {L"Plain"}, {L"Toggle down"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new form for each case, so the toggle starts up and the list starts empty.
        Buttons form;
        ActivateForm(form);
        c.press(form, form.Plain);
        EXPECT_EQ(form.clicks, c.plain);
        form.clicks.clear();
        c.press(form, form.Toggle);
        EXPECT_EQ(form.clicks, c.toggle);
        // A double click that counted as two presses would have flipped the toggle twice and left
        // it up here.
        EXPECT_TRUE(form.Toggle.Down());
        // Pressed again, the toggle comes up.
        form.clicks.clear();
        c.press(form, form.Toggle);
        EXPECT_EQ(form.clicks, Clicks{L"Toggle up"});
        EXPECT_FALSE(form.Toggle.Down());
    }
}

TEST(SpeedButton, TabGoesThroughTheButtonsInOrderAndPassesOverADisabledOne) {
    struct Case {
        bool middleEnabled;
        bool backwards;
        std::vector<const gui::SpeedButton*> order;  // from the first button on
    };
    // Built before the cases because they hold the addresses of its buttons.
    Buttons form;
    const Case cases[] = {
        {true, false, {&form.Plain, &form.Toggle, &form.Last, &form.Plain}},
        {true, true, {&form.Plain, &form.Last, &form.Toggle, &form.Plain}},
        {false, false, {&form.Plain, &form.Last, &form.Plain}},
        {false, true, {&form.Plain, &form.Last, &form.Plain}},
    };
    ActivateForm(form);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "enabled " << c.middleEnabled << " backwards " << c.backwards);
        form.Toggle.SetEnabled(c.middleEnabled);
        SetFocus(form.Plain.Handle());
        // The focus was set on order[0], so the first Tab must reach order[1]. With the toggle
        // disabled, two Tabs come back to Plain instead of three.
        for (size_t i = 1; i < c.order.size(); ++i) {
            PressKey(VK_TAB, c.backwards);
            EXPECT_EQ(GetFocus(), c.order[i]->Handle()) << "step " << i;
        }
    }
    // A disabled button takes no press from the mouse, nor from the keyboard.
    form.clicks.clear();
    form.Toggle.SetEnabled(false);
    ClickAt(form.Handle(), form.Toggle.Bounds());
    // A direct call passes by the window messages, and is expected to be refused as well.
    form.Toggle.Click();
    EXPECT_TRUE(form.clicks.empty());
    EXPECT_FALSE(form.Toggle.Down());
}

// "Hide underlined letters and focus until the keyboard is used": a new window draws no
// focus rectangle under that setting, and draws it from the first Tab on.
TEST(SpeedButton, TheFocusShowsOnceTheKeyboardIsUsedWhenTheSystemSaysSo) {
    BOOL saved = FALSE;
    SystemParametersInfoW(SPI_GETKEYBOARDCUES, 0, &saved, 0);
    struct Case {
        BOOL alwaysShown;
        bool shownAtFirst;
    };
    for (const Case& c : {Case{FALSE, false}, Case{TRUE, true}}) {
        SCOPED_TRACE(c.alwaysShown);
        // The set call takes the value itself in the pointer argument, while the get call above
        // writes through a pointer. The final 0 neither saves the setting in the user's profile
        // nor broadcasts the change.
        SystemParametersInfoW(SPI_SETKEYBOARDCUES, 0, reinterpret_cast<void*>(static_cast<INT_PTR>(c.alwaysShown)), 0);
        Buttons form;
        ActivateForm(form);
        ClickAt(form.Handle(), form.Plain.Bounds());  // a click gives the button the focus
        ASSERT_EQ(GetFocus(), form.Plain.Handle());
        EXPECT_EQ(form.Plain.ShowsFocus(), c.shownAtFirst);
        // Tab moves the focus from Plain to Toggle, so in both cases Toggle must show it and Plain
        // must stop.
        PressKey(VK_TAB);
        EXPECT_TRUE(form.Toggle.ShowsFocus());
        EXPECT_FALSE(form.Plain.ShowsFocus());
    }
    SystemParametersInfoW(SPI_SETKEYBOARDCUES, 0, reinterpret_cast<void*>(static_cast<INT_PTR>(saved)), 0);
}

TEST(SpeedButton, ScreenReaderHearsAPushButtonByItsCaptionAndTheToggleState) {
    // The accessible objects used below are COM objects, so this thread needs COM first.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    Buttons form;
    ActivateForm(form);
    struct Case {
        const gui::SpeedButton* button;
        bool down;
        const wchar_t* name;
    };
    const Case cases[] = {
        {&form.Plain, false, L"Limpieza RAPIDA"},
        {&form.Toggle, false, L"Protección Automática"},  // line breaks read as spaces
        {&form.Toggle, true, L"Protección Automática"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set for Plain's case too, where it keeps the toggle up; the last case leaves it down.
        form.Toggle.SetDown(c.down);
        const auto spoken = Hear(c.button->Handle());
        EXPECT_EQ(spoken.name, c.name);
        EXPECT_EQ(spoken.role, ROLE_SYSTEM_PUSHBUTTON);
        // The state is a set of bits, so the pressed bit is turned into a bool and compared for
        // both values of down.
        EXPECT_EQ((spoken.state & STATE_SYSTEM_PRESSED) != 0, c.down);
        EXPECT_TRUE(spoken.state & STATE_SYSTEM_FOCUSABLE);
    }
    // A caption changed later is the name read then.
    form.Toggle.SetCaption(L"Protección\r\nAutomática\r\n(ACTIVADO)");
    EXPECT_EQ(Hear(form.Toggle.Handle()).name, L"Protección Automática (ACTIVADO)");
    // A disabled button is read as unavailable.
    form.Last.SetEnabled(false);
    EXPECT_TRUE(Hear(form.Last.Handle()).state & STATE_SYSTEM_UNAVAILABLE);

    // The reader's "press" is the button's click, run from the program's loop.
    IAccessible* object = nullptr;
    ASSERT_TRUE(SUCCEEDED(AccessibleObjectFromWindow(form.Plain.Handle(), static_cast<DWORD>(OBJID_CLIENT),
                                                     IID_IAccessible, reinterpret_cast<void**>(&object))));
    VARIANT self;
    VariantInit(&self);
    // CHILDID_SELF as a VT_I4 names the object itself and not one of its children.
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    form.clicks.clear();
    EXPECT_EQ(object->accDoDefaultAction(self), S_OK);
    object->Release();
    // The handler may run only after the action has returned, so messages are pumped until it
    // does, for at most 2000 ms.
    EXPECT_TRUE(testing_support::PumpUntil([&] { return !form.clicks.empty(); }, 2000));
    EXPECT_EQ(form.clicks, Clicks{L"Plain"});
}

TEST(SpeedButton, SpokenNameOfACaption) {
    // A CR LF pair becomes one space, and so does a lone CR or LF: "A\rB\nC" gives "A B C". Space
    // at the start is dropped, and a caption of line breaks alone gives an empty name.
    struct Case {
        const wchar_t* caption;
        const wchar_t* spoken;
    };
    for (const Case& c : {Case{L"Limpieza COMPLETA", L"Limpieza COMPLETA"},
                          Case{L"Protección\r\nAutomática", L"Protección Automática"},
                          Case{L"A\rB\nC", L"A B C"},
                          Case{L" Donaciones", L"Donaciones"},
                          Case{L"\r\n", L""}}) {
        EXPECT_EQ(gui::SpeedButton::SpokenName(c.caption), c.spoken) << c.caption;
    }
}

}  // namespace
