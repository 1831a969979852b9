/*
 * Answers which drive letters are USB drives, how large their disk is, and whether a drive may be
 * cleaned, meaning it is listed as USB and shares no disk with Windows. The free functions hold
 * the rules and put their device questions to a DeviceQueries passed in; SystemDeviceQueries
 * answers from Windows, and RememberedDevices wraps another DeviceQueries and keeps its answers.
 * Failures travel as values, such as -1 for a disk number or a capacity, so callers test for them
 * before comparing or adding. The Windows folder, the decimal separator and the volume serial
 * number are read from the system directly.
 */
#include "drives/DriveDetection.h"

#include <winioctl.h>

#include <cstddef>
#include <cwchar>

#include "gui/Exception.h"

namespace {

// Changes only a to z, whatever the locale; other characters pass through unchanged, so the range
// checks in the callers still reject them.
wchar_t UpperLetter(wchar_t letter) {
    return letter >= L'a' && letter <= L'z' ? wchar_t(letter - L'a' + L'A') : letter;
}

// Without a trailing backslash the path opens the volume itself, as DeviceIoControl needs;
// DriveRoot adds the backslash and names the root folder instead.
std::wstring DevicePath(wchar_t letter) {
    return std::wstring(L"\\\\.\\") + letter + L':';
}

// Owns the handle for one query. Copying is deleted because two owners would close the same handle
// twice.
class VolumeHandle {
public:
    VolumeHandle(wchar_t letter, DWORD access, DWORD share)
        : handle_(CreateFileW(DevicePath(letter).c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr)) {}
    ~VolumeHandle() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    VolumeHandle(const VolumeHandle&) = delete;
    VolumeHandle& operator=(const VolumeHandle&) = delete;
    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

// Room for the header and two extents; a volume spread over more makes the call
// fail with ERROR_MORE_DATA, and such a volume has no single disk anyway.
constexpr DWORD kDiskExtentsBufferSize = 57;
// These stop the build if the structures are laid out differently from what the buffer sizes and
// the length check in DiskNumberFromExtents count on.
static_assert(offsetof(VOLUME_DISK_EXTENTS, Extents) + offsetof(DISK_EXTENT, DiskNumber) == 8);
static_assert(offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType) == 28);
static_assert(sizeof(STORAGE_PROPERTY_QUERY) == 12);
constexpr DWORD kDeviceDescriptorBufferSize = 548;

class SystemDeviceQueries final : public DeviceQueries {
public:
    DWORD LogicalDriveMask() const override { return GetLogicalDrives(); }

    UINT DriveTypeOf(const std::wstring& root) const override { return GetDriveTypeW(root.c_str()); }

    int DiskNumberOf(wchar_t letter) const override {
        // Access 0 asks nothing of the medium: the request is FILE_ANY_ACCESS.
        VolumeHandle volume(letter, 0, 0);
        if (!volume.IsOpen()) return -1;
        // Aligned to 8 because the extents hold 64-bit offsets and the buffer is read in place as
        // a structure.
        alignas(8) BYTE buffer[kDiskExtentsBufferSize] = {};
        DWORD returned = 0;
        if (!DeviceIoControl(volume.Get(), IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, buffer,
                             sizeof buffer, &returned, nullptr))
            return -1;
        return DiskNumberFromExtents(buffer, returned);
    }

    bool IsOnUsbBus(wchar_t letter) const override {
        // Access 0 rather than GENERIC_READ: the request is FILE_ANY_ACCESS, and read
        // access to a fixed volume is refused to a user who is not an administrator,
        // which would hide every USB hard disk from a program run as the user.
        VolumeHandle volume(letter, 0, FILE_SHARE_READ | FILE_SHARE_WRITE);
        if (!volume.IsOpen()) return false;
        STORAGE_PROPERTY_QUERY query = {};
        query.PropertyId = StorageDeviceProperty;
        query.QueryType = PropertyStandardQuery;
        // Zeroed, so a bus type the driver did not fill in reads as unknown and not as USB.
        alignas(8) BYTE buffer[kDeviceDescriptorBufferSize] = {};
        DWORD returned = 0;
        if (!DeviceIoControl(volume.Get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, buffer, sizeof buffer,
                             &returned, nullptr))
            return false;
        const auto* descriptor = reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR*>(buffer);
        return descriptor->BusType == BusTypeUsb;
    }

    // Returns -1 when the drive does not answer, which keeps an empty card reader apart from a
    // volume that reports 0 bytes.
    std::int64_t CapacityOf(wchar_t letter) const override {
        ULARGE_INTEGER total;
        if (!GetDiskFreeSpaceExW(DriveRoot(letter).c_str(), nullptr, &total, nullptr)) return -1;
        return std::int64_t(total.QuadPart);
    }

