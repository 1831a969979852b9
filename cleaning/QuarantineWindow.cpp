#include "cleaning/QuarantineWindow.h"

#include <commctrl.h>
#include <dbt.h>

#include <algorithm>

#include "cleaning/CleaningResources.h"
#include "cleaning/CleaningRun.h"
#include "cleaning/DriveLock.h"
#include "cleaning/EventLog.h"
#include "cleaning/Quarantine.h"
#include "volume/LongPath.h"
#include "detection/SignatureFolders.h"
#include "detection/ThreatCatalogue.h"
#include "gui/Application.h"

TForm5* QuarantineWindow = nullptr;

namespace {

std::vector<int> SelectedRows(const gui::ListView& list) {
    std::vector<int> rows;
    // The wrapper knows one selected row; this list lets the user pick many.
    for (int row = ListView_GetNextItem(list.Handle(), -1, LVNI_SELECTED); row != -1;
         row = ListView_GetNextItem(list.Handle(), row, LVNI_SELECTED))
        rows.push_back(row);
    return rows;
}

// A volume arriving or leaving with this drive's letter among its units.
bool ConcernsDrive(const gui::Message& m, wchar_t letter) {
    if (m.wParam != DBT_DEVICEARRIVAL && m.wParam != DBT_DEVICEREMOVECOMPLETE) return false;
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(m.lParam);
    if (!header || header->dbch_devicetype != DBT_DEVTYP_VOLUME) return false;
    const auto* volume = reinterpret_cast<const DEV_BROADCAST_VOLUME*>(m.lParam);
    return (volume->dbcv_unitmask >> (letter - L'A')) & 1;
}

}  // namespace

void AllowRestored(const std::vector<RestoredFile>& restored, RestoreTally& tally) {
    std::vector<AllowedFile> files;
    for (const RestoredFile& one : restored) {
        // No other handle can write the file while this one is open: the size and the
        // digest are of the same content.
        LARGE_INTEGER size{};
        const FileDigests digests = one.file ? ReadHandleDigests(one.file.Get(), kSha256Bit) : FileDigests{};
        if (!digests.whole || !GetFileSizeEx(one.file.Get(), &size)) {
            ++tally.notAllowed;
            continue;
        }
        files.push_back({digests.Sha256Text(), size.QuadPart, std::wstring(LastComponent(one.path))});
    }
    if (files.empty()) return;
    if (AppendAllowedFiles(UserSignatureFolder(), files)) {
        tally.allowed += static_cast<int>(files.size());
        LogMessage = L"permitidos desde ahora  " + std::to_wstring(files.size());
    } else {
        tally.notAllowed += static_cast<int>(files.size());
        LogMessage = L"no se pudo escribir la lista de permitidos  " + UserSignatureFolder();
    }
    WriteLog();
}

std::wstring OriginText(const QuarantinedItem& item) {
    switch (item.origin) {
        case Origin::Recorded:
            // Its old name shows nothing: the folder is named as it is now, and what happened.
            if (item.kind == ItemKind::Renamed)
                return item.runFolder.substr(0, 2) + item.quarantineName + L" (renombrada)";
            return item.originalPath;
        case Origin::Damaged: return item.quarantineName + L" (registro dañado)";
        case Origin::Unknown: break;
    }
    return item.quarantineName + L" (origen desconocido)";
}

