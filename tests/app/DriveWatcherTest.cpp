// The device-change watcher driven through the real main window: the shell's own
// SHChangeNotify delivers drive and file events to it (Wine delivers them to windows
// of the same process), and what happened is read back from the log, the list, the
// drives, the balloon and the explorer seam.

#include <windows.h>

#include <commctrl.h>
#include <dbt.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>
#include <cwctype>
#include <regex>
#include <utility>

#include "app/Links.h"
#include "app/MainWindow.h"
#include "cleaning/CleaningRun.h"
#include "cleaning/EventLog.h"
#include "cleaning/ProgressWindow.h"
#include "cleaning/Quarantine.h"
#include "cleaning/QuarantineRecord.h"
#include "cleaning/QuarantineWindow.h"
#include "cleaning/RunState.h"
#include "detection/SignatureFolders.h"
#include "drives/DriveDetection.h"
#include "drives/ShellNotify.h"
#include "drives/WatchRules.h"
#include "tests/detection/DetectionFixture.h"
#include "tests/support/FakeDevices.h"
#include "tests/support/FormsForTests.h"

namespace {

using detection_test::Exists;
using detection_test::ProgressWindowsAlive;
using detection_test::Attributes;
using detection_test::File;
using detection_test::Folder;
using detection_test::kHiddenSystemReadOnly;
using detection_test::RemoveContents;
using Lines = std::vector<std::wstring>;
using testing_support::MessageBoxRecorder;
using testing_support::PumpUntil;

constexpr SYSTEMTIME kRunTime{2015, 12, 1, 14, 9, 5, 7, 0};
constexpr wchar_t kNoBalloon[] = L"(sin globo)";
constexpr UINT kDuringTheRun = WM_APP + 40;

void Notify(LONG event, const wchar_t* path) { SHChangeNotify(event, SHCNF_PATHW, path, nullptr); }


// The quarantined items of a run folder, its record left out.
size_t FilesIn(const std::wstring& folder) {
    size_t count = 0;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((ToExtendedPath(folder) + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return 0;
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L".." && name != kRecordName) ++count;
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return count;
}

// A file that no move can take while the handle is open.
class HeldOpen {
public:
    explicit HeldOpen(const std::wstring& path) {
        File(path, "en uso");
        handle_ = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    ~HeldOpen() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;

private:
    HANDLE handle_;
};

// What the tests put on F:, whose root also holds the prefix's label file.
void ClearDriveF() {
    SetFileAttributesW(L"F:\\f.lnk", FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(L"F:\\f.lnk");
    RemoveContents(L"F:\\Cuarentena");
    RemoveDirectoryW(L"F:\\Cuarentena");
}

class DriveWatcher : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::ApplicationMainForm();
        RemoveContents(L"E:\\");
        ClearDriveF();
        QuarantineClock = [] { return kRunTime; };
        SetDriveExplorer([this](HWND owner, const std::wstring& path) {
            explored_.push_back(path);
            exploreOwnerIsMain_ = owner == form_->Handle();
        });
        form_ = std::make_unique<TForm1>();
        form_->TrayIcon1.BalloonHint = kNoBalloon;
        form_->SetMessageHandler(kDuringTheRun, [this](gui::Message&) { RunWhenInsideARun(); });
        // What one rebuild of the list writes and shows, for comparison.
        const size_t before = LogWindow->Memo1.LineCount();
        form_->ListView1.Clear();
        form_->ListUsbHardDisks();
        form_->ListRemovableDrives();
        rebuildLog_ = LogFrom(before);
        rows_ = Rows();
        logStart_ = LogWindow->Memo1.LineCount();
        windowsBefore_ = ProgressWindowsAlive();
    }
    void TearDown() override {
        form_.reset();
        SetDriveExplorer({});
        QuarantineClock = savedClock_;
        RemoveContents(L"E:\\");
        ClearDriveF();
    }

    // A new main window: what the old one remembered of notices and cleanings goes with it.
    void FreshWindow() {
        form_ = std::make_unique<TForm1>();
        form_->TrayIcon1.BalloonHint = kNoBalloon;
        form_->SetMessageHandler(kDuringTheRun, [this](gui::Message&) { RunWhenInsideARun(); });
        logStart_ = LogWindow->Memo1.LineCount();
    }

    Lines Rows() const {
        Lines rows;
        for (int i = 0; i < form_->ListView1.ItemCount(); ++i)
            rows.push_back(form_->ListView1.ItemText(i, 0) + L"|" + form_->ListView1.ItemText(i, 1));
        return rows;
    }

    // The log lines from a given line on, time stamps cut off.
    static Lines LogFrom(size_t first) {
        Lines lines;
        const Lines& all = LogWindow->Memo1.Lines();
        for (size_t i = first; i < all.size(); ++i)
            lines.push_back(std::regex_replace(all[i], std::wregex(L"^\\[[^\\]]+\\]  "), L"[t]  "));
        return lines;
    }
    // Only the detected items the walks wrote: lines that are paths.
    Lines DetectedInLog() const {
        Lines paths;
        for (const std::wstring& line : LogFrom(logStart_))
            if (line.size() > 2 && line[1] == L':') paths.push_back(line);
        return paths;
    }

    Lines Inserted(const std::wstring& root) const {
        Lines lines{L"", L"------------- USB INSERTADO -------------", L"[t]  Unidad USB INSERTADA  " + root,
                    L"[t]  Unidad USB Preparada para EXPLORACION  " + root};
        lines.insert(lines.end(), rebuildLog_.begin(), rebuildLog_.end());
        return lines;
    }

    // Every run over: no progress window left, nothing waiting, the main window as it was.
    void ExpectAllRunsOver() {
        EXPECT_EQ(ProgressWindow, nullptr);
        EXPECT_EQ(ProgressWindowsAlive(), windowsBefore_);
        EXPECT_FALSE(CleaningRunInProgress());
        EXPECT_FALSE(form_->Visible());
    }

    // Runs `action` once from inside the next cleaning run, at its first pause for messages.
    void DuringTheNextRun(std::function<void()> action) {
        duringRun_ = std::move(action);
        triesLeft_ = 100000;
        PostMessageW(form_->Handle(), kDuringTheRun, 0, 0);
    }
    void RunWhenInsideARun() {
        if (!duringRun_) return;
        if (!CleaningRunInProgress() || !ProgressWindow) {
            if (--triesLeft_ > 0) PostMessageW(form_->Handle(), kDuringTheRun, 0, 0);
            return;
        }
        auto action = std::move(duringRun_);
        duringRun_ = nullptr;
        action();
    }
    bool DuringRunPending() const { return static_cast<bool>(duringRun_); }

    testing_support::ScratchUserRegistry registry_;
    std::unique_ptr<TForm1> form_;
    Lines rebuildLog_, rows_;
    Lines explored_;
    bool exploreOwnerIsMain_ = false;
    size_t logStart_ = 0;
    int windowsBefore_ = 0;
    std::function<void()> duringRun_;
    int triesLeft_ = 0;
    LocalClock savedClock_ = QuarantineClock;
};

// Pumps until the watcher has handled what was sent and every run is over.
void Settle(const std::function<bool()>& done) {
    ASSERT_TRUE(PumpUntil([&] { return done() && !CleaningRunInProgress() && !ProgressWindow; }));
    testing_support::PumpFor(50);  // a queued drive's message, were one wrongly left
}

TEST_F(DriveWatcher, RegistersAtStartAndEndsWhenTheWindowReallyCloses) {
    EXPECT_NE(form_->ShellNotifyId, 0u);
    // With the tray icon up, closing only hides: still watching.
    form_->TrayIcon1.Show();
    bool canClose = true;
    form_->FormCloseQuery(canClose);
    EXPECT_FALSE(canClose);
    Notify(SHCNE_DRIVEREMOVED, L"F:\\");
    ASSERT_TRUE(PumpUntil([&] { return LogWindow->Memo1.LineCount() > logStart_; }));
    EXPECT_EQ(LogFrom(logStart_)[1], L"------------- USB REMOVIDO -------------");

    form_->TrayIcon1.Hide();
    form_->FormCloseQuery(canClose);
    EXPECT_TRUE(canClose);
    EXPECT_EQ(form_->ShellNotifyId, 0u);
    // A second window of this process, registered the same way, shows when the event has gone round.
    testing_support::PlainForm witness;
    bool witnessHeard = false;
    witness.SetMessageHandler(WM_SHELLNOTIFY, [&](gui::Message&) { witnessHeard = true; });
    const ULONG id = RegisterShellNotify(witness.Handle(), WM_SHELLNOTIFY);
    ASSERT_NE(id, 0u);
    logStart_ = LogWindow->Memo1.LineCount();
    Notify(SHCNE_DRIVEREMOVED, L"F:\\");
    ASSERT_TRUE(PumpUntil([&] { return witnessHeard; }));
    DeregisterShellNotify(id);
    EXPECT_EQ(LogWindow->Memo1.LineCount(), logStart_);
}

// Guardian is off and the tray icon hidden (a first start): the automatic cleaning runs all the same.
TEST_F(DriveWatcher, AnAddedDriveIsCleanedInTheQuickFormAndReported) {
    struct Case {
        const char* name;
        std::function<void()> make;
        bool explore;
        Lines detected;
        std::wstring balloon;
    };
    const std::wstring site(MakerSiteAddress);
    const Case cases[] = {
        {"no threats, explore on", [] { File(L"E:\\foto.jpg", "jpg", FILE_ATTRIBUTE_HIDDEN); }, true, {}, kNoBalloon},
        {"three threats, one more in a folder, explore off",
         [] {
             File(L"E:\\autorun.inf", "[autorun]", kHiddenSystemReadOnly);
             File(L"E:\\abrir.lnk", "lnk", FILE_ATTRIBUTE_HIDDEN);
             Folder(L"E:\\recycler", kHiddenSystemReadOnly);
             Folder(L"E:\\docs", FILE_ATTRIBUTE_HIDDEN);
             File(L"E:\\docs\\virus.exe", "", FILE_ATTRIBUTE_HIDDEN);  // a known size, 0
         },
         false,
         {L"E:\\abrir.lnk", L"E:\\autorun.inf", L"E:\\recycler"},
         L"Virus Eliminados:  3\r\rPara más Soluciones visita:\r" + site},
        {"a threat only in a folder, explore on",
         [] {
             Folder(L"E:\\docs", FILE_ATTRIBUTE_HIDDEN);
             File(L"E:\\docs\\virus.exe", "", FILE_ATTRIBUTE_HIDDEN);
         },
         true, {}, kNoBalloon},
    };
    EXPECT_FALSE(form_->SpeedButton2.Down());
    EXPECT_FALSE(form_->TrayIcon1.Visible());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshWindow();  // a session that has not cleaned the stick before
        RemoveContents(L"E:\\");
        c.make();
        form_->TrayIcon1.BalloonHint = kNoBalloon;
        form_->MenuItem11->SetChecked(c.explore);
        explored_.clear();
        SelectedDrive = L"F";
        logStart_ = LogWindow->Memo1.LineCount();
        bool progressShown = false;
        DuringTheNextRun([&] { progressShown = ProgressWindow->Visible(); });

        Notify(SHCNE_DRIVEADD, L"E:\\");
        Settle([&] { return !DuringRunPending(); });

        EXPECT_TRUE(progressShown);
        Lines log = Inserted(L"E:\\");
        log.insert(log.end(), c.detected.begin(), c.detected.end());
        if (c.explore) log.insert(log.end(), {L"", L"------------- Explorando USB -------------", L"[t]  Explorando Unidad USB  E:\\"});
        EXPECT_EQ(LogFrom(logStart_), log);
        EXPECT_EQ(Rows(), rows_);
        EXPECT_EQ(form_->TrayIcon1.BalloonHint, c.balloon);
        if (!c.detected.empty()) {
            EXPECT_EQ(form_->TrayIcon1.BalloonTitle, L"Zentavo 8.6");
        }
        EXPECT_EQ(explored_, c.explore ? Lines{L"E:\\"} : Lines{});
        if (c.explore) {
            EXPECT_TRUE(exploreOwnerIsMain_);
        }
        EXPECT_EQ(form_->InsertedDrivePath, L"E:\\");
        EXPECT_EQ(SelectedDrive, L"F");
        ExpectAllRunsOver();

        // On the drive: the root's threats in quarantine, the root visible, folders left as they were.
        for (const std::wstring& item : c.detected) EXPECT_FALSE(Exists(item)) << item;
        EXPECT_EQ(FilesIn(L"E:\\Cuarentena\\Bichos 14-12-2015__09_05_07"), c.detected.size());
        if (Exists(L"E:\\docs")) {
            EXPECT_EQ(Attributes(L"E:\\docs") & FILE_ATTRIBUTE_HIDDEN, 0u);
            EXPECT_EQ(Attributes(L"E:\\docs\\virus.exe") & FILE_ATTRIBUTE_HIDDEN, DWORD(FILE_ATTRIBUTE_HIDDEN));
        }
        if (Exists(L"E:\\foto.jpg")) {
            EXPECT_EQ(Attributes(L"E:\\foto.jpg") & FILE_ATTRIBUTE_HIDDEN, 0u);
        }
    }
}

// The balloon says what the run did not look at, as the commands' message does.
TEST(AddedDriveBalloon, SaysWhatWasNotRead) {
    struct Case {
        int detected, moved, foldersNotRead, filesNotRead;
        const wchar_t* lines;
    };
    const Case cases[] = {
        {1, 1, 0, 0, L""},
        {0, 0, 1, 0, L"\rCarpetas que no se pudieron leer: 1"},
        {0, 0, 0, 2, L"\rArchivos que no se pudieron leer: 2"},
        {2, 1, 3, 1, L"\rNo se pudieron mover: 1\rCarpetas que no se pudieron leer: 3\rArchivos que no se pudieron leer: 1"},
    };
    for (const Case& c : cases) {
        RunOutcome outcome{.detected = c.detected, .moved = c.moved};
        outcome.foldersNotRead.assign(static_cast<size_t>(c.foldersNotRead), L"E:\\cerrada");
        outcome.filesNotRead.assign(static_cast<size_t>(c.filesNotRead), L"E:\\x.exe");
        EXPECT_EQ(AddedDriveBalloonText(outcome), L"Virus Eliminados:  " + std::to_wstring(c.moved) + c.lines +
                                                      L"\r\rPara más Soluciones visita:\r" + std::wstring(MakerSiteAddress));
        EXPECT_EQ(outcome.Incomplete(), c.detected != c.moved || c.foldersNotRead || c.filesNotRead);
    }
}

// The balloon counts what is in quarantine, as the commands' message does.
TEST_F(DriveWatcher, TheBalloonSaysWhatCouldNotBeMoved) {
    File(L"E:\\libre.lnk");
    HeldOpen held(L"E:\\abierto.lnk");
    Notify(SHCNE_DRIVEADD, L"E:\\");
    Settle([&] { return form_->TrayIcon1.BalloonHint != kNoBalloon; });
    EXPECT_EQ(form_->TrayIcon1.BalloonHint, L"Virus Eliminados:  1\rNo se pudieron mover: 1\r\rPara más Soluciones visita:\r" +
                                                std::wstring(MakerSiteAddress));
    EXPECT_TRUE(Exists(L"E:\\abierto.lnk"));
    EXPECT_FALSE(Exists(L"E:\\libre.lnk"));
}

// The shell reports every drive added, a mounted image or a mapped share among them:
// only a drive the list would show is cleaned, and never one on the disk of Windows.
TEST_F(DriveWatcher, OnlyADriveTheListWouldShowIsCleaned) {
    struct Case {
        const char* name;
        FakeDrive e;
        bool cleaned;
    };
    const Case cases[] = {
        {"a fixed disk off USB: an image mounted, a partition given a letter", {DRIVE_FIXED, 1, false, 1 << 20}, false},
        {"a network share mapped to a letter", {DRIVE_REMOTE, -1, false, 1 << 20}, false},
        {"a USB disk that holds Windows", {DRIVE_FIXED, 0, true, 1 << 20}, false},
        {"a USB hard disk", {DRIVE_FIXED, 1, true, 1 << 20}, true},
        {"a removable drive", {DRIVE_REMOVABLE, 2, false, 1 << 20}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDevices devices;
        devices.drives[L'C'] = {DRIVE_FIXED, 0, false, std::int64_t{1} << 30};
        devices.drives[L'E'] = c.e;
        form_->SetDeviceQueries(devices);
        RemoveContents(L"E:\\");
        File(L"E:\\autorun.inf", "[autorun]", kHiddenSystemReadOnly);
        form_->TrayIcon1.BalloonHint = kNoBalloon;
        logStart_ = LogWindow->Memo1.LineCount();
        const std::wstring refused = L"[t]  Unidad no limpiada, no es una memoria ni un disco USB  E:\\";

        Notify(SHCNE_DRIVEADD, L"E:\\");
        Settle([&] {
            const Lines log = LogFrom(logStart_);
            return form_->TrayIcon1.BalloonHint != kNoBalloon || std::find(log.begin(), log.end(), refused) != log.end();
        });
        form_->SetDeviceQueries(SystemDevices());

        const Lines log = LogFrom(logStart_);
        EXPECT_EQ(std::count(log.begin(), log.end(), refused), c.cleaned ? 0 : 1);
        EXPECT_EQ(Exists(L"E:\\autorun.inf"), !c.cleaned);
        EXPECT_EQ(Exists(L"E:\\Cuarentena"), c.cleaned);
        EXPECT_EQ(form_->TrayIcon1.BalloonHint == kNoBalloon, !c.cleaned);
        if (!c.cleaned) {
            EXPECT_EQ(Attributes(L"E:\\autorun.inf") & kHiddenSystemReadOnly, kHiddenSystemReadOnly);
        }
        ExpectAllRunsOver();
    }
}

// The user's lists reach the watcher's run too: read again because they changed, what they
// know is taken with its signature in the log, and the allowed autorun.inf stays.
TEST_F(DriveWatcher, AnAddedDriveIsCheckedAgainstTheUsersLists) {
    const std::wstring user = UserSignatureFolder();
    RemoveContents(user);
    SHCreateDirectoryExW(nullptr, user.c_str(), nullptr);
    File(user + L"\\oficina.hdb", "158a221281aff758dff564af336556b4:14:Win.Worm.Ejemplo-1\r\n");
    File(user + L"\\sha.hsb", "dddd2aed73d6ecb4779e003603dd5321d22e107cb48a3523489e4906b500dbf2:24:Win.Sha.Ejemplo\r\n");
    File(user + L"\\permitidos.fp", "0a5d7d1a8d576fb081042e736a0ce44c:42:autorun.inf\r\n");
    File(L"E:\\nuevo.bin", "nuevo gusano\r\n");
    File(L"E:\\otro.dat", "otro gusano con sha256\r\n");
    File(L"E:\\autorun.inf", "[autorun]\r\nlabel=ARRANQUE\r\nicon=boot.ico\r\n");
    Notify(SHCNE_DRIVEADD, L"E:\\");
    Settle([&] { return form_->TrayIcon1.BalloonHint != kNoBalloon; });
    RemoveContents(user);
    OutsideSignatures().Refresh();  // so that no later run logs a new reading
    EXPECT_EQ(DetectedInLog(), (Lines{L"E:\\nuevo.bin  (Win.Worm.Ejemplo-1, oficina.hdb)",
                                      L"E:\\otro.dat  (Win.Sha.Ejemplo, sha.hsb)"}));
    EXPECT_TRUE(Exists(L"E:\\autorun.inf"));
    EXPECT_FALSE(Exists(L"E:\\nuevo.bin"));
    const Lines log = LogFrom(logStart_);
    EXPECT_NE(std::ranges::find(log, L"[t]  firmas externas  2 firmas y 1 archivo permitido, de 3 listas; 0 líneas omitidas"),
              log.end());
}

// Lists past the memory budget cost only themselves: the program starts watching, says
// which lists it left out, and a stick put in is cleaned by the program's own rules.
TEST_F(DriveWatcher, ListsPastTheMemoryBudgetAreLeftOutAndTheWatcherStillCleans) {
    const std::wstring user = UserSignatureFolder();
    RemoveContents(user);
    SHCreateDirectoryExW(nullptr, user.c_str(), nullptr);
    File(user + L"\\oficina.hdb", "158a221281aff758dff564af336556b4:14:Win.Worm.Ejemplo-1\r\n");
    File(user + L"\\permitidos.fp", "0a5d7d1a8d576fb081042e736a0ce44c:42:autorun.inf\r\n");
    OutsideSignatures().SetMemoryBudget(0);
    form_.reset();
    form_ = std::make_unique<TForm1>();
    form_->TrayIcon1.BalloonHint = kNoBalloon;
    EXPECT_NE(form_->ShellNotifyId, 0u);
    const Lines atStart = LogFrom(0);
    for (const wchar_t* list : {L"permitidos.fp", L"oficina.hdb"})
        EXPECT_NE(std::ranges::find(atStart, L"[t]  firmas  " + std::wstring(list) +
                                                 L": las firmas pasarían de 0 KB de memoria, no se usa"),
                  atStart.end());

    File(L"E:\\nuevo.bin", "nuevo gusano\r\n");
    File(L"E:\\autorun.inf", "[autorun]\r\nlabel=ARRANQUE\r\nicon=boot.ico\r\n");
    Notify(SHCNE_DRIVEADD, L"E:\\");
    Settle([&] { return form_->TrayIcon1.BalloonHint != kNoBalloon; });
    OutsideSignatures().SetMemoryBudget(kSignatureMemory);
    RemoveContents(user);
    OutsideSignatures().Refresh();  // so that no later run logs a new reading
    EXPECT_FALSE(Exists(L"E:\\autorun.inf"));  // no longer allowed
    EXPECT_TRUE(Exists(L"E:\\nuevo.bin"));     // known only to a list left out
}

TEST_F(DriveWatcher, ADriveNotReadyGetsOnlyTheLogLinesAndTheList) {
    form_->MenuItem11->SetChecked(true);
    Notify(SHCNE_DRIVEADD, L"G:\\");
    Settle([&] { return LogWindow->Memo1.LineCount() > logStart_; });
    EXPECT_EQ(LogFrom(logStart_), Inserted(L"G:\\"));
    EXPECT_EQ(Rows(), rows_);
    EXPECT_TRUE(explored_.empty());
    EXPECT_EQ(form_->TrayIcon1.BalloonHint, kNoBalloon);
    ExpectAllRunsOver();
}

TEST_F(DriveWatcher, ARemovedDriveIsLoggedAndTheListRebuilt) {
    File(L"F:\\f.lnk");
    form_->ListView1.Clear();
    Notify(SHCNE_DRIVEREMOVED, L"F:\\");
    Settle([&] { return LogWindow->Memo1.LineCount() > logStart_; });
    Lines log{L"", L"------------- USB REMOVIDO -------------", L"[t]  Unidad USB RETIRADA  F:\\"};
    log.insert(log.end(), rebuildLog_.begin(), rebuildLog_.end());
    EXPECT_EQ(LogFrom(logStart_), log);
    EXPECT_EQ(Rows(), rows_);
    EXPECT_TRUE(Exists(L"F:\\f.lnk"));
    ExpectAllRunsOver();
}

// File activity anywhere starts nothing and leaves the list alone. A removal sent after
// it shows when it has been handled.
TEST_F(DriveWatcher, OtherEventsCauseNoAction) {
    File(L"E:\\autorun.inf");
    form_->ListView1.Clear();
    for (const auto& [event, path] : std::initializer_list<std::pair<LONG, const wchar_t*>>{
             {SHCNE_CREATE, L"E:\\autorun.inf"},
             {SHCNE_DELETE, L"E:\\otro.txt"}, {SHCNE_MKDIR, L"E:\\recycler"}, {SHCNE_UPDATEDIR, L"E:\\"},
             {SHCNE_UPDATEITEM, L"E:\\autorun.inf"}, {SHCNE_RENAMEITEM, L"E:\\autorun.inf"}})
        Notify(event, path);
    EXPECT_TRUE(form_->ListView1.ItemCount() == 0);
    Notify(SHCNE_DRIVEREMOVED, L"H:\\");
    Settle([&] { return LogWindow->Memo1.LineCount() > logStart_; });
    EXPECT_EQ(LogFrom(logStart_)[2], L"[t]  Unidad USB RETIRADA  H:\\");
    EXPECT_EQ(LogFrom(logStart_).size(), 3 + rebuildLog_.size());
    EXPECT_TRUE(Exists(L"E:\\autorun.inf"));
    EXPECT_FALSE(Exists(L"E:\\Cuarentena"));
    ExpectAllRunsOver();
}

// A path that is no drive letter reaches the error report after the list rebuild, and
// the watcher goes on.
TEST_F(DriveWatcher, APathWithoutADriveLetterIsReportedAndWatchingGoesOn) {
    MessageBoxRecorder boxes;
    // The shell names no such drive under Wine: the item list of E:\ with its drive
    // name changed to "1:\", as a shell extension's odd drive would come.
    PIDLIST_ABSOLUTE drive = ILCreateFromPathW(L"E:\\");
    ASSERT_NE(drive, nullptr);
    const UINT size = ILGetSize(drive);
    auto* bytes = reinterpret_cast<BYTE*>(drive);
    BYTE* name = std::find(bytes + drive->mkid.cb, bytes + size, BYTE('E'));
    ASSERT_NE(name, bytes + size);
    *name = '1';
    PCIDLIST_ABSOLUTE lists[2] = {drive, nullptr};
    ASSERT_EQ(NotificationPath(reinterpret_cast<WPARAM>(lists)), L"1:\\");
    SendMessageW(form_->Handle(), WM_SHELLNOTIFY, reinterpret_cast<WPARAM>(lists), SHCNE_DRIVEADD | SHCNE_INTERRUPT);
    ILFree(drive);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_TRUE(boxes.Boxes()[0].text.starts_with(L"Not a valid drive ID.\r\n")) << boxes.Boxes()[0].text;
    EXPECT_EQ(LogFrom(logStart_), Inserted(L"1:\\"));
    ExpectAllRunsOver();

    File(L"E:\\autorun.inf");
    Notify(SHCNE_DRIVEADD, L"E:\\");
    Settle([&] { return !Exists(L"E:\\autorun.inf"); });
    EXPECT_EQ(boxes.Boxes().size(), 1u);
}

// Drives added during an automatic cleaning wait for its end and are cleaned in order
// of arrival, each once; a drive removed meanwhile is skipped. Each drive holds a
// threat that cannot be moved, so that every cleaning of it writes its line again.
TEST_F(DriveWatcher, DrivesAddedDuringACleaningWaitForItsEnd) {
    struct Event {
        LONG event;
        const wchar_t* path;
    };
    struct Case {
        const char* name;
        std::vector<Event> during;
        Lines detected;
    };
    const Case cases[] = {
        {"in order, once each",
         {{SHCNE_DRIVEADD, L"F:\\"}, {SHCNE_DRIVEADD, L"E:\\"}, {SHCNE_DRIVEADD, L"F:\\"}},
         {L"E:\\e.lnk", L"F:\\f.lnk", L"E:\\e.lnk"}},
        {"removed while waiting", {{SHCNE_DRIVEADD, L"F:\\"}, {SHCNE_DRIVEREMOVED, L"F:\\"}}, {L"E:\\e.lnk"}},
        {"removed and added again",
         {{SHCNE_DRIVEADD, L"F:\\"}, {SHCNE_DRIVEREMOVED, L"F:\\"}, {SHCNE_DRIVEADD, L"F:\\"}},
         {L"E:\\e.lnk", L"F:\\f.lnk"}},
        {"one not ready on the way", {{SHCNE_DRIVEADD, L"G:\\"}, {SHCNE_DRIVEADD, L"F:\\"}}, {L"E:\\e.lnk", L"F:\\f.lnk"}},
        {"file events on the drive being cleaned",
         {{SHCNE_CREATE, L"E:\\e.lnk"}, {SHCNE_UPDATEDIR, L"E:\\"}, {SHCNE_RENAMEITEM, L"E:\\e.lnk"},
          {SHCNE_DELETE, L"E:\\x.lnk"}},
         {L"E:\\e.lnk"}},
    };
    HeldOpen e(L"E:\\e.lnk"), f(L"F:\\f.lnk");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logStart_ = LogWindow->Memo1.LineCount();
        bool cleanedInside = true;
        size_t logDuring = 0;
        DuringTheNextRun([&] {
            for (const Event& ev : c.during) Notify(ev.event, ev.path);
            cleanedInside = ProgressWindowsAlive() != windowsBefore_ + 1 || DetectedInLog().size() > 0;
            logDuring = LogWindow->Memo1.LineCount();
        });
        Notify(SHCNE_DRIVEADD, L"E:\\");
        Settle([&] { return !DuringRunPending(); });
        EXPECT_FALSE(cleanedInside);
        EXPECT_EQ(DetectedInLog(), c.detected);
        ExpectAllRunsOver();
        // File events wrote nothing while the run went on.
        if (c.during[0].event == SHCNE_CREATE) {
            EXPECT_EQ(logDuring, logStart_ + Inserted(L"E:\\").size());
        }
    }
}

// A drive added while a cleaning command runs (here while its final message is up) is
// cleaned once the command is over; a command during an automatic cleaning is refused.
TEST_F(DriveWatcher, ACommandAndAnAddedDriveNeverShareARun) {
    File(L"E:\\a.lnk");
    File(L"F:\\f.lnk");
    form_->Show();
    MessageBoxRecorder boxes;
    bool fCleanedInside = true;
    boxes.OnBox([&](const MessageBoxRecorder::Box& box) {
        if (!box.text.starts_with(L"LIMPIEZA")) return;
        Notify(SHCNE_DRIVEADD, L"F:\\");
        fCleanedInside = !Exists(L"F:\\f.lnk") || ProgressWindowsAlive() != windowsBefore_ + 1;
    });
    for (int row = 0; row < form_->ListView1.ItemCount(); ++row)
        if (form_->ListView1.ItemText(row)[0] == L'E') form_->ListView1.SetItemIndex(row);
    testing_support::ClickAt(form_->Handle(), form_->SpeedButton3.Bounds());
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_FALSE(fCleanedInside);
    Settle([&] { return !Exists(L"F:\\f.lnk"); });
    EXPECT_EQ(form_->TrayIcon1.BalloonHint,
              L"Virus Eliminados:  1\r\rPara más Soluciones visita:\r" + std::wstring(MakerSiteAddress));
    EXPECT_TRUE(form_->Visible());

    // The other way round: the command is turned away and the automatic cleaning goes on.
    File(L"E:\\b.lnk");
    DuringTheNextRun([&] { testing_support::ClickAt(form_->Handle(), form_->SpeedButton3.Bounds()); });
    Notify(SHCNE_DRIVEADD, L"E:\\");
    Settle([&] { return !DuringRunPending(); });
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[1].text, L"Espere: hay una limpieza en curso");
    EXPECT_FALSE(Exists(L"E:\\b.lnk"));
    EXPECT_EQ(ProgressWindowsAlive(), windowsBefore_);
}

