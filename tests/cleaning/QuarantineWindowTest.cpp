// The quarantine window on drive E: of the test prefix: its list, its two buttons, the
// menu command that opens it, and the stick pulled while it is open.

#include <windows.h>

#include <gtest/gtest.h>

#include <commctrl.h>
#include <dbt.h>

#include <regex>

#include "app/MainWindow.h"
#include "cleaning/CleaningRun.h"
#include "cleaning/DriveLock.h"
#include "cleaning/EventLog.h"
#include "cleaning/Quarantine.h"
#include "cleaning/QuarantineWindow.h"
#include "volume/LongPath.h"
#include "detection/SignatureFolders.h"
#include "tests/detection/DetectionFixture.h"
#include "tests/support/FormsForTests.h"

namespace {

using detection_test::Exists;
using detection_test::ContentOf;
using detection_test::File;
using detection_test::Folder;
using detection_test::RemoveContents;
using testing_support::MessageBoxRecorder;
using Lines = std::vector<std::wstring>;

constexpr SYSTEMTIME kRunTime{2015, 12, 1, 14, 9, 5, 7, 0};
constexpr wchar_t kOldRun[] = L"E:\\Cuarentena\\Bichos 01-02-2014__10_00_00";

// Every row of the list, its three columns joined by " | ".
Lines Rows(const TForm5& window) {
    Lines rows;
    for (int row = 0; row < window.ListView1.ItemCount(); ++row)
        rows.push_back(window.ListView1.ItemText(row, 0) + L" | " + window.ListView1.ItemText(row, 1) + L" | " +
                       window.ListView1.ItemText(row, 2));
    return rows;
}

void SelectRows(const TForm5& window, std::initializer_list<int> rows) {
    ListView_SetItemState(window.ListView1.Handle(), -1, 0, LVIS_SELECTED);
    for (const int row : rows) ListView_SetItemState(window.ListView1.Handle(), row, LVIS_SELECTED, LVIS_SELECTED);
}

void Click(const TForm5& window, const gui::SpeedButton& button) { testing_support::ClickAt(window.Handle(), button.Bounds()); }

// Drive E: pulled out: its folder on the host, beside the prefix as the test prefix
// lays it out (prepare-wine.sh), renamed through Z:, where Wine shows the host's
// files; E: then answers as a drive whose medium is gone until it is put back.
class PulledStick {
public:
    PulledStick() {
        wchar_t prefix[MAX_PATH] = {};
        const DWORD length = GetEnvironmentVariableW(L"WINEPREFIX", prefix, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) return;
        std::wstring host = prefix;
        while (!host.empty() && host.back() == L'/') host.pop_back();
        host = host.substr(0, host.rfind(L'/')) + L"/drives/e";
        std::wstring z = L"Z:";
        for (const wchar_t c : host) z += c == L'/' ? L'\\' : c;
        folder_ = z;
        away_ = z + L"-fuera";
        pulled_ = MoveFileW(folder_.c_str(), away_.c_str());
    }
    ~PulledStick() { PutBack(); }
    bool Pulled() const { return pulled_; }
    void PutBack() {
        if (pulled_) MoveFileW(away_.c_str(), folder_.c_str());
        pulled_ = false;
    }

private:
    std::wstring folder_, away_;
    bool pulled_ = false;
};

void SendVolumeChange(const TForm5& window, WPARAM event, wchar_t letter) {
    DEV_BROADCAST_VOLUME volume{};
    volume.dbcv_size = sizeof volume;
    volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
    volume.dbcv_unitmask = 1u << (letter - L'A');
    SendMessageW(window.Handle(), WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(&volume));
}

class QuarantineWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::ApplicationMainForm();
        RemoveContents(L"E:\\");
        if (!LogWindow) {
            log_ = std::make_unique<TForm2>();
            LogWindow = log_.get();
        }
        QuarantineClock = [] { return kRunTime; };
        ReseedQuarantineNumbers(4242);
        CreateQuarantineRoot(L'E');
    }
    void TearDown() override {
        QuarantineClock = savedClock_;
        if (log_) LogWindow = nullptr;
        RemoveContents(L"E:\\");
    }
    // The log lines from `first` on, time stamps cut off.
    Lines LogFrom(size_t first) const {
        Lines lines;
        const Lines& all = LogWindow->Memo1.Lines();
        for (size_t i = first; i < all.size(); ++i)
            lines.push_back(std::regex_replace(all[i], std::wregex(L"^\\[[^\\]]+\\]  "), L""));
        return lines;
    }

    std::unique_ptr<TForm2> log_;
    LocalClock savedClock_ = QuarantineClock;
};

