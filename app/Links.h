#pragma once
// The maker's web addresses and the personal texts of the about window: whoever
// ships the product puts their own here, and only here.

#include <functional>
#include <string>
#include <string_view>

extern const std::wstring_view MakerSiteAddress;
extern const std::wstring_view DonationPageAddress;
extern const std::wstring_view SocialPageAddress1;
extern const std::wstring_view SocialPageAddress2;
extern const std::wstring_view SocialPageAddress3;

// How the about window writes the maker's site in its link.
extern const std::wstring_view MakerSiteText;
// Texts of the about window, line breaks as CR LF.
extern const std::wstring_view AuthorLine;
extern const std::wstring_view DedicationText;     // two lines
extern const std::wstring_view RightsNotice;       // two lines
extern const std::wstring_view TechnicianName;
extern const std::wstring_view TelephoneNumbers;
extern const std::wstring_view ThankedPersons[3];
extern const std::wstring_view ClosingThanks[2];

// Hands a web address to the system's default handler. Its result is ignored and no
// error is shown: a page that does not open is no fault of the program.
void OpenWebAddress(std::wstring_view address);

// Replaces the shell's "open" (tests watch which address would be opened); an empty
// function restores it.
using WebAddressOpener = std::function<void(const std::wstring& address)>;
void SetWebAddressOpener(WebAddressOpener opener);
