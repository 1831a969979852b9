// The two cleaning commands driven through the real main window: its buttons clicked,
// its drive list selected, the message boxes answered through the hook.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <regex>
#include <set>

#include "app/MainWindow.h"
#include "cleaning/CleaningRun.h"
#include "cleaning/DriveLock.h"
#include "cleaning/EventLog.h"
#include "cleaning/ProgressWindow.h"
#include "cleaning/Quarantine.h"
#include "cleaning/QuarantineRecord.h"
#include "cleaning/RunState.h"
#include "volume/DriveFiles.h"
#include "volume/LongPath.h"
#include "gui/Exception.h"
#include "tests/detection/DetectionFixture.h"
#include "tests/support/FormsForTests.h"

namespace {

using detection_test::Exists;
using detection_test::NamesIn;
using detection_test::ProgressWindowsAlive;
using detection_test::Attributes;
using detection_test::File;
using detection_test::Folder;
using detection_test::kHiddenSystemReadOnly;
using detection_test::RemoveContents;
using Lines = std::vector<std::wstring>;
using testing_support::MessageBoxRecorder;

constexpr SYSTEMTIME kRunTime{2015, 12, 1, 14, 9, 5, 7, 0};
constexpr wchar_t kRunFolder[] = L"E:\\Cuarentena\\Bichos 14-12-2015__09_05_07";
constexpr DWORD kHidden = FILE_ATTRIBUTE_HIDDEN;

// The items of a run folder: its names but the record's.
std::set<std::wstring> ItemsIn(const std::wstring& folder) {
    std::set<std::wstring> names = NamesIn(folder);
    names.erase(kRecordName);
    return names;
}

// The log lines after the start-up lines, time stamps cut off.
Lines LogFrom(size_t first) {
    Lines lines;
    const Lines& all = LogWindow->Memo1.Lines();
    for (size_t i = first; i < all.size(); ++i)
        lines.push_back(std::regex_replace(all[i], std::wregex(L"^\\[[^\\]]+\\]  "), L"[t]  "));
    return lines;
}

// What the run showed while its final message was up.
struct SeenDuringTheBox {
    bool mainVisible = true;
    bool progressVisible = false;
    bool progressIsOwner = false;
    bool runInProgress = false;
    Lines detected, removed;
    std::wstring total;
};

class CleaningCommand : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::ApplicationMainForm();
        RemoveContents(L"E:\\");
        QuarantineClock = [] { return kRunTime; };
        form_ = std::make_unique<TForm1>();
        form_->Show();
        logStart_ = LogWindow->Memo1.LineCount();
        windowsBefore_ = ProgressWindowsAlive();
    }
    void TearDown() override {
        form_.reset();
        QuarantineClock = savedClock_;
        RemoveContents(L"E:\\");
    }

    void Select(wchar_t letter) {
        for (int row = 0; row < form_->ListView1.ItemCount(); ++row)
            if (form_->ListView1.ItemText(row)[0] == letter) {
                form_->ListView1.SetItemIndex(row);  // as the keyboard selects it, without a click
                return;
            }
        FAIL() << "no row for " << static_cast<char>(letter);
    }
    void Click(const gui::SpeedButton& button) { testing_support::ClickAt(form_->Handle(), button.Bounds()); }

    // Records, while the final message is up, what the run has on screen.
    void WatchTheFinalMessage(MessageBoxRecorder& boxes) {
        boxes.OnBox([this](const MessageBoxRecorder::Box& box) {
            if (!box.text.starts_with(L"LIMPIEZA") || !ProgressWindow) return;
            seen_.mainVisible = form_->Visible();
            seen_.progressVisible = ProgressWindow->Visible();
            seen_.progressIsOwner = box.owner == ProgressWindow->Handle();
            seen_.runInProgress = CleaningRunInProgress();
            seen_.detected = ProgressWindow->Memo1.Lines();
            seen_.removed = ProgressWindow->Memo2.Lines();
            seen_.total = ProgressWindow->Label4.Caption();
        });
    }

    // The windows are as before the run: main window back, no progress window left.
    void ExpectWindowsRestored() {
        EXPECT_TRUE(form_->Visible());
        EXPECT_EQ(ProgressWindow, nullptr);
        EXPECT_EQ(ProgressWindowsAlive(), windowsBefore_);
        EXPECT_FALSE(CleaningRunInProgress());
    }

    testing_support::ScratchUserRegistry registry_;
    std::unique_ptr<TForm1> form_;
    size_t logStart_ = 0;
    int windowsBefore_ = 0;
    SeenDuringTheBox seen_;
    LocalClock savedClock_ = QuarantineClock;
};