// Many taken places: the box names ten and counts the rest, so that it fits the screen.
TEST(RestoreMessage, NamesAtMostTenTakenPlaces) {
    RestoreTally tally;
    for (int i = 0; i < 12; ++i) tally.taken.push_back(L"E:\\v" + std::to_wstring(i) + L".lnk");
    tally.gone = 1;
    std::wstring expected = L"RESTAURACION REALIZADA .......!!!!\rRestaurados: 0\r"
                            L"Siguen en cuarentena porque su lugar está ocupado: 12";
    for (int i = 0; i < 10; ++i) expected += L"\r    E:\\v" + std::to_wstring(i) + L".lnk";
    expected += L"\r    y 2 más\rYa no estaban en la cuarentena: 1";
    EXPECT_EQ(RestoreMessage(tally), expected);
}

TEST_F(QuarantineWindowTest, ListsTheDrivesQuarantineAndRestoresWhatIsChosen) {
    Folder(L"E:\\docs");
    Folder(L"E:\\recycler");
    File(L"E:\\autorun.inf", "autorun");
    File(L"E:\\recycler\\x.exe", "x");
    File(L"E:\\docs\\b.lnk", "b");
    ASSERT_EQ(QuarantineItems(L'E', {L"E:\\autorun.inf", L"E:\\recycler", L"E:\\docs\\b.lnk"}).moved, 3);
    Folder(kOldRun);
    File(std::wstring(kOldRun) + L"\\viejo.VIRUS_1", "viejo");

    TForm5 window(L'E');
    window.Show();
    EXPECT_EQ(window.Caption(), L"Zentavo 8.6 - Cuarentena del USB E:");
    EXPECT_EQ(window.ListView1.ColumnCaption(0), L"Origen");
    EXPECT_EQ(window.ListView1.ColumnCaption(1), L"Fecha y hora");
    EXPECT_EQ(window.ListView1.ColumnCaption(2), L"Tipo");
    EXPECT_EQ(window.SpeedButton1.Caption(), L"Restaurar");
    EXPECT_EQ(window.SpeedButton2.Caption(), L"Cerrar");
    EXPECT_EQ(Rows(window), (Lines{L"E:\\autorun.inf | 14-12-2015 09:05:07 | Archivo",
                                   L"E:\\recycler | 14-12-2015 09:05:07 | Carpeta",
                                   L"E:\\docs\\b.lnk | 14-12-2015 09:05:07 | Archivo",
                                   L"viejo.VIRUS_1 (origen desconocido) | 01-02-2014 10:00:00 | Archivo"}));

    // Each press of "Restaurar", with what is selected and what is on the drive then.
    struct Press {
        const char* what;
        std::initializer_list<int> rows;
        std::function<void()> before;
        std::wstring message;
        Lines rowsAfter;
    };
    std::unique_ptr<RunSlot> run;
    std::unique_ptr<testing_support::DriveLockHeldElsewhere> otherZentavo;
    const Press presses[] = {
        {"nothing selected", {}, [] {}, L"debes seleccionar lo que quieres restaurar", {}},
        {"during a cleaning run", {0}, [&] { run = std::make_unique<RunSlot>(); }, L"Espere: hay una limpieza en curso", {}},
        {"while another Zentavo cleans the stick", {0, 1},
         [&] {
             run.reset();
             otherZentavo = std::make_unique<testing_support::DriveLockHeldElsewhere>(L'E');
         },
         L"Otro Zentavo está limpiando la unidad E: en este momento", {}},
        {"a file and a folder", {0, 1}, [&] { otherZentavo.reset(); },
         L"RESTAURACION REALIZADA CON EXITO .......!!!!\rRestaurados: 2",
         {L"E:\\docs\\b.lnk | 14-12-2015 09:05:07 | Archivo",
          L"viejo.VIRUS_1 (origen desconocido) | 01-02-2014 10:00:00 | Archivo"}},
        {"a taken place and an unknown origin", {0, 1}, [] { File(L"E:\\docs\\b.lnk", "nuevo"); },
         L"RESTAURACION REALIZADA .......!!!!\rRestaurados: 0\rSiguen en cuarentena porque su lugar está ocupado: 1\r"
         L"    E:\\docs\\b.lnk\rDe origen desconocido, no se pueden restaurar: 1",
         {L"E:\\docs\\b.lnk | 14-12-2015 09:05:07 | Archivo",
          L"viejo.VIRUS_1 (origen desconocido) | 01-02-2014 10:00:00 | Archivo"}},
    };
    for (const Press& p : presses) {
        SCOPED_TRACE(p.what);
        const Lines rowsBefore = Rows(window);
        p.before();
        SelectRows(window, p.rows);
        MessageBoxRecorder boxes;
        Click(window, window.SpeedButton1);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, p.message);
        EXPECT_EQ(boxes.Boxes()[0].owner, window.Handle());
        EXPECT_EQ(Rows(window), p.rowsAfter.empty() ? rowsBefore : p.rowsAfter);
    }
    EXPECT_EQ(ContentOf(L"E:\\autorun.inf"), "autorun");
    EXPECT_EQ(ContentOf(L"E:\\recycler\\x.exe"), "x");
    EXPECT_EQ(ContentOf(L"E:\\docs\\b.lnk"), "nuevo");

    Click(window, window.SpeedButton2);
    EXPECT_FALSE(window.Visible());
}

