#include "cleaning/EventLog.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>

#include "cleaning/ReplacingFile.h"
#include "volume/LongPath.h"
#include "gui/FileDialog.h"
#include "tests/support/FormsForTests.h"
#include "tests/support/TestSupport.h"

namespace {

struct TimeCase {
    WORD hour, minute, second;
    bool leadingZero;
    const wchar_t* separator;
    const wchar_t* expected;
};

TEST(LogTime, FollowsTheRegionalSettingsAndNeverShowsAmPm) {
    const TimeCase cases[] = {
        {9, 5, 7, false, L":", L"9:05:07"},   {9, 5, 7, true, L":", L"09:05:07"},
        {21, 5, 7, false, L":", L"21:05:07"}, {21, 5, 7, true, L":", L"21:05:07"},
        {0, 0, 0, false, L":", L"0:00:00"},   {0, 0, 0, true, L".", L"00.00.00"},
        {12, 30, 59, false, L"h", L"12h30h59"},
    };
    for (const TimeCase& c : cases) {
        SYSTEMTIME t{};
        t.wHour = c.hour;
        t.wMinute = c.minute;
        t.wSecond = c.second;
        EXPECT_EQ(FormatLogTime(t, {c.leadingZero, c.separator}), c.expected) << c.expected;
    }
}

class EventLog : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::ApplicationMainForm();  // the owner, as the main window is in the program
        log_ = std::make_unique<TForm2>();
        LogWindow = log_.get();
    }
    void TearDown() override { LogWindow = nullptr; }
    std::unique_ptr<TForm2> log_;
};

TEST_F(EventLog, StampedLinesCarryTheTimeAndTwoSpaces) {
    LogMessage = L"Programa Iniciado Correctamente";
    WriteLog();
    LogMessage.clear();
    WriteLog();
    ASSERT_EQ(LogWindow->Memo1.LineCount(), 2u);
    const RegionalTime regional = UserRegionalTime();
    const std::wstring sep = regional.separator;
    const std::wregex stamp(L"\\[\\d{1,2}" + sep + L"\\d\\d" + sep + L"\\d\\d\\]  (.*)");
    std::wsmatch match;
    const std::wstring first = LogWindow->Memo1.Line(0);
    ASSERT_TRUE(std::regex_match(first, match, stamp)) << first;
    EXPECT_EQ(match[1].str(), L"Programa Iniciado Correctamente");
    const std::wstring second = LogWindow->Memo1.Line(1);
    ASSERT_TRUE(std::regex_match(second, match, stamp)) << second;
    EXPECT_EQ(match[1].str(), L"");
    EXPECT_EQ(second.back(), L' ');
}

TEST_F(EventLog, DirectLinesStandAsTheyAre) {
    AppendLogLine(L"");
    AppendLogLine(L"E:\\autorun.inf");
    EXPECT_EQ(LogWindow->Memo1.Lines(), (std::vector<std::wstring>{L"", L"E:\\autorun.inf"}));
    EXPECT_EQ(gui::WindowText(LogWindow->Memo1.Handle()), L"\r\nE:\\autorun.inf");
}

TEST_F(EventLog, LimpiarEmptiesTheLogAndTheNextLineIsTheFirst) {
    AppendLogLine(L"uno");
    AppendLogLine(L"dos");
    ASSERT_EQ(LogWindow->MenuItem1->Caption(), L"Limpiar");
    wchar_t shown[32] = {};
    GetMenuStringW(LogWindow->PopupMenu1.Handle(), LogWindow->MenuItem1->Command(), shown, 32, MF_BYCOMMAND);
    EXPECT_STREQ(shown, L"Limpiar");
    // The command arrives as the pop-up menu's choice.
    ASSERT_TRUE(gui::MenuItem::Dispatch(LogWindow->PopupMenu1.Handle(), LogWindow->MenuItem1->Command()));
    EXPECT_EQ(LogWindow->Memo1.LineCount(), 0u);
    EXPECT_EQ(gui::WindowText(LogWindow->Memo1.Handle()), L"");
    AppendLogLine(L"tres");
    EXPECT_EQ(LogWindow->Memo1.Lines(), std::vector<std::wstring>{L"tres"});
}