// A stick as such malware leaves it: threats in the root and deeper, user folders hidden.
void MakeInfectedStick() {
    File(L"E:\\autorun.inf", "[autorun]", kHiddenSystemReadOnly);
    Folder(L"E:\\docs", kHidden);
    File(L"E:\\docs\\a.txt", "a", kHidden);
    File(L"E:\\docs\\virus.exe", "", kHidden);  // an executable of a known size, 0
    Folder(L"E:\\fotos", kHidden | FILE_ATTRIBUTE_SYSTEM);
    File(L"E:\\fotos\\foto.jpg", "jpg", kHidden);
    Folder(L"E:\\recycler", kHiddenSystemReadOnly);
    File(L"E:\\recycler\\x.exe", "", kHidden);
}

TEST_F(CleaningCommand, FullAndQuickCleanWhatTheyReachAndReportIt) {
    struct Case {
        bool full;
        Lines detected;
        int total;  // entries counted: the quarantine root is on the drive by then
        const wchar_t* opening;
    };
    const Case cases[] = {
        {true,
         {L"E:\\autorun.inf", L"E:\\docs\\virus.exe", L"E:\\recycler", L"E:\\recycler\\x.exe"},
         9,
         L"[t]  Limpieza completa para  E"},
        {false, {L"E:\\autorun.inf", L"E:\\recycler"}, 5, L"[t]  Limpieza rápida para  E"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.full ? "full" : "quick");
        RemoveContents(L"E:\\");
        MakeInfectedStick();
        seen_ = {};
        logStart_ = LogWindow->Memo1.LineCount();
        MessageBoxRecorder boxes;
        WatchTheFinalMessage(boxes);
        Select(L'E');
        Click(c.full ? form_->SpeedButton1 : form_->SpeedButton3);

        const std::wstring count = std::to_wstring(c.detected.size());
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, L"LIMPIEZA REALIZADA CON EXITO .......!!!!\rVirus Eliminados: " + count);
        EXPECT_EQ(boxes.Boxes()[0].caption, gui::App().Title());
        // The message is seen: over the progress window, with the main window out of the way.
        EXPECT_FALSE(seen_.mainVisible);
        EXPECT_TRUE(seen_.progressVisible);
        EXPECT_TRUE(seen_.progressIsOwner);
        EXPECT_TRUE(seen_.runInProgress);
        EXPECT_EQ(seen_.total, std::to_wstring(c.total));
        EXPECT_EQ(seen_.detected, c.detected);
        Lines results;
        for (const std::wstring& item : c.detected) results.push_back(item + L" - Movido");
        EXPECT_EQ(seen_.removed, results);
        ExpectWindowsRestored();
        EXPECT_EQ(SelectedDrive, L"E");

        Lines log{c.opening};
        log.insert(log.end(), c.detected.begin(), c.detected.end());
        log.push_back(L"[t]  total de virus encontrados  " + count);
        EXPECT_EQ(LogFrom(logStart_), log);

        // On the drive: the threats in the run folder, the rest visible and in place.
        EXPECT_EQ(QuarantineFolder, kRunFolder);
        EXPECT_EQ(ItemsIn(kRunFolder).size(), c.full ? 3u : 2u);  // recycler\x.exe went with its folder
        // The record names each item that moved on its own, by where it was.
        Lines recorded;
        for (const RecordEntry& entry : ReadRecord(kRunFolder).entries) recorded.push_back(L"E:" + entry.originalPath);
        const Lines alone = c.full ? Lines{L"E:\\autorun.inf", L"E:\\docs\\virus.exe", L"E:\\recycler"}
                                   : Lines{L"E:\\autorun.inf", L"E:\\recycler"};
        EXPECT_EQ(recorded, alone);
        for (const std::wstring& item : c.detected) EXPECT_FALSE(Exists(item)) << item;
        // Wine keeps no archive bit on folders: what matters is that nothing hides them.
        EXPECT_EQ(Attributes(L"E:\\fotos") & kHiddenSystemReadOnly, 0u);
        EXPECT_EQ(Attributes(L"E:\\docs") & kHiddenSystemReadOnly, 0u);
        // The quick command leaves what lies inside folders as it was.
        const DWORD inside = c.full ? FILE_ATTRIBUTE_ARCHIVE : kHidden | FILE_ATTRIBUTE_ARCHIVE;
        EXPECT_EQ(Attributes(L"E:\\fotos\\foto.jpg") & ~FILE_ATTRIBUTE_ARCHIVE, inside & ~FILE_ATTRIBUTE_ARCHIVE);
        EXPECT_EQ(Attributes(L"E:\\docs\\a.txt") & ~FILE_ATTRIBUTE_ARCHIVE, inside & ~FILE_ATTRIBUTE_ARCHIVE);
        EXPECT_EQ(Exists(L"E:\\docs\\virus.exe"), !c.full);
    }
}

