/*
 * Builds the real main form in each test and compares what its constructor leaves behind with
 * fixed expectations. Control flows from the registry into the constructor: a test stores the
 * switch values first, then creates the form, then reads the controls, the log lines and the
 * application-wide ShowMainForm flag. Without the product key start-up takes its first-run path,
 * with the key it applies the stored switches, and a value of the wrong type stops it part way.
 * The last test calls the close handler directly, with the tray icon shown and then hidden.
 */
#include "app/MainWindow.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <regex>
#include <utility>

#include "app/SplashWindow.h"
#include "cleaning/EventLog.h"
#include "tests/support/TestSupport.h"

namespace {

// Relative to HKEY_CURRENT_USER, where the tests create the key and read it back.
constexpr wchar_t kProduct[] = L"SOFTWARE\\Corvelle\\Zentavo";
constexpr wchar_t kUp[] = L"Protección\r\nAutomática";
constexpr wchar_t kDown[] = L"Protección\r\nAutomática\r\n(ACTIVADO)";

// Creating a form can clear ShowMainForm, which outlives the form, so it is set again on both
// sides of each test and no result depends on test order.
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override { gui::App().ShowMainForm = true; }
    void TearDown() override { gui::App().ShowMainForm = true; }
    // As a member it is constructed before SetUp and destroyed after TearDown, so it outlives
    // every form, since those are local to a test body.
    testing_support::ScratchUserRegistry registry_;
};

