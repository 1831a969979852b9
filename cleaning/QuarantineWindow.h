#pragma once
// The quarantine of one drive: every item of its run folders with where it came from
// and when, and the command that puts the chosen ones back.

#include <string>
#include <vector>

#include "cleaning/QuarantineRestore.h"
#include "gui/Form.h"
#include "gui/Image.h"
#include "gui/Label.h"
#include "gui/ListView.h"
#include "gui/SpeedButton.h"

class TForm5 : public gui::Form {
public:
    explicit TForm5(wchar_t letter);
    ~TForm5() override;

    gui::Image Image1;
    gui::Label Label1;  // which drive
    gui::Label Label2;  // what to do, or that there is nothing
    gui::ListView ListView1;
    gui::SpeedButton SpeedButton1;  // "Restaurar"
    gui::SpeedButton SpeedButton2;  // "Cerrar"
    gui::SpeedButton SpeedButton3;  // "Restaurar y permitir"

    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void ListView1SelectionChange();
    // Reads the drive's quarantine again into the list.
    void FillList();

    wchar_t Letter() const { return letter_; }
    // The item shown in each row.
    const std::vector<QuarantinedItem>& Items() const { return items_; }

private:
    wchar_t letter_;
    std::vector<QuarantinedItem> items_;
    bool allowRestored_ = false;  // "Restaurar y permitir" is restoring
    gui::Picture beetle_;
    gui::Picture restorePicture_;
    gui::Picture closePicture_;
};

// The quarantine window while it is open; nothing otherwise.
extern TForm5* QuarantineWindow;

// The first column of a row: the original path, or the item's own name and why it cannot go back.
std::wstring OriginText(const QuarantinedItem& item);
// What a press of "Restaurar" did with the chosen items, and the message that says it.
struct RestoreTally {
    int restored = 0;
    std::vector<std::wstring> taken;  // original paths, named one by one in the message
    int unknown = 0;
    int gone = 0;
    int failed = 0;
    // "Restaurar y permitir": files now in the allow list, and those that could not be added.
    int allowed = 0;
    int notAllowed = 0;
};
std::wstring RestoreMessage(const RestoreTally& tally);
// A file "Restaurar y permitir" put back: the handle it was moved through (empty when
// there is none to read it by) and where it is now.
struct RestoredFile {
    FileHandle file;
    std::wstring path;
};
// Adds the restored files to the user's list of allowed files, each by the SHA-256 and
// size of what its own handle reads, so that no run takes them again; "allowed" is said
// only once the list is on the disk. Called while the drive's lock is still held.
void AllowRestored(const std::vector<RestoredFile>& files, RestoreTally& tally);

// The "Cuarentena" command of the main window: the window for the drive selected in
// the list, shown modally; "debes seleccionar un USB" when no row is selected.
void OpenQuarantineCommand(const gui::ListView& drives);
