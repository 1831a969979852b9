#include "app/MainWindow.h"

#include "app/AboutWindow.h"
#include "app/Links.h"
#include "app/Resources.h"
#include "app/Settings.h"
#include "app/SplashWindow.h"
#include "cleaning/CleaningRun.h"
#include "cleaning/EventLog.h"
#include "cleaning/QuarantineWindow.h"
#include "cleaning/RunState.h"
#include "drives/DriveDetection.h"
#include "drives/DriveList.h"
#include "gui/Application.h"

TForm1* Form1 = nullptr;

const wchar_t* const kProductDescription =
    L"Zentavo 8.6 es un antivirus para USB portable y muy eficiente el cual le librará de toda Amenaza que pueda "
    L"Afectar su sistema y Memoria USB.";

const wchar_t* const kUninstallMessage =
    L"Fue un Gusto Ayudarte.....\rPara Completar la desinstalación debes REINICIAR tu PC\rY borrar manualmente el "
    L"Programita.....!!";

const wchar_t* GuardianCaption(bool down) {
    return down ? L"Protección\r\nAutomática\r\n(ACTIVADO)" : L"Protección\r\nAutomática";
}

struct TForm1::Pictures {
    gui::Picture full = gui::Picture::FromResource(IDR_BUTTON_FULL);
    gui::Picture quick = gui::Picture::FromResource(IDR_BUTTON_QUICK);
    gui::Picture guardian = gui::Picture::FromResource(IDR_BUTTON_GUARDIAN);
    gui::Picture social1 = gui::Picture::FromResource(IDR_LINK_SOCIAL1);
    gui::Picture social2 = gui::Picture::FromResource(IDR_LINK_SOCIAL2);
    gui::Picture social3 = gui::Picture::FromResource(IDR_LINK_SOCIAL3);
    gui::Picture site = gui::Picture::FromResource(IDR_LINK_SITE);
    gui::Picture social1Banner = gui::Picture::FromResource(IDR_LINK_SOCIAL1_BANNER);
    gui::Picture donate = gui::Picture::FromResource(IDR_LINK_DONATE);
    gui::Picture menuTutorial = gui::Picture::FromResource(IDR_MENU_TUTORIAL);
    gui::Picture menuSupport = gui::Picture::FromResource(IDR_MENU_SUPPORT);
    gui::Picture menuQuarantine = gui::Picture::FromResource(IDR_MENU_QUARANTINE);
    gui::Picture menuLog = gui::Picture::FromResource(IDR_MENU_LOG);
    gui::Picture menuAbout = gui::Picture::FromResource(IDR_MENU_ABOUT);
    gui::Picture menuUninstall = gui::Picture::FromResource(IDR_MENU_UNINSTALL);
    gui::Picture menuSure = gui::Picture::FromResource(IDR_MENU_SURE);
    gui::Picture menuCentral = gui::Picture::FromResource(IDR_MENU_CENTRAL);
    gui::Picture menuExit = gui::Picture::FromResource(IDR_MENU_EXIT);
};

static std::unique_ptr<gui::MenuItem> Item(const wchar_t* caption, const gui::Picture* picture = nullptr) {
    auto item = std::make_unique<gui::MenuItem>(caption);
    if (picture) item->SetPicture(picture);
    return item;
}