    // An empty result means either that the volume has no label or that it could not be read.
    std::wstring VolumeLabelOf(const std::wstring& root) const override {
        wchar_t name[256];
        wchar_t fileSystem[256];
        if (!GetVolumeInformationW(root.c_str(), name, 256, nullptr, nullptr, nullptr, fileSystem, 256)) return {};
        name[255] = L'\0';
        return name;
    }
};

// Restores the caller's error mode on every way out.
class ErrorModeScope {
public:
    explicit ErrorModeScope(UINT mode) : previous_(SetErrorMode(mode)) {}
    ~ErrorModeScope() { SetErrorMode(previous_); }
    ErrorModeScope(const ErrorModeScope&) = delete;
    ErrorModeScope& operator=(const ErrorModeScope&) = delete;

private:
    UINT previous_;
};

}  // namespace

int DiskNumberFromExtents(const void* buffer, DWORD returned) {
    // Wine answers with success, no extent and zeros after the count; reading the
    // first extent regardless would put every drive on disk 0, the system disk.
    const auto* extents = static_cast<const VOLUME_DISK_EXTENTS*>(buffer);
    // The length is tested first, so the count is not looked at in a reply too short to hold it.
    // The minimum is 12 bytes: 8 up to the first extent and 4 for its disk number. Of two extents,
    // the first decides the disk.
    if (returned < offsetof(VOLUME_DISK_EXTENTS, Extents) + sizeof(DWORD) || extents->NumberOfDiskExtents < 1)
        return -1;
    return int(extents->Extents[0].DiskNumber);
}

const DeviceQueries& SystemDevices() {
    static const SystemDeviceQueries devices;
    return devices;
}

std::wstring DriveRoot(wchar_t letter) {
    return std::wstring(1, letter) + L":\\";
}

// A drive is ready when its capacity can be read, even if that is 0. Throws for anything but a
// letter, before the error mode is touched.
bool IsDriveReady(wchar_t letter, const DeviceQueries& devices) {
    letter = UpperLetter(letter);
    if (letter < L'A' || letter > L'Z') throw gui::Exception(L"Not a valid drive ID");
    // Without this mode, Windows could stop the program with a dialog asking for a disk when the
    // drive is empty.
    ErrorModeScope errorMode(SEM_FAILCRITICALERRORS);
    return devices.CapacityOf(letter) != -1;
}

int GetPhysicalDiskNumber(wchar_t letter, const DeviceQueries& devices) {
    return devices.DiskNumberOf(UpperLetter(letter));
}

// Adds up the volumes that lie on the same disk as the letter. With C and D on disk 0 holding 100
// and 200 bytes, either letter gives 300; if D does not answer, 100. Returns 0 when the disk
// itself is unknown.
std::int64_t GetPhysicalDiskSize(wchar_t letter, const DeviceQueries& devices) {
    const int disk = GetPhysicalDiskNumber(letter, devices);
    if (disk == -1) return 0;
    // A drive that does not answer adds nothing; -1 is left only when none answers,
    // so that a lone empty drive still reads as empty.
    std::int64_t sum = 0;
    bool anyAnswered = false;
    DWORD mask = devices.LogicalDriveMask();
    // Bit 0 of the mask is A, so the mask shifts in step with the letter: 0b1100 visits C and D,
    // and the loop ends once no bits are left.
    for (wchar_t drive = L'A'; mask != 0 && drive <= L'Z'; ++drive, mask >>= 1) {
        if (!(mask & 1) || devices.DiskNumberOf(drive) != disk) continue;
        const std::int64_t capacity = devices.CapacityOf(drive);
        if (capacity == -1) continue;
        sum += capacity;
        anyAnswered = true;
    }
    return anyAnswered ? sum : -1;
}

bool IsUsbBus(wchar_t letter, const DeviceQueries& devices) {
    return devices.IsOnUsbBus(letter);
}

std::wstring GetVolumeLabel(const std::wstring& root, const DeviceQueries& devices) {
    return devices.VolumeLabelOf(root);
}

// Picks the largest unit that fits: 1536 gives "1.50 KB", 1023 gives "1023 Bytes". Rounding comes
// after the choice, so 1048575 gives "1024.00 KB". Sizes below 1 KB, negative ones included, print
// as plain bytes without decimals.
std::wstring FormatDriveSize(std::int64_t size, std::wstring_view decimalSeparator) {
    struct Unit {
        std::int64_t bytes;
        const wchar_t* name;
    };
    static constexpr Unit kUnits[] = {
        {std::int64_t(1) << 40, L"TB"}, {std::int64_t(1) << 30, L"GB"}, {std::int64_t(1) << 20, L"MB"},
        {std::int64_t(1) << 10, L"KB"},
    };
    double number = double(size);
    const wchar_t* unit = L"Bytes";
    int decimals = 0;
    for (const Unit& u : kUnits) {
        if (size >= u.bytes) {
            number = double(size) / double(u.bytes);
            unit = u.name;
            decimals = 2;
            break;
        }
    }
    wchar_t buffer[64];
    std::swprintf(buffer, 64, L"%.*f %ls", decimals, number, unit);
    std::wstring text = buffer;
    // The C runtime writes a full stop whatever the user's settings say.
    if (const std::size_t point = text.find(L'.'); point != std::wstring::npos)
        text.replace(point, 1, decimalSeparator);
    return text;
}

