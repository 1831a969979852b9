// The shortcut reader over bytes: every field in its Unicode and ANSI forms, and files
// broken the ways a hostile stick breaks them, none of which may read past the end.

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
    // The header takes 0x4C bytes and the LinkInfo follows it at once when there is no list. The
    // cases below patch it from here: its size at +0, its own header's size at +4 and the local
    // path's offset at +16.
    const size_t linkInfo = 0x4C;  // no ID list in `good`
    struct Broken {
        const char* what;
        std::string bytes;
    };
    // The patching rows damage one thing at a time, so the refusal can be put down to it. The
    // Unicode string is cut at 0x4C + 2 + 5: two bytes of count, then five bytes of text, which is
    // two and a half characters out of six.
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
        {"an extra block past the end", [&] {
             std::string b = ShortcutBytes({.arguments = L"x"});
             // The file's last four bytes are the block that ends the list. Writing a size there
             // turns the end mark into a block that claims 4096 bytes, far more than are left.
             PutU32(b, b.size() - 4, 0x1000);
             b += "\x01\x00\x00\xA0";
             return b;
         }()},
        {"an environment block of the wrong size", [&] {
             std::string b = ShortcutBytes({.environmentTarget = L"%comspec%"});
             // Nothing stands between the header and this block, so its size field is at 0x4C; it
             // now says 32 bytes.
             PutU32(b, 0x4C, 0x20);
             return b;
         }()},
        {"an extra block of size 5", [&] {
             std::string b = ShortcutBytes({});
             // Five bytes cannot hold the four-byte size and the four-byte signature that start an
             // extra block, and the value is no end mark either.
             PutU32(b, b.size() - 4, 5);
             return b;
         }()},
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
            // `good` has the arguments "/c x", four characters, so a prefix that still parses may
            // report up to four and no more. The length goes into the message to show which cut
            // failed.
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

TEST(ShortcutFile, ALargeFileIsNotReadAsAShortcutAndTrailingBytesAfterTheLastBlockAreIgnored) {
    std::string big = ShortcutBytes({.arguments = L"x"});
    // The front is still a valid shortcut, padded to 64 MB (67,108,864 bytes). Bytes after the
    // last block are accepted further down, so it is the size that gets this one refused.
    big.resize(64u << 20, '\x41');
    EXPECT_FALSE(Parse(big));
    std::string trailing = ShortcutBytes({.arguments = L"x"});
    trailing += "junk after the terminal block";
    ASSERT_TRUE(Parse(trailing));
    EXPECT_EQ(Parse(trailing)->arguments, L"x");
}

}  // namespace