TForm1::TForm1() : pictures_(std::make_unique<Pictures>()), devices_(&SystemDevices()) {
    const HINSTANCE instance = gui::App().Instance();
    trayIcon_ = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_TRAY), IMAGE_ICON,
                                              GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    Create({.caption = L"Zentavo 8.6 - Tu Antivirus para USB",
            .clientWidth = 445,
            .clientHeight = 197,
            .border = gui::BorderStyle::Single,
            .minimizeBox = true,
            .maximizeBox = false,
            .position = gui::FormPosition::ScreenCenter,
            .iconResource = IDI_ZENTAVO});
    watches_ = std::make_unique<RootWatches>(Handle(), kRootChangedMessage);

    ListView1.Create(this, {.place = {0, 0, 272, 154},
                            .gridLines = true,
                            .rowSelect = true,
                            .multiSelect = false,
                            .readOnly = true,
                            .font = {.height = 13, .italic = true}});
    ListView1.AddColumn(L"USBs", 180);
    ListView1.AddColumn(L"Tamaño", 88);

    Pictures& p = *pictures_;
    SpeedButton1.Create(this, {.place = {272, 0, 167, 40}, .caption = L"Limpieza COMPLETA", .picture = &p.full});
    SpeedButton3.Create(this, {.place = {273, 40, 167, 40}, .caption = L"Limpieza RAPIDA", .picture = &p.quick});
    SpeedButton2.Create(this, {.place = {273, 80, 167, 74},
                               .picture = &p.guardian,
                               .groupIndex = 1,
                               .allowAllUp = true});

    const HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
    struct Link {
        gui::Image& image;
        gui::DesignRect place;
        const gui::Picture& picture;
        std::wstring_view address;  // what a screen reader reads for the picture
    };
    for (const Link& link : {Link{Image9, {8, 160, 32, 32}, p.social1, SocialPageAddress1},
                             Link{Image8, {48, 160, 32, 32}, p.social3, SocialPageAddress3},
                             Link{Image7, {88, 160, 32, 32}, p.social2, SocialPageAddress2},
                             Link{Image5, {132, 166, 113, 20}, p.site, MakerSiteAddress},
                             Link{Image6, {260, 166, 76, 20}, p.social1Banner, SocialPageAddress1},
                             Link{Image1, {348, 160, 92, 26}, p.donate, DonationPageAddress}}) {
        link.image.Create(this, {.place = link.place, .picture = &link.picture, .stretch = true});
        link.image.SetCursor(hand);
        // Links a keyboard reaches after the buttons, left to right.
        link.image.GiveWindow(gui::AccessibleRole::Link, link.address, true);
    }

    MenuItem6 = MainMenu1.Add(Item(L"Tutorial", &p.menuTutorial));
    MenuItem8 = MainMenu1.Add(Item(L"Soporte", &p.menuSupport));
    MenuItem7 = MainMenu1.Add(Item(L"Acerca...", &p.menuAbout));
    MenuItem18 = MainMenu1.Add(Item(L"Cuarentena", &p.menuQuarantine));
    MenuItem19 = MainMenu1.Add(Item(L"Registro", &p.menuLog));
    MainMenu1.AttachTo(Handle());
    SetClientSize(445, 197);  // the menu bar lies outside the designed client area

    MenuItem14 = PopupMenu1.Add(Item(L"-"));
    MenuItem10 = PopupMenu1.Add(Item(L"DESACTIVAR el Guardian"));
    MenuItem9 = PopupMenu1.Add(Item(L"Explorar USB"));
    MenuItem11 = MenuItem9->Add(Item(L"Activado"));
    MenuItem12 = MenuItem9->Add(Item(L"Desactivado"));
    MenuItem17 = PopupMenu1.Add(Item(L"-"));
    MenuItem15 = PopupMenu1.Add(Item(L"Desintalar", &p.menuUninstall));
    MenuItem16 = MenuItem15->Add(Item(L"Estoy Seguro", &p.menuSure));
    MenuItem3 = PopupMenu1.Add(Item(L"-"));
    MenuItem2 = PopupMenu1.Add(Item(L"Central", &p.menuCentral));
    MenuItem20 = PopupMenu1.Add(Item(L"Registro", &p.menuLog));
    MenuItem5 = PopupMenu1.Add(Item(L"Acerca...", &p.menuAbout));
    MenuItem4 = PopupMenu1.Add(Item(L"Salir", &p.menuExit));

    TrayIcon1.SetIcon(trayIcon_);
    TrayIcon1.SetHint(L"Zentavo 8.6");
    TrayIcon1.SetPopupMenu(&PopupMenu1);

    OnCreate = [this] { FormCreate(); };
    OnCloseQuery = [this](bool& canClose) { FormCloseQuery(canClose); };
    ListView1.OnClick = [this] { ListView1Click(); };
    ListView1.OnKeySelect = [this] { ListView1Click(); };
    SpeedButton1.OnClick = [this] { SpeedButton1Click(); };
    SpeedButton3.OnClick = [this] { SpeedButton3Click(); };
    SpeedButton2.OnClick = [this] { SpeedButton2Click(); };
    MenuItem10->OnClick = [this] { MenuItem10Click(); };
    MenuItem11->OnClick = [this] { MenuItem11Click(); };
    MenuItem12->OnClick = [this] { MenuItem12Click(); };
    MenuItem16->OnClick = [this] { MenuItem16Click(); };
    MenuItem2->OnClick = [this] { MenuItem2Click(); };
    MenuItem4->OnClick = [this] { MenuItem4Click(); };
    MenuItem5->OnClick = [this] { MenuItem5Click(); };
    MenuItem7->OnClick = [this] { MenuItem7Click(); };
    MenuItem6->OnClick = [this] { MenuItem6Click(); };
    MenuItem8->OnClick = [this] { MenuItem8Click(); };
    MenuItem9->OnClick = [this] { MenuItem9Click(); };
    MenuItem18->OnClick = [this] { MenuItem18Click(); };
    MenuItem19->OnClick = [this] { MenuItem19Click(); };
    MenuItem20->OnClick = [this] { MenuItem20Click(); };
    TrayIcon1.OnClick = [this] { TrayIcon1Click(); };
    TrayIcon1.OnDblClick = [this] { TrayIcon1DblClick(); };
    TrayIcon1.OnKeySelect = [this] { TrayIcon1KeySelect(); };
    Image1.OnClick = [this] { Image1Click(); };
    Image5.OnClick = [this] { Image5Click(); };
    Image6.OnClick = [this] { Image6Click(); };
    Image7.OnClick = [this] { Image7Click(); };
    Image8.OnClick = [this] { Image8Click(); };
    Image9.OnClick = [this] { Image9Click(); };
    SetMessageHandler(WM_SHELLNOTIFY, [this](gui::Message& m) { WMShellNotify(m); });
    SetMessageHandler(kRunEndedMessage, [this](gui::Message&) { CleanNextPendingDrive(); });
    busyRetryTimer_.Create(this, {.interval = 1000, .enabled = false});
    busyRetryTimer_.OnTimer = [this] { RetryDrivesBusyElsewhere(); };
    SetMessageHandler(WM_DEVICECHANGE, [this](gui::Message& m) { WMDeviceChange(m); });
    SetMessageHandler(kRootChangedMessage, [this](gui::Message& m) { RootChanged(m); });
    SetMessageHandler(kMediumMessage, [this](gui::Message& m) { MediumChanged(m); });
    rootAlarmTimer_.Create(this, {.interval = 1000, .enabled = false});
    rootAlarmTimer_.OnTimer = [this] { RootAlarmTimer(); };
    DoCreate();
}