TEST_F(EventLog, KeepsAndShowsFarMoreThanAnEditControlsDefaultLimit) {
    // An infection with thousands of shortcut files must not lose a line.
    const std::wstring path = L"E:\\" + std::wstring(90, L'x') + L".lnk";
    for (int i = 0; i < 4000; ++i) AppendLogLine(path);
    EXPECT_EQ(LogWindow->Memo1.LineCount(), 4000u);
    const int shown = GetWindowTextLengthW(LogWindow->Memo1.Handle());
    EXPECT_EQ(static_cast<size_t>(shown), LogWindow->Memo1.Text().size());
    EXPECT_GT(shown, 300000);
}

TEST_F(EventLog, WindowAsDesigned) {
    EXPECT_EQ(LogWindow->Caption(), L"Form2");
    EXPECT_FALSE(LogWindow->Visible());
    EXPECT_EQ(LogWindow->ClientWidth(), gui::App().Scale(486));
    EXPECT_EQ(LogWindow->ClientHeight(), gui::App().Scale(633));
    const RECT memo = LogWindow->Memo1.Bounds();
    EXPECT_EQ(memo.right - memo.left, LogWindow->ClientWidth());
    EXPECT_EQ(memo.bottom - memo.top, LogWindow->ClientHeight());
    // Its one command beyond "Limpiar", in a menu bar above the memo.
    EXPECT_EQ(GetMenu(LogWindow->Handle()), LogWindow->MainMenu1.Handle());
    ASSERT_EQ(LogWindow->MainMenu1.Items().size(), 1u);
    EXPECT_EQ(LogWindow->MenuItem2->Caption(), L"Guardar...");
    // A window of the program: owned by the main window, so no taskbar button of its own.
    EXPECT_EQ(GetWindow(LogWindow->Handle(), GW_OWNER), testing_support::ApplicationMainForm()->Handle());
    EXPECT_FALSE(GetWindowLongW(LogWindow->Handle(), GWL_EXSTYLE) & WS_EX_APPWINDOW);
}

// What the memo shows, split into lines as the log keeps them.
std::vector<std::wstring> ShownLines(const gui::Memo& memo) {
    std::vector<std::wstring> lines;
    const std::wstring text = gui::WindowText(memo.Handle());
    if (text.empty()) return lines;
    for (size_t start = 0;;) {
        const size_t brk = text.find(L"\r\n", start);
        lines.push_back(text.substr(start, brk == std::wstring::npos ? brk : brk - start));
        if (brk == std::wstring::npos) return lines;
        start = brk + 2;
    }
}

int FirstVisibleLine(const gui::Memo& memo) {
    return static_cast<int>(SendMessageW(memo.Handle(), EM_GETFIRSTVISIBLELINE, 0, 0));
}

