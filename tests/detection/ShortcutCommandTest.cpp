// What a shortcut names on its drive, read from its fields: the command forms of the
// families that spread on sticks, the target forms that hide a payload, cmd's quoting,
// carets and operators, and the budget that bounds what a hostile command costs.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "detection/ShortcutCommand.h"

namespace {

// Checks which paths on a stick a shortcut names, and in what role, by running made-up shortcut
// fields through the reader of its command. Most tests are tables: a case's fields go through
// Named, which reduces the answer to role and first candidate, and Show turns both that and the
// expected list into text to compare. The budget test looks at the full answer instead, with its
// counts and cut-short flag. The last two tests check the candidate list of a single command and
// the splitting of a cmd line into words.
struct Expected {
    PathRole role;
    std::wstring firstCandidate;
};

// Keeps only the first candidate of each path, so a wrong later candidate passes unnoticed here. A
// path without candidates becomes an empty string rather than a read of an empty vector. By
// default the shortcut lies in the root of E: and the drive's serial is unknown.
std::vector<Expected> Named(const ShortcutFacts& facts, std::wstring_view folder = L"E:\\",
                            std::optional<uint32_t> serial = std::nullopt) {
    std::vector<Expected> named;
    for (const NamedPath& path : FollowShortcutText(facts, folder, serial).paths)
        named.push_back({path.role, path.candidates.empty() ? L"" : path.candidates.front()});
    return named;
}

// Show indexes this by the numeric value of PathRole, so the order must be that of the enum. A
// role added there without a label here would be read past the end of the array.
constexpr const wchar_t* kRoles[] = {L"target", L"run", L"fed", L"opened", L"named"};

// Makes one string of the list, so that a single comparison covers number, order, roles and paths,
// and a failure prints both sides readably. Two programs give "run:E:\a.bat | run:E:\w\b.cmd | ";
// an empty list gives an empty string.
std::wstring Show(const std::vector<Expected>& named) {
    std::wstring text;
    for (const Expected& e : named) text += std::wstring(kRoles[static_cast<int>(e.role)]) + L":" + e.firstCandidate + L" | ";
    return text;
}

TEST(ShortcutCommand, TheFamiliesCommandsNameTheirPayloadAndTheUsersOriginalsAsSuch) {
    // A no-break space looks blank but is a valid folder name. The expected path keeps both of
    // them, so the reader must neither split words at this character nor trim it.
    const std::wstring nbsp(1, L'\u00A0');
    struct Case {
        const char* what;
        ShortcutFacts facts;
        // Where the shortcut lies, which is where relative names start. From E:\a\, x.dll is
        // E:\a\x.dll, \lib\y.ocx starts at the root and is E:\lib\y.ocx, and ..\z.ps1 climbs to
        // E:\z.ps1.
        std::wstring folder;
        std::vector<Expected> expected;
    };
    // The role tells how a file is reached. What cmd starts itself is Run; a file given to a host
    // such as wscript or rundll32, or through <, is Fed; what start or explorer opens is Opened; a
    // plain argument of another program is Named. System programs such as cmd or wscript are not
    // listed themselves, nor is the out.txt that output is redirected to.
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
        {"start takes one title: a quoted file after it is what it opens",
         {.localBasePath = L"C:\\Windows\\System32\\cmd.exe", .arguments = L"/c start \"\" \"\\sysdata\\run.vbs\""},
         L"E:\\",
         {{PathRole::Opened, L"E:\\sysdata\\run.vbs"}}},
        {"a share, a wildcard and an unknown variable name nothing",
         {.localBasePath = L"C:\\Windows\\System32\\cmd.exe", .arguments = L"/c \\\\srv\\s\\x.exe & echo *.exe & %x%\\y"},
         L"E:\\",
         {{PathRole::Run, L"E:\\%x%\\y"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No serial is passed, so a path counts only under the folder's own drive letter: D:\x.exe
        // and C:\y.exe yield nothing for E:\.
        const std::vector<Expected> named = Named(c.facts, c.folder);
        EXPECT_EQ(Show(named), Show(c.expected));
    }
}

TEST(ShortcutCommand, EveryTargetFormIsFollowedAndTheStickIsFoundUnderTheLetterItHadWhenTheSerialIsItsOwn) {
    constexpr uint32_t kSerial = 0x1A2B3C4D;
    const std::wstring cmd = L"C:\\Windows\\System32\\cmd.exe";
    struct Case {
        const char* what;
        ShortcutFacts facts;
        // The serial of the drive being looked at, as opposed to facts.volumeSerial, which the
        // shortcut recorded. Both must be known and equal before another letter is taken for this
        // drive.
        std::optional<uint32_t> serial;
        std::vector<Expected> expected;
    };
    // With equal serials F:\RECYCLER\x.exe becomes E:\RECYCLER\x.exe, and since the ID list and
    // LinkInfo then agree, it is expected once. The same path in two roles is expected twice:
    // x.vbs is a mere argument to the notepad decoy, and then the command that cmd runs.
    // LinkInfo's reading comes before the ID list's, which fixes that order.
    const Case cases[] = {
        {"a decoy LinkInfo in front of an ID list to the stick",
         {.idListPath = L"E:\\RECYCLER\\x.exe", .localBasePath = L"C:\\Windows\\notepad.exe"}, kSerial,
         {{PathRole::Target, L"E:\\RECYCLER\\x.exe"}}},
        {"a decoy LinkInfo in front of an ID list to cmd: cmd's line is read too",
         {.idListPath = cmd, .localBasePath = L"C:\\Windows\\notepad.exe", .arguments = L"/c x.vbs"}, kSerial,
         {{PathRole::Named, L"E:\\x.vbs"}, {PathRole::Run, L"E:\\x.vbs"}}},
        {"the relative path beside a decoy",
         {.localBasePath = L"C:\\Windows\\notepad.exe", .relativePath = L".\\_\\x.exe"}, kSerial,
         {{PathRole::Target, L"E:\\_\\x.exe"}}},
        {"the letter the stick had, with this drive's serial, in every form and argument",
         {.idListPath = L"F:\\RECYCLER\\x.exe", .localBasePath = L"F:\\RECYCLER\\x.exe", .workingDir = L"F:\\w",
          .arguments = L"F:\\RECYCLER\\x.dll", .volumeSerial = kSerial},
         kSerial,
         {{PathRole::Target, L"E:\\RECYCLER\\x.exe"}, {PathRole::Named, L"E:\\RECYCLER\\x.dll"}}},
        {"another letter with another serial is another drive",
         {.localBasePath = L"F:\\RECYCLER\\x.exe", .volumeSerial = kSerial + 1}, kSerial, {}},
        {"another letter when the drive's serial is not known",
         {.localBasePath = L"F:\\RECYCLER\\x.exe", .volumeSerial = kSerial}, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Show(Named(c.facts, L"E:\\", c.serial)), Show(c.expected));
    }
}

TEST(ShortcutCommand, CmdQuotesAndTrailingDotsAsCmdAndWindowsTakeThem) {
    const std::wstring cmd = L"C:\\Windows\\System32\\cmd.exe";
    struct Case {
        const char* what;
        std::wstring arguments;
        std::vector<Expected> expected;
    };
    // In the second case four quotes follow /c, so the outer pair goes and "E:\a b\r.bat" arg
    // remains: one program and one argument. With /s the pair goes even around a lone program, so
    // E:\a b\x.exe breaks at its blank into E:\a and the relative b\x.exe. An operator between the
    // quotes has the same effect, and x.exe and y.vbs become two commands. Trailing dots are
    // dropped from each part of a path, not just its end: dir.\x.vbs is dir\x.vbs.
    const Case cases[] = {
        {"an input redirection to a quoted name", L"/r CMd< \"x y.usb\"", {{PathRole::Fed, L"E:\\x y.usb"}}},
        {"the outer quotes of /c go when more are inside", L"/c \"\"E:\\a b\\r.bat\" arg\"",
         {{PathRole::Run, L"E:\\a b\\r.bat"}, {PathRole::Named, L"E:\\arg"}}},
        {"a quoted program alone keeps them", L"/c \"E:\\a b\\x.exe\"", {{PathRole::Run, L"E:\\a b\\x.exe"}}},
        {"so does it not with /s", L"/s /c \"E:\\a b\\x.exe\"",
         {{PathRole::Run, L"E:\\a"}, {PathRole::Named, L"E:\\b\\x.exe"}}},
        {"nor with an operator inside", L"/c \"x.exe & y.vbs\"",
         {{PathRole::Run, L"E:\\x.exe"}, {PathRole::Run, L"E:\\y.vbs"}}},
        {"a caret is taken out before a nested cmd reads its line", L"/c cmd /c x.exe ^& y.vbs",
         {{PathRole::Run, L"E:\\x.exe"}, {PathRole::Run, L"E:\\y.vbs"}}},
        {"a nested cmd strips its own outer quotes", L"/c cmd /c \"x.exe & y.vbs\"",
         {{PathRole::Run, L"E:\\x.exe"}, {PathRole::Run, L"E:\\y.vbs"}}},
        {"a program's name ends at a slash", L"/c cmd/c x.exe&cmd/q/k y.bat",
         {{PathRole::Run, L"E:\\x.exe"}, {PathRole::Run, L"E:\\y.bat"}}},
        {"start and call hand on their command", L"/c start /b cmd /k call wscript //B _\\r.vbs",
         {{PathRole::Fed, L"E:\\_\\r.vbs"}}},
        {"trailing dots and spaces of a name go", L"/c wscript \"dir.\\x.vbs \" & \"run.vbs. .\"",
         {{PathRole::Fed, L"E:\\dir\\x.vbs"}, {PathRole::Run, L"E:\\run.vbs"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Show(Named({.localBasePath = cmd, .arguments = c.arguments})), Show(c.expected));
    }
}

// A hostile command costs a bounded number of words and candidates however it is built,
// is followed up to that bound and is said to be cut short; a command within the budget
// is followed to its end.
TEST(ShortcutCommand, NestedFlatAndLongCommandsStayWithinTheBudget) {
    // Writes the part the given number of times, then the tail. With the default tail, x.exe sits
    // below all the nesting, so it is named only if every level is followed.
    const auto repeated = [](std::wstring_view part, size_t times, std::wstring_view tail = L"x.exe") {
        std::wstring text;
        for (size_t i = 0; i < times; ++i) text += part;
        return text + std::wstring(tail);
    };
    struct Case {
        const char* what;
        std::wstring target;
        std::wstring arguments;
        // Whether the budget is expected to run out. Over-long names expect false: they are
        // dropped for their length, which is not the same as giving up on the command.
        bool cutShort;
        std::wstring first;  // the first path it names, followed before the budget ran out
    };
    const std::wstring cmd = L"C:\\Windows\\System32\\cmd.exe";
    // The counts are chosen to stay within a shortcut's 16-bit length: "a&" 32,760 times, with its
    // last a and "/c ", makes 65,524 characters. The nested cases expect no path because the
    // budget is gone before x.exe is reached, while the flat ones have already named their first
    // file. The two length cases go just past Windows' limits: about 34,000 characters against
    // 32,767 for a path, and 256 against 255 for one name.
    const Case cases[] = {
        {"cmd /c nested 3,000 times", cmd, L"/c " + repeated(L"cmd /c ", 3000), true, L""},
        {"cmd /c nested without blanks", cmd, L"/c" + repeated(L"cmd/c", 5000), true, L""},
        {"start cmd /c nested", cmd, L"/c " + repeated(L"start cmd /c ", 2000), true, L""},
        {"call nested", cmd, L"/c " + repeated(L"call ", 10000), true, L""},
        {"carets doubled at every level", cmd, L"/c " + repeated(L"cmd /c ^^^^^^^^^^^^^^^^", 1500), true, L""},
        {"a&a&a... of 64 KB", cmd, L"/c " + repeated(L"a&", 32760, L"a"), true, L"E:\\a"},
        {"64 KB of words", cmd, L"/c " + repeated(L"x.exe ", 10900), true, L"E:\\x.exe"},
        {"64 KB of words to a script host", L"C:\\Windows\\System32\\wscript.exe", repeated(L"x.vbs ", 10900), true,
         L"E:\\x.vbs"},
        {"64 KB of different names", cmd, L"/c " + [] {
             std::wstring text;
             for (int i = 0; i < 7000; ++i) text += std::to_wstring(i) + L".vbs&";
             return text;
         }(), true, L"E:\\0.vbs"},
        {"one word of 64 KB names nothing", cmd, L"/c " + repeated(L"a", 65000, L""), false, L""},
        {"a path longer than Windows allows", cmd, L"/c " + repeated(L"a\\", 17000), false, L""},
        {"a name longer than Windows allows", cmd, L"/c x\\" + repeated(L"a", 256), false, L""},
        {"a few levels are followed to the end", cmd, L"/c cmd /c start cmd /k call x.exe", false, L"E:\\x.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LE(c.arguments.size(), 0xFFFFu);  // a shortcut's count of characters
        const ShortcutPaths followed = FollowShortcutText({.localBasePath = c.target, .arguments = c.arguments}, L"E:\\");
        size_t candidates = 0;
        for (const NamedPath& path : followed.paths) candidates += path.candidates.size();
        // The reported count must match the candidates actually handed back; otherwise the limit
        // checked next would bound a number and not the result.
        EXPECT_EQ(candidates, followed.candidates);
        EXPECT_LE(followed.candidates, kShortcutMaxCandidates);
        EXPECT_LE(followed.words, kShortcutMaxWords);
        EXPECT_EQ(followed.cutShort, c.cutShort);
        // Cut, so that a wrong 64 KB path does not fill the output.
        const std::wstring first = followed.paths.empty() ? L"" : followed.paths.front().candidates.front();
        // The expected paths are far shorter than 80 characters, so the cut cannot hide a
        // difference from a right answer.
        EXPECT_EQ(first.substr(0, 80), c.first);
    }
}

TEST(ShortcutCommand, ACommandWithoutATypeIsTriedWithEveryTypeThatRuns) {
    const std::vector<NamedPath> named =
        PathsNamedByShortcut({.localBasePath = L"C:\\Windows\\System32\\cmd.exe", .arguments = L"/c setup"}, L"E:\\");
    // Stops the test here on a wrong count, since named[0] is read next.
    ASSERT_EQ(named.size(), 1u);
    const std::vector<std::wstring>& c = named[0].candidates;
    // The name as written comes first, which is why the tables above can expect E:\run for a
    // command without a type. For the types added to it only their presence is checked, not their
    // order.
    EXPECT_EQ(c.front(), L"E:\\setup");
    EXPECT_NE(std::find(c.begin(), c.end(), L"E:\\setup.exe"), c.end());
    EXPECT_NE(std::find(c.begin(), c.end(), L"E:\\setup.vbs"), c.end());
}

TEST(ShortcutCommand, SplitsAsCmdSplits) {
    using Lines = std::vector<std::vector<std::wstring>>;
    // Single and doubled operators both end a command and are not kept, so the result does not
    // tell && from &.
    EXPECT_EQ(SplitCmdLine(L"a b&c|d&&e||f"), (Lines{{L"a", L"b"}, {L"c"}, {L"d"}, {L"e"}, {L"f"}}));
    // A redirection starts a new word even without a blank, and the < stays in front of the name,
    // setting it apart from an ordinary argument.
    EXPECT_EQ(SplitCmdLine(L"CMd<Kyx.uSB"), (Lines{{L"CMd", L"<Kyx.uSB"}}));
    // The blank after > is dropped and >> is reduced to >. 2>&1 leaves no word at all, and its &
    // does not end the command.
    EXPECT_EQ(SplitCmdLine(L"x > out 2>&1 >>log"), (Lines{{L"x", L">out", L">log"}}));
    // Quotes stay in the word, while a caret goes and makes the next character plain: c^ d is one
    // word with a blank in it, and ^"e opens no quoted stretch.
    EXPECT_EQ(SplitCmdLine(L"\"a & b\" c^ d ^\"e"), (Lines{{L"\"a & b\"", L"c d", L"\"e"}}));
    // Blank commands around an operator are left out, so the result is an empty list and not two
    // empty commands.
    EXPECT_EQ(SplitCmdLine(L"  &  "), Lines{});
}

}  // namespace
