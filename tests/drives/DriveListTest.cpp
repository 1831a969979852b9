/*
 * Builds a real main window over fake drives, runs its two listing methods, and checks the rows of
 * the list, the lines of the log and the order in which drives are queried. The fixture hands its
 * device set to the window once, and each case fills that set afterwards, so a listing sees
 * whatever it holds at that moment. Rows and log lines are read back from the controls themselves.
 * The click cases go on to check the global SelectedDrive, which outlives a case and is therefore
 * set or cleared before use. The last case runs without fakes, over the prefix's own drives.
 */
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <regex>

#include "app/MainWindow.h"
#include "cleaning/EventLog.h"
#include "cleaning/RunState.h"
#include "tests/support/FakeDevices.h"
#include "tests/support/TestSupport.h"

namespace {

// The main window lists the test prefix's own drives at start-up; each case empties
// the list and the log and lists again over drives of its own.
class DriveList : public ::testing::Test {
protected:
    void SetUp() override {
        form_ = std::make_unique<TForm1>();
        form_->SetDeviceQueries(devices_);
        form_->ListView1.Clear();
        LogWindow->Memo1.Clear();
    }

    // Both calls append to the same list and neither empties it, so the order here is the order of
    // the rows: hard disks first.
    void ListAll() {
        form_->ListUsbHardDisks();
        form_->ListRemovableDrives();
    }

    std::vector<std::vector<std::wstring>> Rows() const {
        std::vector<std::vector<std::wstring>> rows;
        for (int i = 0; i < form_->ListView1.ItemCount(); ++i)
            rows.push_back({form_->ListView1.ItemText(i, 0), form_->ListView1.ItemText(i, 1)});
        return rows;
    }

    // The log lines without their time stamps.
    std::vector<std::wstring> LogTexts() const {
        // A stamp is a bracketed text followed by two spaces, and the capture keeps what comes
        // after. A line without one gets a marker in front, so a missing stamp fails the
        // comparison instead of passing unseen.
        std::vector<std::wstring> texts;
        const std::wregex stamp(L"\\[[^\\]]*\\]  (.*)");
        for (const std::wstring& line : LogWindow->Memo1.Lines()) {
            std::wsmatch match;
            texts.push_back(std::regex_match(line, match, stamp) ? match[1].str() : L"(unstamped) " + line);
        }
        return texts;
    }