TEST_F(MainWindow, WindowAsDesigned) {
    TForm1 form;
    EXPECT_EQ(form.Caption(), L"Zentavo 8.6 - Tu Antivirus para USB");
    EXPECT_EQ(form.ClientWidth(), gui::App().Scale(445));
    EXPECT_EQ(form.ClientHeight(), gui::App().Scale(197));
    const LONG style = GetWindowLongW(form.Handle(), GWL_STYLE);
    EXPECT_FALSE(style & WS_THICKFRAME);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    // Each icon of the window from its own drawing, at the size the system asks for.
    for (const auto& [which, metric] : {std::pair{ICON_BIG, SM_CXICON}, std::pair{ICON_SMALL, SM_CXSMICON}}) {
        const auto icon = reinterpret_cast<HICON>(SendMessageW(form.Handle(), WM_GETICON, which, 0));
        ICONINFO info{};
        // GetIconInfo hands out copies of the colour and mask bitmaps that the caller must delete,
        // hence the two DeleteObject calls. The icon itself still belongs to the window and is not
        // destroyed here.
        ASSERT_TRUE(icon && GetIconInfo(icon, &info)) << which;
        BITMAP bitmap{};
        GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
        EXPECT_EQ(bitmap.bmWidth, GetSystemMetrics(metric)) << which;
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
    }

    // The drive list.
    const HWND list = form.ListView1.Handle();
    // LVS_REPORT is 1 and LVS_SINGLESEL is 4, so the masked value must be exactly 5.
    // LVS_EDITLABELS is in the mask only to prove that it is off.
    EXPECT_EQ(GetWindowLongW(list, GWL_STYLE) & (LVS_TYPEMASK | LVS_SINGLESEL | LVS_EDITLABELS),
              LVS_REPORT | LVS_SINGLESEL);
    // List view extended styles are kept by the control itself and are not part of GWL_EXSTYLE, so
    // they need their own query.
    const DWORD extended = ListView_GetExtendedListViewStyle(list);
    EXPECT_TRUE(extended & LVS_EX_GRIDLINES);
    EXPECT_TRUE(extended & LVS_EX_FULLROWSELECT);
    ASSERT_EQ(form.ListView1.ColumnCount(), 2);
    EXPECT_EQ(form.ListView1.ColumnCaption(0), L"USBs");
    EXPECT_EQ(form.ListView1.ColumnCaption(1), L"Tamaño");
    // Before scaling, the columns take 180 + 88 = 268 of the list's width of 272.
    EXPECT_EQ(form.ListView1.ColumnWidth(0), gui::App().Scale(180));
    EXPECT_EQ(form.ListView1.ColumnWidth(1), gui::App().Scale(88));
    LOGFONTW font{};
    // If the list had no font of its own, WM_GETFONT would return null, the LOGFONTW would stay
    // zeroed and the italic check would fail.
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0)), sizeof font, &font);
    EXPECT_TRUE(font.lfItalic);
    const RECT listBounds = form.ListView1.Bounds();
    EXPECT_EQ(listBounds.right - listBounds.left, gui::App().Scale(272));
    EXPECT_EQ(listBounds.bottom - listBounds.top, gui::App().Scale(154));

    // Buttons and link pictures at their places, each with a picture.
    struct Place {
        // The bounds are real pixels, the design is unscaled left, top, width and height. {8, 160,
        // 32, 32} is thus a 32 by 32 picture whose top left corner is at 8, 160.
        RECT bounds;
        gui::DesignRect design;
    };
    // System cursors are shared: loading one again gives the same handle, so comparing handles is
    // enough and nothing has to be destroyed.
    const HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
    for (const Place& p : {Place{form.SpeedButton1.Bounds(), {272, 0, 167, 40}},
                           Place{form.SpeedButton3.Bounds(), {273, 40, 167, 40}},
                           Place{form.SpeedButton2.Bounds(), {273, 80, 167, 74}}, Place{form.Image9.Bounds(), {8, 160, 32, 32}},
                           Place{form.Image8.Bounds(), {48, 160, 32, 32}}, Place{form.Image7.Bounds(), {88, 160, 32, 32}},
                           Place{form.Image5.Bounds(), {132, 166, 113, 20}}, Place{form.Image6.Bounds(), {260, 166, 76, 20}},
                           Place{form.Image1.Bounds(), {348, 160, 92, 26}}}) {
        const RECT expected = gui::ScaleRect(p.design);
        EXPECT_TRUE(EqualRect(&p.bounds, &expected)) << p.design.left << "," << p.design.top;
    }
    for (const gui::Image* image : {&form.Image9, &form.Image8, &form.Image7, &form.Image5, &form.Image6, &form.Image1}) {
        EXPECT_EQ(image->Cursor(), hand);
        // Must stop the test on null, because the next line dereferences the picture.
        ASSERT_NE(image->PictureOf(), nullptr);
        EXPECT_FALSE(image->PictureOf()->Empty());
    }
    EXPECT_EQ(form.SpeedButton1.Caption(), L"Limpieza COMPLETA");
    EXPECT_EQ(form.SpeedButton3.Caption(), L"Limpieza RAPIDA");
    for (const gui::SpeedButton* b : {&form.SpeedButton1, &form.SpeedButton3, &form.SpeedButton2})
        EXPECT_FALSE(b->PictureOf()->Empty());
    EXPECT_EQ(form.SpeedButton2.GroupIndex(), 1);

    // Menu bar and tray menu, every item in its place.
    EXPECT_EQ(GetMenu(form.Handle()), form.MainMenu1.Handle());
    std::vector<std::wstring> bar;
    for (const auto& item : form.MainMenu1.Items()) bar.push_back(item->Caption());
    EXPECT_EQ(bar, (std::vector<std::wstring>{L"Tutorial", L"Soporte", L"Acerca...", L"Cuarentena", L"Registro"}));
    for (const auto& item : form.MainMenu1.Items()) EXPECT_NE(item->PictureOf(), nullptr);

    // Flattens the two menu levels into one list in display order; two leading spaces mark an
    // entry of a submenu.
    std::vector<std::wstring> tray;
    for (const auto& item : form.PopupMenu1.Items()) {
        tray.push_back(item->Caption());
        for (const auto& sub : item->Items()) tray.push_back(L"  " + sub->Caption());
    }
    EXPECT_EQ(tray, (std::vector<std::wstring>{L"-", L"DESACTIVAR el Guardian", L"Explorar USB", L"  Activado",
                                               L"  Desactivado", L"-", L"Desintalar", L"  Estoy Seguro", L"-",
                                               L"Central", L"Registro", L"Acerca...", L"Salir"}));
    for (const gui::MenuItem* pictured :
         {form.MenuItem15, form.MenuItem16, form.MenuItem2, form.MenuItem20, form.MenuItem5, form.MenuItem4})
        EXPECT_NE(pictured->PictureOf(), nullptr) << pictured->Caption();
    for (const gui::MenuItem* plain : {form.MenuItem10, form.MenuItem9, form.MenuItem11, form.MenuItem12})
        EXPECT_EQ(plain->PictureOf(), nullptr) << plain->Caption();
    // Windows counts direct entries only: the 13 captions above less the 3 indented ones leave 10.
    EXPECT_EQ(GetMenuItemCount(form.PopupMenu1.Handle()), 10);
    // What the menus show is what the items say.
    for (HMENU menu : {form.MainMenu1.Handle(), form.PopupMenu1.Handle()}) {
        for (const gui::MenuItem* item : {form.MenuItem6, form.MenuItem8, form.MenuItem7, form.MenuItem19, form.MenuItem10,
                                          form.MenuItem11, form.MenuItem16, form.MenuItem2, form.MenuItem20, form.MenuItem4}) {
            wchar_t shown[64] = {};
            // Each item is looked up in both menus. A lookup by command also searches submenus and
            // returns 0 where the item does not belong, so that pairing is skipped.
            if (GetMenuStringW(menu, item->Command(), shown, 64, MF_BYCOMMAND) > 0) {
                EXPECT_EQ(std::wstring(shown), item->Caption());
            }
        }
    }
    // The captions compared above are only text; this asks Windows for the type of the entry it
    // really draws.
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE;
    GetMenuItemInfoW(form.MainMenu1.Handle(), form.MenuItem6->Command(), FALSE, &info);
    EXPECT_FALSE(info.fType & MFT_SEPARATOR);
    GetMenuItemInfoW(form.PopupMenu1.Handle(), form.MenuItem14->Command(), FALSE, &info);
    EXPECT_TRUE(info.fType & MFT_SEPARATOR);

    EXPECT_FALSE(form.TrayIcon1.Visible());
    EXPECT_EQ(form.TrayIcon1.Hint(), L"Zentavo 8.6");
}