TForm1::~TForm1() {
    // Only a form that never really closed still holds its registration (tests make
    // many). Its run-end notice may stay: a post to a window that is gone just fails.
    DeregisterShellNotify(ShellNotifyId);
    if (trayIcon_) DestroyIcon(trayIcon_);
}

void TForm1::FormCreate() {
    LogWindow = gui::App().CreateForm<TForm2>();
    AppendLogLine(L" *** " + ShortDateText() + L" ***");
    LogMessage = L"Programa Iniciado Correctamente";
    WriteLog();
    AppendLogLine(L"");
    AppendLogLine(kProductDescription);
    AppendLogLine(L"");
    // From here on a drive without a medium fails its query instead of showing the system's box.
    SetErrorMode(SEM_FAILCRITICALERRORS);
    programPath_ = ProgramPath();

    const LoadedSettings loaded = LoadSettings();
    if (!loaded.firstRun) {
        const StoredSettings& stored = loaded.stored;
        if (SwitchOn(stored.Guardian)) SpeedButton2.SetDown(true);
        if (SwitchOn(stored.systray)) TrayIcon1.Show();
        const bool explore = SwitchOn(stored.explorarusb);
        MenuItem11->SetChecked(explore);
        MenuItem12->SetChecked(!explore);
        if (SwitchOn(stored.splash)) {
            gui::App().ShowMainForm = false;
            splash_ = std::make_unique<Tsplash>();
            splash_->Show();
        }
    }
    SpeedButton2.SetCaption(GuardianCaption(SpeedButton2.Down()));

    ListUsbHardDisks();
    ListRemovableDrives();
    FocusFirstDrive();
    WatchListedDrives();
    // Watching first: whatever the lists do, a stick put in is still cleaned, by the
    // program's own rules at least.
    PostAtRunEnd(Handle(), kRunEndedMessage);
    ShellNotifyId = RegisterShellNotify(Handle(), WM_SHELLNOTIFY);
    OutsideSignatures().Refresh();
    LogSignatures(OutsideSignatures());
}