TEST_F(CleaningCommand, WithoutASelectedRowNothingStarts) {
    struct Case {
        const gui::SpeedButton* button;
        const wchar_t* log;
    };
    for (const Case& c : {Case{&form_->SpeedButton1, L"[t]  debes seleccionar un usb para limpieza Completa"},
                          Case{&form_->SpeedButton3, L"[t]  debes seleccionar un usb para Limpieza Rápida"}}) {
        SCOPED_TRACE(c.log);
        File(L"E:\\autorun.inf", "", kHidden);
        logStart_ = LogWindow->Memo1.LineCount();
        // As the window comes up: its drives listed, none of them chosen.
        ASSERT_GT(form_->ListView1.ItemCount(), 0);
        ASSERT_EQ(form_->ListView1.ItemIndex(), -1);
        MessageBoxRecorder boxes;
        Click(*c.button);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, L"debes seleccionar un USB");
        EXPECT_EQ(LogFrom(logStart_), Lines{c.log});
        ExpectWindowsRestored();
        EXPECT_FALSE(Exists(L"E:\\Cuarentena"));
        EXPECT_EQ(Attributes(L"E:\\autorun.inf") & kHidden, kHidden);
    }
}

// Nothing to find, or nothing to read: the run still ends with its message, and 0; a
// drive whose root could not be listed is no success.
TEST_F(CleaningCommand, ACleanOrMissingDriveReportsZero) {
    File(L"E:\\limpio.txt", "", kHidden);
    struct Case {
        wchar_t letter;
        const wchar_t* message;
    };
    for (const auto [letter, message] :
         {Case{L'E', L"LIMPIEZA REALIZADA CON EXITO .......!!!!\rVirus Eliminados: 0"},
          Case{L'G', L"LIMPIEZA REALIZADA .......!!!!\rVirus Eliminados: 0\rCarpetas que no se pudieron leer: 1"}}) {
        SCOPED_TRACE(static_cast<char>(letter));
        QuarantineFolder = L"(antes)";
        logStart_ = LogWindow->Memo1.LineCount();
        MessageBoxRecorder boxes;
        WatchTheFinalMessage(boxes);
        Select(letter);
        Click(form_->SpeedButton1);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, message);
        EXPECT_EQ(LogFrom(logStart_).back(), L"[t]  total de virus encontrados  0");
        EXPECT_EQ(QuarantineFolder, L"(antes)");
        EXPECT_TRUE(seen_.removed.empty());
        ExpectWindowsRestored();
    }
    EXPECT_TRUE(NamesIn(L"E:\\Cuarentena").empty());
    EXPECT_EQ(Attributes(L"E:\\limpio.txt"), FILE_ATTRIBUTE_ARCHIVE);
}

