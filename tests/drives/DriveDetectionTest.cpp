#include "drives/DriveDetection.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <map>

#include "gui/Exception.h"
#include "tests/support/FakeDevices.h"

namespace {

// ---- size text -------------------------------------------------------------------

struct SizeCase {
    std::int64_t size;
    const wchar_t* expected;
};

TEST(FormatDriveSize, PicksTheUnitByThresholdAndRoundsWithinIt) {
    const SizeCase cases[] = {
        {0, L"0 Bytes"},
        {-1, L"-1 Bytes"},
        {-5000, L"-5000 Bytes"},  // negatives stay bytes, whatever their magnitude
        {1023, L"1023 Bytes"},
        {1024, L"1.00 KB"},
        {1536, L"1.50 KB"},
        {1048575, L"1024.00 KB"},  // rounds up within the unit, no change of unit
        {1048576, L"1.00 MB"},
        {1073741823, L"1024.00 MB"},
        {1073741824, L"1.00 GB"},
        {8004304896, L"7.45 GB"},
        {1099511627775, L"1024.00 GB"},
        {1099511627776, L"1.00 TB"},
        {LLONG_MAX, L"8388608.00 TB"},
    };
    for (const SizeCase& c : cases) EXPECT_EQ(FormatDriveSize(c.size, L"."), c.expected) << c.size;
}

TEST(FormatDriveSize, WritesTheGivenDecimalSeparator) {
    const SizeCase cases[] = {
        {1536, L"1,50 KB"},
        {8004304896, L"7,45 GB"},
        {1023, L"1023 Bytes"},  // no decimals, no separator
        {-1, L"-1 Bytes"},
    };
    for (const SizeCase& c : cases) EXPECT_EQ(FormatDriveSize(c.size, L","), c.expected) << c.size;
    EXPECT_EQ(FormatDriveSize(1536, L"\u066B"), L"1\u066B50 KB");
}

TEST(FormatDriveSize, TheOneArgumentFormUsesTheUsersSeparator) {
    const std::wstring separator = UserDecimalSeparator();
    ASSERT_FALSE(separator.empty());
    EXPECT_EQ(FormatDriveSize(1536), L"1" + separator + L"50 KB");
}

// ---- answer of the disk-extents request ------------------------------------------

TEST(DiskNumberFromExtents, TakesTheFirstExtentAndOnlyWhenThereIsOne) {
    struct Case {
        DWORD count;
        DWORD firstDisk;
        DWORD returned;
        int expected;
    };
    const Case cases[] = {
        {1, 3, 32, 3},
        {2, 1, 56, 1},   // a volume over two disks: the first one
        {0, 0, 32, -1},  // Wine's answer: success without an extent
        {1, 3, 8, -1},   // an answer cut short before the first extent
    };
    for (const Case& c : cases) {
        alignas(8) BYTE buffer[57] = {};
        std::memcpy(buffer, &c.count, 4);
        std::memcpy(buffer + 8, &c.firstDisk, 4);
        EXPECT_EQ(DiskNumberFromExtents(buffer, c.returned), c.expected) << c.count << " " << c.returned;
    }
}

// ---- composition over a fake set of devices --------------------------------------

TEST(GetPhysicalDiskSize, SumsEveryPresentDriveOnTheSameDisk) {
    FakeDevices devices;
    devices.drives = {
        {L'C', {DRIVE_FIXED, 0, false, 250'000'000'000}},
        {L'D', {DRIVE_FIXED, 0, false, 100'000'000'000}},
        {L'E', {DRIVE_REMOVABLE, 2, true, 8'004'304'896}},
        {L'F', {DRIVE_FIXED, 1, true, 300'000'000'000}},  // a USB hard disk with two partitions
        {L'G', {DRIVE_FIXED, 1, true, 200'000'000'000}},
        {L'Y', {DRIVE_FIXED, 1, true, 7}},  // same disk number, but gone from the mask
    };
    devices.absentMask = 1u << (L'Y' - L'A');
    struct Case {
        wchar_t letter;
        std::int64_t expected;
    };
    const Case cases[] = {
        {L'F', 500'000'000'000}, {L'G', 500'000'000'000}, {L'g', 500'000'000'000},
        {L'C', 350'000'000'000}, {L'E', 8'004'304'896},
    };
    for (const Case& c : cases) EXPECT_EQ(GetPhysicalDiskSize(c.letter, devices), c.expected) << char(c.letter);
}

TEST(GetPhysicalDiskSize, UnknownDiskGivesZeroAndADiskWithoutAnswersGivesMinusOne) {
    FakeDevices devices;
    devices.drives = {
        {L'C', {DRIVE_FIXED, 0, false, 250'000'000'000}},
        {L'E', {DRIVE_REMOVABLE, -1, true, 4'000'000'000}},  // disk number unreadable
        {L'H', {DRIVE_FIXED, -1, true, 9'000}},               // another one: never summed with E
        {L'F', {DRIVE_REMOVABLE, 3, true, -1}},               // card slot without a card
        {L'J', {DRIVE_FIXED, 4, true, -1}},                   // two partitions, one unreadable
        {L'K', {DRIVE_FIXED, 4, true, 120'000}},
        {L'M', {DRIVE_FIXED, 5, true, -1}},  // two partitions, neither readable
        {L'N', {DRIVE_FIXED, 5, true, -1}},
    };
    struct Case {
        wchar_t letter;
        std::int64_t expected;
    };
    const Case cases[] = {
        {L'E', 0}, {L'H', 0}, {L'F', -1},
        {L'J', 120'000}, {L'K', 120'000},  // the failing partition must not take a byte off
        {L'M', -1}, {L'N', -1},            // not -2: the list shows such a disk as empty
        {L'Q', 0},                         // a letter with no drive at all
    };
    for (const Case& c : cases) EXPECT_EQ(GetPhysicalDiskSize(c.letter, devices), c.expected) << char(c.letter);
}

TEST(FindUsbDrives, UsbHardDisksFirstThenRemovableDrivesEachInLetterOrder) {
    FakeDevices devices;
    devices.drives = {
        {L'A', {DRIVE_REMOVABLE, -1, false, -1}},  // floppy letters are never listed
        {L'B', {DRIVE_FIXED, 3, true, 1}},
        {L'C', {DRIVE_FIXED, 0, false, 1}},  // SATA or NVMe: not a USB hard disk
        {L'D', {DRIVE_CDROM, -1, true, 1}},
        {L'E', {DRIVE_REMOVABLE, 2, false, 1}},  // removable on any bus counts
        {L'H', {DRIVE_FIXED, 1, true, 1}},
        {L'K', {DRIVE_REMOVABLE, 4, true, -1}},
        {L'M', {DRIVE_REMOTE, -1, true, 1}},
        {L'R', {DRIVE_FIXED, 1, true, 1}},
        {L'Z', {DRIVE_REMOVABLE, 5, true, 1}},
    };
    const std::vector<UsbDrive> expected = {
        {L'H', UsbDriveKind::HardDisk},  {L'R', UsbDriveKind::HardDisk},  {L'E', UsbDriveKind::Removable},
        {L'K', UsbDriveKind::Removable}, {L'Z', UsbDriveKind::Removable},
    };
    EXPECT_EQ(FindUsbDrives(devices), expected);
    EXPECT_TRUE(FindUsbDrives(FakeDevices{}).empty());
}

// A command-line cleaning asks about one drive: the list's rules, and never the system's disk.
TEST(IsListedUsbDrive, TheListsRulesForOneDriveAndTheSystemsDiskApart) {
    FakeDevices devices;
    devices.drives = {
        {L'A', {DRIVE_REMOVABLE, -1, false, 1}},
        {L'C', {DRIVE_FIXED, 0, false, 1}},  // Windows is here (the prefix's C:\windows)
        {L'D', {DRIVE_FIXED, 0, true, 1}},   // another partition of the system's disk, which is on USB
        {L'E', {DRIVE_REMOVABLE, 2, false, 1}},
        {L'F', {DRIVE_REMOVABLE, -1, true, 1}},
        {L'H', {DRIVE_FIXED, 1, true, 1}},
        {L'K', {DRIVE_CDROM, 3, true, 1}},
        {L'M', {DRIVE_REMOTE, -1, true, 1}},
        {L'R', {DRIVE_FIXED, 4, false, 1}},
    };
    struct Case {
        wchar_t letter;
        bool listed, onSystemDisk;
    };
    for (const Case& c : {Case{L'A', false, false}, Case{L'c', false, true}, Case{L'D', true, true},
                          Case{L'e', true, false}, Case{L'F', true, false}, Case{L'H', true, false},
                          Case{L'K', false, false}, Case{L'M', false, false}, Case{L'R', false, false},
                          Case{L'Q', false, false}}) {
        EXPECT_EQ(IsListedUsbDrive(c.letter, devices), c.listed) << char(c.letter);
        EXPECT_EQ(IsOnSystemDisk(c.letter, devices), c.onSystemDisk) << char(c.letter);
    }
    // What the list shows, the one-drive question finds too.
    for (const UsbDrive& drive : FindUsbDrives(devices)) EXPECT_TRUE(IsListedUsbDrive(drive.letter, devices));
}

// ---- readiness and the error mode ------------------------------------------------

class ErrorMode : public ::testing::Test {
protected:
    // A mode no code under test sets, so that restoring it is visible.
    static constexpr UINT kCallersMode = SEM_NOOPENFILEERRORBOX;
    void SetUp() override { saved_ = SetErrorMode(kCallersMode); }
    void TearDown() override { SetErrorMode(saved_); }
    UINT saved_ = 0;
};

TEST_F(ErrorMode, ReadinessOfTheTestDrivesInEitherCase) {
    struct Case {
        wchar_t letter;
        bool ready;
    };
    const Case cases[] = {
        {L'E', true}, {L'e', true}, {L'F', true}, {L'f', true},
        {L'G', false}, {L'g', false},  // its folder is gone
        {L'Q', false},                 // no such drive
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsDriveReady(c.letter), c.ready) << char(c.letter);
        EXPECT_EQ(GetErrorMode(), kCallersMode) << char(c.letter);
    }
}

TEST_F(ErrorMode, ACharacterThatIsNoLetterRaisesAndLeavesTheModeAlone) {
    FakeDevices devices;
    bool asked = false;
    devices.capacityHook = [&](wchar_t) {
        asked = true;
        return std::int64_t(1);
    };
    for (wchar_t c : {L'1', L'@', L'[', L'`', L'{', L'\u00E9', L'\0'}) {
        try {
            IsDriveReady(c, devices);
            ADD_FAILURE() << "no error for " << int(c);
        } catch (const gui::Exception& e) {
            EXPECT_EQ(e.Message(), L"Not a valid drive ID");
        }
        EXPECT_EQ(GetErrorMode(), kCallersMode) << int(c);
    }
    EXPECT_FALSE(asked);
}

TEST_F(ErrorMode, TheQueryRunsWithCriticalErrorsFailedAndTheModeComesBackAfterAThrow) {
    FakeDevices devices;
    UINT modeDuringQuery = 0;
    wchar_t askedFor = 0;
    devices.capacityHook = [&](wchar_t letter) -> std::int64_t {
        modeDuringQuery = GetErrorMode();
        askedFor = letter;
        return -1;
    };
    EXPECT_FALSE(IsDriveReady(L'k', devices));
    EXPECT_EQ(askedFor, L'K');
    EXPECT_EQ(modeDuringQuery, UINT(SEM_FAILCRITICALERRORS));
    EXPECT_EQ(GetErrorMode(), kCallersMode);

    devices.capacityHook = [](wchar_t) -> std::int64_t { throw gui::Exception(L"boom"); };
    EXPECT_THROW(IsDriveReady(L'E', devices), gui::Exception);
    EXPECT_EQ(GetErrorMode(), kCallersMode);

    devices.capacityHook = [](wchar_t) -> std::int64_t { return 0; };  // an empty volume still answers
    EXPECT_TRUE(IsDriveReady(L'E', devices));
}

// ---- the real drives of the test prefix -------------------------------------------

TEST(TestPrefixDrives, LabelsOfTheRemovableDrives) {
    EXPECT_EQ(GetVolumeLabel(L"E:\\"), L"");
    EXPECT_EQ(GetVolumeLabel(L"F:\\"), L"KINGSTON");
    EXPECT_EQ(GetVolumeLabel(L"G:\\"), L"");
    EXPECT_EQ(GetVolumeLabel(L"Q:\\"), L"");
}

TEST(TestPrefixDrives, TheListFindsTheRemovableDrivesAndNotTheSystemDisk) {
    const std::vector<UsbDrive> drives = FindUsbDrives();
    ASSERT_GE(drives.size(), 2u);
    EXPECT_EQ(drives[0], (UsbDrive{L'E', UsbDriveKind::Removable}));
    EXPECT_EQ(drives[1], (UsbDrive{L'F', UsbDriveKind::Removable}));
    for (const UsbDrive& d : drives) EXPECT_NE(d.letter, L'C');
    EXPECT_FALSE(IsUsbBus(L'C'));
}

TEST(TestPrefixDrives, WineGivesNoDiskForItsDrivesSoTheirDiskSizeIsZero) {
    // Wine answers the disk-extents request with success and no extent, and the
    // storage-property request with the SCSI bus, for every drive of the prefix.
    for (wchar_t letter : {L'C', L'E', L'f', L'G'}) {
        EXPECT_EQ(GetPhysicalDiskNumber(letter), -1) << char(letter);
        EXPECT_EQ(GetPhysicalDiskSize(letter), 0) << char(letter);
        EXPECT_FALSE(IsUsbBus(letter)) << char(letter);
    }
}

TEST(TestPrefixDrives, ADriveWhoseDeviceCannotBeOpenedHasNoDiskAndNoBus) {
    EXPECT_EQ(GetPhysicalDiskNumber(L'Q'), -1);
    EXPECT_FALSE(IsUsbBus(L'Q'));
    EXPECT_EQ(GetPhysicalDiskSize(L'Q'), 0);
}

}  // namespace