TEST_F(MainWindow, FirstRunStartsWithTheDesignedStateAndWritesTheLogHeader) {
    TForm1 form;
    EXPECT_TRUE(registry_.KeyExists(kProduct));
    EXPECT_TRUE(gui::App().ShowMainForm);
    EXPECT_EQ(form.Splash(), nullptr);
    EXPECT_FALSE(form.SpeedButton2.Down());
    EXPECT_EQ(form.SpeedButton2.Caption(), kUp);
    EXPECT_FALSE(form.TrayIcon1.Visible());
    // On a first run neither of the two entries is checked. This differs from a key that exists
    // without values, where MenuItem12 is checked.
    EXPECT_FALSE(form.MenuItem11->Checked());
    EXPECT_FALSE(form.MenuItem12->Checked());

    const std::vector<std::wstring>& log = LogWindow->Memo1.Lines();
    ASSERT_GE(log.size(), 6u);
    EXPECT_EQ(log[0], L" *** " + ShortDateText() + L" ***");
    EXPECT_TRUE(std::regex_match(log[1], std::wregex(L"\\[[^\\]]+\\]  Programa Iniciado Correctamente"))) << log[1];
    EXPECT_EQ(log[2], L"");
    EXPECT_EQ(log[3], kProductDescription);
    EXPECT_EQ(log[4], L"");
    // Then one line per drive of the test prefix.
    EXPECT_TRUE(std::regex_match(log[5], std::wregex(L"\\[[^\\]]+\\]  Detectado Unidad USB  E:\\\\"))) << log[5];
    // SetErrorMode returns the previous mode, so the mode is read by replacing it and then put
    // back at once.
    const UINT mode = SetErrorMode(0);
    SetErrorMode(mode);
    EXPECT_TRUE(mode & SEM_FAILCRITICALERRORS);
}

// The four texts are registry values to store, where null means that the value is not written at
// all. The flags after them are the expected outcome.
struct Switches {
    const wchar_t* guardian;
    const wchar_t* systray;
    const wchar_t* explorarusb;
    const wchar_t* splash;
    // What start-up makes of them.
    bool buttonDown, trayVisible, activado, desactivado, splashShown;
};