namespace {

void LogDriveLine(const std::wstring& text) {
    LogMessage = text;
    WriteLog();
}

}  // namespace

void TForm1::ListUsbHardDisks() { AddUsbHardDiskRows(ListView1, *devices_, LogDriveLine); }

void TForm1::ListRemovableDrives() { AddRemovableDriveRows(ListView1, *devices_, LogDriveLine); }

// No drive is chosen for the user: a cleaning button pressed before a choice must still
// say so. The keyboard starts on the first row, and Space or an arrow key chooses it.
void TForm1::FocusFirstDrive() {
    if (ListView1.ItemCount() > 0) ListView1.SetFocusedItem(0);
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

namespace {

// Opened again once Zentavo's own writes on the drive are over: what they left queued on
// the root's watch is not a program putting its bait back.
class RestartsWatch {
public:
    RestartsWatch(RootWatches& watches, wchar_t letter) : watches_(watches), letter_(letter) {}
    ~RestartsWatch() {
        if (letter_) watches_.Restart(letter_);
    }
    RestartsWatch(const RestartsWatch&) = delete;
    RestartsWatch& operator=(const RestartsWatch&) = delete;

private:
    RootWatches& watches_;
    wchar_t letter_;
};

wchar_t SelectedRowDrive(const gui::ListView& list) {
    const int row = list.ItemIndex();
    if (row == -1) return 0;
    const std::wstring caption = list.ItemText(row);
    return caption.empty() ? 0 : caption[0];
}

}  // namespace

void TForm1::SpeedButton1Click() {
    const RestartsWatch restart(*watches_, SelectedRowDrive(ListView1));
    RunCleaningCommand(CleaningKind::Full, ListView1, *this);
}

void TForm1::SpeedButton3Click() {
    const RestartsWatch restart(*watches_, SelectedRowDrive(ListView1));
    RunCleaningCommand(CleaningKind::Quick, ListView1, *this);
}

void TForm1::FormCloseQuery(bool& canClose) {
    if (TrayIcon1.Visible()) {
        canClose = false;
        Hide();
        return;
    }
    DeregisterShellNotify(ShellNotifyId);
    ShellNotifyId = 0;
    watches_->Keep({});
    canClose = true;
}

// Each command below goes step by step; a registry write that fails raises, ends the
// command there and leaves the steps before it done.

void TForm1::SpeedButton2Click() {
    // The click has already flipped the toggle: its state now is the one asked for.
    if (!SpeedButton2.Down()) {
        SwitchGuardianOff();
        SaveExploreSetting(false);
        SetExploreMarks(false);
        return;  // the main window stays as it is
    }
    SpeedButton2.SetDown(true);
    SpeedButton2.SetCaption(GuardianCaption(true));
    SaveGuardianSetting(true);
    SaveAutostart(true);
    TrayIcon1.Show();
    SaveTraySetting(true);
    SaveSplashSetting(true);
    SaveExploreSetting(true);
    SetExploreMarks(true);
    Hide();
    TrayIcon1.BalloonTitle = L"Zentavo 8.6";
    TrayIcon1.BalloonHint = L"Ahora vigilamos todos los USBs :)";
    TrayIcon1.SetHint(L"Zentavo 8.6\r\nVigilando");
    TrayIcon1.BalloonFlags = gui::BalloonIcon::None;
    TrayIcon1.BalloonTimeout = 3000;
    TrayIcon1.ShowBalloonHint();
}

void TForm1::SwitchGuardianOff() {
    SpeedButton2.SetDown(false);
    SpeedButton2.SetCaption(GuardianCaption(false));
    SaveGuardianSetting(false);
    SaveAutostart(false);
    TrayIcon1.Hide();
    SaveTraySetting(false);
    SaveSplashSetting(false);
}

void TForm1::SetExploreMarks(bool on) {
    MenuItem11->SetChecked(on);
    MenuItem12->SetChecked(!on);
}

void TForm1::MenuItem10Click() {
    // The explore option and the tray hint stay as they are.
    SwitchGuardianOff();
    ShowWithoutActivation();
}

void TForm1::MenuItem11Click() {
    SetExploreMarks(true);
    SaveExploreSetting(true);
}

void TForm1::MenuItem12Click() {
    SetExploreMarks(false);
    SaveExploreSetting(false);
}

void TForm1::MenuItem16Click() {
    RemoveSettings();
    gui::App().ShowMessageBox(kUninstallMessage, gui::App().Title(), MB_OK);
    // With the icon gone, closing the main window ends the program (FormCloseQuery).
    TrayIcon1.Hide();
    Close();
}

void TForm1::MenuItem4Click() {
    // Ending never destroys a window: a cleaning run may be on the stack below this
    // menu, walking with the progress window up. Close hides the main window and asks
    // the loop to end; a run that meets the request stops at its next pause and
    // returns, and the loop then ends the program.
    TrayIcon1.Hide();
    Close();
}

void TForm1::MenuItem2Click() { ShowWithoutActivation(); }

void TForm1::TrayIcon1DblClick() {
    Show();
    BringToFront();
}

// Enter on the icon opens the window, as a double click does.
void TForm1::TrayIcon1KeySelect() { TrayIcon1DblClick(); }

void TForm1::TrayIcon1Click() {}

void TForm1::MenuItem9Click() {}

void TForm1::MenuItem18Click() {
    // A restore puts the items it returns back into the root.
    const wchar_t letter = CleaningRunInProgress() ? 0 : SelectedRowDrive(ListView1);
    const RestartsWatch restart(*watches_, letter);
    quarantineWindowDrive_ = letter;
    struct Over {
        wchar_t& drive;
        ~Over() { drive = 0; }
    } over{quarantineWindowDrive_};
    OpenQuarantineCommand(ListView1);
}

void TForm1::MenuItem19Click() { ShowEventLog(); }
void TForm1::MenuItem20Click() { ShowEventLog(); }

void TForm1::ShowAboutPage(int index) {
    if (!Form4) return;
    Form4->PageControl1.SetActivePageIndex(index);
    Form4->ShowSignatures();
    Form4->ShowModal();
}

void TForm1::MenuItem5Click() { ShowAboutPage(0); }
void TForm1::MenuItem7Click() { ShowAboutPage(0); }
void TForm1::MenuItem6Click() { ShowAboutPage(1); }
void TForm1::MenuItem8Click() { ShowAboutPage(2); }

void TForm1::Image1Click() { OpenWebAddress(DonationPageAddress); }
void TForm1::Image5Click() { OpenWebAddress(MakerSiteAddress); }
void TForm1::Image6Click() { OpenWebAddress(SocialPageAddress1); }
void TForm1::Image7Click() { OpenWebAddress(SocialPageAddress2); }
void TForm1::Image8Click() { OpenWebAddress(SocialPageAddress3); }
void TForm1::Image9Click() { OpenWebAddress(SocialPageAddress1); }
