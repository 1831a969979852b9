#pragma once
// The settings store: the program's key in the current user's registry, and its
// autostart entry under the Run key. Every operation opens the keys it needs and
// closes them before it returns; a failed write raises gui::Exception.

#include <string>
#include <string_view>

// The four switch texts as stored, each empty when its value is absent.
struct StoredSettings {
    std::wstring Guardian;
    std::wstring systray;
    std::wstring explorarusb;
    std::wstring splash;
};

struct LoadedSettings {
    // True when LoadSettings had to create the product key and wrote the defaults;
    // then `stored` is empty and nothing of it is to be applied.
    bool firstRun = false;
    StoredSettings stored;
};

// Creates the keys with their first-run values when the product key is missing,
// otherwise reads the four switches. Never repairs a key that lacks values.
LoadedSettings LoadSettings();

// A stored switch is on only when its text is exactly "1".
bool SwitchOn(std::wstring_view text);

void SaveGuardianSetting(bool on);
void SaveSplashSetting(bool on);
void SaveTraySetting(bool on);
void SaveExploreSetting(bool on);
// On: writes the Run entry; off: deletes it. Then writes Guardian to match.
void SaveAutostart(bool on);
// Deletes the product key and the Run entry; the maker key stays. Never fails.
void RemoveSettings();

// The running program's path as stored in Ruta and, quoted, in the Run entry.
std::wstring ProgramPath();
// The same rule applied to a given module path: its folder, its file name without
// extension, then ".exe".
std::wstring ProgramPathFor(std::wstring_view modulePath);
