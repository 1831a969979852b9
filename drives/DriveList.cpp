/*
 * Appends one list row per USB hard disk or removable drive and logs each, asking the devices
 * through a RememberedDevices made for that one call, so rows on the same disk share its answers.
 */
#include "drives/DriveList.h"

#include "drives/DriveDetection.h"
#include "gui/ListView.h"

void AddUsbHardDiskRows(gui::ListView& list, const DeviceQueries& queries, const DriveLogLine& log) {
    const RememberedDevices devices(queries);
    for (const UsbDrive& drive : FindUsbDrives(UsbDriveKind::HardDisk, devices)) {
        const std::wstring root = DriveRoot(drive.letter);
        log(L"Detectado Disco Duro USB  " + root);
        const int row = list.AddItem(root + GetVolumeLabel(root, devices));
        list.SetSubItem(row, 1, FormatDriveSize(GetPhysicalDiskSize(drive.letter, devices)));
    }
}

void AddRemovableDriveRows(gui::ListView& list, const DeviceQueries& queries, const DriveLogLine& log) {
    const RememberedDevices devices(queries);
    for (const UsbDrive& drive : FindUsbDrives(UsbDriveKind::Removable, devices)) {
        const std::wstring root = DriveRoot(drive.letter);
        const int row = list.AddItem(root + GetVolumeLabel(root, devices));
        const std::wstring size = FormatDriveSize(GetPhysicalDiskSize(drive.letter, devices));
        // The size text doubles as the test for a missing medium: GetPhysicalDiskSize gives -1
        // when no drive on the disk answers, and FormatDriveSize writes numbers below 1024 as
        // whole bytes, hence "-1 Bytes".
        if (size == L"-1 Bytes") {
            list.SetSubItem(row, 1, L"Vacio");
            log(L"Detectado Unidad USB Vacia  " + root);
        } else {
            log(L"Detectado Unidad USB  " + root);
            list.SetSubItem(row, 1, size);
        }
    }
}