std::pair<DWORD, DWORD> Selection(const gui::Memo& memo) {
    DWORD start = 0, end = 0;
    SendMessageW(memo.Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    return {start, end};
}

bool ScrollBarShown(const gui::Memo& memo, LONG bar) { return GetWindowLongW(memo.Handle(), GWL_STYLE) & bar; }

TEST_F(EventLog, ShownItShowsExactlyTheLogAndFollowsItsNewLines) {
    gui::Memo& memo = LogWindow->Memo1;
    AppendLogLine(L" *** 16/12/2026 ***");
    AppendLogLine(L"");
    AppendLogLine(L"E:\\fotos de mamá\\niño.jpg.lnk");
    EXPECT_EQ(LogWindow->Caption(), L"Form2");
    ShowEventLog();
    EXPECT_TRUE(LogWindow->Visible());
    EXPECT_EQ(LogWindow->Caption(), L"Registro - Zentavo") << "the user sees what the window is, not the form's name";
    EXPECT_EQ(GetForegroundWindow(), LogWindow->Handle());
    EXPECT_EQ(ShownLines(memo), memo.Lines());
    EXPECT_FALSE(ScrollBarShown(memo, WS_VSCROLL));
    // The designed place lies low on the screen; shown, the window is wholly on it.
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const RECT r = LogWindow->WindowRect();
    EXPECT_TRUE(r.left >= work.left && r.top >= work.top && r.right <= work.right && r.bottom <= work.bottom)
        << r.left << "," << r.top << " " << r.right << "," << r.bottom;

    // Lines written while it is open, one by one and in a batch: the view goes along.
    for (int i = 0; i < 60; ++i) {
        LogMessage = L"Detectado Unidad USB  E:\\ " + std::to_wstring(i);
        WriteLog();
    }
    std::vector<std::wstring> batch;
    for (int i = 0; i < 30; ++i) batch.push_back(L"E:\\" + std::wstring(120, L'x') + std::to_wstring(i) + L".lnk");
    AppendLogLines(batch);
    testing_support::PumpFor(50);
    EXPECT_EQ(ShownLines(memo), memo.Lines());
    EXPECT_EQ(memo.LineCount(), 93u);
    EXPECT_TRUE(memo.LastLineInView());
    EXPECT_GT(FirstVisibleLine(memo), 0);
    EXPECT_TRUE(ScrollBarShown(memo, WS_VSCROLL));

    // A reader who scrolled up, or selected lines to copy, keeps the place.
    SendMessageW(memo.Handle(), EM_LINESCROLL, 0, -40);
    const int readingAt = FirstVisibleLine(memo);
    AppendLogLine(L"E:\\autorun.inf");
    EXPECT_EQ(FirstVisibleLine(memo), readingAt);
    const LRESULT lineStart = SendMessageW(memo.Handle(), EM_LINEINDEX, readingAt + 1, 0);
    SendMessageW(memo.Handle(), EM_SETSEL, lineStart, lineStart + 10);
    SendMessageW(memo.Handle(), EM_LINESCROLL, 0, 1000);  // then went back to the end
    const std::pair<DWORD, DWORD> selected = Selection(memo);
    AppendLogLine(L"E:\\sxs.exe");
    EXPECT_EQ(Selection(memo), selected);
    EXPECT_EQ(ShownLines(memo), memo.Lines());

    // Closed by Esc, it stays a hidden view of the log; opened again, it shows the newest line.
    SendMessageW(memo.Handle(), EM_LINESCROLL, 0, -1000);
    SendMessageW(memo.Handle(), WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_FALSE(LogWindow->Visible());
    AppendLogLine(L"E:\\x.lnk");
    ShowEventLog();
    EXPECT_TRUE(memo.LastLineInView());
    EXPECT_EQ(ShownLines(memo), memo.Lines());
    // And by its close box.
    SendMessageW(LogWindow->Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
    testing_support::PumpFor(50);
    EXPECT_FALSE(LogWindow->Visible());
    EXPECT_EQ(LogWindow, log_.get());
}

std::wstring ClipboardText() {
    std::wstring text;
    if (!OpenClipboard(nullptr)) return text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        text = static_cast<const wchar_t*>(GlobalLock(data));
        GlobalUnlock(data);
    }
    CloseClipboard();
    return text;
}

TEST_F(EventLog, ItsLinesCanBeSelectedAndCopiedButNotChanged) {
    gui::Memo& memo = LogWindow->Memo1;
    const std::vector<std::wstring> lines{L"[9:05:07]  Programa Iniciado Correctamente", L"",
                                          L"E:\\fotos de mamá\\niño.jpg.lnk"};
    AppendLogLines(lines);
    ShowEventLog();
    EXPECT_EQ(GetFocus(), memo.Handle());
    EXPECT_TRUE(GetWindowLongW(memo.Handle(), GWL_STYLE) & ES_READONLY);
    for (const wchar_t c : {L'x', L'\b', L'\r'}) SendMessageW(memo.Handle(), WM_CHAR, c, 0);
    SendMessageW(memo.Handle(), WM_KEYDOWN, VK_DELETE, 0);
    SendMessageW(memo.Handle(), WM_CUT, 0, 0);
    SendMessageW(memo.Handle(), WM_PASTE, 0, 0);
    EXPECT_EQ(memo.Lines(), lines);
    EXPECT_EQ(ShownLines(memo), lines);

    // Ctrl+A and Ctrl+C, as the keyboard sends them.
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    SendMessageW(memo.Handle(), WM_KEYDOWN, 'A', 0);
    keys[VK_CONTROL] = 0;
    SetKeyboardState(keys);
    SendMessageW(memo.Handle(), WM_COPY, 0, 0);
    EXPECT_EQ(ClipboardText(), memo.Text());
    // One line, as the mouse selects it.
    const LRESULT third = SendMessageW(memo.Handle(), EM_LINEINDEX, 2, 0);
    SendMessageW(memo.Handle(), EM_SETSEL, third, third + static_cast<LPARAM>(lines[2].size()));
    SendMessageW(memo.Handle(), WM_COPY, 0, 0);
    EXPECT_EQ(ClipboardText(), lines[2]);
    LogWindow->Hide();
}

std::string FileBytes(const std::wstring& path) {
    std::string bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got) bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

std::vector<std::wstring> FolderEntries(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

struct BytesCase {
    std::vector<std::wstring> lines;
    std::string expected;
};

TEST(LogFile, IsUtf8WithAByteOrderMarkAndEveryLineEndedByCrLf) {
    const BytesCase cases[] = {
        {{}, "\xEF\xBB\xBF"},
        {{L""}, "\xEF\xBB\xBF\r\n"},
        {{L"uno", L"", L"dos"}, "\xEF\xBB\xBFuno\r\n\r\ndos\r\n"},
        {{L"E:\\mamá\\niño"}, "\xEF\xBB\xBF" "E:\\ma" "m\xC3\xA1\\ni\xC3\xB1o\r\n"},
        {{L"E:\\\xD83D\xDE00.lnk"}, "\xEF\xBB\xBF" "E:\\\xF0\x9F\x98\x80.lnk\r\n"},  // a pair: one character
        // A name with a lone surrogate: UTF-8 has no form for it.
        {{L"E:\\a\xD800" L"b", L"E:\\\xDC00"}, "\xEF\xBB\xBF" "E:\\a\xEF\xBF\xBD" "b\r\nE:\\\xEF\xBF\xBD\r\n"},
    };
    for (const BytesCase& c : cases) EXPECT_EQ(LogFileBytes(c.lines), c.expected) << c.expected;
    EXPECT_EQ(LogFileName(SYSTEMTIME{2026, 2, 0, 3}), L"Zentavo registro 03-02-2026.txt");
}

class SaveLog : public EventLog {
protected:
    void SetUp() override {
        EventLog::SetUp();
        testing_support::ClearFolder(L"E:\\");
        gui::SetSaveDialogHook([this](const gui::SaveDialogOptions& options, HWND owner) {
            asked_ = options;
            owner_ = owner;
            return answer_;
        });
    }
    void TearDown() override {
        gui::SetSaveDialogHook(nullptr);
        EventLog::TearDown();
    }
    // "Guardar..." chosen in the window's menu bar.
    void ClickGuardar() {
        SendMessageW(LogWindow->Handle(), WM_COMMAND, MAKEWPARAM(LogWindow->MenuItem2->Command(), 0), 0);
    }
    std::wstring answer_;
    std::optional<gui::SaveDialogOptions> asked_;
    HWND owner_ = nullptr;
};

TEST_F(SaveLog, GuardarWritesTheWholeLogByteForByte) {
    std::vector<std::wstring> lines{L" *** 16/12/2026 ***", L"[9:05:07]  Programa Iniciado Correctamente", L"",
                                    L"E:\\fotos de mamá\\niño.jpg.lnk", L"E:\\Ελληνικά\\日本語\\\xD83D\xDE00.exe"};
    lines.push_back(L"E:\\" + std::wstring(5000, L'ñ') + L".lnk");
    for (int i = 0; i < 3000; ++i) lines.push_back(L"E:\\carpeta " + std::to_wstring(i) + L"\\" + std::wstring(100, L'a'));
    AppendLogLines(lines);
    // Over an older file of the same name, which the dialog has asked about.
    answer_ = L"E:\\registro ñandú.txt";
    testing_support::MakeFile(answer_, "older and longer than nothing");
    testing_support::MessageBoxRecorder boxes;
    ClickGuardar();

    ASSERT_TRUE(asked_);
    EXPECT_EQ(owner_, LogWindow->Handle());
    EXPECT_TRUE(std::regex_match(asked_->fileName, std::wregex(LR"(Zentavo registro \d\d-\d\d-\d{4}\.txt)")))
        << std::string(asked_->fileName.begin(), asked_->fileName.end());
    wchar_t* documents = nullptr;
    ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &documents)));
    EXPECT_EQ(asked_->folder, documents);
    CoTaskMemFree(documents);
    EXPECT_EQ(asked_->defaultExtension, L"txt");
    ASSERT_FALSE(asked_->filters.empty());
    EXPECT_EQ(asked_->filters[0].second, L"*.txt");

    EXPECT_TRUE(boxes.Boxes().empty());
    const std::string bytes = FileBytes(answer_);
    ASSERT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
    // Decoded back, the very lines; and each line end a CR LF.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data() + 3,
                                           static_cast<int>(bytes.size() - 3), nullptr, 0);
    ASSERT_GT(length, 0);
    std::wstring text(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data() + 3, static_cast<int>(bytes.size() - 3), text.data(),
                        length);
    std::wstring expected;
    for (const std::wstring& line : lines) expected += line + L"\r\n";
    EXPECT_TRUE(text == expected);
    EXPECT_EQ(bytes, LogFileBytes(lines));
    // Nothing beside it; the log as it was.
    EXPECT_EQ(FolderEntries(L"E:"), std::vector<std::wstring>{L"registro ñandú.txt"});
    EXPECT_EQ(LogWindow->Memo1.Lines(), lines);

    // A name as long as the dialog gives: the file written beside it is longer still.
    const std::wstring folder = L"E:\\" + std::wstring(200, L'r');
    CreateDirectoryW(folder.c_str(), nullptr);
    answer_ = folder + L"\\" + std::wstring(MAX_PATH - 1 - folder.size() - 5, L'z') + L".txt";
    ASSERT_EQ(answer_.size(), MAX_PATH - 1u);
    ClickGuardar();
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(FileBytes(answer_), bytes);
    DeleteFileW(answer_.c_str());
    RemoveDirectoryW(folder.c_str());

    // Cancelled: nothing written, nothing said.
    answer_.clear();
    asked_.reset();
    ClickGuardar();
    EXPECT_TRUE(asked_);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(FolderEntries(L"E:"), std::vector<std::wstring>{L"registro ñandú.txt"});
}

