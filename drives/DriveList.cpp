// The drive list of the main window: one row per USB hard disk and USB drive, with
// the size of its disk, each drive found also written to the event log.

#include "app/MainWindow.h"
#include "cleaning/EventLog.h"
#include "cleaning/RunState.h"
#include "drives/DriveDetection.h"

void TForm1::ListUsbHardDisks() {
    const RememberedDevices devices(*devices_);
    for (const UsbDrive& drive : FindUsbDrives(UsbDriveKind::HardDisk, devices)) {
        const std::wstring root = DriveRoot(drive.letter);
        LogMessage = L"Detectado Disco Duro USB  " + root;
        WriteLog();
        const int row = ListView1.AddItem(root + GetVolumeLabel(root, devices));
        ListView1.SetSubItem(row, 1, FormatDriveSize(GetPhysicalDiskSize(drive.letter, devices)));
    }
}

void TForm1::ListRemovableDrives() {
    const RememberedDevices devices(*devices_);
    for (const UsbDrive& drive : FindUsbDrives(UsbDriveKind::Removable, devices)) {
        const std::wstring root = DriveRoot(drive.letter);
        const int row = ListView1.AddItem(root + GetVolumeLabel(root, devices));
        const std::wstring size = FormatDriveSize(GetPhysicalDiskSize(drive.letter, devices));
        if (size == L"-1 Bytes") {
            ListView1.SetSubItem(row, 1, L"Vacio");
            LogMessage = L"Detectado Unidad USB Vacia  " + root;
            WriteLog();
        } else {
            LogMessage = L"Detectado Unidad USB  " + root;
            WriteLog();
            ListView1.SetSubItem(row, 1, size);
        }
    }
}

void TForm1::ListView1Click() {
    const int index = ListView1.ItemIndex();
    if (index == -1) {
        LogMessage = L"debes seleccionar un usb";
        WriteLog();
        return;
    }
    SelectedDrive = ListView1.ItemText(index).substr(0, 1);
    LogMessage = L"has seleccionado la unidad  " + SelectedDrive;
    WriteLog();
}

// The list is not owner-drawn, so the list view paints its rows itself and never asks for this.
void TForm1::ListView1DrawItem() {}