std::wstring RestoreMessage(const RestoreTally& t) {
    const bool clean = t.taken.empty() && t.unknown == 0 && t.gone == 0 && t.failed == 0;
    std::wstring text = clean ? L"RESTAURACION REALIZADA CON EXITO .......!!!!\rRestaurados: "
                              : L"RESTAURACION REALIZADA .......!!!!\rRestaurados: ";
    text += std::to_wstring(t.restored);
    if (!t.taken.empty()) {
        text += L"\rSiguen en cuarentena porque su lugar está ocupado: " + std::to_wstring(t.taken.size());
        // A box taller than the screen would hide its own OK button.
        constexpr size_t kNamed = 10;
        for (size_t i = 0; i < t.taken.size() && i < kNamed; ++i) text += L"\r    " + t.taken[i];
        if (t.taken.size() > kNamed) text += L"\r    y " + std::to_wstring(t.taken.size() - kNamed) + L" más";
    }
    if (t.unknown) text += L"\rDe origen desconocido, no se pueden restaurar: " + std::to_wstring(t.unknown);
    if (t.gone) text += L"\rYa no estaban en la cuarentena: " + std::to_wstring(t.gone);
    if (t.failed) text += L"\rNo se pudieron restaurar: " + std::to_wstring(t.failed);
    if (t.allowed) text += L"\rPermitidos desde ahora: " + std::to_wstring(t.allowed);
    if (t.notAllowed) text += L"\rNo se pudieron permitir: " + std::to_wstring(t.notAllowed);
    return text;
}

TForm5::TForm5(wchar_t letter)
    : letter_(letter),
      beetle_(gui::Picture::FromResource(IDR_BEETLE)),
      restorePicture_(gui::Picture::FromResource(IDR_BUTTON_RESTORE)),
      closePicture_(gui::Picture::FromResource(IDR_BUTTON_CLOSE)) {
    const std::wstring drive = std::wstring(1, letter) + L':';
    Create({.caption = L"Zentavo 8.6 - Cuarentena del USB " + drive,
            .clientWidth = 560,
            .clientHeight = 300,
            .border = gui::BorderStyle::Single,
            .minimizeBox = false,
            .maximizeBox = false,
            .position = gui::FormPosition::ScreenCenter,
            .iconResource = IDI_ZENTAVO,
            .escapeCloses = true});

    Image1.Create(this, {.place = {12, 10, 17, 20}, .picture = &beetle_, .autoSize = true});
    Label1.Create(this,
                  {.place = {40, 6, 0, 0}, .caption = L"Cuarentena del USB " + drive, .font = {.points = 10, .bold = true}});
    Label2.Create(this, {.place = {40, 26, 0, 0}, .caption = L""});
    ListView1.Create(this, {.place = {0, 48, 560, 202},
                            .gridLines = true,
                            .rowSelect = true,
                            .multiSelect = true,
                            .readOnly = true,
                            .font = {.height = 13}});
    ListView1.AddColumn(L"Origen", 300);
    ListView1.AddColumn(L"Fecha y hora", 156);
    ListView1.AddColumn(L"Tipo", 80);
    // The buttons keep a margin from the window's edge: flush with it, the 3D frame of
    // "Cerrar" met the window border, and at 150 % rounding put its edge past the client area.
    SpeedButton3.Create(this,
                        {.place = {39, 254, 167, 40}, .caption = L"Restaurar y permitir", .picture = &restorePicture_});
    SpeedButton1.Create(this, {.place = {212, 254, 167, 40}, .caption = L"Restaurar", .picture = &restorePicture_});
    SpeedButton2.Create(this, {.place = {385, 254, 167, 40}, .caption = L"Cerrar", .picture = &closePicture_});

    for (gui::Label* label : {&Label1, &Label2}) label->GiveWindow(gui::AccessibleRole::Text, label->Caption(), false);

    SpeedButton1.OnClick = [this] { SpeedButton1Click(); };
    SpeedButton2.OnClick = [this] { SpeedButton2Click(); };
    SpeedButton3.OnClick = [this] { SpeedButton3Click(); };
    ListView1.OnSelectionChange = [this] { ListView1SelectionChange(); };
    // A stick pulled or put back while the window is open: the list says what is there now.
    SetMessageHandler(WM_DEVICECHANGE, [this](gui::Message& m) {
        if (ConcernsDrive(m, letter_)) FillList();
        m.result = TRUE;
    });
    FillList();
    DoCreate();
}

TForm5::~TForm5() {
    if (QuarantineWindow == this) QuarantineWindow = nullptr;
}

