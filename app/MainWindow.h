#pragma once
// The main window: the drive list, the cleaning and Guardian buttons, the link
// pictures, the menu bar, and the notification-area icon with its menu.

#include <memory>
#include <optional>
#include <string>

#include "drives/RootWatch.h"
#include "drives/ShellNotify.h"
#include "drives/WatchRules.h"
#include "gui/Form.h"
#include "gui/Image.h"
#include "gui/ListView.h"
#include "gui/Menu.h"
#include "gui/SpeedButton.h"
#include "gui/Timer.h"
#include "gui/TrayIcon.h"

struct RunOutcome;

class DeviceQueries;
class Tsplash;

class TForm1 : public gui::Form {
public:
    TForm1();
    ~TForm1() override;

    gui::ListView ListView1;
    gui::SpeedButton SpeedButton1;  // "Limpieza COMPLETA"
    gui::SpeedButton SpeedButton3;  // "Limpieza RAPIDA"
    gui::SpeedButton SpeedButton2;  // the Guardian button
    gui::Image Image9;
    gui::Image Image8;
    gui::Image Image7;
    gui::Image Image5;
    gui::Image Image6;
    gui::Image Image1;

    gui::MainMenu MainMenu1;
    gui::MenuItem* MenuItem6 = nullptr;   // "Tutorial"
    gui::MenuItem* MenuItem8 = nullptr;   // "Soporte"
    gui::MenuItem* MenuItem7 = nullptr;   // "Acerca..."
    gui::MenuItem* MenuItem18 = nullptr;  // "Cuarentena"
    gui::MenuItem* MenuItem19 = nullptr;  // "Registro"

    gui::PopupMenu PopupMenu1;
    gui::MenuItem* MenuItem14 = nullptr;  // separator
    gui::MenuItem* MenuItem10 = nullptr;  // "DESACTIVAR el Guardian"
    gui::MenuItem* MenuItem9 = nullptr;   // "Explorar USB"
    gui::MenuItem* MenuItem11 = nullptr;  // "Activado"
    gui::MenuItem* MenuItem12 = nullptr;  // "Desactivado"
    gui::MenuItem* MenuItem17 = nullptr;  // separator
    gui::MenuItem* MenuItem15 = nullptr;  // "Desintalar"
    gui::MenuItem* MenuItem16 = nullptr;  // "Estoy Seguro"
    gui::MenuItem* MenuItem3 = nullptr;   // separator
    gui::MenuItem* MenuItem2 = nullptr;   // "Central"
    gui::MenuItem* MenuItem20 = nullptr;  // "Registro"
    gui::MenuItem* MenuItem5 = nullptr;   // "Acerca..."
    gui::MenuItem* MenuItem4 = nullptr;   // "Salir"

    gui::TrayIcon TrayIcon1;

    void FormCreate();
    void FormCloseQuery(bool& canClose);

    // The cleaning commands.
    void SpeedButton1Click();
    void SpeedButton3Click();

    // Guardian mode, the tray icon and the menus.
    void SpeedButton2Click();
    void MenuItem10Click();  // "DESACTIVAR el Guardian"
    void MenuItem11Click();  // "Explorar USB" -> "Activado"
    void MenuItem12Click();  // "Explorar USB" -> "Desactivado"
    void MenuItem16Click();  // "Desintalar" -> "Estoy Seguro"
    void MenuItem2Click();   // "Central"
    void MenuItem4Click();   // "Salir"
    void MenuItem5Click();   // tray "Acerca..."
    void MenuItem7Click();   // menu bar "Acerca..."
    void MenuItem6Click();   // "Tutorial"
    void MenuItem8Click();   // "Soporte"
    void MenuItem9Click();   // "Explorar USB" itself
    void MenuItem18Click();  // "Cuarentena"
    void MenuItem19Click();  // menu bar "Registro"
    void MenuItem20Click();  // tray "Registro"
    void TrayIcon1Click();
    void TrayIcon1DblClick();
    void TrayIcon1KeySelect();

    // The link pictures.
    void Image1Click();
    void Image5Click();
    void Image6Click();
    void Image7Click();
    void Image8Click();
    void Image9Click();

