/*
 * Builds the about window in one constructor: the form first, then the page control and its five
 * pages, then the labels, image and button on each page, and last the event handlers. Almost all
 * text comes from constants or literals and is set once. The exception is the line on outside
 * signatures, which is read from the shared signature folders and can be refreshed later. After
 * construction the window only reacts to events: a click on the site label or the donation button
 * opens a web address, and Tab shortcuts turn the pages.
 */
#include "app/AboutWindow.h"

#include <string>

#include "app/FittingFont.h"
#include "app/Links.h"
#include "app/Resources.h"
#include "detection/SignatureFolders.h"
#include "gui/Application.h"

// Stays null until code elsewhere assigns it; the constructor does not register the new window
// here.
TForm4* Form4 = nullptr;

namespace {

gui::Picture AboutPicture() {
    return gui::Picture::FromResource(IDR_ABOUT);
}

gui::Picture DonatePicture() {
    return gui::Picture::FromResource(IDR_DONATE_BUTTON);
}

// Gives each person a line "* name", then a blank line, then the two closing lines. ClosingThanks
// must hold at least two entries, since both are indexed directly.
std::wstring ThanksText() {
    std::wstring text;
    for (std::wstring_view person : ThankedPersons) text.append(L"* ").append(person).append(L"\r\n");
    text.append(L"\r\n").append(ClosingThanks[0]).append(L"\r\n").append(ClosingThanks[1]);
    return text;
}

}  // namespace