// A run whose stick went away, or that could not read a folder or a file, never reads as a success.
TEST(FinalMessage, SaysWhatMovedWhatDidNotAndThatTheStickWentAway) {
    struct Case {
        int detected, moved;
        bool driveGone;
        const wchar_t* text;
        int foldersNotRead = 0;
        int filesNotRead = 0;
    };
    const Case cases[] = {
        {2, 2, false, L"LIMPIEZA REALIZADA CON EXITO .......!!!!\rVirus Eliminados: 2"},
        {2, 1, false, L"LIMPIEZA REALIZADA .......!!!!\rVirus Eliminados: 1\rNo se pudieron mover: 1"},
        {0, 0, true, L"LIMPIEZA REALIZADA .......!!!!\rVirus Eliminados: 0\rLa unidad se retiró durante la limpieza"},
        {3, 1, true,
         L"LIMPIEZA REALIZADA .......!!!!\rVirus Eliminados: 1\rNo se pudieron mover: 2\rLa unidad se retiró durante la "
         L"limpieza"},
        {0, 0, false, L"LIMPIEZA REALIZADA .......!!!!\rVirus Eliminados: 0\rCarpetas que no se pudieron leer: 2", 2},
        {1, 1, false, L"LIMPIEZA REALIZADA .......!!!!\rVirus Eliminados: 1\rArchivos que no se pudieron leer: 1", 0, 1},
        {2, 1, false,
         L"LIMPIEZA REALIZADA .......!!!!\rVirus Eliminados: 1\rNo se pudieron mover: 1\rCarpetas que no se pudieron "
         L"leer: 1\rArchivos que no se pudieron leer: 3",
         1, 3},
    };
    for (const Case& c : cases) {
        RunOutcome outcome{.detected = c.detected, .moved = c.moved};
        outcome.driveGone = c.driveGone;
        outcome.foldersNotRead.assign(static_cast<size_t>(c.foldersNotRead), L"E:\\cerrada");
        outcome.filesNotRead.assign(static_cast<size_t>(c.filesNotRead), L"E:\\x.exe");
        EXPECT_EQ(FinalMessage(outcome), c.text) << c.detected << " " << c.moved << " " << c.driveGone << " "
                                                 << c.foldersNotRead << " " << c.filesNotRead;
    }
}

// What could not be moved is not counted as eliminated, and the message says so.
TEST_F(CleaningCommand, TheFinalMessageCountsOnlyWhatIsInQuarantine) {
    File(L"E:\\abierto.lnk", "en uso");
    File(L"E:\\libre.lnk", "libre");
    HANDLE open = CreateFileW(L"E:\\abierto.lnk", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(open, INVALID_HANDLE_VALUE);
    MessageBoxRecorder boxes;
    WatchTheFinalMessage(boxes);
    Select(L'E');
    Click(form_->SpeedButton3);
    CloseHandle(open);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text,
              L"LIMPIEZA REALIZADA .......!!!!\rVirus Eliminados: 1\rNo se pudieron mover: 1");
    EXPECT_EQ(seen_.removed, (Lines{L"E:\\abierto.lnk - NO Movido", L"E:\\libre.lnk - Movido"}));
    EXPECT_EQ(LogFrom(logStart_).back(), L"[t]  total de virus encontrados  2");
    EXPECT_TRUE(Exists(L"E:\\abierto.lnk"));
    ExpectWindowsRestored();
}

// A write-protected stick: nothing can move, and the message and the log say why, once.
TEST_F(CleaningCommand, AWriteProtectedDriveIsSaidToBeSo) {
    testing_support::DriveMount stick(L'E', "size=1m");
    if (!stick.Mounted()) GTEST_SKIP() << "a file system of its own cannot be mounted as E: here (Wine as root only)";
    File(L"E:\\autorun.inf", "[autorun]", kHiddenSystemReadOnly);
    File(L"E:\\a.txt", "a", kHidden);
    ASSERT_TRUE(stick.Run("mount -o remount,ro ."));
    // Windows marks such a volume read-only, and its writes fail as write-protected.
    // Wine does neither (every write is access denied), so the test says it for Wine.
    const WriteProtectQuery saved = VolumeIsWriteProtected;
    if (testing_support::RunningOnWine()) VolumeIsWriteProtected = [](std::wstring_view root) { return root == L"E:\\"; };
    struct Restore {
        WriteProtectQuery saved;
        ~Restore() { VolumeIsWriteProtected = saved; }
    } restore{saved};
    MessageBoxRecorder boxes;
    WatchTheFinalMessage(boxes);
    Select(L'E');
    Click(form_->SpeedButton1);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, L"LIMPIEZA REALIZADA .......!!!!\rVirus Eliminados: 0\rNo se pudieron mover: 1\r"
                                     L"La unidad está protegida contra escritura.");
    const Lines log = LogFrom(logStart_);
    EXPECT_EQ(std::count(log.begin(), log.end(), L"[t]  unidad protegida contra escritura  E:"), 1);
    EXPECT_TRUE(Exists(L"E:\\autorun.inf"));
    EXPECT_FALSE(Exists(L"E:\\Cuarentena"));
    ExpectWindowsRestored();
}