// A drive that another Zentavo (a command-line run) is cleaning waits until it is done,
// and keeps no other drive waiting; removed meanwhile, it is not cleaned at all.
TEST_F(DriveWatcher, ADriveAnotherZentavoIsCleaningWaitsForItAndHoldsNoOtherBack) {
    File(L"E:\\a.lnk");
    {
        testing_support::DriveLockHeldElsewhere other(L'E');
        ASSERT_TRUE(other.Held());
        Notify(SHCNE_DRIVEADD, L"E:\\");
        Settle([&] { return LogWindow->Memo1.LineCount() >= logStart_ + Inserted(L"E:\\").size(); });
        File(L"F:\\f.lnk");
        Notify(SHCNE_DRIVEADD, L"F:\\");
        Settle([&] { return !Exists(L"F:\\f.lnk"); });
        // Some retries of E: have come and gone meanwhile.
        testing_support::PumpFor(2500);
        EXPECT_TRUE(Exists(L"E:\\a.lnk"));
        EXPECT_FALSE(Exists(L"E:\\Cuarentena"));
    }
    Settle([&] { return !Exists(L"E:\\a.lnk"); });
    EXPECT_EQ(DetectedInLog(), (Lines{L"F:\\f.lnk", L"E:\\a.lnk"}));
    ExpectAllRunsOver();

    // Removed while another Zentavo cleans it: forgotten.
    File(L"E:\\b.lnk");
    const size_t before = LogWindow->Memo1.LineCount();
    {
        testing_support::DriveLockHeldElsewhere other(L'E');
        Notify(SHCNE_DRIVEADD, L"E:\\");
        Notify(SHCNE_DRIVEREMOVED, L"E:\\");
        Settle([&] { return std::ranges::count(LogFrom(before), L"[t]  Unidad USB RETIRADA  E:\\") == 1; });
    }
    testing_support::PumpFor(2500);
    EXPECT_TRUE(Exists(L"E:\\b.lnk"));
}