// What held when the log said that files were allowed: whether another Zentavo could have
// taken the drive's lock then, and what the user's allow list held by then.
struct {
    bool seen = false;
    bool lockFree = true;
    std::string list;
    std::wstring listPath;
} atAllowedLine;

// WINAPI: the 32-bit CreateThread calls its procedure as stdcall, which a lambda is not.
DWORD WINAPI TakeDriveLockOfE(void* taken) {
    *static_cast<bool*>(taken) = DriveLock(L'E', 0).Held();
    return 0;
}

LRESULT CALLBACK WatchForAllowedLine(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    if (message == EM_REPLACESEL &&
        std::wstring_view(reinterpret_cast<const wchar_t*>(lParam)).find(L"permitidos desde ahora") != std::wstring_view::npos) {
        atAllowedLine.seen = true;
        // A lock of this thread's would be taken again by this thread: another one asks.
        bool taken = true;
        const HANDLE other = CreateThread(nullptr, 0, TakeDriveLockOfE, &taken, 0, nullptr);
        WaitForSingleObject(other, 10000);
        CloseHandle(other);
        atAllowedLine.lockFree = taken;
        atAllowedLine.list = ContentOf(atAllowedLine.listPath);
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

// The user's allow list lives in the test prefix's own application data.
TEST_F(QuarantineWindowTest, RestaurarYPermitirPutsTheFileBackAndTheNextInsertionLeavesItAlone) {
    const std::wstring userFolder = UserSignatureFolder();
    RemoveContents(userFolder);
    const std::string bootAutorun = "[autorun]\r\nlabel=ARRANQUE\r\nicon=boot.ico\r\n";
    File(L"E:\\autorun.inf", bootAutorun);
    Folder(L"E:\\recycler");
    SignatureFolders folders(L"", userFolder);
    const auto insertion = [&] {
        ResetRunState();
        CreateQuarantineRoot(L'E');
        return CleanDrive({.letter = L'E', .recurse = false, .signatures = &folders, .showProgress = false});
    };
    ASSERT_EQ(insertion().moved, 2);

    TForm5 window(L'E');
    window.Show();
    EXPECT_EQ(window.SpeedButton3.Caption(), L"Restaurar y permitir");
    ASSERT_EQ(Rows(window), (Lines{L"E:\\autorun.inf | 14-12-2015 09:05:07 | Archivo",
                                   L"E:\\recycler | 14-12-2015 09:05:07 | Carpeta"}));
    SelectRows(window, {0, 1});
    EXPECT_FALSE(window.SpeedButton3.Enabled());
    MessageBoxRecorder none;
    Click(window, window.SpeedButton3);
    EXPECT_TRUE(none.Boxes().empty());
    SelectRows(window, {0});
    EXPECT_TRUE(window.SpeedButton3.Enabled());
    // The file by the SHA-256 of its content: an MD5 and a size are cheap to share with another file.
    const std::string allowLine = "82b81d55a83053a173cc4ae374482e1e0d9e9a81635716df4396b73242264c19:42:autorun.inf\r\n";
    {
        atAllowedLine = {};
        atAllowedLine.listPath = userFolder + L"\\permitidos.sfp";
        SetWindowSubclass(LogWindow->Memo1.Handle(), WatchForAllowedLine, 1, 0);
        MessageBoxRecorder boxes;
        Click(window, window.SpeedButton3);
        RemoveWindowSubclass(LogWindow->Memo1.Handle(), WatchForAllowedLine, 1);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text,
                  L"RESTAURACION REALIZADA CON EXITO .......!!!!\rRestaurados: 1\rPermitidos desde ahora: 1");
    }
    // The list was written before the log said so, while the drive was still locked.
    ASSERT_TRUE(atAllowedLine.seen);
    EXPECT_FALSE(atAllowedLine.lockFree);
    EXPECT_EQ(atAllowedLine.list, allowLine);
    EXPECT_EQ(ContentOf(userFolder + L"\\permitidos.sfp"), allowLine);
    EXPECT_FALSE(Exists(userFolder + L"\\permitidos.fp"));
    window.Close();

    // Each later insertion reads the lists again: the allowed file stays where it is, a
    // file of the same size and another content is taken, and the MD5 line of an earlier
    // version's permitidos.fp still allows what it names.
    const std::string sameSize = "[autorun]\r\nlabel=ARRANQUE\r\nicon=boot.icx\r\n";
    struct Insertion {
        const char* what;
        std::string autorun;
        std::string md5List;  // permitidos.fp, when not empty
        int detected;
    };
    const Insertion insertions[] = {
        {"the allowed file", bootAutorun, "", 0},
        {"another content of the same size", sameSize, "", 1},
        {"that content by an old MD5 line", sameSize, "afdbf7754f6ba600665b7fafa747c6d1:42:autorun.inf\r\n", 0},
    };
    for (const Insertion& i : insertions) {
        SCOPED_TRACE(i.what);
        File(L"E:\\autorun.inf", i.autorun);
        if (!i.md5List.empty()) File(userFolder + L"\\permitidos.fp", i.md5List);
        EXPECT_EQ(insertion().detected, i.detected);
        EXPECT_EQ(Exists(L"E:\\autorun.inf"), i.detected == 0);
    }
    RemoveContents(userFolder);
}

TEST_F(QuarantineWindowTest, AStickPulledWhileTheWindowIsOpen) {
    File(L"E:\\a.lnk", "a");
    ASSERT_EQ(QuarantineItems(L'E', {L"E:\\a.lnk"}).moved, 1);
    TForm5 window(L'E');
    window.Show();
    ASSERT_EQ(window.ListView1.ItemCount(), 1);
    const std::wstring inQuarantine = window.Items()[0].runFolder + L'\\' + window.Items()[0].quarantineName;
    const size_t logStart = LogWindow->Memo1.LineCount();

    PulledStick stick;
    if (!stick.Pulled()) GTEST_SKIP() << "E: can be pulled only in the Wine prefix of the tests";
    ASSERT_FALSE(Exists(L"E:\\Cuarentena"));
    SelectRows(window, {0});
    MessageBoxRecorder boxes;
    Click(window, window.SpeedButton1);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, L"RESTAURACION REALIZADA .......!!!!\rRestaurados: 0\rYa no estaban en la cuarentena: 1");
    EXPECT_EQ(window.ListView1.ItemCount(), 0);
    EXPECT_EQ(window.Label2.Caption(), L"Este USB no tiene nada en cuarentena.");
    EXPECT_EQ(LogFrom(logStart), Lines{L"no restaurado, ya no está en la cuarentena  " + inQuarantine});

    // Put back: the system's arrival message fills the list again; another drive's does not.
    stick.PutBack();
    SendVolumeChange(window, DBT_DEVICEARRIVAL, L'F');
    EXPECT_EQ(window.ListView1.ItemCount(), 0);
    SendVolumeChange(window, DBT_DEVICEARRIVAL, L'E');
    EXPECT_EQ(window.ListView1.ItemCount(), 1);
    EXPECT_FALSE(Exists(L"E:\\a.lnk"));
}