TEST_F(MainWindow, LaterRunsApplyEachStoredSwitchOnlyWhenItIsExactlyOne) {
    // All on, all off, each switch alone, then near misses: "1 ", "01", "true" and an empty text
    // must all act like "0", since only the exact text "1" counts.
    const Switches cases[] = {
        {L"1", L"1", L"1", L"1", true, true, true, false, true},
        {L"0", L"0", L"0", L"0", false, false, false, true, false},
        {L"1", L"0", L"0", L"0", true, false, false, true, false},
        {L"0", L"1", L"0", L"0", false, true, false, true, false},
        {L"0", L"0", L"1", L"0", false, false, true, false, false},
        {L"0", L"0", L"0", L"1", false, false, false, true, true},
        {L"1 ", L"01", L"true", L"", false, false, false, true, false},
        {nullptr, nullptr, nullptr, nullptr, false, false, false, true, false},  // a key without values
    };
    for (const Switches& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.guardian ? "" : "absent ") << c.buttonDown << c.trayVisible
                                        << c.activado << c.splashShown);
        // Removes the values of the previous row. The key is then created again even when nothing
        // is stored in it, because its mere existence separates a later run from a first run.
        registry_.DeleteKey(kProduct);
        HKEY made = nullptr;
        RegCreateKeyExW(HKEY_CURRENT_USER, kProduct, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &made, nullptr);
        RegCloseKey(made);
        const std::pair<const wchar_t*, const wchar_t*> values[] = {
            {L"Guardian", c.guardian}, {L"systray", c.systray}, {L"explorarusb", c.explorarusb}, {L"splash", c.splash}};
        for (const auto& [name, text] : values)
            if (text) registry_.SetText(kProduct, name, text);
        // A row that shows the splash leaves this false, as the first one does, and the second row
        // expects true.
        gui::App().ShowMainForm = true;

        // Declared inside the loop so that the form is gone before the next row deletes the key.
        TForm1 form;
        EXPECT_EQ(form.SpeedButton2.Down(), c.buttonDown);
        EXPECT_EQ(form.SpeedButton2.Caption(), c.buttonDown ? kDown : kUp);
        EXPECT_EQ(form.TrayIcon1.Visible(), c.trayVisible);
        EXPECT_EQ(form.MenuItem11->Checked(), c.activado);
        EXPECT_EQ(form.MenuItem12->Checked(), c.desactivado);
        EXPECT_EQ(form.Splash() != nullptr, c.splashShown);
        // The splash takes the place of the main form, so exactly one of the two is due to show at
        // start.
        EXPECT_EQ(gui::App().ShowMainForm, !c.splashShown);
        if (form.Splash()) {
            EXPECT_TRUE(form.Splash()->Visible());
        }
        EXPECT_EQ(form.TrayIcon1.Hint(), L"Zentavo 8.6");
        // Start-up never writes the Run entry.
        std::wstring run;
        EXPECT_FALSE(registry_.GetText(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", L"zentavo", run));
    }
}

TEST_F(MainWindow, AFailingSettingsReadIsReportedAndEndsStartUpThere) {
    registry_.SetText(kProduct, L"systray", L"1");
    // A number where start-up expects text makes the read fail. The "1" stored for systray would
    // show the tray icon if start-up carried on.
    registry_.SetDword(kProduct, L"Guardian", 1);
    // Has to exist before the form, because the message appears while the form is being
    // constructed.
    testing_support::MessageBoxRecorder boxes;
    TForm1 form;
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_TRUE(boxes.Boxes()[0].text.starts_with(L"Invalid registry data type: \"Guardian\".\r\n"))
        << boxes.Boxes()[0].text;
    EXPECT_EQ(boxes.Boxes()[0].caption, gui::App().Title());
    // Nothing after the failing step: no switch applied, no caption, no drive listed.
    EXPECT_FALSE(form.TrayIcon1.Visible());
    // A completed start-up sets a caption even with the guardian off, so an empty one shows that
    // this step was not reached.
    EXPECT_EQ(form.SpeedButton2.Caption(), L"");
    EXPECT_EQ(form.ListView1.ItemCount(), 0);
    // The steps before it were done.
    EXPECT_EQ(LogWindow->Memo1.LineCount(), 5u);
}

TEST_F(MainWindow, ClosingHidesToTheTrayOrLetsTheWindowGo) {
    TForm1 form;
    form.Show();
    form.TrayIcon1.Show();
    bool canClose = true;
    form.FormCloseQuery(canClose);
    EXPECT_FALSE(canClose);
    EXPECT_FALSE(form.Visible());

    form.Show();
    form.TrayIcon1.Hide();
    // canClose is still false from the first call, so the check below passes only if the handler
    // itself sets it to true.
    form.FormCloseQuery(canClose);
    EXPECT_TRUE(canClose);
}

}  // namespace
