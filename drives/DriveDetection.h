#pragma once
// Which drive letters carry a USB drive, of which kind, label and size, and whether a
// drive can be read at all. Nothing is cached: every call asks the devices again.
//
// The drive functions are built on DeviceQueries, the handful of device questions
// they ask Windows; the tests put a fake behind it to present disks this machine has
// not got. Every function takes the real one by default.

#include <windows.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The device questions, each one open-ask-close on its own.
class DeviceQueries {
public:
    virtual ~DeviceQueries() = default;
    // GetLogicalDrives: bit 0 is A.
    virtual DWORD LogicalDriveMask() const = 0;
    // GetDriveTypeW of a drive root ("E:\").
    virtual UINT DriveTypeOf(const std::wstring& root) const = 0;
    // The disk number of the volume's first extent; -1 when it cannot be had.
    virtual int DiskNumberOf(wchar_t letter) const = 0;
    // True when the storage device under the volume reports the USB bus.
    virtual bool IsOnUsbBus(wchar_t letter) const = 0;
    // Total bytes of the volume at the letter's root; -1 when the query fails.
    virtual std::int64_t CapacityOf(wchar_t letter) const = 0;
    // The volume label of a drive root; empty when it cannot be read.
    virtual std::wstring VolumeLabelOf(const std::wstring& root) const = 0;
};

// The real devices of this machine.
const DeviceQueries& SystemDevices();

// Another DeviceQueries' answers, each asked once and kept for the life of this object:
// one listing of the drives, which asks about every present drive for the size of each
// row and rebuilds at every drive added or removed, opens each volume once per question.
class RememberedDevices final : public DeviceQueries {
public:
    explicit RememberedDevices(const DeviceQueries& devices) : devices_(devices) {}
    DWORD LogicalDriveMask() const override;
    UINT DriveTypeOf(const std::wstring& root) const override;
    int DiskNumberOf(wchar_t letter) const override;
    bool IsOnUsbBus(wchar_t letter) const override;
    std::int64_t CapacityOf(wchar_t letter) const override;
    std::wstring VolumeLabelOf(const std::wstring& root) const override;

private:
    const DeviceQueries& devices_;
    mutable std::optional<DWORD> mask_;
    mutable std::map<std::wstring, UINT> types_;
    mutable std::map<wchar_t, int> disks_;
    mutable std::map<wchar_t, bool> usb_;
    mutable std::map<wchar_t, std::int64_t> capacities_;
    mutable std::map<std::wstring, std::wstring> labels_;
};

// The disk number of the first extent in the answer to
// IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS of `returned` bytes; -1 when it holds none.
int DiskNumberFromExtents(const void* buffer, DWORD returned);

// "E:\" for 'E'.
std::wstring DriveRoot(wchar_t letter);

// True when the drive answers a capacity query. Takes either case; anything outside
// A..Z raises gui::Exception "Not a valid drive ID". The query runs with the error
// mode SEM_FAILCRITICALERRORS so that a drive without a medium brings up no system
// dialog; the caller's mode is restored afterwards, also when the query throws.
bool IsDriveReady(wchar_t letter, const DeviceQueries& devices = SystemDevices());

// The physical disk number of the drive (either case); -1 when it cannot be had.
int GetPhysicalDiskNumber(wchar_t letter, const DeviceQueries& devices = SystemDevices());

// The sum of the capacities of every present drive on the same physical disk as
// the given one, so that all partitions of one disk show the disk's size. 0 when the
// drive's disk number cannot be had; -1 when no drive on the disk answers.
std::int64_t GetPhysicalDiskSize(wchar_t letter, const DeviceQueries& devices = SystemDevices());

// True when the storage device of the drive reports the USB bus.
bool IsUsbBus(wchar_t letter, const DeviceQueries& devices = SystemDevices());

// The volume label of a drive root ("F:\"); empty on failure.
std::wstring GetVolumeLabel(const std::wstring& root, const DeviceQueries& devices = SystemDevices());

// "1023 Bytes", "1.50 KB", "7.45 GB": bytes below 1024 (negatives too) as a whole
// number, else KB, MB, GB or TB with two decimals and the given decimal separator.
std::wstring FormatDriveSize(std::int64_t size, std::wstring_view decimalSeparator);
// The same with the user's decimal separator.
std::wstring FormatDriveSize(std::int64_t size);
// LOCALE_SDECIMAL of the user, "." when the locale gives none.
std::wstring UserDecimalSeparator();

// The drives the drive list shows, in its order: USB hard disks (fixed drives on the
// USB bus) C..Z, then USB drives (every removable drive, whatever its bus) C..Z.
// A and B are never examined.
enum class UsbDriveKind { HardDisk, Removable };
struct UsbDrive {
    wchar_t letter;
    UsbDriveKind kind;
    bool operator==(const UsbDrive&) const = default;
};
std::vector<UsbDrive> FindUsbDrives(const DeviceQueries& devices = SystemDevices());
// Only the drives of one kind: removable drives ask nothing of the bus.
std::vector<UsbDrive> FindUsbDrives(UsbDriveKind kind, const DeviceQueries& devices = SystemDevices());

// True when the drive list would show the drive: a USB hard disk or a removable drive,
// C..Z, either case. Only that drive is asked about.
bool IsListedUsbDrive(wchar_t letter, const DeviceQueries& devices = SystemDevices());

// True for the drive that holds Windows, and for every other drive on the same physical
// disk: unhiding every entry of a system disk would break the system.
bool IsOnSystemDisk(wchar_t letter, const DeviceQueries& devices = SystemDevices());

// The drives Zentavo cleans, by a button, the command line or the watcher: one the drive
// list would show, never one on the disk that holds Windows. Unhiding every entry of a
// system disk, a mounted image or a mapped share is not the user's wish.
bool IsCleanableDrive(wchar_t letter, const DeviceQueries& devices = SystemDevices());

// The serial number of the volume at the drive's root; none when it cannot be read.
std::optional<std::uint32_t> VolumeSerialNumber(wchar_t letter);
