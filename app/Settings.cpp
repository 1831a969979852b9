#include "app/Settings.h"

#include <windows.h>

#include <utility>

#include "gui/Exception.h"

namespace {

// RegOpenKeyExW refuses a subkey path with a leading backslash.
constexpr wchar_t kSystemKey[] = L"SOFTWARE";
constexpr wchar_t kMakerKey[] = L"SOFTWARE\\Corvelle";
constexpr wchar_t kProductKey[] = L"SOFTWARE\\Corvelle\\Zentavo";
constexpr wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kRunValue[] = L"zentavo";

class Key {
public:
    Key() = default;
    explicit Key(HKEY handle) : handle_(handle) {}
    Key(Key&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Key& operator=(Key&&) = delete;
    ~Key() {
        if (handle_) RegCloseKey(handle_);
    }
    HKEY Get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    HKEY handle_ = nullptr;
};

// A key that cannot be opened is no error of its own: the write into it reports it.
Key OpenKey(HKEY parent, const wchar_t* path, REGSAM access) {
    HKEY handle = nullptr;
    if (!parent || RegOpenKeyExW(parent, path, 0, access, &handle) != ERROR_SUCCESS) return {};
    return Key(handle);
}

bool SubkeyExists(HKEY parent, const wchar_t* name) { return static_cast<bool>(OpenKey(parent, name, KEY_READ)); }

std::wstring Quoted(std::wstring_view name) { return L"\"" + std::wstring(name) + L"\""; }

void CreateSubkey(HKEY parent, const wchar_t* name) {
    HKEY created = nullptr;
    // Without a parent the key would land wherever the caller's handle points; never
    // create it anywhere but under its own parent.
    if (!parent || RegCreateKeyExW(parent, name, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ, nullptr, &created,
                                   nullptr) != ERROR_SUCCESS)
        throw gui::Exception(L"Failed to create key: " + Quoted(name));
    RegCloseKey(created);
}

void WriteText(HKEY key, const wchar_t* name, const std::wstring& text) {
    // The count is the text alone, without its terminator. advapi32 (Windows' and
    // Wine's alike) stores the terminator all the same when the character after the
    // counted ones is a NUL, as it always is in a std::wstring, so readers that expect
    // one find it.
    const auto bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (!key || RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), bytes) !=
                    ERROR_SUCCESS)
        throw gui::Exception(L"Failed to set data for value " + Quoted(name));
}

// An absent value reads as empty. Other programs may store REG_SZ data without a
// terminator, with an odd byte count, or with text after an embedded NUL: the
// text ends at the first NUL or at the end of the data, whichever comes first.
std::wstring ReadText(HKEY key, const wchar_t* name) {
    if (!key) return {};
    std::wstring text;
    for (;;) {
        DWORD type = REG_NONE;
        DWORD size = 0;
        LONG status = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
        if (status != ERROR_SUCCESS) return {};
        if (type != REG_SZ && type != REG_EXPAND_SZ)
            throw gui::Exception(L"Invalid registry data type: " + Quoted(name));
        text.assign((size + 1) / sizeof(wchar_t) + 1, L'\0');
        DWORD got = size;
        status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &got);
        // The value may have grown between the two calls.
        if (status == ERROR_MORE_DATA) continue;
        if (status != ERROR_SUCCESS) return {};
        if (type != REG_SZ && type != REG_EXPAND_SZ)
            throw gui::Exception(L"Invalid registry data type: " + Quoted(name));
        text.resize(got / sizeof(wchar_t));
        if (const size_t nul = text.find(L'\0'); nul != std::wstring::npos) text.resize(nul);
        return text;
    }
}

void WriteProductValue(const wchar_t* name, const std::wstring& text) {
    const Key product = OpenKey(HKEY_CURRENT_USER, kProductKey, KEY_SET_VALUE);
    WriteText(product.Get(), name, text);
}

const wchar_t* SwitchText(bool on) { return on ? L"1" : L"0"; }

