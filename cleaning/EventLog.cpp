#include "cleaning/EventLog.h"

#include <cwchar>

TForm2* LogWindow = nullptr;
std::wstring LogMessage;

TForm2::TForm2() {
    Create({.caption = L"Form2",
            .clientWidth = 486,
            .clientHeight = 633,
            .left = 38,
            .top = 712,
            .border = gui::BorderStyle::Sizeable});
    MenuItem1 = PopupMenu1.Add(std::make_unique<gui::MenuItem>(L"Limpiar"));
    Memo1.Create(this, {.place = {0, 0, 486, 633}, .popupMenu = &PopupMenu1});
    MenuItem1->OnClick = [this] { MenuItem1Click(); };
    // The memo fills the whole client area.
    SetMessageHandler(WM_SIZE, [this](gui::Message&) { Memo1.SetBounds(ClientRect()); });
    DoCreate();
}

void TForm2::MenuItem1Click() { Memo1.Clear(); }

RegionalTime UserRegionalTime() {
    RegionalTime regional;
    wchar_t buffer[16];
    if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_ITLZERO, buffer, 16) > 0)
        regional.leadingZeroHours = buffer[0] == L'1';
    if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_STIME, buffer, 16) > 0 && buffer[0])
        regional.separator = buffer;
    return regional;
}

std::wstring FormatLogTime(const SYSTEMTIME& t, const RegionalTime& regional) {
    wchar_t hours[8], minutes[8], seconds[8];
    std::swprintf(hours, 8, regional.leadingZeroHours ? L"%02u" : L"%u", t.wHour);
    std::swprintf(minutes, 8, L"%02u", t.wMinute);
    std::swprintf(seconds, 8, L"%02u", t.wSecond);
    return hours + regional.separator + minutes + regional.separator + seconds;
}

std::wstring ShortDateText() {
    wchar_t buffer[128];
    const int length = GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, nullptr, nullptr, buffer, 128, nullptr);
    return length > 0 ? std::wstring(buffer, static_cast<size_t>(length - 1)) : std::wstring();
}

void AppendLogLine(std::wstring_view line) {
    if (LogWindow) LogWindow->Memo1.AddLine(line);
}

void AppendLogLines(std::span<const std::wstring> lines) {
    if (LogWindow) LogWindow->Memo1.AddLines(lines);
}

void WriteLog() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    AppendLogLine(L"[" + FormatLogTime(now, UserRegionalTime()) + L"]  " + LogMessage);
}
