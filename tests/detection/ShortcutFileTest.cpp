// The shortcut reader over bytes: every field in its Unicode and ANSI forms, the target
// forms a worm hides its payload behind, and files broken the ways a hostile stick
// breaks them, none of which may read past the end.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "detection/ShortcutFile.h"
#include "tests/support/ShortcutWriter.h"

namespace {

using testing_support::ShortcutBytes;
using testing_support::ShortcutLayout;

std::optional<ShortcutFacts> Parse(const std::string& bytes) {
    // A copy of exactly that size, so that a read past the end is a read outside it.
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    return ParseShortcut(copy);
}

// Overwrites four bytes in place, lowest byte first, so four bytes must already exist at that
// offset; the string does not grow. PutU32(b, 0, 0x4D) leaves 4D 00 00 00 at the front.
void PutU32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}
void PutU16(std::string& bytes, size_t at, uint32_t value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8 & 0xFF);
}

// A field that a row leaves out of `expected` keeps its default and is still compared, so a row
// also checks that the reader puts nothing into the fields its layout does not have.
struct FieldCase {
    const char* what;
    ShortcutLayout layout;
    ShortcutFacts expected;  // linkFlags and fileAttributes are not compared
};

TEST(ShortcutFile, ReadsEveryFieldInItsUnicodeAndAnsiForms) {
    // A no-break space stands here as a folder name inside the arguments. The expected text
    // repeats it, so the reader may neither trim it nor turn it into a plain space.
    const std::wstring nbsp(1, L'\u00A0');
    // In the ANSI row the layout's 0x80 is a single byte that must come back as U+20AC, as
    // Windows-1252 has it, while 0xF1 comes back as U+00F1. In the row of empty strings the
    // expected facts are the defaults: a string stored with no characters reads like one that is
    // absent.
    const FieldCase cases[] = {
        {"Unicode strings",
         {.unicode = true, .name = L"Mi USB", .relativePath = L".\\x.exe", .workingDir = L"E:\\",
          .arguments = L"/q /c \"" + nbsp + L"\\" + nbsp + L"\\RECYCLER.BIN\\files\\x32dbg.exe\"",
          .iconLocation = L"%SystemRoot%\\system32\\SHELL32.dll"},
         {.name = L"Mi USB", .relativePath = L".\\x.exe", .workingDir = L"E:\\",
          .arguments = L"/q /c \"" + nbsp + L"\\" + nbsp + L"\\RECYCLER.BIN\\files\\x32dbg.exe\"",
          .iconLocation = L"%SystemRoot%\\system32\\SHELL32.dll"}},
        {"ANSI strings, a Windows-1252 byte and a Latin-1 one",
         {.unicode = false, .name = L"Informe\x80 a\xF1o", .arguments = L"/r CMd<Kyx.uSB"},
         {.name = L"Informe\u20AC a\u00F1o", .arguments = L"/r CMd<Kyx.uSB"}},
        {"empty strings are there and empty",
         {.unicode = true, .workingDir = L"", .arguments = L""}, {}},
        {"LinkInfo, ANSI",
         {.localBasePath = L"E:\\sysvolume\\", .commonPathSuffix = L"run.vbs"},
         {.localBasePath = L"E:\\sysvolume\\", .commonPathSuffix = L"run.vbs"}},
        {"LinkInfo, Unicode offsets",
         {.localBasePath = L"E:\\\u3000\\x.exe", .linkInfoUnicode = true},
         {.localBasePath = L"E:\\\u3000\\x.exe"}},
        {"the ID list's volume and file items",
         {.idListPath = L"E:\\RECYCLER.BIN\\1\\AvastSvc.exe"}, {.idListPath = L"E:\\RECYCLER.BIN\\1\\AvastSvc.exe"}},
        {"the environment block",
         {.arguments = L"/c x.bat", .environmentTarget = L"%comspec%"},
         {.arguments = L"/c x.bat", .environmentTarget = L"%comspec%"}},
        {"everything at once",
         {.unicode = false, .idListPath = L"C:\\Windows\\System32\\cmd.exe", .localBasePath = L"C:\\Windows\\",
          .commonPathSuffix = L"System32\\cmd.exe", .name = L"n", .relativePath = L"r", .workingDir = L"w",
          .arguments = L"a", .iconLocation = L"i", .environmentTarget = L"%windir%\\system32\\cmd.exe"},
         {.idListPath = L"C:\\Windows\\System32\\cmd.exe", .localBasePath = L"C:\\Windows\\",
          .commonPathSuffix = L"System32\\cmd.exe", .name = L"n", .relativePath = L"r", .workingDir = L"w",
          .arguments = L"a", .iconLocation = L"i", .environmentTarget = L"%windir%\\system32\\cmd.exe"}},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<ShortcutFacts> facts = Parse(ShortcutBytes(c.layout));
        // An assertion and not an expectation, because the lines below dereference the optional.
        ASSERT_TRUE(facts);
        EXPECT_EQ(facts->idListPath, c.expected.idListPath);
        EXPECT_EQ(facts->localBasePath, c.expected.localBasePath);
        EXPECT_EQ(facts->commonPathSuffix, c.expected.commonPathSuffix);
        EXPECT_EQ(facts->name, c.expected.name);
        EXPECT_EQ(facts->relativePath, c.expected.relativePath);
        EXPECT_EQ(facts->workingDir, c.expected.workingDir);
        EXPECT_EQ(facts->arguments, c.expected.arguments);
        EXPECT_EQ(facts->iconLocation, c.expected.iconLocation);
        EXPECT_EQ(facts->environmentTarget, c.expected.environmentTarget);
    }
}

