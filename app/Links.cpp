/*
 * Defines the addresses and texts as constants, and opens an address through one replaceable
 * function or, while that is empty, through the shell.
 */
#include "app/Links.h"

#include <windows.h>

#include <shellapi.h>

#include <utility>

// Const objects at namespace scope are internal to their file by default; the extern declarations
// in the included header are what let other files link to these.
const std::wstring_view MakerSiteAddress = L"https://www.corvelle.example/";
const std::wstring_view DonationPageAddress = L"https://www.corvelle.example/donaciones";
const std::wstring_view SocialPageAddress1 = L"https://www.corvelle.example/comunidad";
const std::wstring_view SocialPageAddress2 = L"https://www.corvelle.example/videos";
const std::wstring_view SocialPageAddress3 = L"https://www.corvelle.example/noticias";

const std::wstring_view MakerSiteText = L"www.corvelle.example";
const std::wstring_view AuthorLine = L"Desarrollado por el Equipo Corvelle";
const std::wstring_view DedicationText = L"Dedicado a todos los que llevan\r\nsus datos en una memoria USB";
const std::wstring_view RightsNotice = L"© Equipo Corvelle.\r\nTodos los derechos reservados.";
const std::wstring_view TechnicianName = L"Equipo Corvelle de Soporte";
const std::wstring_view TelephoneNumbers = L"555-0100 / 555-0101";
const std::wstring_view ThankedPersons[3] = {L"Ana Corvelle", L"Bruno Corvelle", L"Carla Corvelle"};
const std::wstring_view ClosingThanks[2] = {L"Y a todos los que prueban Zentavo", L"y nos cuentan lo que encuentran."};

namespace {

// Built on the first call, so it is ready even for a caller running during static initialization.
WebAddressOpener& Opener() {
    static WebAddressOpener opener;
    return opener;
}

}  // namespace

void OpenWebAddress(std::wstring_view address) {
    // A string_view need not end in a null, which ShellExecuteW requires, so the address is
    // copied.
    const std::wstring text(address);
    if (const WebAddressOpener& opener = Opener()) {
        opener(text);
        return;
    }
    ShellExecuteW(nullptr, L"open", text.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void SetWebAddressOpener(WebAddressOpener opener) { Opener() = std::move(opener); }
