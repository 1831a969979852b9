#pragma once
// Drives this machine has not got: USB hard disks, partitions on one disk, disks on
// other buses, drives whose queries fail. The drive functions ask these in place of
// the real devices.

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "drives/DriveDetection.h"

struct FakeDrive {
    UINT type = DRIVE_FIXED;
    int disk = -1;
    bool usb = false;
    std::int64_t capacity = -1;
    std::wstring label;
};

// The drives present are the keys of the map; a letter may also be given queries
// without being present (mask bit clear), as a drive that has just gone.
class FakeDevices : public DeviceQueries {
public:
    std::map<wchar_t, FakeDrive> drives;
    DWORD absentMask = 0;  // letters that answer queries but are not in the mask
    std::function<std::int64_t(wchar_t)> capacityHook;

    DWORD LogicalDriveMask() const override {
        DWORD mask = 0;
        for (const auto& [letter, drive] : drives) mask |= 1u << (letter - L'A');
        return mask & ~absentMask;
    }
    UINT DriveTypeOf(const std::wstring& root) const override {
        const FakeDrive* d = Find(root[0]);
        return d ? d->type : DRIVE_NO_ROOT_DIR;
    }
    int DiskNumberOf(wchar_t letter) const override {
        const FakeDrive* d = Find(letter);
        return d ? d->disk : -1;
    }
    bool IsOnUsbBus(wchar_t letter) const override {
        const FakeDrive* d = Find(letter);
        return d && d->usb;
    }
    std::int64_t CapacityOf(wchar_t letter) const override {
        if (capacityHook) return capacityHook(letter);
        const FakeDrive* d = Find(letter);
        return d ? d->capacity : -1;
    }
    std::wstring VolumeLabelOf(const std::wstring& root) const override {
        const FakeDrive* d = Find(root[0]);
        return d ? d->label : std::wstring();
    }

private:
    const FakeDrive* Find(wchar_t letter) const {
        const auto it = drives.find(letter);
        return it == drives.end() ? nullptr : &it->second;
    }
};