TEST(ShortcutFile, TargetPrefersTheEnvironmentFormThenTheLocalPathThenTheIdListThenTheRelativePath) {
    // All four sources are present and the environment form wins. Each later call drops the last
    // winner, so the next source in line has to show.
    EXPECT_EQ(Parse(ShortcutBytes({.idListPath = L"E:\\a.exe", .localBasePath = L"E:\\b.exe",
                                   .relativePath = L"c.exe", .environmentTarget = L"%comspec%"}))->Target(),
              L"%comspec%");
    // The base has no closing backslash, so Target() has to add one when it joins the suffix:
    // E:\dir and b.exe give E:\dir\b.exe.
    EXPECT_EQ(Parse(ShortcutBytes({.idListPath = L"E:\\a.exe", .localBasePath = L"E:\\dir",
                                   .commonPathSuffix = L"b.exe", .relativePath = L"c.exe"}))->Target(),
              L"E:\\dir\\b.exe");
    EXPECT_EQ(Parse(ShortcutBytes({.idListPath = L"E:\\a.exe", .relativePath = L"c.exe"}))->Target(), L"E:\\a.exe");
    EXPECT_EQ(Parse(ShortcutBytes({.relativePath = L"..\\c.exe"}))->Target(), L"..\\c.exe");
    EXPECT_EQ(Parse(ShortcutBytes({.arguments = L"x"}))->Target(), L"");
}

TEST(ShortcutFile, AMalformedFileIsNoShortcutAndIsNeverReadPastItsEnd) {
    const std::string good = ShortcutBytes({.localBasePath = L"E:\\x.exe", .name = L"n", .arguments = L"/c x",
                                            .environmentTarget = L"%comspec%"});
    const std::string withList = ShortcutBytes({.idListPath = L"E:\\a\\b.exe", .arguments = L"x"});
    const size_t linkInfo = 0x4C;  // no ID list in `good`
    struct Broken {
        const char* what;
        std::string bytes;
    };
    std::vector<Broken> cases{
        {"a 0-byte file", ""},
        {"the header alone, cut short", good.substr(0, 40)},
        {"a header size that is not 0x4C", [&] { std::string b = good; PutU32(b, 0, 0x4D); return b; }()},
        {"another class id", [&] { std::string b = good; b[4] = 2; return b; }()},
        {"an ID list size past the end", [&] { std::string b = withList; PutU16(b, 0x4C, 0xFFFF); return b; }()},
        {"a LinkInfo size past the end", [&] { std::string b = good; PutU32(b, linkInfo, 0x7FFFFFF0); return b; }()},
        {"a LinkInfo size that overflows an offset", [&] { std::string b = good; PutU32(b, linkInfo, 0xFFFFFFFF); return b; }()},
        {"a LinkInfo header larger than the LinkInfo",
         [&] { std::string b = good; PutU32(b, linkInfo + 4, 0x1000); return b; }()},
        {"a local path offset past the LinkInfo",
         [&] { std::string b = good; PutU32(b, linkInfo + 16, 0x10000); return b; }()},
        {"a local path offset backwards, into the header",
         [&] { std::string b = good; PutU32(b, linkInfo + 16, 4); return b; }()},
        {"a string count past the end", [&] {
             std::string b = ShortcutBytes({.name = L"n"});
             PutU16(b, 0x4C, 0xFFFF);
             return b;
         }()},
        {"a Unicode string cut in the middle", ShortcutBytes({.arguments = L"abcdef"}).substr(0, 0x4C + 2 + 5)},
    };
    for (const Broken& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Parse(c.bytes));
    }
    // Every prefix of a good file is either no shortcut or one that says no more than
    // the file: cutting never makes the reader invent or over-read.
    for (size_t length = 0; length < good.size(); ++length) {
        const std::optional<ShortcutFacts> facts = Parse(good.substr(0, length));
        if (facts) {
            EXPECT_LE(facts->arguments.size(), 4u) << length;
        }
    }
}

