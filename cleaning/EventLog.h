#pragma once
// The event log: a list of lines in the memo of a window that is never shown.
// Writers set LogMessage and call WriteLog at once; headers, separators and the
// paths of detected items go straight into the memo without a time stamp.

#include <windows.h>

#include <span>
#include <string>
#include <string_view>

#include "gui/Form.h"
#include "gui/Memo.h"
#include "gui/Menu.h"

class TForm2 : public gui::Form {
public:
    TForm2();

    gui::Memo Memo1;
    gui::MenuItem* MenuItem1 = nullptr;
    gui::PopupMenu PopupMenu1;

    void MenuItem1Click();
};

// The log window of the run, created by the main window at start-up.
extern TForm2* LogWindow;
// The text of the next time-stamped line.
extern std::wstring LogMessage;

// Appends "[" + time + "]" + two spaces + LogMessage to the log.
void WriteLog();
// Appends a line as it is.
void AppendLogLine(std::wstring_view line);
// Appends lines as they are, in one change of the memo.
void AppendLogLines(std::span<const std::wstring> lines);

// How the user's regional settings write the time of day.
struct RegionalTime {
    bool leadingZeroHours = true;
    std::wstring separator = L":";
};
RegionalTime UserRegionalTime();
// The time of day in the long form: hours on the 24-hour clock (leading zero as the
// region says), minutes and seconds of two digits, never AM or PM.
std::wstring FormatLogTime(const SYSTEMTIME& time, const RegionalTime& regional);
// Today's date in the user's short date form.
std::wstring ShortDateText();