void TForm5::FillList() {
    items_ = ListQuarantine(letter_);
    ListView1.Clear();
    for (const QuarantinedItem& item : items_) {
        const int row = ListView1.AddItem(OriginText(item));
        // A folder made by hand has no run time: its name says what it is.
        ListView1.SetSubItem(row, 1,
                             item.runTime ? RunTimeText(*item.runTime) : std::wstring(LastComponent(item.runFolder)));
        ListView1.SetSubItem(row, 2, item.kind == ItemKind::File ? L"Archivo" : L"Carpeta");
    }
    Label2.SetCaption(items_.empty() ? L"Este USB no tiene nada en cuarentena."
                                     : L"Elige lo que quieres devolver a su lugar y pulsa Restaurar.");
}

void TForm5::SpeedButton1Click() {
    gui::Application& app = gui::App();
    // A run moves items into this quarantine and keeps its own record open meanwhile.
    if (CleaningRunInProgress()) {
        app.ShowMessageBox(L"Espere: hay una limpieza en curso", app.Title(), MB_OK | MB_ICONINFORMATION, Handle());
        return;
    }
    const std::vector<int> rows = SelectedRows(ListView1);
    if (rows.empty()) {
        app.ShowMessageBox(L"debes seleccionar lo que quieres restaurar", app.Title(), MB_OK, Handle());
        return;
    }
    RestoreTally tally;
    {
        // Another process (a command line, another user's Zentavo) may be cleaning this
        // stick; the lock is let go before the message waits for the user.
        const DriveLock lock(letter_, 0);
        if (!lock.Held()) {
            app.ShowMessageBox(DriveBusyMessage(letter_, lock.Blocked()), app.Title(), MB_OK | MB_ICONINFORMATION,
                               Handle());
            return;
        }
        std::vector<RestoredFile> allowing;
        for (const int row : rows) {
            const QuarantinedItem& item = items_[static_cast<size_t>(row)];
            FileHandle restored;
            switch (RestoreItem(letter_, item, allowRestored_ ? &restored : nullptr)) {
                case RestoreResult::Restored:
                    ++tally.restored;
                    if (allowRestored_) allowing.push_back({std::move(restored), item.originalPath});
                    break;
                case RestoreResult::Taken: tally.taken.push_back(item.originalPath); break;
                case RestoreResult::UnknownOrigin: ++tally.unknown; break;
                case RestoreResult::Gone: ++tally.gone; break;
                case RestoreResult::Failed: ++tally.failed; break;
            }
        }
        // Still under the lock: no run of another process moves or changes the files
        // before their digests are taken and the list says so.
        if (!allowing.empty()) AllowRestored(allowing, tally);
    }
    FillList();
    app.ShowMessageBox(RestoreMessage(tally), app.Title(), MB_OK, Handle());
}

void TForm5::SpeedButton2Click() { Close(); }

void TForm5::SpeedButton3Click() {
    allowRestored_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{allowRestored_};
    SpeedButton1Click();
}

void TForm5::ListView1SelectionChange() {
    const std::vector<int> rows = SelectedRows(ListView1);
    SpeedButton3.SetEnabled(std::ranges::none_of(
        rows, [this](int row) { return items_[static_cast<size_t>(row)].kind != ItemKind::File; }));
}

void OpenQuarantineCommand(const gui::ListView& drives) {
    gui::Application& app = gui::App();
    // The main window can be shown from the tray while a run has it hidden; a modal
    // window opened from inside the walk's message processing would stall the run.
    if (CleaningRunInProgress()) {
        app.ShowMessageBox(L"Espere: hay una limpieza en curso", app.Title(), MB_OK | MB_ICONINFORMATION);
        return;
    }
    const int row = drives.ItemIndex();
    if (row == -1) {
        LogMessage = L"debes seleccionar un usb para ver la Cuarentena";
        WriteLog();
        app.ShowMessageBox(L"debes seleccionar un USB", app.Title(), MB_OK);
        return;
    }
    const std::wstring caption = drives.ItemText(row);
    if (caption.empty()) return;
    TForm5 window(caption[0]);
    QuarantineWindow = &window;
    window.ShowModal();
}
