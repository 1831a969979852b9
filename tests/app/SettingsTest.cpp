/*
 * Checks where the program's settings live in the registry and how failures to read or write them
 * surface. Each fixture test arranges registry state through helpers that work on the root_
 * handle, calls the settings functions, which go through HKEY_CURRENT_USER, and reads the outcome
 * back as raw types and bytes. Both routes reach the same key only while the redirection made in
 * SetUp is in force. Most checks compare a whole key instead of one value, so a stray write shows
 * up too. Errors are compared by their exact text, which names the key or value that failed.
 */
#include "app/Settings.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

#include "gui/Exception.h"
#include "tests/support/TestSupport.h"

namespace {

// The rule cuts the extension off the last path component and appends ".exe". A dot counts as the
// start of an extension only after the last separator: "C:\tools.v2\Zentavo" has its only dot in
// the folder, so nothing is cut and the result is "C:\tools.v2\Zentavo.exe". An upper-case ".EXE"
// comes back in lower case because it is replaced.
TEST(ProgramPathRule, FolderThenNameWithoutExtensionThenExe) {
    struct Case {
        const wchar_t* module;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"C:\\Program Files\\Zentavo\\Zentavo.exe", L"C:\\Program Files\\Zentavo\\Zentavo.exe"},
        {L"C:\\Zentavo.exe", L"C:\\Zentavo.exe"},                         // drive root: one backslash
        {L"C:\\tools\\Zentavo.EXE", L"C:\\tools\\Zentavo.exe"},           // extension replaced, not kept
        {L"C:\\tools\\Zentavo", L"C:\\tools\\Zentavo.exe"},               // no extension at all
        {L"C:\\tools.v2\\Zentavo", L"C:\\tools.v2\\Zentavo.exe"},         // a dot in the folder is no extension
        {L"C:\\tools\\Zentavo.v2.exe", L"C:\\tools\\Zentavo.v2.exe"},     // only the last extension goes
        {L"D:/portable/Zentavo.exe", L"D:/portable/Zentavo.exe"},         // forward slashes are separators too
        {L"\\\\server\\share\\Zentavo.exe", L"\\\\server\\share\\Zentavo.exe"},
        {L"C:\\Usuarios\\José\\Año 𝄞\\Zentavo ñ.exe", L"C:\\Usuarios\\José\\Año 𝄞\\Zentavo ñ.exe"},
    };
    for (const Case& c : cases) EXPECT_EQ(ProgramPathFor(c.module), c.expected) << c.module;
}

// Asks Windows directly for the running file, so the expected values for Ruta and the Run entry do
// not depend on the code under test. The returned length leaves out the terminator, and the string
// is built from exactly that many characters.
std::wstring ModulePath() {
    wchar_t path[32768];
    const DWORD length = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    return std::wstring(path, length);
}

TEST(ProgramPathRule, IsTheRunningProgramsOwnFile) {
    // The test program's file ends in ".exe", so the rule must give it back unchanged.
    EXPECT_EQ(ProgramPath(), ModulePath());
}