// The file is made beside the chosen name under a short name of its own and then takes
// its place: a name as long as a name may be still saves, and whatever held the chosen
// name (a link to a file elsewhere) is replaced, never written through. Nothing is left beside.
TEST_F(SaveLog, AnyValidNameSavesAndWhatHeldItIsReplacedNotFollowed) {
    const std::vector<std::wstring> lines{L"[9:05:07]  Programa Iniciado Correctamente", L"E:\\niño.lnk"};
    AppendLogLines(lines);
    const std::string bytes = LogFileBytes(lines);
    testing_support::MakeFile(L"F:\\fuera.txt", "de otro sitio");
    struct Case {
        const char* name;
        std::wstring fileName;
        enum { Nothing, OlderFile, Link } before;
    };
    const Case cases[] = {
        {"a name of 255 characters", std::wstring(251, L'n') + L".txt", Case::Nothing},
        {"a name of 250 characters over an older file", std::wstring(246, L'v') + L".txt", Case::OlderFile},
        {"a link to a file elsewhere", L"enlace.txt", Case::Link},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer_ = L"E:\\" + c.fileName;
        if (c.before == Case::OlderFile) testing_support::MakeFile(answer_, "older and longer than nothing");
        if (c.before == Case::Link && !testing_support::PlantLink(answer_, L"F:\\fuera.txt", false)) {
            ADD_FAILURE() << "this system made no link here";
            continue;
        }
        testing_support::MessageBoxRecorder boxes;
        ClickGuardar();
        EXPECT_TRUE(boxes.Boxes().empty()) << testing::PrintToString(boxes.Boxes().empty() ? L"" : boxes.Boxes()[0].text);
        EXPECT_EQ(FileBytes(answer_), bytes);
        EXPECT_EQ(FolderEntries(L"E:"), std::vector<std::wstring>{c.fileName});
        EXPECT_EQ(FileBytes(L"F:\\fuera.txt"), "de otro sitio");
        testing_support::RemoveLinksBelow(L"E:\\");
        DeleteFileW(ToExtendedPath(answer_).c_str());
    }
    DeleteFileW(L"F:\\fuera.txt");
}