// What a timer saw of the quarantine window from inside its modal loop. Timer procedures
// are CALLBACK functions: the 32-bit SetTimer calls them as stdcall, which a lambda is not.
struct {
    bool seen = false;
    wchar_t letter = 0;
    int rows = 0;
    bool modal = false;
} inside;

void CALLBACK LookInsideAndClose(HWND, UINT, UINT_PTR, DWORD) {
    if (inside.seen || !QuarantineWindow || !QuarantineWindow->Visible()) return;
    inside = {true, QuarantineWindow->Letter(), QuarantineWindow->ListView1.ItemCount(), QuarantineWindow->Modal()};
    testing_support::ClickAt(QuarantineWindow->Handle(), QuarantineWindow->SpeedButton2.Bounds());
}

void CALLBACK CloseQuarantineWindow(HWND, UINT, UINT_PTR, DWORD) {
    if (QuarantineWindow) QuarantineWindow->Close();  // never hang the suite
}

// The command of the main window's menu bar, on the selected drive or on none.
TEST_F(QuarantineWindowTest, TheMenuCommandOpensTheWindowOfTheSelectedDrive) {
    testing_support::ScratchUserRegistry registry;
    File(L"E:\\a.lnk", "a");
    ASSERT_EQ(QuarantineItems(L'E', {L"E:\\a.lnk"}).moved, 1);
    TForm1 main;
    main.Show();
    const auto command = [&] { SendMessageW(main.Handle(), WM_COMMAND, MAKEWPARAM(main.MenuItem18->Command(), 0), 0); };

    main.ListView1.SetItemIndex(-1);
    size_t logStart = LogWindow->Memo1.LineCount();
    {
        MessageBoxRecorder boxes;
        command();
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, L"debes seleccionar un USB");
        EXPECT_EQ(LogFrom(logStart), Lines{L"debes seleccionar un usb para ver la Cuarentena"});
        EXPECT_EQ(QuarantineWindow, nullptr);
    }

    int row = -1;
    for (int i = 0; i < main.ListView1.ItemCount(); ++i)
        if (main.ListView1.ItemText(i)[0] == L'E') row = i;
    ASSERT_NE(row, -1);
    main.ListView1.SetItemIndex(row);
    // Seen from inside the modal loop, then closed with its own button.
    inside = {};
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, LookInsideAndClose);
    const UINT_PTR guard = SetTimer(nullptr, 0, 10000, CloseQuarantineWindow);
    logStart = LogWindow->Memo1.LineCount();
    command();
    KillTimer(nullptr, timer);
    KillTimer(nullptr, guard);
    EXPECT_TRUE(inside.seen);
    EXPECT_EQ(inside.letter, L'E');
    EXPECT_EQ(inside.rows, 1);
    EXPECT_TRUE(inside.modal);
    EXPECT_EQ(QuarantineWindow, nullptr);
    EXPECT_TRUE(LogFrom(logStart).empty());  // opening and closing leave no trace
}

}  // namespace