    // The device-change watcher.
    void WMShellNotify(gui::Message& message);
    // Media in and out of existing drives, and safe removals asking for the root watches.
    void WMDeviceChange(gui::Message& message);
    ULONG ShellNotifyId = 0;
    // The roots of the drives the list shows, watched while they stay plugged.
    const RootWatches& Watches() const { return *watches_; }
    // The path of the drive the latest automatic cleaning is for.
    std::wstring InsertedDrivePath;

    // The drive list.
    void ListUsbHardDisks();
    void ListRemovableDrives();
    void ListView1Click();
    void ListView1DrawItem();

    // The splash window shown instead of the main window at a resident start; owned here.
    Tsplash* Splash() const { return splash_.get(); }
    // The devices the drive list asks; a test may put others in their place.
    void SetDeviceQueries(const DeviceQueries& devices) { devices_ = &devices; }

private:
    // The steps that every way of switching Guardian off shares.
    void SwitchGuardianOff();
    void SetExploreMarks(bool on);
    void ShowAboutPage(int index);
    void RebuildDriveList();
    // After every fill: the first row has the keyboard's focus, and none is selected.
    void FocusFirstDrive();
    void WatchListedDrives();
    void DriveArrived(const std::wstring& path, NoticeSource source);
    void DriveLeft(const std::wstring& path, NoticeSource source);
    void DriveRemoved(const std::wstring& path);
    void DriveAdded(const std::wstring& path);
    void CleanAddedDrive(const std::wstring& path);
    void CleanNextPendingDrive();
    void MediumChanged(gui::Message& message);
    void DriveQueryRemove(gui::Message& message, HANDLE handle);
    void RootChanged(gui::Message& message);
    void ArmRootAlarm();
    void RootAlarmTimer();
    void RequestRootCleaning(wchar_t letter);
    void CleanReinfectedDrive(const std::wstring& path);
    // The time of the volume's cleaning before this one, when that one left it clean
    // and this one found threats.
    std::optional<ClockTime> RememberCleaning(wchar_t letter, const RunOutcome& outcome);

    // Posted to the main window when a cleaning run ends.
    static constexpr UINT kRunEndedMessage = WM_USER + 101;
    PendingDrives pendingDrives_;
    // Added drives that another Zentavo was cleaning when their turn came: tried again
    // at every tick of the timer, behind the drives already waiting.
    PendingDrives drivesBusyElsewhere_;
    gui::Timer busyRetryTimer_;
    void RetryDrivesBusyElsewhere();

    // Posted by the root watches when a request completes.
    static constexpr UINT kRootChangedMessage = WM_USER + 102;
    // Posted to itself for a medium in or out of a drive (WParam the event, LParam the letters).
    static constexpr UINT kMediumMessage = WM_USER + 103;
    std::unique_ptr<RootWatches> watches_;
    RootAlarms alarms_;
    gui::Timer rootAlarmTimer_;
    // Drives whose root took a new threat while plugged, waiting for a run to end; served
    // after the drives added meanwhile.
    PendingDrives reinfectedDrives_;
    DriveNotices notices_;
    CleaningMemory cleanings_;
    // The drive whose quarantine window is open: its restores write into the root.
    wchar_t quarantineWindowDrive_ = 0;

    struct Pictures;
    std::unique_ptr<Pictures> pictures_;
    std::unique_ptr<Tsplash> splash_;
    HICON trayIcon_ = nullptr;
    std::wstring programPath_;
    const DeviceQueries* devices_;
};

extern TForm1* Form1;

// The balloon after the automatic cleaning of an added drive that found threats.
// `reinfection`, if any, is the line saying the drive came back infected.
std::wstring AddedDriveBalloonText(const RunOutcome& outcome, const std::wstring& reinfection = {});

// The caption of the Guardian button for its pressed state.
const wchar_t* GuardianCaption(bool down);

// The uninstall command's farewell; each CR starts a line of the message box.
extern const wchar_t* const kUninstallMessage;

// The description written into the log at start-up.
extern const wchar_t* const kProductDescription;