std::wstring SystemText(DWORD error) {
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring reason = text ? text : L"";
    LocalFree(text);
    return reason.substr(0, reason.find_last_not_of(L"\r\n ") + 1);
}

TEST_F(SaveLog, AFailedSaveSaysWhyAndLosesNothing) {
    const std::vector<std::wstring> lines{L"[9:05:07]  Programa Iniciado Correctamente", L"E:\\niño.lnk"};
    AppendLogLines(lines);
    testing_support::MakeFile(L"E:\\guardado antes.txt", "lo de antes");
    struct Case {
        const wchar_t* path;
        const wchar_t* folder;  // where nothing may be left behind, or null
    };
    const Case cases[] = {
        {L"G:\\Zentavo registro.txt", nullptr},             // a drive whose folder is gone
        {L"E:\\no existe\\Zentavo registro.txt", L"E:"},  // a folder since removed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path, c.path + wcslen(c.path)));
        answer_ = c.path;
        testing_support::MessageBoxRecorder boxes;
        ClickGuardar();
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        const auto& box = boxes.Boxes()[0];
        EXPECT_EQ(box.owner, LogWindow->Handle());
        EXPECT_TRUE(box.flags & MB_ICONERROR);
        EXPECT_EQ(box.caption, gui::App().Title());
        // Where, and the system's own words for why.
        const std::wstring prefix = L"No se pudo guardar el registro en\r" + std::wstring(c.path) + L"\r";
        ASSERT_EQ(box.text.substr(0, prefix.size()), prefix);
        const std::wstring reason = box.text.substr(prefix.size());
        bool known = false;
        for (DWORD error : {ERROR_PATH_NOT_FOUND, ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_NOT_READY})
            known = known || reason == SystemText(error);
        EXPECT_TRUE(known) << std::string(reason.begin(), reason.end());
        EXPECT_EQ(LogWindow->Memo1.Lines(), lines);
        if (c.folder) {
            std::vector<std::wstring> entries = FolderEntries(c.folder);
            EXPECT_EQ(entries, std::vector<std::wstring>{L"guardado antes.txt"});
        }
    }
    EXPECT_EQ(FileBytes(L"E:\\guardado antes.txt"), "lo de antes");
}

