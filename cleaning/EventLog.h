#pragma once
// The event log: a list of lines in the memo of its window, shown by the "Registro"
// commands and otherwise hidden. Writers set LogMessage and call WriteLog at once;
// headers, separators and the paths of detected items go straight into the memo
// without a time stamp. The window only shows the log and saves it to a file.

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
    gui::MenuItem* MenuItem1 = nullptr;  // "Limpiar"
    gui::PopupMenu PopupMenu1;
    gui::MainMenu MainMenu1;
    gui::MenuItem* MenuItem2 = nullptr;  // "Guardar..."

    void MenuItem1Click();
    void MenuItem2Click();
};

// The log window of the run, created by the main window at start-up.
extern TForm2* LogWindow;
// The text of the next time-stamped line.
extern std::wstring LogMessage;

// Appends "[" + time + "]" + two spaces + LogMessage to the log.
void WriteLog();
// The line WriteLog would append for this text now, for a writer that appends its lines in batches.
std::wstring StampedLine(std::wstring_view text);
// Appends a line as it is.
void AppendLogLine(std::wstring_view line);
// Appends lines as they are, in one change of the memo.
void AppendLogLines(std::span<const std::wstring> lines);

// The "Registro" commands: shows the log window in front, scrolled to the newest line
// when it was hidden.
void ShowEventLog();

// The name "Guardar..." proposes: "Zentavo registro dd-mm-yyyy.txt".
std::wstring LogFileName(const SYSTEMTIME& day);
// The log as its file holds it: UTF-8 with a byte order mark, every line ended by CR LF.
// A lone surrogate, which UTF-8 cannot carry, becomes U+FFFD.
std::string LogFileBytes(std::span<const std::wstring> lines);
// Writes the log to path, replacing a file there only once the whole text is written.
// Returns 0, or the system's error code; on failure the file at path is as it was.
DWORD SaveLogFile(const std::wstring& path, std::span<const std::wstring> lines);
// What the box says when saving failed: where, and the system's reason.
std::wstring SaveFailedMessage(const std::wstring& path, DWORD error);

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