// While a run is on, even during its final message, a second command changes nothing.
TEST_F(CleaningCommand, ACommandDuringARunIsRefused) {
    File(L"E:\\a.lnk");
    MessageBoxRecorder boxes;
    size_t logDuring = 0;
    boxes.OnBox([&](const MessageBoxRecorder::Box& box) {
        if (!box.text.starts_with(L"LIMPIEZA") || logDuring) return;
        logDuring = LogWindow->Memo1.LineCount();
        form_->Show();  // as "Central" in the tray menu would
        Click(form_->SpeedButton3);
        Click(form_->SpeedButton1);
        // "Cuarentena": a modal window opened here would hold the run until it closed.
        SendMessageW(form_->Handle(), WM_COMMAND, MAKEWPARAM(form_->MenuItem18->Command(), 0), 0);
    });
    Select(L'E');
    Click(form_->SpeedButton1);
    ASSERT_EQ(boxes.Boxes().size(), 4u);
    EXPECT_EQ(boxes.Boxes()[1].text, L"Espere: hay una limpieza en curso");
    EXPECT_EQ(boxes.Boxes()[2].text, L"Espere: hay una limpieza en curso");
    EXPECT_EQ(boxes.Boxes()[3].text, L"Espere: hay una limpieza en curso");
    EXPECT_EQ(LogWindow->Memo1.LineCount(), logDuring);
    EXPECT_EQ(NamesIn(L"E:\\Cuarentena").size(), 1u);
    EXPECT_EQ(ItemsIn(kRunFolder).size(), 1u);
    ExpectWindowsRestored();

    // Once it is over, the next command runs.
    File(L"E:\\b.lnk");
    Click(form_->SpeedButton3);
    ASSERT_EQ(boxes.Boxes().size(), 5u);
    EXPECT_EQ(boxes.Boxes()[4].text, L"LIMPIEZA REALIZADA CON EXITO .......!!!!\rVirus Eliminados: 1");
}

// The main window comes back at the end only when nothing hid it after the run did.
TEST_F(CleaningCommand, AWindowHiddenAgainDuringARunStaysHidden) {
    File(L"E:\\a.lnk");
    MessageBoxRecorder boxes;
    boxes.OnBox([&](const MessageBoxRecorder::Box&) {
        form_->Show();  // "Central" in the tray menu...
        form_->Hide();  // ...and closed to the tray again
    });
    Select(L'E');
    Click(form_->SpeedButton1);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_FALSE(form_->Visible());
}

// Another Zentavo (a command-line run) is cleaning the drive: the command says so and
// touches nothing; once it is done, the command cleans.
TEST_F(CleaningCommand, ADriveAnotherZentavoIsCleaningIsLeftAlone) {
    File(L"E:\\a.lnk", "", kHidden);
    MessageBoxRecorder boxes;
    Select(L'E');
    {
        testing_support::DriveLockHeldElsewhere other(L'E');
        ASSERT_TRUE(other.Held());
        Click(form_->SpeedButton1);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, L"Otro Zentavo está limpiando la unidad E: en este momento");
        EXPECT_FALSE(Exists(L"E:\\Cuarentena"));
        EXPECT_EQ(Attributes(L"E:\\a.lnk") & kHidden, kHidden);
        ExpectWindowsRestored();
    }
    Click(form_->SpeedButton1);
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[1].text, L"LIMPIEZA REALIZADA CON EXITO .......!!!!\rVirus Eliminados: 1");
    EXPECT_FALSE(Exists(L"E:\\a.lnk"));
}

// A mutex of a given name held by another thread, as a run of another process holds its
// drive's lock; `refusing`: made so that no one else may open it, as a run of another
// user or integrity level might; `event`: an event of that name instead, as another
// program could make one.
class MutexHeldElsewhere {
public:
    MutexHeldElsewhere(std::wstring name, bool refusing, bool event = false)
        : name_(std::move(name)), refusing_(refusing), event_(event), taken_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          release_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        thread_ = CreateThread(nullptr, 0, Hold, this, 0, nullptr);
        WaitForSingleObject(taken_, 5000);
    }
    ~MutexHeldElsewhere() {
        SetEvent(release_);
        WaitForSingleObject(thread_, 5000);
        CloseHandle(thread_);
        CloseHandle(taken_);
        CloseHandle(release_);
    }
    MutexHeldElsewhere(const MutexHeldElsewhere&) = delete;
    MutexHeldElsewhere& operator=(const MutexHeldElsewhere&) = delete;
    bool Held() const { return held_; }

