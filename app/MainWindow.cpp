#include "app/MainWindow.h"

#include "app/Resources.h"
#include "app/Settings.h"
#include "app/SplashWindow.h"
#include "cleaning/CleaningRun.h"
#include "cleaning/EventLog.h"
#include "drives/DriveDetection.h"
#include "gui/Application.h"

TForm1* Form1 = nullptr;

const wchar_t* const kProductDescription =
    L"Zentavo 8.6 es un antivirus para USB portable y muy eficiente el cual le librará de toda Amenaza que pueda "
    L"Afectar su sistema y Memoria USB.";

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
    icon_ = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_ZENTAVO), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    trayIcon_ = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_TRAY), IMAGE_ICON,
                                              GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    Create({.caption = L"Zentavo 8.6 - Tu Antivirus para USB",
            .clientWidth = 445,
            .clientHeight = 197,
            .border = gui::BorderStyle::Single,
            .minimizeBox = true,
            .maximizeBox = false,
            .position = gui::FormPosition::ScreenCenter,
            .icon = icon_});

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
    };
    for (const Link& link : {Link{Image9, {8, 160, 32, 32}, p.social1}, Link{Image8, {48, 160, 32, 32}, p.social3},
                             Link{Image7, {88, 160, 32, 32}, p.social2}, Link{Image5, {132, 166, 113, 20}, p.site},
                             Link{Image6, {260, 166, 76, 20}, p.social1Banner},
                             Link{Image1, {348, 160, 92, 26}, p.donate}}) {
        link.image.Create(this, {.place = link.place, .picture = &link.picture, .stretch = true});
        link.image.SetCursor(hand);
    }

    MenuItem6 = MainMenu1.Add(Item(L"Tutorial", &p.menuTutorial));
    MenuItem8 = MainMenu1.Add(Item(L"Soporte", &p.menuSupport));
    MenuItem7 = MainMenu1.Add(Item(L"Acerca...", &p.menuAbout));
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
    MenuItem5 = PopupMenu1.Add(Item(L"Acerca...", &p.menuAbout));
    MenuItem4 = PopupMenu1.Add(Item(L"Salir", &p.menuExit));

    TrayIcon1.SetIcon(trayIcon_);
    TrayIcon1.SetHint(L"Zentavo 8.6");
    TrayIcon1.SetPopupMenu(&PopupMenu1);

    OnCreate = [this] { FormCreate(); };
    OnCloseQuery = [this](bool& canClose) { FormCloseQuery(canClose); };
    ListView1.OnClick = [this] { ListView1Click(); };
    SpeedButton1.OnClick = [this] { SpeedButton1Click(); };
    SpeedButton3.OnClick = [this] { SpeedButton3Click(); };
    DoCreate();
}

TForm1::~TForm1() {
    if (icon_) DestroyIcon(icon_);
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
    SpeedButton2.SetCaption(SpeedButton2.Down() ? L"Protección\r\nAutomática\r\n(ACTIVADO)" : L"Protección\r\nAutomática");

    ListUsbHardDisks();
    ListRemovableDrives();
    // The device-change watcher registers here, once it exists.
}

void TForm1::SpeedButton1Click() { RunCleaningCommand(CleaningKind::Full, ListView1, *this); }

void TForm1::SpeedButton3Click() { RunCleaningCommand(CleaningKind::Quick, ListView1, *this); }

void TForm1::FormCloseQuery(bool& canClose) {
    if (TrayIcon1.Visible()) {
        canClose = false;
        Hide();
        return;
    }
    // The device-change watcher ends its registration here, once it exists.
    canClose = true;
}