void WriteFirstRunValues() {
    const Key product = OpenKey(HKEY_CURRENT_USER, kProductKey, KEY_SET_VALUE);
    WriteText(product.Get(), L"Name", L"Zentavo");
    WriteText(product.Get(), L"Version", L"8.6");
    WriteText(product.Get(), L"Guardian", L"0");
    WriteText(product.Get(), L"splash", L"0");
    WriteText(product.Get(), L"systray", L"0");
    WriteText(product.Get(), L"explorarusb", L"0");
    WriteText(product.Get(), L"Ruta", ProgramPath());
}

}  // namespace

bool SwitchOn(std::wstring_view text) { return text == L"1"; }

LoadedSettings LoadSettings() {
    // Key names compare without regard to case: a maker key spelled "corvelle" by
    // anyone is found here and reused, never doubled.
    {
        const Key system = OpenKey(HKEY_CURRENT_USER, kSystemKey, KEY_READ | KEY_CREATE_SUB_KEY);
        if (!SubkeyExists(system.Get(), L"corvelle")) CreateSubkey(system.Get(), L"Corvelle");
    }
    {
        const Key maker = OpenKey(HKEY_CURRENT_USER, kMakerKey, KEY_READ | KEY_CREATE_SUB_KEY);
        if (!SubkeyExists(maker.Get(), L"Zentavo")) {
            CreateSubkey(maker.Get(), L"Zentavo");
            WriteFirstRunValues();
            return {true, {}};
        }
    }
    // A product key that lacks values is left as it is: they read as empty (off).
    const Key product = OpenKey(HKEY_CURRENT_USER, kProductKey, KEY_QUERY_VALUE);
    LoadedSettings loaded;
    loaded.stored.Guardian = ReadText(product.Get(), L"Guardian");
    loaded.stored.systray = ReadText(product.Get(), L"systray");
    loaded.stored.explorarusb = ReadText(product.Get(), L"explorarusb");
    loaded.stored.splash = ReadText(product.Get(), L"splash");
    return loaded;
}

void SaveGuardianSetting(bool on) { WriteProductValue(L"Guardian", SwitchText(on)); }
void SaveSplashSetting(bool on) { WriteProductValue(L"splash", SwitchText(on)); }
void SaveTraySetting(bool on) { WriteProductValue(L"systray", SwitchText(on)); }
void SaveExploreSetting(bool on) { WriteProductValue(L"explorarusb", SwitchText(on)); }

void SaveAutostart(bool on) {
    {
        // The Run key belongs to Windows: it is never created here.
        const Key run = OpenKey(HKEY_CURRENT_USER, kRunKey, KEY_SET_VALUE);
        if (on)
            WriteText(run.Get(), kRunValue, L"\"" + ProgramPath() + L"\"");
        else if (run)
            RegDeleteValueW(run.Get(), kRunValue);  // already absent is fine
    }
    WriteProductValue(L"Guardian", SwitchText(on));
}

void RemoveSettings() {
    // RegDeleteKeyW refuses a key that has subkeys; a subkey put there by anyone
    // would make the uninstall leave the whole key behind without a word.
    if (const Key maker = OpenKey(HKEY_CURRENT_USER, kMakerKey, DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE))
        RegDeleteTreeW(maker.Get(), L"Zentavo");
    if (const Key run = OpenKey(HKEY_CURRENT_USER, kRunKey, KEY_SET_VALUE)) RegDeleteValueW(run.Get(), kRunValue);
}

std::wstring ProgramPathFor(std::wstring_view modulePath) {
    const size_t slash = modulePath.find_last_of(L"\\/");
    const size_t nameStart = slash == std::wstring_view::npos ? 0 : slash + 1;
    // The folder keeps its own separator, so "C:\Zentavo.exe" stays "C:\" + name
    // rather than gaining a second backslash.
    std::wstring path(modulePath.substr(0, nameStart));
    std::wstring_view name = modulePath.substr(nameStart);
    if (const size_t dot = name.rfind(L'.'); dot != std::wstring_view::npos) name = name.substr(0, dot);
    path += name;
    path += L".exe";
    return path;
}

std::wstring ProgramPath() {
    std::wstring module(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size()));
        // A full buffer means the path was cut short; paths may exceed MAX_PATH.
        if (length < module.size()) {
            module.resize(length);
            break;
        }
        module.resize(module.size() * 2);
    }
    return ProgramPathFor(module);
}
