#pragma once
// The rows of the drive list: one for every USB hard disk and USB drive present, with
// the size of its disk. Every drive found is also told to the log.

#include <functional>
#include <string>

class DeviceQueries;

namespace gui {
class ListView;
}

// Where a listing writes the line of each drive it finds.
using DriveLogLine = std::function<void(const std::wstring& text)>;

// One row for every USB hard disk, in letter order, appended to `list`; nothing cleared.
void AddUsbHardDiskRows(gui::ListView& list, const DeviceQueries& devices, const DriveLogLine& log);
// One row for every USB drive, in letter order, appended to `list`; nothing cleared. An
// empty drive's size shows as "Vacio".
void AddRemovableDriveRows(gui::ListView& list, const DeviceQueries& devices, const DriveLogLine& log);