TEST(ShortcutFile, AnIdListOfOtherItemsSpellsNoPathButTheRestIsRead) {
    std::string bytes = ShortcutBytes({.idListPath = L"E:\\a.exe", .arguments = L"x"});
    // The volume item's type byte: 0x4C + 2 (list size) + 20 (root item) + 2 (item size).
    bytes[0x4C + 2 + 20 + 2] = 0x71;  // a control panel item
    const std::optional<ShortcutFacts> facts = Parse(bytes);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->idListPath, L"");
    // The arguments lie behind the ID list, so reading them shows that the reader steps over the
    // list even when it cannot spell a path from its items.
    EXPECT_EQ(facts->arguments, L"x");
}

// The shell runs a shortcut whose data blocks are broken or cut off: what came before
// them is the shortcut, and a block that breaks the file names nothing.
TEST(ShortcutFile, ABrokenOrPaddedTrailingBlockKeepsWhatParsedBeforeIt) {
    const std::string env = ShortcutBytes({.arguments = L"x", .environmentTarget = L"%comspec%"});
    const size_t envBlock = env.size() - 4 - 0x314;
    struct Case {
        const char* what;
        std::string bytes;
        std::wstring environmentTarget;
    };
    const Case cases[] = {
        {"an extra block past the end", [&] {
             std::string b = ShortcutBytes({.arguments = L"x"});
             PutU32(b, b.size() - 4, 0x1000);
             b += "\x01\x00\x00\xA0";
             return b;
         }(), L""},
        {"an environment block of the wrong size", [&] { std::string b = env; PutU32(b, envBlock, 0x20); return b; }(),
         L""},
        {"an extra block of size 5", [&] {
             std::string b = ShortcutBytes({.arguments = L"x"});
             PutU32(b, b.size() - 4, 5);
             return b;
         }(), L""},
        {"a broken block after a good one", env.substr(0, env.size() - 4) + std::string("\x10\x00\x00\x00\x02", 5),
         L"%comspec%"},
        {"the environment block cut off", env.substr(0, envBlock + 100), L""},
        {"junk after the terminal block", env + "junk after the terminal block", L"%comspec%"},
        {"padded past 1 MB after the terminal block", [&] { std::string b = env; b.resize(3u << 20, 'A'); return b; }(),
         L"%comspec%"},
        {"a padding block that runs past the first megabyte, before the environment block", [&] {
             std::string b = env.substr(0, envBlock);
             std::string pad(2u << 20, '\0');
             PutU32(pad, 0, static_cast<uint32_t>(pad.size()));
             PutU32(pad, 4, 0xA0000099);
             return b + pad + env.substr(envBlock);
         }(), L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<ShortcutFacts> facts = Parse(c.bytes);
        ASSERT_TRUE(facts);
        EXPECT_EQ(facts->arguments, L"x");
        EXPECT_EQ(facts->environmentTarget, c.environmentTarget);
    }
}

// An ID list item as Windows XP and later write a file entry: the 8.3 alias in ANSI,
// then the extension block with the long name, then the offset of that block.
std::string FileEntry(const std::string& shortName, const std::wstring& longName, uint16_t version, bool folder) {
    std::string item;
    item += static_cast<char>(folder ? 0x31 : 0x32);
    item += '\0';
    item.append(10, '\0');  // size, time, attributes
    item += shortName + '\0';
    if (item.size() % 2) item += '\0';
    const size_t blockAt = item.size();
    const size_t nameAt = version >= 9 ? 46 : version == 8 ? 42 : version == 7 ? 38 : 20;
    std::string block(nameAt, '\0');
    PutU16(block, 2, version);
    PutU32(block, 4, 0xBEEF0004);
    testing_support::shortcut_writer::Text(block, longName, true);
    block.append(2, '\0');
    block.append(2, '\0');  // the block's own offset, written below
    PutU16(block, 0, static_cast<uint32_t>(block.size()));
    item += block;
    std::string offset;
    testing_support::shortcut_writer::U16(offset, static_cast<uint32_t>(blockAt + 2));
    item += offset;
    std::string sized;
    testing_support::shortcut_writer::U16(sized, static_cast<uint32_t>(item.size() + 2));
    return sized + item;
}

// A shortcut whose ID list is My Computer, the volume and `entries`.
std::string WithIdList(const std::string& volume, const std::string& entries, const std::wstring& arguments) {
    const std::string plain = ShortcutBytes({.idListPath = L"E:\\x", .arguments = arguments});
    const size_t listSize = static_cast<uint8_t>(plain[0x4C]) | static_cast<uint8_t>(plain[0x4D]) << 8;
    // The writer's own list: My Computer (20 bytes), the volume, one entry, the end.
    const std::string myComputer = plain.substr(0x4E, 20);
    std::string volumeItem = "\x2F" + volume + '\0';
    volumeItem.resize(23, '\0');
    std::string items = myComputer;
    testing_support::shortcut_writer::U16(items, static_cast<uint32_t>(volumeItem.size() + 2));
    items += volumeItem + entries + std::string(2, '\0');
    std::string list;
    testing_support::shortcut_writer::U16(list, static_cast<uint32_t>(items.size()));
    return plain.substr(0, 0x4C) + list + items + plain.substr(0x4E + listSize);
}

TEST(ShortcutFile, TheTargetFormsAWormHidesItsPayloadBehindAreEachRead) {
    // The environment block with its flag off is a decoy: the shell goes by the ID list.
    std::string decoyEnv = ShortcutBytes({.idListPath = L"E:\\x\\run.exe", .environmentTarget = L"C:\\Windows\\notepad.exe"});
    decoyEnv[0x14 + 1] &= ~0x02;  // HasExpString, 0x200, off
    const std::optional<ShortcutFacts> noFlag = Parse(decoyEnv);
    ASSERT_TRUE(noFlag);
    EXPECT_EQ(noFlag->environmentTarget, L"");
    EXPECT_EQ(noFlag->Target(), L"E:\\x\\run.exe");

    // A decoy LinkInfo in front of an ID list to the stick: both are forms, and LinkInfo
    // says which volume it lay on.
    const std::optional<ShortcutFacts> both = Parse(ShortcutBytes({.idListPath = L"F:\\RECYCLER\\x.exe",
                                                                   .localBasePath = L"C:\\Windows\\notepad.exe",
                                                                   .relativePath = L"..\\RECYCLER\\x.exe"}));
    ASSERT_TRUE(both);
    EXPECT_EQ(both->TargetForms(),
              (std::vector<std::wstring>{L"C:\\Windows\\notepad.exe", L"F:\\RECYCLER\\x.exe", L"..\\RECYCLER\\x.exe"}));
    EXPECT_EQ(both->volumeSerial, 0x12345678u);
    std::string brokenVolume = ShortcutBytes({.localBasePath = L"E:\\x.exe", .arguments = L"a"});
    PutU32(brokenVolume, 0x4C + 0x1C, 0x7FFF);  // the VolumeID's size, past the LinkInfo
    ASSERT_TRUE(Parse(brokenVolume));
    EXPECT_FALSE(Parse(brokenVolume)->volumeSerial);
    EXPECT_EQ(Parse(brokenVolume)->localBasePath, L"E:\\x.exe");

    // 8.3 aliases in the ID list: the long names of their extension blocks, of every
    // version, are the path; an entry without a block keeps its one name.
    struct Case {
        const char* what;
        std::string entries;
        std::wstring path;
    };
    const std::wstring ideographic(1, L'\u3000');
    const Case cases[] = {
        {"Windows 8 and later",
         FileEntry("CUAREN~1", L"Cuarentena x", 9, true) + FileEntry("SYSTEM~1.EXE", L"system volume.exe", 9, false),
         L"E:\\Cuarentena x\\system volume.exe"},
        {"Windows 7, Vista and XP",
         FileEntry("A1B2~1", ideographic, 8, true) + FileEntry("LONGFO~1", L"long folder", 7, true) +
             FileEntry("RUNNER~1.VBS", L"runner script.vbs", 3, false),
         L"E:\\" + ideographic + L"\\long folder\\runner script.vbs"},
        {"a block too short for its long name: the alias is all there is", [] {
             std::string e = FileEntry("X~1.EXE", L"xx.exe", 9, false);
             PutU16(e, 2 + 20, 8);  // the block's size
             return e;
         }(),
         L"E:\\X~1.EXE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<ShortcutFacts> facts = Parse(WithIdList("E:\\", c.entries, L"a"));
        ASSERT_TRUE(facts);
        EXPECT_EQ(facts->idListPath, c.path);
        EXPECT_EQ(facts->arguments, L"a");
    }
}

}  // namespace