LRESULT SendDeviceChange(HWND window, WPARAM event, const void* notice) {
    return SendMessageW(window, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(notice));
}
DEV_BROADCAST_VOLUME VolumeNotice(wchar_t letter, WORD flags) {
    DEV_BROADCAST_VOLUME notice{};
    notice.dbcv_size = sizeof notice;
    notice.dbcv_devicetype = DBT_DEVTYP_VOLUME;
    notice.dbcv_unitmask = 1u << (letter - L'A');
    notice.dbcv_flags = flags;
    return notice;
}
DEV_BROADCAST_HANDLE HandleNotice(HANDLE handle) {
    DEV_BROADCAST_HANDLE notice{};
    notice.dbch_size = sizeof notice;
    notice.dbch_devicetype = DBT_DEVTYP_HANDLE;
    notice.dbch_handle = handle;
    return notice;
}
size_t Count(const Lines& lines, const std::wstring& line) { return static_cast<size_t>(std::ranges::count(lines, line)); }

// Runs a command of the prefix's cmd.exe to its end: another process writing on the drive.
void RunInAnotherProcess(const std::wstring& command) {
    std::wstring line = L"C:\\windows\\system32\\cmd.exe /c " + command;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                               &startup, &process));
    WaitForSingleObject(process.hProcess, 30000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

const std::wstring kHeaderAdded = L"------------- USB INSERTADO -------------";
const std::wstring kWatchRun = L"[t]  Limpieza rápida para  E";
const std::wstring kInfectedE = L"[t]  " + InfectedComputerLine(L'E');

class WatchedDrives : public DriveWatcher {
protected:
    // Handled once the shell's notices sent before it have been: a removal of a drive absent.
    void AfterTheShellsNotices() {
        const size_t before = LogWindow->Memo1.LineCount();
        Notify(SHCNE_DRIVEREMOVED, L"H:\\");
        Settle([&] { return Count(LogFrom(before), L"[t]  Unidad USB RETIRADA  H:\\") == 1; });
    }
};

// A card reader's medium: the shell's notice, the device broadcast, or both in either
// order are one arrival and one cleaning; a volume's arrival without DBTF_MEDIA is the
// shell's business (its drive added).
TEST_F(WatchedDrives, AMediumInsertedIsOneCleaningWhicheverNoticesCome) {
    enum Notice { Shell, Device, VolumeOnly };
    struct Case {
        const char* name;
        std::vector<Notice> notices;
        size_t cleanings;
    };
    const Case cases[] = {
        {"the shell's notice alone", {Shell}, 1},
        {"the device's notice alone", {Device}, 1},
        {"the shell's, then the device's", {Shell, Device}, 1},
        {"the device's, then the shell's", {Device, Shell}, 1},
        {"a volume's arrival, no medium flag", {VolumeOnly}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshWindow();
        RemoveContents(L"E:\\");
        File(L"E:\\abrir.lnk");
        for (const Notice notice : c.notices) {
            if (notice == Shell) {
                Notify(SHCNE_MEDIAINSERTED, L"E:\\");
                AfterTheShellsNotices();
            } else {
                const DEV_BROADCAST_VOLUME volume = VolumeNotice(L'E', notice == Device ? DBTF_MEDIA : 0);
                EXPECT_EQ(SendDeviceChange(form_->Handle(), DBT_DEVICEARRIVAL, &volume), TRUE);
            }
        }
        Settle([] { return true; });
        const Lines log = LogFrom(logStart_);
        EXPECT_EQ(Count(log, kHeaderAdded), c.cleanings);
        EXPECT_EQ(Count(log, L"E:\\abrir.lnk"), c.cleanings);
        EXPECT_EQ(Exists(L"E:\\abrir.lnk"), c.cleanings == 0);
        EXPECT_EQ(FilesIn(L"E:\\Cuarentena\\Bichos 14-12-2015__09_05_07"), c.cleanings);
        EXPECT_EQ(form_->TrayIcon1.BalloonHint,
                  c.cleanings ? L"Virus Eliminados:  1\r\rPara más Soluciones visita:\r" + std::wstring(MakerSiteAddress)
                              : std::wstring(kNoBalloon));
        ExpectAllRunsOver();
    }
}

TEST_F(WatchedDrives, AMediumRemovedRefillsTheListOnce) {
    enum Notice { Shell, Device };
    const std::vector<Notice> cases[] = {{Shell}, {Device}, {Shell, Device}, {Device, Shell}};
    for (const std::vector<Notice>& notices : cases) {
        SCOPED_TRACE(notices.size() == 1 ? (notices[0] == Shell ? "shell" : "device")
                                         : (notices[0] == Shell ? "shell, device" : "device, shell"));
        FreshWindow();
        form_->ListView1.Clear();
        for (const Notice notice : notices) {
            if (notice == Shell) {
                Notify(SHCNE_MEDIAREMOVED, L"F:\\");
                AfterTheShellsNotices();
            } else {
                const DEV_BROADCAST_VOLUME volume = VolumeNotice(L'F', DBTF_MEDIA);
                EXPECT_EQ(SendDeviceChange(form_->Handle(), DBT_DEVICEREMOVECOMPLETE, &volume), TRUE);
            }
        }
        AfterTheShellsNotices();  // the device's notice too: it is answered at once, acted on from the loop
        const Lines log = LogFrom(logStart_);
        EXPECT_EQ(Count(log, L"[t]  Unidad USB RETIRADA  F:\\"), 1u);
        EXPECT_EQ(Rows(), rows_);
        EXPECT_FALSE(Exists(L"E:\\Cuarentena"));
    }
}

// A worm on this computer puts its shortcut and script back into a plugged drive's root.
TEST_F(WatchedDrives, AWormWritingIntoAWatchedRootIsCaught) {
    EXPECT_TRUE(form_->Watches().Open(L'E'));
    EXPECT_TRUE(form_->Watches().Open(L'F'));
    EXPECT_FALSE(form_->Watches().Open(L'G'));  // no medium: nothing to watch
    RunInAnotherProcess(L"echo gusano> E:\\abrir.lnk & echo gusano> E:\\abrir.vbs");
    ASSERT_TRUE(PumpUntil([&] { return form_->TrayIcon1.BalloonHint != kNoBalloon; }, 30000));
    Settle([] { return true; });
    EXPECT_FALSE(Exists(L"E:\\abrir.lnk"));
    EXPECT_FALSE(Exists(L"E:\\abrir.vbs"));
    EXPECT_EQ(FilesIn(L"E:\\Cuarentena\\Bichos 14-12-2015__09_05_07"), 2u);
    const Lines log = LogFrom(logStart_);
    EXPECT_EQ(Count(log, kWatchRun), 1u);
    EXPECT_EQ(Count(log, kInfectedE), 1u);
    EXPECT_EQ(Count(log, kHeaderAdded), 0u);
    Lines detected = DetectedInLog();
    std::ranges::sort(detected);
    EXPECT_EQ(detected, (Lines{L"E:\\abrir.lnk", L"E:\\abrir.vbs"}));
    EXPECT_EQ(form_->TrayIcon1.BalloonTitle, L"Zentavo 8.6");
    EXPECT_EQ(form_->TrayIcon1.BalloonHint, InfectedComputerLine(L'E'));
    EXPECT_TRUE(form_->Watches().Open(L'E'));
    ExpectAllRunsOver();

    // What is no threat (the user's own photos) starts nothing.
    const size_t before = LogWindow->Memo1.LineCount();
    RunInAnotherProcess(L"echo jpg> E:\\foto.jpg");
    testing_support::PumpFor(7000);
    EXPECT_EQ(LogWindow->Memo1.LineCount(), before);
}

// A worm that writes its bait back as soon as it is gone: cleaned at most once per drive
// in ten seconds, every cleaning logged, one balloon.
TEST_F(WatchedDrives, ABaitRewrittenInALoopIsBounded) {
    std::atomic<bool> stop = false;
    std::atomic<int> written = 0;
    std::thread worm([&] {
        while (!stop) {
            if (GetFileAttributesW(L"E:\\abrir.lnk") == INVALID_FILE_ATTRIBUTES) {
                File(L"E:\\abrir.lnk", "gusano");
                ++written;
            }
            Sleep(100);
        }
    });
    const ULONGLONG start = GetTickCount64();
    ASSERT_TRUE(PumpUntil([&] { return form_->TrayIcon1.BalloonHint != kNoBalloon; }, 30000));
    form_->TrayIcon1.BalloonHint = kNoBalloon;
    const bool second = PumpUntil([&] { return Count(LogFrom(logStart_), kWatchRun) >= 2 && !CleaningRunInProgress(); }, 40000);
    const ULONGLONG elapsed = GetTickCount64() - start;
    stop = true;
    worm.join();
    ASSERT_TRUE(second);
    Settle([] { return true; });
    const Lines log = LogFrom(logStart_);
    const size_t runs = Count(log, kWatchRun);
    EXPECT_LE(runs, 1 + elapsed / 10000) << elapsed << " ms";
    EXPECT_GE(static_cast<size_t>(written), runs);
    EXPECT_EQ(Count(log, kInfectedE), runs);
    EXPECT_EQ(Count(log, L"E:\\abrir.lnk"), runs);
    EXPECT_EQ(form_->TrayIcon1.BalloonHint, kNoBalloon);  // the minute is not over
    SetFileAttributesW(L"E:\\abrir.lnk", FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(L"E:\\abrir.lnk");
}

// The walk's attribute resets, the moves, the record and a threat left in place (held
// open) by an added drive's run and by a command are Zentavo's own writes.
TEST_F(WatchedDrives, ZentavosOwnMovesNeverSetItOff) {
    form_->Show();
    MessageBoxRecorder boxes;
    for (const bool command : {false, true}) {
        SCOPED_TRACE(command ? "a cleaning command" : "an added drive");
        RemoveContents(L"E:\\");
        File(L"E:\\abrir.lnk", "lnk", FILE_ATTRIBUTE_HIDDEN);
        File(L"E:\\autorun.inf", "[autorun]", kHiddenSystemReadOnly);
        File(L"E:\\foto.jpg", "jpg", FILE_ATTRIBUTE_HIDDEN);
        HeldOpen held(L"E:\\abierto.vbs");
        logStart_ = LogWindow->Memo1.LineCount();
        if (command) {
            for (int row = 0; row < form_->ListView1.ItemCount(); ++row)
                if (form_->ListView1.ItemText(row)[0] == L'E') form_->ListView1.SetItemIndex(row);
            testing_support::ClickAt(form_->Handle(), form_->SpeedButton3.Bounds());
        } else {
            Notify(SHCNE_DRIVEADD, L"E:\\");
        }
        Settle([&] { return !Exists(L"E:\\abrir.lnk"); });
        testing_support::PumpFor(7000);  // past the longest wait of a change
        const Lines log = LogFrom(logStart_);
        EXPECT_EQ(Count(log, kWatchRun), command ? 1u : 0u);
        EXPECT_EQ(Count(log, kInfectedE), 0u);
        EXPECT_TRUE(Exists(L"E:\\abierto.vbs"));
        EXPECT_TRUE(form_->Watches().Open(L'E'));
    }
}

// The quarantine window is modal: the test works it from timers that fire in its loop.
// CALLBACK functions, as the 32-bit SetTimer calls them (a lambda is not stdcall).
struct {
    int step = 0;
    ULONGLONG restoredAt = 0;
} restoring;

void CALLBACK RestoreThenWaitAndClose(HWND, UINT, UINT_PTR, DWORD) {
    if (!QuarantineWindow || !QuarantineWindow->Visible()) return;
    TForm5& window = *QuarantineWindow;
    if (restoring.step == 0) {
        restoring.step = 1;
        ListView_SetItemState(window.ListView1.Handle(), 0, LVIS_SELECTED, LVIS_SELECTED);
        testing_support::ClickAt(window.Handle(), window.SpeedButton1.Bounds());  // "Restaurar"
        restoring.restoredAt = GetTickCount64();
    } else if (restoring.step == 1 && GetTickCount64() - restoring.restoredAt > 2500) {
        // Long enough for the watch to report the restored item while the window is up.
        restoring.step = 2;
        testing_support::ClickAt(window.Handle(), window.SpeedButton2.Bounds());  // "Cerrar"
    }
}

void CALLBACK CloseTheQuarantineWindow(HWND, UINT, UINT_PTR, DWORD) {
    if (QuarantineWindow) QuarantineWindow->Close();  // never hang the suite
}

// An item the user puts back from the quarantine is the user's wish, not a worm's bait.
TEST_F(WatchedDrives, ARestoreFromTheQuarantineIsNotTakenAgain) {
    File(L"E:\\abrir.lnk", "mio");
    Notify(SHCNE_DRIVEADD, L"E:\\");
    Settle([&] { return !Exists(L"E:\\abrir.lnk"); });
    for (int row = 0; row < form_->ListView1.ItemCount(); ++row)
        if (form_->ListView1.ItemText(row)[0] == L'E') form_->ListView1.SetItemIndex(row);
    logStart_ = LogWindow->Memo1.LineCount();
    MessageBoxRecorder boxes;
    restoring = {};
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, RestoreThenWaitAndClose);
    const UINT_PTR guard = SetTimer(nullptr, 0, 20000, CloseTheQuarantineWindow);
    SendMessageW(form_->Handle(), WM_COMMAND, MAKEWPARAM(form_->MenuItem18->Command(), 0), 0);
    KillTimer(nullptr, timer);
    KillTimer(nullptr, guard);
    ASSERT_EQ(restoring.step, 2);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_TRUE(boxes.Boxes()[0].text.starts_with(L"RESTAURACION REALIZADA CON EXITO")) << boxes.Boxes()[0].text;
    EXPECT_TRUE(Exists(L"E:\\abrir.lnk"));
    testing_support::PumpFor(7000);  // past the longest wait of a change
    EXPECT_TRUE(Exists(L"E:\\abrir.lnk"));
    EXPECT_EQ(Count(LogFrom(logStart_), kWatchRun), 0u);
    EXPECT_TRUE(form_->Watches().Open(L'E'));
    // The watch goes on: a worm's new bait is still caught.
    File(L"E:\\gusano.vbs");
    ASSERT_TRUE(PumpUntil([&] { return !Exists(L"E:\\gusano.vbs") && !CleaningRunInProgress(); }, 30000));
}

// The same stick (its volume serial) cleaned, pulled out and put back with threats says
// so once; one whose threats were not all moved, or a clean one that was another stick,
// does not. Wine reads a drive folder's ".windows-serial" when it starts, and without one
// gives each letter its own serial: E: is one stick, F: another.
TEST_F(WatchedDrives, AStickReinfectedBetweenInsertionsSaysSo) {
    const std::wstring line = ReinfectionLine(L'E', {9, 5});  // the quarantine's clock: 09:05
    ASSERT_NE(VolumeSerialNumber(L'E'), VolumeSerialNumber(L'F'));
    struct Case {
        const char* name;
        wchar_t first;
        bool firstThreatStays;
        bool said;
    };
    const Case cases[] = {
        {"the same stick, clean before", L'E', false, true},
        {"the same stick, a threat left on it before", L'E', true, false},
        {"another stick cleaned before", L'F', false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshWindow();
        RemoveContents(L"E:\\");
        ClearDriveF();
        std::optional<HeldOpen> held;
        const std::wstring root = std::wstring(1, c.first) + L":\\";
        if (c.firstThreatStays) held.emplace(root + L"abierto.lnk");
        Notify(SHCNE_DRIVEADD, root.c_str());
        Settle([&] { return Count(LogFrom(logStart_), kHeaderAdded) == 1; });
        Notify(SHCNE_DRIVEREMOVED, root.c_str());
        AfterTheShellsNotices();
        held.reset();
        SetFileAttributesW((root + L"abierto.lnk").c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW((root + L"abierto.lnk").c_str());

        RemoveContents(L"E:\\");
        File(L"E:\\abrir.lnk");
        form_->TrayIcon1.BalloonHint = kNoBalloon;
        Notify(SHCNE_DRIVEADD, L"E:\\");
        Settle([&] { return form_->TrayIcon1.BalloonHint != kNoBalloon; });
        const Lines log = LogFrom(logStart_);
        EXPECT_EQ(Count(log, L"[t]  " + line), c.said ? 1u : 0u);
        EXPECT_EQ(form_->TrayIcon1.BalloonHint, AddedDriveBalloonText({.detected = 1, .moved = 1}, c.said ? line : L""));
    }
}

// Between runs the watch closes for a safe removal at once, opens again when the removal
// fails, and ends with the drive.
TEST_F(WatchedDrives, ASafeRemovalClosesTheWatchAndAFailedOneReopensIt) {
    const HANDLE handle = form_->Watches().HandleOf(L'E');
    ASSERT_NE(handle, nullptr);
    const DEV_BROADCAST_HANDLE notice = HandleNotice(handle);
    EXPECT_EQ(SendDeviceChange(form_->Handle(), DBT_DEVICEQUERYREMOVE, &notice), TRUE);
    EXPECT_FALSE(form_->Watches().Open(L'E'));
    EXPECT_TRUE(form_->Watches().Open(L'F'));
    File(L"E:\\abrir.lnk");
    testing_support::PumpFor(7000);
    EXPECT_TRUE(Exists(L"E:\\abrir.lnk"));  // nobody watching

    // Some other program's handle is none of the watcher's business.
    int other = 0;
    const DEV_BROADCAST_HANDLE otherNotice = HandleNotice(&other);
    EXPECT_EQ(SendDeviceChange(form_->Handle(), DBT_DEVICEQUERYREMOVE, &otherNotice), TRUE);
    EXPECT_TRUE(form_->Watches().Open(L'F'));

    EXPECT_EQ(SendDeviceChange(form_->Handle(), DBT_DEVICEQUERYREMOVEFAILED, &notice), TRUE);
    EXPECT_TRUE(form_->Watches().Open(L'E'));
    File(L"E:\\abrir.vbs");
    ASSERT_TRUE(PumpUntil([&] { return !Exists(L"E:\\abrir.vbs") && !CleaningRunInProgress(); }, 30000));
    EXPECT_FALSE(Exists(L"E:\\abrir.lnk"));  // the run takes the whole root

    const DEV_BROADCAST_HANDLE reopened = HandleNotice(form_->Watches().HandleOf(L'E'));
    EXPECT_EQ(SendDeviceChange(form_->Handle(), DBT_DEVICEREMOVECOMPLETE, &reopened), TRUE);
    EXPECT_FALSE(form_->Watches().Open(L'E'));
    EXPECT_EQ(form_->Watches().HandleOf(L'E'), nullptr);
}

TForm1* formForTheClock = nullptr;
LRESULT answerDuringMoves = 0;
// The quarantine asks its clock once, for the run folder's name, in the middle of its moves.
SYSTEMTIME AskForRemovalDuringMoves() {
    if (answerDuringMoves != 0) return kRunTime;
    const DEV_BROADCAST_HANDLE notice = HandleNotice(formForTheClock->Watches().HandleOf(L'E'));
    answerDuringMoves = SendDeviceChange(formForTheClock->Handle(), DBT_DEVICEQUERYREMOVE, &notice);
    return kRunTime;
}

// During a run the removal is refused only while the run moves items and writes their
// record, and the log says why; during the walk the watch closes and it is allowed.
TEST_F(WatchedDrives, ASafeRemovalDuringARunIsRefusedOnlyDuringTheMoves) {
    File(L"E:\\abrir.lnk");
    LRESULT duringWalk = 0;
    DuringTheNextRun([&] {
        const DEV_BROADCAST_HANDLE notice = HandleNotice(form_->Watches().HandleOf(L'E'));
        duringWalk = SendDeviceChange(form_->Handle(), DBT_DEVICEQUERYREMOVE, &notice);
    });
    Notify(SHCNE_DRIVEADD, L"E:\\");
    Settle([&] { return !DuringRunPending(); });
    EXPECT_EQ(duringWalk, TRUE);
    EXPECT_FALSE(form_->Watches().Open(L'E'));  // closed until the removal's outcome is heard
    EXPECT_FALSE(Exists(L"E:\\abrir.lnk"));

    FreshWindow();
    File(L"E:\\otro.lnk");
    formForTheClock = form_.get();
    QuarantineClock = AskForRemovalDuringMoves;
    Notify(SHCNE_DRIVEADD, L"E:\\");
    Settle([&] { return !Exists(L"E:\\otro.lnk"); });
    EXPECT_EQ(answerDuringMoves, BROADCAST_QUERY_DENY);
    EXPECT_EQ(Count(LogFrom(logStart_),
                    L"[t]  Retiro seguro de la unidad E: rechazado: Zentavo está moviendo sus amenazas a la cuarentena"),
              1u);
    EXPECT_TRUE(form_->Watches().Open(L'E'));
}

TEST(PendingDrives, ArrivalOrderOnceEachRemovedOnesSkipped) {
    struct Case {
        const char* steps;  // +X added, -X removed
        Lines taken;
    };
    const Case cases[] = {
        {"+E +F +G", {L"E:\\", L"F:\\", L"G:\\"}},
        {"+E +F +E +e", {L"E:\\", L"F:\\"}},
        {"+E +F -E", {L"F:\\"}},
        {"+E -e +F +E", {L"F:\\", L"E:\\"}},
        {"-E", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        PendingDrives pending;
        const std::string steps = c.steps;
        for (size_t i = 0; i + 1 < steps.size(); i += 3) {
            const std::wstring path = std::wstring(1, wchar_t(steps[i + 1])) + L":\\";
            if (steps[i] == '+') pending.Add(path);
            else pending.Remove(path);
        }
        Lines taken;
        while (const auto next = pending.TakeFirst()) taken.push_back(std::wstring(1, wchar_t(towupper((*next)[0]))) + L":\\");
        EXPECT_EQ(taken, c.taken);
        EXPECT_TRUE(pending.Empty());
    }
}

}  // namespace
