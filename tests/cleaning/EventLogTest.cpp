#include "cleaning/EventLog.h"

#include <gtest/gtest.h>

#include <regex>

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
}

}  // namespace