// The file made beside the chosen name goes as its handle closes until it takes that
// name's place: a write given up, or a process killed before the rename (a command
// line's run stopped while its report is written), leaves nothing beside the name, and
// what held the name as it was.
TEST(ReplacingFile, NothingIsLeftBesideTheNameWhenTheRenameNeverCame) {
    // 0 once written; a failure's own code otherwise. Killed before it returns, as the
    // system kills a process: no destructor runs.
    const auto writeAndStop = [](bool killed) {
        ReplacingFile file;
        if (file.OpenFolder(L"E:\\informe.json") || file.Create() || file.Write("{}\n")) return 3;
        // Written, it is there beside the chosen name.
        if (FolderEntries(L"E:").size() != 2) return 4;
        if (killed) TerminateProcess(GetCurrentProcess(), 7);
        return 0;
    };
    struct Case {
        const char* what;
        bool killed;
    };
    const Case cases[] = {{"given up", false}, {"the process killed", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::ClearFolder(L"E:\\");
        testing_support::MakeFile(L"E:\\informe.json", "el de antes");
        if (c.killed)
            EXPECT_EXIT(std::_Exit(writeAndStop(true)), testing::ExitedWithCode(7), "");
        else
            EXPECT_EQ(writeAndStop(false), 0);
        EXPECT_EQ(FolderEntries(L"E:"), std::vector<std::wstring>{L"informe.json"});
        EXPECT_EQ(FileBytes(L"E:\\informe.json"), "el de antes");
    }
}

}  // namespace