    // Order matters: members are destroyed in reverse, so the form goes first, while the devices
    // it refers to and the scratch registry still exist.
    testing_support::ScratchUserRegistry registry_;
    FakeDevices devices_;
    std::unique_ptr<TForm1> form_;
};

TEST_F(DriveList, UsbHardDisksComeFirstThenUsbDrivesEachInLetterOrder) {
    devices_.drives = {
        {L'C', {DRIVE_FIXED, 0, false, 250'000'000'000, L"Sistema"}},         // SATA: not listed
        {L'E', {DRIVE_REMOVABLE, 2, true, 8'004'304'896, L"KINGSTON"}},
        {L'F', {DRIVE_FIXED, 1, true, 300'000'000'000, L"Respaldo"}},         // one USB disk,
        {L'G', {DRIVE_FIXED, 1, true, 200'000'000'000, L""}},                 // two partitions
        {L'H', {DRIVE_REMOVABLE, 3, false, 1536, L""}},                       // a card reader, any bus
    };
    ListAll();
    // Each partition shows the size of its whole disk: F and G add up to 500,000,000,000 bytes,
    // and divided by 1,073,741,824 that is 465.66 GB on both rows.
    EXPECT_EQ(Rows(), (std::vector<std::vector<std::wstring>>{
                          {L"F:\\Respaldo", L"465.66 GB"},
                          {L"G:\\", L"465.66 GB"},
                          {L"E:\\KINGSTON", L"7.45 GB"},
                          {L"H:\\", L"1.50 KB"},
                      }));
    EXPECT_EQ(LogTexts(), (std::vector<std::wstring>{L"Detectado Disco Duro USB  F:\\", L"Detectado Disco Duro USB  G:\\",
                                                     L"Detectado Unidad USB  E:\\", L"Detectado Unidad USB  H:\\"}));
}

TEST_F(DriveList, AnEmptyUsbDriveShowsVacioAndItsOwnLogLine) {
    // A capacity of -1 means the drive gave no answer. As the only drive on disk 2 it leaves the
    // disk's total at -1, which is shown as a word instead of a size.
    devices_.drives = {{L'E', {DRIVE_REMOVABLE, 2, true, -1, L""}}};
    ListAll();
    EXPECT_EQ(Rows(), (std::vector<std::vector<std::wstring>>{{L"E:\\", L"Vacio"}}));
    EXPECT_EQ(LogTexts(), std::vector<std::wstring>{L"Detectado Unidad USB Vacia  E:\\"});
}

TEST_F(DriveList, NoUsbDriveMeansAnEmptyListAndNoLogLine) {
    devices_.drives = {{L'C', {DRIVE_FIXED, 0, false, 250'000'000'000, L""}}, {L'D', {DRIVE_CDROM, 1, false, 1, L""}}};
    ListAll();
    EXPECT_EQ(form_->ListView1.ItemCount(), 0);
    EXPECT_TRUE(LogWindow->Memo1.Lines().empty());
}

TEST_F(DriveList, LogLineIsWrittenBeforeTheSizeIsAskedForAHardDiskAndAfterForAUsbDrive) {
    devices_.drives = {{L'E', {DRIVE_REMOVABLE, 2, true, 1024, L""}}, {L'F', {DRIVE_FIXED, 1, true, 2048, L""}}};
    // Holds, for each drive, how many log lines existed when its capacity was first asked for;
    // emplace ignores later questions. Were E's line written before its size was asked for, its
    // count would be 2.
    std::map<wchar_t, size_t> linesWhenAsked;
    devices_.capacityHook = [&](wchar_t letter) -> std::int64_t {
        linesWhenAsked.emplace(letter, LogWindow->Memo1.LineCount());
        return letter == L'E' ? 1024 : 2048;
    };
    ListAll();
    EXPECT_EQ(linesWhenAsked[L'F'], 1u);  // its own line already written
    EXPECT_EQ(linesWhenAsked[L'E'], 1u);  // only F's line so far
}

TEST_F(DriveList, AClickRecordsTheLetterOfTheSelectedRow) {
    devices_.drives = {{L'E', {DRIVE_REMOVABLE, 2, true, 1024, L"FOTOS"}}, {L'K', {DRIVE_REMOVABLE, 3, true, 1024, L""}}};
    ListAll();
    LogWindow->Memo1.Clear();
    // No row has this letter, so a click without a selection that still changed the variable would
    // show.
    SelectedDrive = L"Q";

    form_->ListView1.SetItemIndex(-1);
    form_->ListView1Click();
    EXPECT_EQ(SelectedDrive, L"Q");  // unchanged
    form_->ListView1.SetItemIndex(1);
    form_->ListView1Click();
    EXPECT_EQ(SelectedDrive, L"K");
    form_->ListView1.SetItemIndex(0);
    form_->ListView1Click();
    EXPECT_EQ(SelectedDrive, L"E");
    EXPECT_EQ(LogTexts(), (std::vector<std::wstring>{L"debes seleccionar un usb", L"has seleccionado la unidad  K",
                                                     L"has seleccionado la unidad  E"}));
}

TEST_F(DriveList, AMouseClickOnARowReachesTheHandler) {
    devices_.drives = {{L'E', {DRIVE_REMOVABLE, 2, true, 1024, L""}}};
    ListAll();
    SelectedDrive.clear();
    // LVM_GETITEMRECT reads the wanted part of the row from the left field before it overwrites
    // the rectangle, hence the initial value.
    RECT row{LVIR_BOUNDS};
    SendMessageW(form_->ListView1.Handle(), LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
    const LPARAM at = MAKELPARAM(row.left + 5, (row.top + row.bottom) / 2);
    SendMessageW(form_->ListView1.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(form_->ListView1.Handle(), WM_LBUTTONUP, 0, at);
    testing_support::PumpUntil([] { return SelectedDrive == L"E"; }, 2000);
    EXPECT_EQ(SelectedDrive, L"E");
}

// FakeDevices that count every question asked of each drive.
class CountingDevices : public FakeDevices {
public:
    // Keyed by a letter for the question (t type, d disk number, u bus, c capacity) and the drive
    // letter. It is mutable because the overridden queries are const.
    mutable std::map<std::pair<char, wchar_t>, int> asked;
    UINT DriveTypeOf(const std::wstring& root) const override {
        ++asked[{'t', root[0]}];
        return FakeDevices::DriveTypeOf(root);
    }
    int DiskNumberOf(wchar_t letter) const override {
        ++asked[{'d', letter}];
        return FakeDevices::DiskNumberOf(letter);
    }
    bool IsOnUsbBus(wchar_t letter) const override {
        ++asked[{'u', letter}];
        return FakeDevices::IsOnUsbBus(letter);
    }
    std::int64_t CapacityOf(wchar_t letter) const override {
        ++asked[{'c', letter}];
        return FakeDevices::CapacityOf(letter);
    }
};

// Every drive added or removed rebuilds the list, and each question opens a volume: a
// listing asks each drive each question once at most, and no removable drive its bus.
TEST_F(DriveList, EachListingAsksEachDriveEachQuestionOnce) {
    CountingDevices devices;
    devices.drives = {
        {L'C', {DRIVE_FIXED, 0, false, 250'000'000'000, L""}},
        {L'E', {DRIVE_REMOVABLE, 2, true, 8'000'000'000, L""}},
        {L'F', {DRIVE_FIXED, 1, true, 300'000'000'000, L""}},
        {L'G', {DRIVE_FIXED, 1, true, 200'000'000'000, L""}},
        {L'H', {DRIVE_REMOVABLE, 2, true, 1'000'000, L""}},
    };
    form_->SetDeviceQueries(devices);
    for (const auto list : {&TForm1::ListUsbHardDisks, &TForm1::ListRemovableDrives}) {
        // Emptied before each listing, so the limit of one question applies to each listing by
        // itself, and after the loop only the second one's questions remain.
        devices.asked.clear();
        (form_.get()->*list)();
        for (const auto& [question, count] : devices.asked)
            EXPECT_EQ(count, 1) << question.first << " " << char(question.second);
    }
    // The last listing was of the removable drives.
    EXPECT_FALSE(devices.asked.contains({'u', L'E'}));
    EXPECT_FALSE(devices.asked.contains({'u', L'C'}));
    // E and H share disk 2, so both show the sum of 8,001,000,000 bytes, 7.45 GB, although H alone
    // holds only 1,000,000.
    EXPECT_EQ(Rows(), (std::vector<std::vector<std::wstring>>{
                          {L"F:\\", L"465.66 GB"}, {L"G:\\", L"465.66 GB"}, {L"E:\\", L"7.45 GB"}, {L"H:\\", L"7.45 GB"}}));
}

TEST(DriveListOnWine, TheTestDrivesAreListedAtStartUp) {
    // Declared before the form so that it is in place when the constructor runs and is removed
    // only after the form is gone.
    testing_support::ScratchUserRegistry registry;
    TForm1 form;
    // Wine reports no disk extents, so no disk number and a size of 0 for every drive.
    ASSERT_GE(form.ListView1.ItemCount(), 3);
    EXPECT_EQ(form.ListView1.ItemText(0), L"E:\\");
    EXPECT_EQ(form.ListView1.ItemText(1), L"F:\\KINGSTON");
    EXPECT_EQ(form.ListView1.ItemText(2), L"G:\\");
    // An unknown disk number gives 0, which is written as a size; only a disk whose drives all
    // fail to answer gives -1 and the word for empty.
    EXPECT_EQ(form.ListView1.ItemText(0, 1), L"0 Bytes");
}

}  // namespace