std::wstring FormatDriveSize(std::int64_t size) {
    return FormatDriveSize(size, UserDecimalSeparator());
}

std::wstring UserDecimalSeparator() {
    wchar_t buffer[8];
    if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, buffer, 8) > 0 && buffer[0]) return buffer;
    return L".";
}

// Starts at C, leaving out A and B. The bus is asked only for fixed drives, so removable ones are
// listed whatever bus they are on.
std::vector<UsbDrive> FindUsbDrives(UsbDriveKind kind, const DeviceQueries& devices) {
    std::vector<UsbDrive> drives;
    for (wchar_t letter = L'C'; letter <= L'Z'; ++letter) {
        const UINT type = devices.DriveTypeOf(DriveRoot(letter));
        const bool found = kind == UsbDriveKind::HardDisk ? type == DRIVE_FIXED && devices.IsOnUsbBus(letter)
                                                          : type == DRIVE_REMOVABLE;
        if (found) drives.push_back({letter, kind});
    }
    return drives;
}

// Hard disks come first, then removable drives, each group in letter order.
std::vector<UsbDrive> FindUsbDrives(const DeviceQueries& devices) {
    std::vector<UsbDrive> drives = FindUsbDrives(UsbDriveKind::HardDisk, devices);
    const std::vector<UsbDrive> removable = FindUsbDrives(UsbDriveKind::Removable, devices);
    drives.insert(drives.end(), removable.begin(), removable.end());
    return drives;
}

// Applies the rule of FindUsbDrives to one letter, so the two must change together.
bool IsListedUsbDrive(wchar_t letter, const DeviceQueries& devices) {
    letter = UpperLetter(letter);
    if (letter < L'C' || letter > L'Z') return false;
    const UINT type = devices.DriveTypeOf(DriveRoot(letter));
    return type == DRIVE_REMOVABLE || (type == DRIVE_FIXED && devices.IsOnUsbBus(letter));
}

// Compares disks as well as letters: with Windows on C, a second partition D on the same disk also
// counts as the system's.
bool IsOnSystemDisk(wchar_t letter, const DeviceQueries& devices) {
    letter = UpperLetter(letter);
    // The system's own folder: GetWindowsDirectory may give a user's private copy under Terminal Services.
    wchar_t windows[MAX_PATH];
    const UINT length = GetSystemWindowsDirectoryW(windows, MAX_PATH);
    // Without the answer, every drive might be the system's.
    if (length < 2 || length >= MAX_PATH || windows[1] != L':') return true;
    const wchar_t system = UpperLetter(windows[0]);
    if (letter == system) return true;
    const int disk = devices.DiskNumberOf(letter);
    // An unknown disk matches nothing; without the first test, two drives that both answer -1
    // would seem to share a disk.
    return disk != -1 && disk == devices.DiskNumberOf(system);
}

bool IsCleanableDrive(wchar_t letter, const DeviceQueries& devices) {
    return IsListedUsbDrive(letter, devices) && !IsOnSystemDisk(letter, devices);
}

namespace {

// Calls ask only for a key not yet in the map. Failures such as -1 are stored like other answers,
// so a drive that becomes ready later still reads as before from the same object.
template <class Key, class Value, class Ask>
Value Remembered(std::map<Key, Value>& answers, const Key& key, Ask ask) {
    if (const auto it = answers.find(key); it != answers.end()) return it->second;
    return answers.emplace(key, ask()).first->second;
}

}  // namespace

DWORD RememberedDevices::LogicalDriveMask() const {
    // The optional tells "not asked yet" from a mask of 0, which is remembered too.
    if (!mask_) mask_ = devices_.LogicalDriveMask();
    return *mask_;
}

UINT RememberedDevices::DriveTypeOf(const std::wstring& root) const {
    return Remembered(types_, root, [&] { return devices_.DriveTypeOf(root); });
}

int RememberedDevices::DiskNumberOf(wchar_t letter) const {
    // The letter is the key as given, so e and E are kept as separate entries.
    return Remembered(disks_, letter, [&] { return devices_.DiskNumberOf(letter); });
}

bool RememberedDevices::IsOnUsbBus(wchar_t letter) const {
    return Remembered(usb_, letter, [&] { return devices_.IsOnUsbBus(letter); });
}

std::int64_t RememberedDevices::CapacityOf(wchar_t letter) const {
    return Remembered(capacities_, letter, [&] { return devices_.CapacityOf(letter); });
}

std::wstring RememberedDevices::VolumeLabelOf(const std::wstring& root) const {
    return Remembered(labels_, root, [&] { return devices_.VolumeLabelOf(root); });
}

// An empty optional means the volume could not be read, so a serial number of 0 remains a real
// answer.
std::optional<std::uint32_t> VolumeSerialNumber(wchar_t letter) {
    DWORD serial = 0;
    if (!GetVolumeInformationW(DriveRoot(letter).c_str(), nullptr, 0, &serial, nullptr, nullptr, nullptr, 0))
        return std::nullopt;
    return serial;
}