// A value exactly as the registry holds it. Comparing type and bytes, not decoded text, makes a
// missing terminator or a wrong type count as a difference.
struct RawValue {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    bool operator==(const RawValue&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it when a comparison fails. The
// bytes are printed in hex; std::dec after each one puts the stream back so that later numbers
// come out in decimal.
void PrintTo(const RawValue& value, std::ostream* os) {
    *os << "type " << value.type << ", " << value.data.size() << " bytes:";
    for (const BYTE b : value.data) *os << ' ' << std::hex << static_cast<int>(b) << std::dec;
}

// The text as UTF-16 bytes, low byte first. L"1" gives 31 00, and with terminated set 31 00 00 00.
// Leaving the terminator off lets a test store text that ends without one, which the registry
// accepts.
std::vector<BYTE> Bytes(std::wstring_view text, bool terminated) {
    std::vector<BYTE> bytes(reinterpret_cast<const BYTE*>(text.data()),
                            reinterpret_cast<const BYTE*>(text.data() + text.size()));
    if (terminated) bytes.insert(bytes.end(), sizeof(wchar_t), 0);
    return bytes;
}

// The form in which the settings code is expected to write text: REG_SZ with its terminator
// counted in the size.
RawValue Text(std::wstring_view text) { return {REG_SZ, Bytes(text, true)}; }

using ValueList = std::vector<std::pair<std::wstring, RawValue>>;

// Every case runs against an empty stand-in for HKEY_CURRENT_USER: a scratch key the
// process's HKEY_CURRENT_USER is redirected to. Run on Windows, the suite then never
// sees or changes the user's own settings or Run entries.
class SettingsStore : public ::testing::Test {
protected:
    // Relative to the real HKEY_CURRENT_USER, unlike the three paths below, which are relative to
    // root_.
    static constexpr wchar_t kScratch[] = L"Software\\ZentavoSettingsTestRoot";
    static constexpr wchar_t kMaker[] = L"SOFTWARE\\Corvelle";
    static constexpr wchar_t kProduct[] = L"SOFTWARE\\Corvelle\\Zentavo";
    static constexpr wchar_t kRun[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

    // The order matters: the leftover key is deleted and the new one created while
    // HKEY_CURRENT_USER still means the user's own hive. After the override the same path would be
    // looked up inside the scratch key itself.
    void SetUp() override {
        // A scratch key left by a run that crashed must not leak into this one.
        RegDeleteTreeW(HKEY_CURRENT_USER, kScratch);
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kScratch, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                  nullptr, &root_, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, root_), ERROR_SUCCESS);
        // Every user's profile has these two.
        MakeKey(L"SOFTWARE");
        // Needed by the autostart tests, since switching autostart on fails when the Run key is
        // absent and does not create it.
        MakeKey(kRun);
    }

    void TearDown() override {
        // The redirection has to end first. Otherwise the delete below would search for kScratch
        // inside the scratch key and leave the real one behind.
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        RegCloseKey(root_);
        RegDeleteTreeW(HKEY_CURRENT_USER, kScratch);
    }

    // Creates missing parents along the path and simply opens a key that already exists, so it can
    // be called repeatedly. A failed ASSERT here marks the test as failed but returns only from
    // this helper, not from the calling test.
    void MakeKey(const std::wstring& path, DWORD options = REG_OPTION_NON_VOLATILE) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(root_, path.c_str(), 0, nullptr, options, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS)
            << path;
        RegCloseKey(key);
    }

    // Insists that the key was there. Where a key may or may not exist, the tests call
    // RegDeleteTreeW directly and ignore its result.
    void DeleteKey(const std::wstring& path) { ASSERT_EQ(RegDeleteTreeW(root_, path.c_str()), ERROR_SUCCESS) << path; }

    bool HasKey(const std::wstring& path) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(root_, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
        RegCloseKey(key);
        return true;
    }

    // Stores the bytes as given, with their exact size, so malformed text such as an odd byte
    // count or a missing terminator reaches the store unchanged.
    void Put(const std::wstring& path, const wchar_t* name, const RawValue& value) {
        MakeKey(path);
        ASSERT_EQ(RegSetKeyValueW(root_, path.c_str(), name, value.type, value.data.data(),
                                  static_cast<DWORD>(value.data.size())),
                  ERROR_SUCCESS);
    }

