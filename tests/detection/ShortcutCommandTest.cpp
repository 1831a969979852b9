// What a shortcut names on its drive, read from its fields: the command forms of the
// families that spread on sticks, and cmd's quoting, carets and operators.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detection/ShortcutCommand.h"

namespace {

// One path a shortcut is expected to name, cut down to its role and the first candidate tried. The
// candidates after the first are left out here and have a test of their own below.
struct Expected {
    PathRole role;
    std::wstring firstCandidate;
};

// Keeps the order in which the paths come back, so the tables below fix that order as well as the
// paths.
std::vector<Expected> Named(const ShortcutFacts& facts, std::wstring_view folder = L"E:\\") {
    std::vector<Expected> named;
    // A path may come without candidates, and front() on an empty vector is undefined, so an empty
    // text stands in for it.
    for (const NamedPath& path : PathsNamedByShortcut(facts, folder))
        named.push_back({path.role, path.candidates.empty() ? L"" : path.candidates.front()});
    return named;
}

// Indexed by the numeric value of PathRole, so a role added there needs a label here or Show reads
// past the end. Labels in another order would only mislabel failures, since both sides of a
// comparison pass through this table.
constexpr const wchar_t* kRoles[] = {L"target", L"run", L"fed", L"opened", L"named"};

// Turns a list into one line such as "run:E:\a.bat | run:E:\w\b.cmd | ", so that a failure prints
// both lists whole. An empty list gives an empty text, which is how a case that expects no path is
// compared.
std::wstring Show(const std::vector<Expected>& named) {
    std::wstring text;
    for (const Expected& e : named) text += std::wstring(kRoles[static_cast<int>(e.role)]) + L":" + e.firstCandidate + L" | ";
    return text;
}

TEST(ShortcutCommand, TheFamiliesCommandsNameTheirPayloadAndTheUsersOriginalsAsSuch) {
    // A no-break space looks blank but is not the space that separates words, so the expected path
    // has to keep it as a folder name.
    const std::wstring nbsp(1, L'\u00A0');
    struct Case {
        const char* what;
        ShortcutFacts facts;
        std::wstring folder;
        std::vector<Expected> expected;
    };
    const Case cases[] = {
        {"PlugX: %comspec% /q /c on a path of blank folders",
         {.arguments = L"/q /c \"" + nbsp + L"\\" + nbsp + L"\\RECYCLER.BIN\\files\\x32dbg.exe\"",
          .environmentTarget = L"%comspec%"},
         L"E:\\",
         {{PathRole::Run, L"E:\\" + nbsp + L"\\" + nbsp + L"\\RECYCLER.BIN\\files\\x32dbg.exe"}}},
        {"Raspberry Robin: cmd /r with mixed case and an input redirection",
         {.localBasePath = L"C:\\Windows\\System32\\cmd.exe", .arguments = L"/r CMd<Kyx.uSB"},
         L"E:\\",
         {{PathRole::Fed, L"E:\\Kyx.uSB"}}},
        {"Jenxcus: start the script, then the original, then exit",
         {.localBasePath = L"C:\\Windows\\system32\\cmd.exe",
          .arguments = L"/c start wscript /e:VBScript.Encode hnvsfd.vbs & start explorer \"Mis Fotos\"&exit"},
         L"E:\\",
         {{PathRole::Fed, L"E:\\hnvsfd.vbs"}, {PathRole::Opened, L"E:\\Mis Fotos"}}},
        {"Jenxcus: start a document by name",
         {.localBasePath = L"C:\\Windows\\system32\\cmd.exe", .arguments = L"/c start x.vbs&start informe.docx&exit"},
         L"E:\\",
         {{PathRole::Opened, L"E:\\x.vbs"}, {PathRole::Opened, L"E:\\informe.docx"}}},
        {"Runner: wscript on a script in a hidden folder, relative to the shortcut",
         {.localBasePath = L"C:\\Windows\\System32\\wscript.exe", .arguments = L"sysvolume\\run.vbs //B"},
         L"E:\\docs\\",
         {{PathRole::Fed, L"E:\\docs\\sysvolume\\run.vbs"}}},
        {"a target on the drive, by letter in the other case",
         {.idListPath = L"e:\\RECYCLER.BIN\\1\\AvastSvc.exe"},
         L"E:\\",
         {{PathRole::Target, L"E:\\RECYCLER.BIN\\1\\AvastSvc.exe"}}},
        {"a target on another drive names nothing there",
         {.localBasePath = L"D:\\x.exe", .arguments = L"C:\\y.exe"}, L"E:\\", {}},
        {"%~d0 and %cd% resolve to the drive and the working folder",
         {.localBasePath = L"C:\\Windows\\System32\\cmd.exe", .workingDir = L"E:\\w",
          .arguments = L"/c %~d0\\a.bat & call %cd%\\b.cmd"},
         L"E:\\",
         {{PathRole::Run, L"E:\\a.bat"}, {PathRole::Run, L"E:\\w\\b.cmd"}}},
        {"carets and quotes keep operators in a name",
         {.localBasePath = L"C:\\Windows\\System32\\cmd.exe", .arguments = L"/c a^&b.exe \"c&d.exe\""},
         L"E:\\",
         {{PathRole::Run, L"E:\\a&b.exe"}, {PathRole::Named, L"E:\\c&d.exe"}}},
        {"rundll32, regsvr32 and powershell -File",
         {.localBasePath = L"C:\\Windows\\System32\\cmd.exe",
          .arguments = L"/k rundll32 x.dll,Go | regsvr32 /s \\lib\\y.ocx || powershell -ep bypass -File ..\\z.ps1 > out.txt"},
         L"E:\\a\\",
         {{PathRole::Fed, L"E:\\a\\x.dll"}, {PathRole::Fed, L"E:\\lib\\y.ocx"}, {PathRole::Fed, L"E:\\z.ps1"}}},
        {"a command without a type is looked for as cmd would, and .. never leaves the root",
         {.localBasePath = L"C:\\Windows\\System32\\cmd.exe", .arguments = L"/c ..\\..\\run"},
         L"E:\\",
         {{PathRole::Run, L"E:\\run"}}},
        {"start with a title and options",
         {.localBasePath = L"C:\\Windows\\System32\\cmd.exe", .arguments = L"/c start \"\" /min /d E:\\ x.js"},
         L"E:\\",
         {{PathRole::Opened, L"E:\\x.js"}}},
        {"a share, a wildcard and an unknown variable name nothing",
         {.localBasePath = L"C:\\Windows\\System32\\cmd.exe", .arguments = L"/c \\\\srv\\s\\x.exe & echo *.exe & %x%\\y"},
         L"E:\\",
         {{PathRole::Run, L"E:\\%x%\\y"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Expected> named = Named(c.facts, c.folder);
        EXPECT_EQ(Show(named), Show(c.expected));
    }
}

// The bare name must come first, which the case expecting E:\run above also relies on. The typed
// names need only be present, in whatever order.
TEST(ShortcutCommand, ACommandWithoutATypeIsTriedWithEveryTypeThatRuns) {
    const std::vector<NamedPath> named =
        PathsNamedByShortcut({.localBasePath = L"C:\\Windows\\System32\\cmd.exe", .arguments = L"/c setup"}, L"E:\\");
    // Fatal on purpose, because named[0] below would read out of range on an empty result.
    ASSERT_EQ(named.size(), 1u);
    const std::vector<std::wstring>& c = named[0].candidates;
    EXPECT_EQ(c.front(), L"E:\\setup");
    EXPECT_NE(std::find(c.begin(), c.end(), L"E:\\setup.exe"), c.end());
    EXPECT_NE(std::find(c.begin(), c.end(), L"E:\\setup.vbs"), c.end());
}

// The outer list holds one entry per command and the inner one its words.
TEST(ShortcutCommand, SplitsAsCmdSplits) {
    using Lines = std::vector<std::vector<std::wstring>>;
    // A doubled operator separates once, with no empty command between its two characters.
    EXPECT_EQ(SplitCmdLine(L"a b&c|d&&e||f"), (Lines{{L"a", L"b"}, {L"c"}, {L"d"}, {L"e"}, {L"f"}}));
    EXPECT_EQ(SplitCmdLine(L"CMd<Kyx.uSB"), (Lines{{L"CMd", L"<Kyx.uSB"}}));
    // The blank after > is dropped and the file joins it, >> is reduced to a single >, and 2>&1
    // disappears without its & starting a new command.
    EXPECT_EQ(SplitCmdLine(L"x > out 2>&1 >>log"), (Lines{{L"x", L">out", L">log"}}));
    // Quotes stay in the word and shield the & and the blanks inside them. A caret is removed and
    // makes the next character literal, so c^ d is one word.
    EXPECT_EQ(SplitCmdLine(L"\"a & b\" c^ d ^\"e"), (Lines{{L"\"a & b\"", L"c d", L"\"e"}}));
    EXPECT_EQ(SplitCmdLine(L"  &  "), Lines{});
}

}  // namespace