private:
    static DWORD WINAPI Hold(void* self) {
        auto* holder = static_cast<MutexHeldElsewhere*>(self);
        SECURITY_DESCRIPTOR nobody;
        InitializeSecurityDescriptor(&nobody, SECURITY_DESCRIPTOR_REVISION);
        ACL empty;
        InitializeAcl(&empty, sizeof empty, ACL_REVISION);
        SetSecurityDescriptorDacl(&nobody, TRUE, &empty, FALSE);
        SECURITY_ATTRIBUTES attributes{sizeof attributes, &nobody, FALSE};
        SECURITY_ATTRIBUTES* const security = holder->refusing_ ? &attributes : nullptr;
        const HANDLE mutex = holder->event_ ? CreateEventW(security, TRUE, FALSE, holder->name_.c_str())
                                            : CreateMutexW(security, TRUE, holder->name_.c_str());
        holder->held_ = mutex && GetLastError() != ERROR_ALREADY_EXISTS;
        SetEvent(holder->taken_);
        WaitForSingleObject(holder->release_, INFINITE);
        if (mutex) {
            if (!holder->event_) ReleaseMutex(mutex);
            CloseHandle(mutex);
        }
        return 0;
    }
    std::wstring name_;
    bool refusing_;
    bool event_;
    bool held_ = false;
    HANDLE taken_, release_, thread_ = nullptr;
};