// Both pictures are loaded in the initializer list because the body hands their addresses to
// Image1 and SpeedButton1, which point at these members instead of at temporaries.
TForm4::TForm4() : aboutPicture_(AboutPicture()), donatePicture_(DonatePicture()) {
    Create({.caption = L"Información",
            .clientWidth = 371,
            .clientHeight = 165,
            .border = gui::BorderStyle::Single,
            .minimizeBox = true,
            .maximizeBox = false,
            .position = gui::FormPosition::ScreenCenter,
            .iconResource = IDI_ZENTAVO,
            .escapeCloses = true});

    // Wider and taller than the client area: its right and bottom edges stay out of sight.
    PageControl1.Create(this, {.place = {0, 0, 384, 176}});
    // The pages must be created before the controls below, which take them as parents.
    TabSheet1.Create(&PageControl1, L"Acerca de");
    TabSheet4.Create(&PageControl1, L"Tutorial");
    TabSheet3.Create(&PageControl1, L"Soporte");
    TabSheet2.Create(&PageControl1, L"Agradecimientos");
    TabSheet5.Create(&PageControl1, L"Donación");

    // Places inside the pages. The visible part of a page is about 365 x 140.
    Image1.Create(&TabSheet1, {.place = {8, 10, 114, 112}, .picture = &aboutPicture_, .stretch = true});
    Label4.Create(&TabSheet1, {.place = {134, 8, 0, 0}, .caption = L"Zentavo 8.6", .font = {.bold = true}});
    Label1.Create(&TabSheet1, {.place = {134, 26, 0, 0}, .caption = std::wstring(AuthorLine)});
    Label2.Create(&TabSheet1, {.place = {134, 44, 0, 0}, .caption = std::wstring(DedicationText)});
    Label5.Create(&TabSheet1, {.place = {134, 78, 0, 0},
                               .caption = std::wstring(MakerSiteText),
                               .font = {.bold = true},
                               .color = RGB(0, 0, 255)});
    // A null instance asks for the system's shared hand cursor, which must not be destroyed by
    // this window.
    Label5.SetCursor(LoadCursorW(nullptr, IDC_HAND));
    Label3.Create(&TabSheet1, {.place = {134, 98, 0, 0}, .caption = std::wstring(RightsNotice)});
    Label16.Create(&TabSheet1, {.place = {8, 130, 0, 0}, .caption = L""});
    // Must follow the creation of Label16, whose empty caption it fills.
    ShowSignatures();

    Label9.Create(&TabSheet4, {.place = {8, 8, 0, 0}, .caption = L"Limpie su USB en unos clic:", .font = {.bold = true}});
    Label10.Create(&TabSheet4, {.place = {16, 28, 0, 0},
                                .caption = L"1. Inserte su memoria USB\r\n"
                                           L"2. Seleccione su USB y elija Limpieza Completa o Rápida\r\n"
                                           L"3. Espero hasta que acabe la limpieza.\r\n"
                                           L"4. Limpieza finalizada, memoria USB limpia,.",
                                .font = {.italic = true}});
    // The height is fitted to the caption just set, so this has to come after Create. The width
    // allowed is 365 - 16 - 4 = 345: the label starts at 16, and 4 stay free at the right. Italic
    // is repeated because this is a whole new font description, whose unnamed fields fall back to
    // their defaults.
    Label10.SetFont(
        {.height = FittingFontHeight(Label10.Caption(), kVisiblePageWidth - 16 - 4, true), .italic = true});
    Label11.Create(&TabSheet4, {.place = {8, 96, 0, 0}, .caption = L"Eso es todo, no olvide recomendarnos, Gracias   :)"});

    Label6.Create(&TabSheet3,
                  {.place = {8, 8, 0, 0}, .caption = L"Soporte tecnico y desarrollo de aplicaciones", .font = {.bold = true}});
    Label7.Create(&TabSheet3, {.place = {16, 28, 0, 0},
                               .caption = L"* Reparación y Mantenimiento de PC\r\n"
                                          L"* Eliminación de Virus de Computadoras\r\n"
                                          L"* Instalación de Programas"});
    Label8.Create(&TabSheet3, {.place = {16, 82, 0, 0},
                               .caption = std::wstring(TechnicianName) + L"\r\nContáctenos: " + std::wstring(TelephoneNumbers),
                               .font = {.italic = true}});

    Label12.Create(&TabSheet2, {.place = {8, 8, 0, 0}, .caption = L"Un Agradecimiento especial a:", .font = {.bold = true}});
    Label13.Create(&TabSheet2, {.place = {16, 28, 0, 0}, .caption = ThanksText()});

    Label14.Create(&TabSheet5,
                   {.place = {8, 8, 0, 0}, .caption = L"Muchas gracias por usar nuestro Software", .font = {.bold = true}});
    Label15.Create(&TabSheet5,
                   {.place = {8, 28, 0, 0}, .caption = L"Muy agradecidos por todo el apoyo que nos pueda\r\nbrindar."});
    SpeedButton1.Create(&TabSheet5, {.place = {75, 78, 205, 42},
                                     .caption = L" Donaciones",
                                     .picture = &donatePicture_,
                                     .font = {.height = 16}});

    // The donation page is the one in front unless a caller selects another before showing the
    // window.
    PageControl1.SetActivePage(&TabSheet5);

    // The handlers capture this, so the window must stay at its address while they can fire. They
    // are set before DoCreate, so that none is missing when it runs.
    OnCreate = [this] { FormCreate(); };
    OnShortCut = [this](WPARAM key) { return FormShortCut(key); };
    Label5.OnClick = [this] { Label5Click(); };
    SpeedButton1.OnClick = [this] { SpeedButton1Click(); };
    DoCreate();
}

void TForm4::FormCreate() {}

// Returns true only when the key was used here. Ctrl is not tested: whatever VK_TAB arrives turns
// the page. The 0x8000 bit of GetKeyState means Shift is down now, while the low bit is only its
// toggle state, so a released Shift with state 0x0001 gives false.
bool TForm4::FormShortCut(WPARAM key) {
    if (key != VK_TAB) return false;
    PageControl1.SelectNextPage((GetKeyState(VK_SHIFT) & 0x8000) != 0);
    return true;
}

// The caption is a snapshot of the summary, replaced whole on each call; after the signature lists
// are read again, it stays old until this is called.
void TForm4::ShowSignatures() { Label16.SetCaption(L"Firmas externas: " + OutsideSignatures().ShortSummary()); }

void TForm4::Label5Click() { OpenWebAddress(MakerSiteAddress); }

void TForm4::SpeedButton1Click() { OpenWebAddress(DonationPageAddress); }