    // The values of a key in the order the registry enumerates them.
    ValueList Values(const std::wstring& path) {
        // A key that cannot be opened yields the same empty list as a key without values; use
        // HasKey where that difference matters.
        ValueList values;
        HKEY key = nullptr;
        if (RegOpenKeyExW(root_, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return values;
        DWORD longestData = 0;
        // The size of the longest data in the key, so one buffer size fits each value in the loop,
        // even the 200,004 bytes of the long text case.
        RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &longestData,
                         nullptr, nullptr);
        for (DWORD i = 0;; ++i) {
            wchar_t name[256];
            // RegEnumValueW overwrites both lengths with what it returned, so they are set to the
            // full capacity again on each pass. A length left over from a short value would make
            // the next longer one fail and end the loop early.
            DWORD nameLength = std::size(name);
            RawValue value;
            value.data.resize(longestData);
            DWORD size = longestData;
            if (RegEnumValueW(key, i, name, &nameLength, nullptr, &value.type, value.data.data(), &size) !=
                ERROR_SUCCESS)
                break;
            // Cuts the buffer from the longest size to this value's own; without it shorter values
            // would carry trailing zeros and compare unequal.
            value.data.resize(size);
            values.emplace_back(std::wstring(name, nameLength), std::move(value));
        }
        RegCloseKey(key);
        return values;
    }

    // The name is compared case-sensitively, although the registry ignores case. The spelling a
    // value was stored under is therefore checked as well: "Zentavo" would not match the Run entry
    // "zentavo".
    std::optional<RawValue> Get(const std::wstring& path, const std::wstring& name) {
        for (auto& [n, value] : Values(path))
            if (n == name) return value;
        return std::nullopt;
    }

    // Direct children only, in enumeration order, with their stored spelling. As with Values, a
    // missing key gives an empty list.
    std::vector<std::wstring> Subkeys(const std::wstring& path) {
        std::vector<std::wstring> names;
        HKEY key = nullptr;
        if (RegOpenKeyExW(root_, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
        wchar_t name[256];
        for (DWORD i = 0;; ++i) {
            DWORD length = std::size(name);
            if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            names.emplace_back(name, length);
        }
        RegCloseKey(key);
        return names;
    }

    // A store as the first run leaves it.
    void FirstRun() { ASSERT_TRUE(LoadSettings().firstRun); }

    // The open scratch key. The helpers use it instead of HKEY_CURRENT_USER.
    HKEY root_ = nullptr;
};

// Wine's ntdll exports this function and the one of Windows does not.
bool RunningOnWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// Drops the enumeration order, so two keys can be compared by content alone. Names are unique
// within a key, so no value is lost.
std::map<std::wstring, RawValue> ByName(const ValueList& values) {
    return {values.begin(), values.end()};
}

// Runs f and returns the text of the program's own error it raises.
template <class F>
std::wstring ErrorOf(F&& f) {
    // Only gui::Exception is turned into text; another exception type passes through and fails the
    // test. Returning a fixed text when nothing is thrown lets success and failure be checked with
    // the same comparison.
    try {
        f();
    } catch (const gui::Exception& e) {
        return e.Message();
    }
    return L"(no error)";
}

TEST_F(SettingsStore, FirstRunCreatesBothKeysAndWritesTheSevenValuesInOrder) {
    const LoadedSettings loaded = LoadSettings();
    EXPECT_TRUE(loaded.firstRun);
    // The joined text is empty only if all four are. A first run hands back no stored text, even
    // though it has just written "0" for each switch.
    EXPECT_EQ(loaded.stored.Guardian + loaded.stored.systray + loaded.stored.explorarusb + loaded.stored.splash, L"");

    EXPECT_EQ(Subkeys(L"SOFTWARE"), (std::vector<std::wstring>{L"Corvelle", L"Microsoft"}));
    EXPECT_EQ(Subkeys(kMaker), std::vector<std::wstring>{L"Zentavo"});
    EXPECT_TRUE(Values(kMaker).empty());
    const ValueList expected = {
        {L"Name", Text(L"Zentavo")},  {L"Version", Text(L"8.6")},   {L"Guardian", Text(L"0")},
        {L"splash", Text(L"0")},      {L"systray", Text(L"0")},     {L"explorarusb", Text(L"0")},
        {L"Ruta", Text(ModulePath())},
    };
    // Kept for the end of the test, where the second load must leave exactly this list behind.
    const auto written = Values(kProduct);
    EXPECT_EQ(ByName(written), ByName(expected));
    // Wine keeps a key's values sorted by name; only Windows enumerates them in the
    // order they were written.
    if (!RunningOnWine()) {
        EXPECT_EQ(written, expected);
    }
    EXPECT_TRUE(Values(L"").empty()) << "nothing written into the root itself";

    // The next start finds the store and reads every switch off, writing nothing.
    const LoadedSettings later = LoadSettings();
    EXPECT_FALSE(later.firstRun);
    EXPECT_EQ(later.stored.Guardian, L"0");
    EXPECT_EQ(later.stored.systray, L"0");
    EXPECT_EQ(later.stored.explorarusb, L"0");
    EXPECT_EQ(later.stored.splash, L"0");
    EXPECT_EQ(Values(kProduct), written);
}

// Registry key names ignore case but keep the spelling they were created with. Opening "Corvelle"
// thus reaches an existing "CORVELLE", and the subkey list must still show that one spelling, with
// the value already stored there intact.
TEST_F(SettingsStore, AMakerKeyInAnyCaseIsReusedNotDoubled) {
    for (const wchar_t* spelling : {L"Corvelle", L"corvelle", L"CORVELLE"}) {
        SCOPED_TRACE(spelling);
        // Also removes the Run branch made in SetUp, so the list of subkeys checked below holds
        // the maker key alone.
        RegDeleteTreeW(root_, L"SOFTWARE");
        MakeKey(L"SOFTWARE\\" + std::wstring(spelling));
        Put(L"SOFTWARE\\" + std::wstring(spelling), L"Other", Text(L"kept"));

        EXPECT_TRUE(LoadSettings().firstRun);
        EXPECT_EQ(Subkeys(L"SOFTWARE"), std::vector<std::wstring>{spelling});
        EXPECT_EQ(Subkeys(L"SOFTWARE\\" + std::wstring(spelling)), std::vector<std::wstring>{L"Zentavo"});
        EXPECT_EQ(Values(kProduct).size(), 7u);
        EXPECT_EQ(Get(kMaker, L"Other"), Text(L"kept"));
    }
}

TEST_F(SettingsStore, KeysThatCannotBeCreatedAreReportedAndNothingLandsElsewhere) {
    // A non-volatile key cannot be made under a volatile one: the registry refuses it.
    struct Case {
        const wchar_t* volatileKey;
        const wchar_t* error;
    };
    // The error names the first key that could not be made. With SOFTWARE volatile the maker key
    // is already refused; with the maker key itself volatile, that step finds it present and the
    // product key below it is refused.
    const Case cases[] = {
        {L"SOFTWARE", L"Failed to create key: \"Corvelle\""},
        {kMaker, L"Failed to create key: \"Zentavo\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volatileKey);
        RegDeleteTreeW(root_, L"SOFTWARE");
        MakeKey(c.volatileKey, REG_OPTION_VOLATILE);
        EXPECT_EQ(ErrorOf([] { LoadSettings(); }), c.error);
        EXPECT_FALSE(HasKey(kProduct));
    }

    // Without "SOFTWARE" there is nowhere to put the maker key; it must not go into
    // the root instead.
    RegDeleteTreeW(root_, L"SOFTWARE");
    EXPECT_EQ(ErrorOf([] { LoadSettings(); }), L"Failed to create key: \"Corvelle\"");
    EXPECT_TRUE(Subkeys(L"").empty());
    EXPECT_TRUE(Values(L"").empty());
}

TEST_F(SettingsStore, LaterRunReadsEachSwitchAsStoredAndOnlyExactlyOneIsOn) {
    struct Case {
        const char* what;
        std::optional<RawValue> stored;
        const wchar_t* text;
        bool on;
    };
    // 100,001 characters. It begins with "1" so that a read cut short to one character would
    // wrongly turn the switch on.
    const std::wstring longText = L"1" + std::wstring(100000, L'x');
    // Reading stops at the first NUL or at the end of the data and drops half a character: the
    // bytes 31 00 78 read as "1". The explicit length 6 in the NUL case keeps "junk" in the
    // string, which would otherwise end before it. Only the text "1" is on; blanks and leading
    // zeros are not trimmed.
    const Case cases[] = {
        {"\"1\" with terminator", Text(L"1"), L"1", true},
        {"\"1\" without terminator", RawValue{REG_SZ, Bytes(L"1", false)}, L"1", true},
        {"\"1\" and a stray odd byte", RawValue{REG_SZ, {'1', 0, 'x'}}, L"1", true},
        {"\"1\" as REG_EXPAND_SZ", RawValue{REG_EXPAND_SZ, Bytes(L"1", true)}, L"1", true},
        {"\"0\"", Text(L"0"), L"0", false},
        {"trailing blank", Text(L"1 "), L"1 ", false},
        {"leading zero", Text(L"01"), L"01", false},
        {"a word", Text(L"true"), L"true", false},
        {"empty with terminator", Text(L""), L"", false},
        {"empty without terminator", RawValue{REG_SZ, {}}, L"", false},
        {"absent", std::nullopt, L"", false},
        {"text after an embedded NUL", RawValue{REG_SZ, Bytes(std::wstring(L"1\0junk", 6), true)}, L"1", true},
        {"longer than any fixed buffer", Text(longText), longText.c_str(), false},
    };
    using Field = std::wstring StoredSettings::*;
    // Pairs each value name with the member it must end up in, so a mix-up between two switches is
    // caught in both directions.
    const std::pair<const wchar_t*, Field> switches[] = {
        {L"Guardian", &StoredSettings::Guardian},
        {L"systray", &StoredSettings::systray},
        {L"explorarusb", &StoredSettings::explorarusb},
        {L"splash", &StoredSettings::splash},
    };
    for (const auto& [name, field] : switches) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << " in " << testing::PrintToString(std::wstring(name)));
            RegDeleteTreeW(root_, kProduct);
            // The product key exists even in the "absent" case, so the load counts as a later run
            // and the missing switch reads as empty text.
            MakeKey(kProduct);
            // The other three hold a text of their own, so a read of the wrong value shows.
            for (const auto& [other, unused] : switches) {
                // Both sides are wide strings here; comparing the bare pointers would compare
                // addresses, not names.
                if (other != std::wstring(name)) {
                    Put(kProduct, other, Text(L"other"));
                }
            }
            if (c.stored) Put(kProduct, name, *c.stored);
            const auto before = Values(kProduct);

            const LoadedSettings loaded = LoadSettings();
            EXPECT_FALSE(loaded.firstRun);
            EXPECT_EQ(loaded.stored.*field, c.text);
            EXPECT_EQ(SwitchOn(loaded.stored.*field), c.on);
            for (const auto& [other, otherField] : switches) {
                if (other != std::wstring(name)) {
                    EXPECT_EQ(loaded.stored.*otherField, L"other");
                }
            }
            EXPECT_EQ(Values(kProduct), before) << "a later run neither repairs nor rewrites";
        }
    }
}

// The binary value holds the very bytes of a valid "1", so it can be refused only for its type.
// The switches not stored raise nothing, which leaves the error to the one under test.
TEST_F(SettingsStore, ASwitchStoredAsANonTextIsAnInvalidType) {
    const DWORD one = 1;
    const RawValue dword{REG_DWORD, {reinterpret_cast<const BYTE*>(&one), reinterpret_cast<const BYTE*>(&one + 1)}};
    const RawValue binary{REG_BINARY, Bytes(L"1", true)};
    for (const wchar_t* name : {L"Guardian", L"systray", L"explorarusb", L"splash"}) {
        for (const RawValue& stored : {dword, binary}) {
            SCOPED_TRACE(testing::Message() << testing::PrintToString(std::wstring(name)) << " type " << stored.type);
            RegDeleteTreeW(root_, kProduct);
            Put(kProduct, name, stored);
            EXPECT_EQ(ErrorOf([] { LoadSettings(); }), L"Invalid registry data type: \"" + std::wstring(name) + L"\"");
        }
    }
}

// Ties a save function to the one value it may change, so the tests below can run over all four
// setters.
struct Setter {
    void (*save)(bool);
    const wchar_t* value;
};
const Setter kSetters[] = {
    {SaveGuardianSetting, L"Guardian"},
    {SaveSplashSetting, L"splash"},
    {SaveTraySetting, L"systray"},
    {SaveExploreSetting, L"explorarusb"},
};

TEST_F(SettingsStore, EachSetterWritesItsOwnValueOnly) {
    FirstRun();
    for (const Setter& s : kSetters) {
        for (const bool on : {true, false}) {
            SCOPED_TRACE(testing::Message() << testing::PrintToString(std::wstring(s.value)) << " " << on);
            auto expected = Values(kProduct);
            // Edits the copy in place, so the expected list keeps its order and differs from the
            // store in this single value. Any other change made by the setter breaks the
            // comparison.
            for (auto& [name, value] : expected)
                if (name == s.value) value = Text(on ? L"1" : L"0");
            s.save(on);
            EXPECT_EQ(Values(kProduct), expected);
        }
    }
}

// A setter writes only into an existing product key. If it recreated the key, the next start would
// no longer be a first run and the other values would stay missing.
TEST_F(SettingsStore, ASetterWhoseProductKeyWasDeletedFailsWithoutRecreatingIt) {
    FirstRun();
    DeleteKey(kProduct);
    for (const Setter& s : kSetters) {
        EXPECT_EQ(ErrorOf([&] { s.save(true); }), L"Failed to set data for value \"" + std::wstring(s.value) + L"\"");
        EXPECT_TRUE(Subkeys(kMaker).empty());
        EXPECT_TRUE(Values(kMaker).empty());
        EXPECT_TRUE(Values(L"").empty());
    }
}

TEST_F(SettingsStore, AutostartWritesTheQuotedProgramPathAndTakesItAwayAgain) {
    FirstRun();
    // A neighbour entry, checked at the end, to show that only the program's own value is touched.
    Put(kRun, L"SomeoneElse", Text(L"C:\\other.exe"));

    SaveAutostart(true);
    // The quotes belong to the stored text: without them Windows could split a path with blanks,
    // such as one under "Program Files", at the first blank.
    EXPECT_EQ(Get(kRun, L"zentavo"), Text(L"\"" + ModulePath() + L"\""));
    EXPECT_EQ(Get(kProduct, L"Guardian"), Text(L"1"));

    SaveAutostart(false);
    EXPECT_EQ(Get(kRun, L"zentavo"), std::nullopt);
    EXPECT_EQ(Get(kProduct, L"Guardian"), Text(L"0"));

    // Off again with the entry already gone is no error.
    SaveGuardianSetting(true);
    // Guardian was set to "1" just before, so the "0" checked next must come from this call and
    // not from the earlier one.
    EXPECT_EQ(ErrorOf([] { SaveAutostart(false); }), L"(no error)");
    EXPECT_EQ(Get(kProduct, L"Guardian"), Text(L"0"));
    EXPECT_EQ(Get(kRun, L"SomeoneElse"), Text(L"C:\\other.exe"));
}

// Switching on writes the Run entry first and Guardian second, with no rollback. Removing one key
// at a time shows which half is done when the call fails.
TEST_F(SettingsStore, AutostartStopsAtTheFailingStepWithTheEarlierStepsDone) {
    FirstRun();

    // No Run key: it is not created, and Guardian is not written after the failure.
    DeleteKey(kRun);
    EXPECT_EQ(ErrorOf([] { SaveAutostart(true); }), L"Failed to set data for value \"zentavo\"");
    EXPECT_FALSE(HasKey(kRun));
    // Still the "0" from the first run: the failed Run write ended the call before Guardian was
    // reached.
    EXPECT_EQ(Get(kProduct, L"Guardian"), Text(L"0"));
    // Switching off needs no Run key: there is nothing to delete.
    SaveGuardianSetting(true);
    EXPECT_EQ(ErrorOf([] { SaveAutostart(false); }), L"(no error)");
    EXPECT_EQ(Get(kProduct, L"Guardian"), Text(L"0"));

    // No product key: the Run entry is already written when the Guardian write fails.
    MakeKey(kRun);
    DeleteKey(kProduct);
    EXPECT_EQ(ErrorOf([] { SaveAutostart(true); }), L"Failed to set data for value \"Guardian\"");
    EXPECT_EQ(Get(kRun, L"zentavo"), Text(L"\"" + ModulePath() + L"\""));
    EXPECT_FALSE(HasKey(kProduct));
}

TEST_F(SettingsStore, RemoveSettingsDeletesProductKeyAndRunEntryButKeepsTheMakerKey) {
    struct Case {
        const char* what;
        bool runEntry;
        bool productSubkey;
    };
    const Case cases[] = {
        {"with Run entry", true, false},
        {"without Run entry", false, false},
        {"with a subkey inside the product key", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The last check of each case creates the store again, so it is cleared here; otherwise
        // FirstRun would find it and fail.
        RegDeleteTreeW(root_, kMaker);
        FirstRun();
        Put(kRun, L"SomeoneElse", Text(L"C:\\other.exe"));
        if (c.runEntry) SaveAutostart(true);
        // RegDeleteKey refuses a key that has subkeys, so this case passes only if the whole tree
        // below the product key is removed.
        if (c.productSubkey) MakeKey(std::wstring(kProduct) + L"\\Extra");

        EXPECT_EQ(ErrorOf([] { RemoveSettings(); }), L"(no error)");
        EXPECT_FALSE(HasKey(kProduct));
        EXPECT_TRUE(HasKey(kMaker));
        EXPECT_TRUE(Subkeys(kMaker).empty());
        // Comparing the full list shows both that the program's entry is gone and that the foreign
        // one survived.
        EXPECT_EQ(Values(kRun), (ValueList{{L"SomeoneElse", Text(L"C:\\other.exe")}}));
        // The next start is a first run again.
        EXPECT_TRUE(LoadSettings().firstRun);
    }
}

// Covers two states: neither the maker key nor the Run key exists, then the maker key alone.
// Removal must not create what it fails to find.
TEST_F(SettingsStore, RemoveSettingsWithNothingToRemoveIsSilent) {
    DeleteKey(kRun);
    EXPECT_EQ(ErrorOf([] { RemoveSettings(); }), L"(no error)");
    MakeKey(kMaker);
    EXPECT_EQ(ErrorOf([] { RemoveSettings(); }), L"(no error)");
    EXPECT_TRUE(HasKey(kMaker));
    EXPECT_FALSE(HasKey(kRun));
}

TEST_F(SettingsStore, AFailureGoesToTheGeneralErrorReport) {
    // Continue (OK) leaves the program running; end (Cancel) ends it, here replaced
    // so that the test process goes on.
    struct Case {
        int answer;
        int ends;
    };
    int ends = 0;
    gui::App().OnFatalEnd = [&ends] { ++ends; };
    for (const Case c : {Case{IDOK, 0}, Case{IDCANCEL, 1}}) {
        SCOPED_TRACE(c.answer);
        ends = 0;
        testing_support::MessageBoxRecorder boxes(c.answer);
        // No first run took place, so the product key is missing and the save throws. CallGuarded
        // catches the exception and shows the box, which the recorder answers with c.answer.
        gui::CallGuarded([] { SaveTraySetting(true); });
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        const auto& box = boxes.Boxes()[0];
        EXPECT_EQ(box.caption, L"settings_tests");
        const std::wstring shown = L"Failed to set data for value \"systray\".";
        // Only the start is compared, because the report may go on after the error text and its
        // full stop.
        EXPECT_EQ(box.text.substr(0, shown.size()), shown) << box.text;
        EXPECT_EQ(box.flags & MB_TYPEMASK, static_cast<UINT>(MB_OKCANCEL));
        EXPECT_EQ(ends, c.ends);
    }
    gui::App().OnFatalEnd = nullptr;
}

}  // namespace