// A USB drive letter is seen by every session: the lock is the global name, and the
// session's own only where the global namespace refuses to make the name at all. A global
// name that exists and refuses this process belongs to a run of another user: busy.
TEST(DriveLock, TheGlobalNameAndTheSessionsOnlyWhereTheGlobalOneIsRefused) {
    EXPECT_EQ(DriveLockName(L'e'), L"Global\\Zentavo.limpieza.E");
    struct Case {
        const char* what;
        const wchar_t* heldElsewhere;  // a mutex of that name held by another run; null: none
        bool refusing;
        const wchar_t* space;  // the namespace the lock asks first
        bool held;
        bool blocked = false;  // said to be another program's, not another Zentavo's
        bool event = false;    // what holds the name is an event, not a mutex
    };
    const Case cases[] = {
        {"nobody cleans the drive", nullptr, false, L"Global\\", true},
        {"a run of another session holds the global name", L"Global\\Zentavo.limpieza.E", false, L"Global\\", false},
        {"a global mutex whose access list refuses every Zentavo", L"Global\\Zentavo.limpieza.E", true, L"Global\\",
         false, true},
        {"an event holds the global name: never the session's name instead", L"Global\\Zentavo.limpieza.E", false,
         L"Global\\", false, true, true},
        {"only the session's name is held: not the lock", L"Local\\Zentavo.limpieza.E", false, L"Global\\", true},
        {"a namespace that refuses the name: the session's is the lock", L"Local\\Zentavo.limpieza.E", false,
         L"Ninguno\\", false},
        {"a namespace that refuses the name, and nobody in the session", nullptr, false, L"Ninguno\\", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<MutexHeldElsewhere> other;
        if (c.heldElsewhere) {
            other.emplace(c.heldElsewhere, c.refusing, c.event);
            ASSERT_TRUE(other->Held());
        }
        const DriveLock lock(L'E', 0, c.space);
        EXPECT_EQ(lock.Held(), c.held);
        EXPECT_EQ(lock.Blocked(), c.blocked);
    }
}

// An error in the middle of a run: the windows come back first, then the error report.
TEST_F(CleaningCommand, AnErrorInsideARunRestoresTheWindowsBeforeItIsReported) {
    File(L"E:\\a.lnk");
    MessageBoxRecorder boxes;
    bool restoredWhenReported = false;
    boxes.OnBox([&](const MessageBoxRecorder::Box& box) {
        if (box.text.starts_with(L"LIMPIEZA") && boxes.Boxes().size() == 1)
            throw gui::Exception(L"Fallo en la limpieza");
        if (box.text.starts_with(L"Fallo")) restoredWhenReported = form_->Visible() && !ProgressWindow && !CleaningRunInProgress();
    });
    Select(L'E');
    Click(form_->SpeedButton1);
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_TRUE(boxes.Boxes()[1].text.starts_with(L"Fallo en la limpieza.\r\n")) << boxes.Boxes()[1].text;
    EXPECT_TRUE(restoredWhenReported);
    ExpectWindowsRestored();

    File(L"E:\\b.lnk");
    Click(form_->SpeedButton3);
    EXPECT_EQ(boxes.Boxes().size(), 3u);
    EXPECT_FALSE(Exists(L"E:\\b.lnk"));
}

// The digests read ahead on the worker change nothing of what a run finds, moves and logs.
TEST_F(CleaningCommand, DigestsReadAheadCleanAsTheWalkReadingThemDoes) {
    const std::string sample = "Zentavo: contenido de prueba\r\n";
    static const std::array<std::string_view, 1> digests{"233b629a663a988fc1e436036a118234"};
    ThreatCatalogue catalogue = ThreatCatalogue::BuiltIn();
    catalogue.ThreatDigests = digests;
    struct Seen {
        RunOutcome outcome;
        Lines detected, removed, log;
        std::set<std::wstring> items;
        std::vector<RecordEntry> recorded;
    };
    const auto clean = [&](bool prefetch) {
        RemoveContents(L"E:\\");
        MakeInfectedStick();
        File(L"E:\\muestra.exe", sample, kHidden);
        Folder(L"E:\\docs\\juegos", kHidden);
        // Threats by digest among executables that are none, deeper and in the root.
        for (int i = 0; i < 60; ++i)
            File(L"E:\\docs\\juegos\\setup " + std::to_wstring(i) + L".exe",
                 i % 7 == 3 ? sample : "instalador " + std::to_string(i));
        Seen seen;
        logStart_ = LogWindow->Memo1.LineCount();
        {
            RunSlot slot;
            ResetRunState();
            ReseedQuarantineNumbers(20151214);
            CreateQuarantineRoot(L'E');
            seen.outcome = CleanDrive({.letter = L'E',
                                       .recurse = true,
                                       .openingLog = L"Limpieza completa para  E",
                                       .logTotal = true,
                                       .beforeClose =
                                           [&](const RunOutcome&, gui::Form&) {
                                               seen.detected = ProgressWindow->Memo1.Lines();
                                               seen.removed = ProgressWindow->Memo2.Lines();
                                           },
                                       .catalogue = &catalogue,
                                       .prefetchDigests = prefetch});
        }
        seen.log = LogFrom(logStart_);
        seen.items = ItemsIn(kRunFolder);
        seen.recorded = ReadRecord(kRunFolder).entries;
        return seen;
    };
    const Seen plain = clean(false);
    const Seen prefetched = clean(true);
    ASSERT_EQ(plain.outcome.detected, 14);  // 4 of the stick, the root sample, 9 setups
    EXPECT_EQ(prefetched.outcome.detected, plain.outcome.detected);
    EXPECT_EQ(prefetched.outcome.moved, plain.outcome.moved);
    EXPECT_EQ(prefetched.detected, plain.detected);
    EXPECT_EQ(prefetched.removed, plain.removed);
    EXPECT_EQ(prefetched.log, plain.log);
    EXPECT_EQ(prefetched.items, plain.items);
    EXPECT_EQ(prefetched.recorded, plain.recorded);
    EXPECT_EQ(prefetched.items.size(), 13u);  // recycler\x.exe went with its folder
}

// Many threats and many runs: every item moved, and nothing of a run left behind.
TEST_F(CleaningCommand, FiveThousandThreatsAndManyRuns) {
    constexpr int kThreats = 5001;
    for (int i = 0; i < kThreats; ++i) File(L"E:\\v" + std::to_wstring(i) + L".lnk");
    MessageBoxRecorder boxes;
    WatchTheFinalMessage(boxes);
    Select(L'E');
    Click(form_->SpeedButton3);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, L"LIMPIEZA REALIZADA CON EXITO .......!!!!\rVirus Eliminados: 5001");
    EXPECT_EQ(seen_.removed.size(), static_cast<size_t>(kThreats));
    EXPECT_EQ(ItemsIn(kRunFolder).size(), static_cast<size_t>(kThreats));
    EXPECT_EQ(NamesIn(L"E:\\"), std::set<std::wstring>{L"Cuarentena"});

    const size_t forms = gui::App().Forms().size();
    for (int run = 0; run < 10; ++run) Click(form_->SpeedButton3);
    EXPECT_EQ(boxes.Boxes().size(), 11u);
    EXPECT_EQ(gui::App().Forms().size(), forms);
    ExpectWindowsRestored();
}

}  // namespace
