#include "detection/Signatures.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "volume/DriveFiles.h"
#include "detection/SignatureFolders.h"
#include "detection/ThreatCatalogue.h"
#include "tests/detection/DetectionFixture.h"

namespace {

using namespace std::string_literals;
using detection_test::Attributes;
using detection_test::File;
using detection_test::Folder;
using detection_test::RemoveContents;
using Kind = SignatureSet::ListKind;

// Contents written to the stick, with their digests as md5sum, sha1sum and sha256sum give them.
const std::string kWorm = "nuevo gusano\r\n";
// A signature pairs a digest with a size, so a change to one of these texts must also change the
// sizes in the tests: kWorm has 14 bytes, kShaWorm 24 and kBootAutorun 42.
constexpr const char* kWormMd5 = "158a221281aff758dff564af336556b4";
const std::string kShaWorm = "otro gusano con sha256\r\n";
constexpr const char* kShaWormSha256 = "dddd2aed73d6ecb4779e003603dd5321d22e107cb48a3523489e4906b500dbf2";
const std::string kBootAutorun = "[autorun]\r\nlabel=ARRANQUE\r\nicon=boot.ico\r\n";
constexpr const char* kBootAutorunMd5 = "0a5d7d1a8d576fb081042e736a0ce44c";
constexpr const char* kBootAutorunSha256 = "82b81d55a83053a173cc4ae374482e1e0d9e9a81635716df4396b73242264c19";
// "[autorun]\r\nlabel=ARRANQUE\r\nicon=boot.icx\r\n": the same size, another content.
constexpr const char* kSameSizeSha256 = "97fc3d93b0804c58b58a2881820cf3734f4339e7e9d1f0fa7ea272d9674d52cc";
constexpr const char* kSampleSha1 = "ac5b5fbe5bbcc08340dce56d0bf2d72412af25d8";

// For failure messages only.
std::string Narrow(std::wstring_view text) {
    std::string narrow;
    for (const wchar_t c : text) narrow += c < 0x80 ? static_cast<char>(c) : '?';
    return narrow;
}

// Turns 2 * N hex digits into N bytes, two digits at a time: "15" becomes 0x15. A shorter text or
// a pair that does not begin with a hex digit makes substr or stoi throw, which fails the test
// that passed it.
template <size_t N>
std::array<uint8_t, N> Bytes(std::string_view hex) {
    std::array<uint8_t, N> bytes{};
    for (size_t i = 0; i < N; ++i) bytes[i] = static_cast<uint8_t>(std::stoi(std::string(hex.substr(2 * i, 2)), nullptr, 16));
    return bytes;
}

// What a whole reading of a file with these digests gives.
FileDigests Md5(std::string_view hex) {
    FileDigests d;
    d.kinds = kMd5Bit;
    d.whole = true;
    d.md5 = Bytes<16>(hex);
    return d;
}
// The length picks the algorithm: 40 digits are a SHA-1 of 20 bytes, and anything else is taken as
// the 64 digits of a SHA-256.
FileDigests Sha(std::string_view hex) {
    FileDigests d;
    d.kinds = hex.size() == 40 ? kSha1Bit : kSha256Bit;
    d.whole = true;
    if (hex.size() == 40) d.sha1 = Bytes<20>(hex);
    else d.sha256 = Bytes<32>(hex);
    return d;
}

TEST(SignatureLines, EachLineIsUsedWholeOrLeftOutWithItsReason) {
    const std::string md5 = kWormMd5;
    struct Case {
        const char* what;
        Kind kind;
        std::string text;
        // The three counts are separate. A line with "*" as its size goes to anySize and is not
        // bad, and a blank line, even one of spaces, goes to none of them, as the CR LF row shows
        // with 2, 0, 0.
        int signatures, anySize, bad;
        // Compared as a prefix, so a row may give just the beginning of the sentence, such as "el
        // MD5".
        const wchar_t* reason;  // of the first bad line
        // One lookup that must find this name (empty: nothing to look up).
        int64_t size;
        FileDigests digests;
        // A null pointer means that the lookup must find nothing. Colons belong to the name, so
        // "Win.A:b:c" stays whole, but numbers at the end are functionality levels and are cut
        // off: "Win.B:73:255" is found as "Win.B".
        const wchar_t* name;
    } const cases[] = {
        {"plain", Kind::Md5Detect, md5 + ":14:Win.Worm.Ejemplo-1\n", 1, 0, 0, L"", 14, Md5(kWormMd5), L"Win.Worm.Ejemplo-1"},
        {"upper-case digest", Kind::Md5Detect, "158A221281AFF758DFF564AF336556B4:14:Mayus\n", 1, 0, 0, L"", 14,
         Md5(kWormMd5), L"Mayus"},
        {"CR LF, no end on the last", Kind::Md5Detect, md5 + ":14:Uno\r\n\r\n  \r\n" + md5 + ":15:Dos", 2, 0, 0, L"",
         15, Md5(kWormMd5), L"Dos"},
        {"another size is another signature", Kind::Md5Detect, md5 + ":15:Otro\n", 1, 0, 0, L"", 14, Md5(kWormMd5),
         nullptr},
        {"name with colons", Kind::Md5Detect, md5 + ":14:Win.A:b:c\n", 1, 0, 0, L"", 14, Md5(kWormMd5), L"Win.A:b:c"},
        {"functionality levels after the name", Kind::Md5Detect, md5 + ":14:Win.B:73:255\n", 1, 0, 0, L"", 14,
         Md5(kWormMd5), L"Win.B"},
        {"2-GB size", Kind::Md5Detect, md5 + ":2147483648:Grande\n", 1, 0, 0, L"", 2147483648ll, Md5(kWormMd5),
         L"Grande"},
        {"any size is left out and counted", Kind::Md5Detect, md5 + ":*:Todos:73\n", 0, 1, 0, L"", 14, Md5(kWormMd5),
         nullptr},
        {"digest one character short", Kind::Md5Detect, md5.substr(1) + ":14:Corto\n", 0, 0, 1,
         L"el MD5 no tiene 32 cifras hexadecimales", 14, Md5(kWormMd5), nullptr},
        {"not hex", Kind::Md5Detect, "g" + md5.substr(1) + ":14:X\n", 0, 0, 1, L"el MD5", 0, {}, nullptr},
        {"size past 64 bits", Kind::Md5Detect, md5 + ":99999999999999999999:X\n", 0, 0, 1, L"tamaño no válido", 0, {},
         nullptr},
        {"negative size", Kind::Md5Detect, md5 + ":-14:X\n", 0, 0, 1, L"tamaño no válido", 0, {}, nullptr},
        {"no name", Kind::Md5Detect, md5 + ":14:\n", 0, 0, 1, L"falta el nombre", 0, {}, nullptr},
        {"two fields", Kind::Md5Detect, md5 + ":14\n", 0, 0, 1, L"faltan campos", 0, {}, nullptr},
        {"control character in the name", Kind::Md5Detect, md5 + ":14:a\x1b[2Jb\n", 0, 0, 1,
         L"nombre con caracteres de control", 0, {}, nullptr},
        {"first bad line is named", Kind::Md5Detect, md5 + ":14:Bueno\nmal\n" + md5 + ":x:Y\n", 1, 0, 2,
         L"faltan campos", 14, Md5(kWormMd5), L"Bueno"},
        {"empty file", Kind::Md5Detect, "", 0, 0, 0, L"", 14, Md5(kWormMd5), nullptr},
        {"SHA-256 in .hsb", Kind::ShaDetect, std::string(kShaWormSha256) + ":24:Sha.Gusano\n", 1, 0, 0, L"", 24,
         Sha(kShaWormSha256), L"Sha.Gusano"},
        {"SHA-1 in .hsb", Kind::ShaDetect, std::string(kSampleSha1) + ":30:Sha1.Muestra\n", 1, 0, 0, L"", 30,
         Sha(kSampleSha1), L"Sha1.Muestra"},
        {"MD5 in .hsb", Kind::ShaDetect, md5 + ":14:X\n", 0, 0, 1, L"el SHA-1 o SHA-256", 0, {}, nullptr},
    };
    for (const Case& c : cases) {
        SignatureSet set;
        const ListLoad load = set.AddText(c.kind, c.text, L"prueba.hdb");
        set.Seal();
        EXPECT_EQ(load.signatures, c.signatures) << c.what;
        EXPECT_EQ(load.anySize, c.anySize) << c.what;
        EXPECT_EQ(load.bad, c.bad) << c.what;
        EXPECT_TRUE(load.firstBadReason.starts_with(c.reason)) << c.what << ": " << Narrow(load.firstBadReason);
        // Size 0 marks a row without a lookup. The others ask for one size and digest, so a line
        // with the right digest and size 15 must not answer for 14.
        if (c.size) {
            const std::optional<SignatureName> hit = set.Detects(c.size, c.digests);
            EXPECT_EQ(hit.has_value(), c.name != nullptr) << c.what;
            if (hit && c.name) {
                EXPECT_EQ(hit->name, c.name) << c.what;
                EXPECT_EQ(hit->file, L"prueba.hdb") << c.what;
            }
        }
    }
}

TEST(SignatureLines, FirstBadLineNumberAndNoTextAtAll) {
    SignatureSet set;
    const ListLoad load = set.AddText(Kind::Md5Detect, std::string(kWormMd5) + ":14:A\r\n\r\nxx:1:B\r\n", L"a.hdb");
    // Blank lines count towards the number: the good line is 1, the empty one 2, and "xx:1:B" is
    // 3.
    EXPECT_EQ(load.firstBadLine, 3);
    // The s suffix keeps the NUL bytes, at which a plain literal would end. They come after a
    // well-formed line, so the reader has to take back what it had already accepted from this
    // text.
    const ListLoad binary = set.AddText(Kind::Md5Detect, std::string(kWormMd5) + ":15:C\n\0\0\0"s, L"b.hdb");
    EXPECT_EQ(binary.skipped, L"no es un archivo de texto");
    set.Seal();
    EXPECT_EQ(set.Signatures(), 1);  // nothing of the binary file
}

TEST(SignatureLines, IgnoredNamesLeaveOutTheLinesReadAfterThem) {
    SignatureSet set;
    // Kept without its line end, because the digest in the ignore list is computed over this text
    // alone.
    const std::string second = std::string(kWormMd5) + ":15:Win.Dos";
    // Three forms of rule: a bare name, a name tied to the digest of one whole line, and a name
    // that itself has colons. The last must not be mistaken for the second, so what follows a
    // colon counts as a digest only when it is one. This list has to be read before the signatures
    // it applies to.
    set.AddText(Kind::IgnoreNames, "Win.Uno\r\nWin.Dos:" + TextDigest(second) + "\r\nWin.Con:Dos:Puntos\r\n", L"a.ign2");
    const ListLoad load = set.AddText(Kind::Md5Detect,
                                      std::string(kWormMd5) + ":14:Win.Uno\n" + second + "\n" + kWormMd5 +
                                          ":16:Win.Dos\n" + kWormMd5 + ":17:Win.Con:Dos:Puntos\n",
                                      L"a.hdb");
    set.Seal();
    // The four lines share one MD5 and differ in size, which tells them apart. 14 goes by its bare
    // name, 15 by name and digest, 17 by its name with colons; 16 is also called Win.Dos but has
    // another digest and stays.
    EXPECT_EQ(load.dropped, 3);
    EXPECT_EQ(load.signatures, 1);
    // name:md5 ignores only the line with that digest; the same name elsewhere stays.
    ASSERT_TRUE(set.Detects(16, Md5(kWormMd5)));
    EXPECT_FALSE(set.Detects(15, Md5(kWormMd5)));
}

TEST(SignatureLines, AllowedFilesAndPartReadsNeverMatch) {
    SignatureSet set;
    set.AddText(Kind::Md5Allow, std::string(kBootAutorunMd5) + ":42:autorun.inf\n", L"permitidos.fp");
    set.AddText(Kind::Md5Detect, std::string(kWormMd5) + ":14:W\n", L"a.hdb");
    // What "Restaurar y permitir" writes: the SHA-256 of the file, which an MD5 of the
    // same size does not stand for.
    set.AddText(Kind::ShaAllow, std::string(kBootAutorunSha256) + ":43:autorun.inf\r\n", L"permitidos.sfp");
    set.Seal();
    // KindsFor() says which digests are worth computing for a file of that size. Size 42 has just
    // an MD5 line, 43 just a SHA-256 line, and 44 has none, so the answer is 0.
    EXPECT_EQ(set.KindsFor(42), kMd5Bit);
    EXPECT_EQ(set.KindsFor(43), kSha256Bit);
    EXPECT_EQ(set.KindsFor(44), 0u);
    EXPECT_TRUE(set.Allowed(42, Md5(kBootAutorunMd5)));
    EXPECT_TRUE(set.Allowed(43, Sha(kBootAutorunSha256)));
    EXPECT_FALSE(set.Allowed(43, Sha(kSameSizeSha256)));
    EXPECT_FALSE(set.Allowed(43, Md5(kBootAutorunMd5)));
    EXPECT_FALSE(set.Allowed(42, Sha(kBootAutorunSha256)));
    // The digest is the right one for 14 bytes, and clearing `whole` alone must stop the match:
    // the digest of a part says nothing certain about the file.
    FileDigests part = Md5(kWormMd5);
    part.whole = false;
    EXPECT_FALSE(set.Detects(14, part));
    EXPECT_FALSE(set.Allowed(42, Md5(kWormMd5)));
    FileDigests partSha = Sha(kBootAutorunSha256);
    partSha.whole = false;
    EXPECT_FALSE(set.Allowed(43, partSha));
}

// Gives a test two empty list folders on C:, one in the place of the folder beside the program and
// one in the place of the user's, on top of the stick that DriveE provides.
class SignatureFiles : public detection_test::DriveE {
protected:
    void SetUp() override {
        DriveE::SetUp();
        // Clears what an interrupted run may have left, since a stray list would change the
        // counts.
        RemoveContents(kRoot);
        Folder(kRoot);
        Folder(kBeside);
        Folder(kUser);
    }
    void TearDown() override {
        // The contents go first because RemoveDirectoryW fails on a folder that is not empty.
        RemoveContents(kRoot);
        RemoveDirectoryW(kRoot);
        DriveE::TearDown();
    }
    static constexpr const wchar_t* kRoot = L"C:\\firmas-prueba";
    static constexpr const wchar_t* kBeside = L"C:\\firmas-prueba\\programa";
    static constexpr const wchar_t* kUser = L"C:\\firmas-prueba\\usuario";
};

TEST_F(SignatureFiles, LinesAcrossReadBlocksAndALineTooLong) {
    // More than one read block of lines, and a line longer than a block in the middle.
    std::string text;
    // Sizes run from 100 to 20099, so each line is a signature of its own under the same MD5. At
    // about 60 bytes a line this makes some 1.2 MB, and the name in the next line alone is
    // 2,097,152 characters.
    for (int i = 0; i < 20000; ++i) text += std::string(kWormMd5) + ":" + std::to_string(100 + i) + ":Relleno.Numero-" + std::to_string(i) + "\r\n";
    text += std::string(kWormMd5) + ":14:" + std::string(1 << 21, 'x') + "\r\n";
    text += std::string(kWormMd5) + ":14:Tras.La.Larga\r\n";
    File(std::wstring(kUser) + L"\\grande.hdb", text);
    SignatureSet set;
    const ListLoad load = set.AddFile(std::wstring(kUser) + L"\\grande.hdb", ListTrust::Full);
    set.Seal();
    // The 20000 filler lines and the one after the long line. The long line is the 20001st of the
    // file, so the number expected below is the same by coincidence. Finding "Tras.La.Larga" shows
    // that reading picks up again at the next line end and does not take the rest of the long line
    // for a new one.
    EXPECT_EQ(load.signatures, 20001);
    EXPECT_EQ(load.bad, 1);
    EXPECT_EQ(load.firstBadLine, 20001);
    EXPECT_EQ(load.firstBadReason, L"línea demasiado larga");
    EXPECT_EQ(set.Detects(14, Md5(kWormMd5))->name, L"Tras.La.Larga");
    EXPECT_EQ(set.Detects(20099, Md5(kWormMd5))->name, L"Relleno.Numero-19999");

    EXPECT_EQ(set.AddFile(std::wstring(kUser) + L"\\falta.hdb", ListTrust::Full).skipped, L"no se puede leer");
}

TEST_F(SignatureFiles, AListFoundNotTextHalfWayLeavesNothingBehind) {
    // The middle list's names fill more than a block of names, and its NUL comes after
    // the first read block: the lists on either side keep their own names.
    std::string middle;
    for (int i = 0; i < 12000; ++i)
        middle += std::string(kWormMd5) + ":" + std::to_string(100 + i) + ":" + std::string(90, 'n') + "\r\n";
    middle += "\0"s;
    File(std::wstring(kUser) + L"\\a.hdb", std::string(kWormMd5) + ":14:Primera\r\n");
    File(std::wstring(kUser) + L"\\b.hdb", middle);
    File(std::wstring(kUser) + L"\\c.hdb", std::string(kWormMd5) + ":15:Segunda\r\n");
    SignatureSet set;
    set.AddFile(std::wstring(kUser) + L"\\a.hdb", ListTrust::Full);
    EXPECT_EQ(set.AddFile(std::wstring(kUser) + L"\\b.hdb", ListTrust::Full).skipped, L"no es un archivo de texto");
    set.AddFile(std::wstring(kUser) + L"\\c.hdb", ListTrust::Full);
    set.Seal();
    // One from a.hdb and one from c.hdb. Undoing the middle list has to take back its names along
    // with its 12000 entries; otherwise "Segunda", stored after it, could come back with a wrong
    // name or file. Size 100, looked up last, was the middle list's first entry.
    EXPECT_EQ(set.Signatures(), 2);
    const std::optional<SignatureName> first = set.Detects(14, Md5(kWormMd5)), third = set.Detects(15, Md5(kWormMd5));
    ASSERT_TRUE(first && third);
    EXPECT_EQ(first->name, L"Primera");
    EXPECT_EQ(third->name, L"Segunda");
    EXPECT_EQ(third->file, L"c.hdb");
    EXPECT_FALSE(set.Detects(100, Md5(kWormMd5)));
}

TEST_F(SignatureFiles, AllowListsOnlyFromTheUsersFolderAndReadAgainOnlyWhenChanged) {
    File(std::wstring(kBeside) + L"\\permitidos.fp", std::string(kBootAutorunMd5) + ":42:autorun.inf\r\n");
    File(std::wstring(kBeside) + L"\\oficina.hdb", std::string(kWormMd5) + ":14:Win.Worm.Ejemplo-1\r\n");
    SignatureFolders folders(kBeside, kUser);
    EXPECT_TRUE(folders.Refresh());
    EXPECT_EQ(folders.Set()->Signatures(), 1);
    EXPECT_EQ(folders.Set()->AllowedFiles(), 0);
    // Nothing was written since the last call, so there is nothing to read again and the answer is
    // false.
    EXPECT_FALSE(folders.Refresh());

    File(std::wstring(kUser) + L"\\permitidos.fp", std::string(kBootAutorunMd5) + ":42:autorun.inf\r\n");
    EXPECT_TRUE(folders.Refresh());
    EXPECT_EQ(folders.Set()->AllowedFiles(), 1);
    // The refused list is reported again although the user's folder now has one of the same name.
    // The summary comes last and counts just the two lists in use.
    const std::vector<std::wstring> lines = folders.LogLines();
    EXPECT_EQ(lines, (std::vector<std::wstring>{
                         L"firmas  permitidos.fp: las listas de permitidos solo se leen de la carpeta del usuario, no se usa",
                         L"firmas externas  1 firma y 1 archivo permitido, de 2 listas; 0 líneas omitidas"}));
    EXPECT_FALSE(folders.Refresh());
}

TEST_F(SignatureFiles, RestaurarYPermitirAppendsToANewListThenToTheSameOne) {
    const std::wstring user = std::wstring(kUser) + L"\\Corvelle\\Zentavo\\firmas";
    // The folder lies three levels below one that exists, so the call has to create the path
    // before it writes the list.
    ASSERT_TRUE(AppendAllowedFiles(user, {{kBootAutorunSha256, 42, L"autorun.inf"}}));
    // A list edited by hand whose last line has no end.
    HANDLE list = CreateFileW((user + L"\\permitidos.sfp").c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD written = 0;
    WriteFile(list, "x:1:y", 5, &written, nullptr);
    // The handle was opened without sharing, so it must be closed before the next append can open
    // the list.
    CloseHandle(list);
    ASSERT_TRUE(AppendAllowedFiles(user, {{kShaWormSha256, 24, L"a\x01.exe"}}));
    // The second append first ends the unfinished line; without that "x:1:y" and the new digest
    // would run together and the new entry would be lost. The control character in the name
    // becomes "_", since the reader refuses names that have one.
    EXPECT_EQ(detection_test::ContentOf(user + L"\\permitidos.sfp"),
              std::string(kBootAutorunSha256) + ":42:autorun.inf\r\nx:1:y\r\n" + kShaWormSha256 + ":24:a_.exe\r\n");
    // The list it writes is one the lists' reader takes whole.
    SignatureSet set;
    const ListLoad load = set.AddFile(user + L"\\permitidos.sfp", ListTrust::Full);
    set.Seal();
    EXPECT_EQ(load.allowed, 2);
    EXPECT_EQ(load.bad, 1);  // the hand-made line
    EXPECT_TRUE(set.Allowed(42, Sha(kBootAutorunSha256)));
}

// The program run from a stick: its folder of lists there is read only as the stick's own
// plain entries. What a link there leads to is never read, and says so in the log.
TEST_F(SignatureFiles, OnAStickTheProgramsListsAreReadOnlyAsTheDrivesOwnEntries) {
    constexpr wchar_t kKit[] = L"E:\\Zentavo";
    constexpr wchar_t kStickFolder[] = L"E:\\Zentavo\\firmas";
    const std::string line = std::string(kWormMd5) + ":14:Win.Worm.Ejemplo-1\r\n";
    const std::string other = std::string(kWormMd5) + ":15:Win.Worm.Otro\r\n";
    const std::wstring elsewhere = std::wstring(kBeside) + L"\\oficina.hdb";  // on C:
    struct Case {
        const char* what;
        std::function<bool()> make;  // false: this system cannot make that link
        int signatures;
        std::vector<std::wstring> lines;  // before the summary
    };
    // Returns true so that a case can chain its own step with && and hand back whether its link
    // could be made.
    const auto folderWithLists = [&] {
        Folder(kStickFolder);
        File(std::wstring(kStickFolder) + L"\\otra.hdb", other);
        return true;
    };
    // The counts follow from what may be read: both lists in the plain folder give 2, a linked
    // folder gives 0 wherever it leads, and a single linked list costs just itself, so otra.hdb
    // still gives 1.
    const Case cases[] = {
        {"a plain folder", [&] { return folderWithLists() && (File(std::wstring(kStickFolder) + L"\\oficina.hdb", line), true); },
         2, {}},
        {"the folder a link to the PC's disk",
         [&] { return testing_support::PlantLink(kStickFolder, kBeside, true); }, 0,
         {L"firmas  E:\\Zentavo\\firmas: es un enlace o está en otra unidad, no se usa"}},
        {"the folder a link to another folder of the stick",
         [&] {
             Folder(L"E:\\otra");
             File(L"E:\\otra\\oficina.hdb", line);
             return testing_support::PlantLink(kStickFolder, L"E:\\otra", true);
         },
         0, {L"firmas  E:\\Zentavo\\firmas: es un enlace o está en otra unidad, no se usa"}},
        {"a list a link to a list on the PC's disk",
         [&] { return folderWithLists() && testing_support::PlantLink(std::wstring(kStickFolder) + L"\\oficina.hdb", elsewhere, false); },
         1, {L"firmas  oficina.hdb: es un enlace o está en otra unidad, no se usa"}},
    };
    File(elsewhere, line);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Links are taken off first, so the clearing that follows meets the stick's own entries
        // and no way into C:.
        testing_support::RemoveLinksBelow(L"E:\\");
        RemoveContents(L"E:\\");
        Folder(kKit);
        // Skipping leaves the whole test, so the cases after this one and the part about a busy
        // list do not run either.
        if (!c.make()) GTEST_SKIP() << "no link can be made here: " << c.what;
        SignatureFolders folders(kStickFolder, L"");
        EXPECT_TRUE(folders.Refresh());
        EXPECT_EQ(folders.Set()->Signatures(), c.signatures);
        std::vector<std::wstring> lines = folders.LogLines();
        lines.pop_back();
        EXPECT_EQ(lines, c.lines);
        // The same folder again is no change: a link is not read at every run either.
        EXPECT_FALSE(folders.Refresh());
    }
    testing_support::RemoveLinksBelow(L"E:\\");
    // The second half runs on both folders with the same expected counts, so the one beside the
    // program must be left with no list but the one written in the loop.
    DeleteFileW(elsewhere.c_str());
    // A list that another program is writing is not read, on a stick or off it, and is
    // read once that program lets go.
    RemoveContents(L"E:\\");
    Folder(kKit);
    folderWithLists();
    for (const std::wstring& folder : {std::wstring(kStickFolder), std::wstring(kBeside)}) {
        SCOPED_TRACE(Narrow(folder));
        const std::wstring list = folder + L"\\otra.hdb";
        File(list, other);
        // The writer shares both reading and writing, so it does not shut the reader out itself.
        // The refusal comes from the reader's side, which does not accept a writer at work on the
        // list.
        FileHandle writer(CreateFileW(list.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(writer);
        SignatureFolders folders(folder, L"");
        folders.Refresh();
        EXPECT_EQ(folders.Set()->Signatures(), 0);
        EXPECT_EQ(folders.LogLines().front(), L"firmas  otra.hdb: no se puede leer, no se usa");
        // Assigning an empty handle closes the real one, which the write on the next line and the
        // second Refresh() both depend on.
        writer = FileHandle();
        File(list, other + line);  // written, and so read again
        EXPECT_TRUE(folders.Refresh());
        EXPECT_EQ(folders.Set()->Signatures(), 2);
    }
}

// A drive that says it is a fixed disk (a USB hard disk, or a stick that reports itself
// so) is anyone's as much as a removable one: its folder of lists beside the program,
// and a folder of /firmas there, are read only as its own plain entries. Wine's Z: is
// such a drive: fixed, and not the one Windows is on.
TEST_F(SignatureFiles, OnAFixedDriveThatIsNotTheSystemsTheListsAreReadOnlyAsItsOwnEntries) {
    if (GetDriveTypeW(L"Z:\\") != DRIVE_FIXED) GTEST_SKIP() << "no fixed drive besides the system's here";
    const std::wstring kit = L"Z:\\tmp\\zentavo-firmas-" + std::to_wstring(GetCurrentProcessId());
    const std::wstring folder = kit + L"\\firmas";
    const std::string line = std::string(kWormMd5) + ":14:Win.Worm.Ejemplo-1\r\n";
    File(std::wstring(kBeside) + L"\\oficina.hdb", line);
    struct Case {
        const char* what;
        bool besideProgram;  // or a folder added for one run, as /firmas
    };
    for (const Case& c : {Case{"beside the program", true}, Case{"a folder of /firmas", false}}) {
        SCOPED_TRACE(c.what);
        testing_support::RemoveLinksBelow(kit);  // before any removal: one would follow the link
        RemoveContents(kit);
        Folder(kit);
        if (!testing_support::PlantLink(folder, kBeside, true)) GTEST_SKIP() << "no link can be made here";
        SignatureFolders folders(c.besideProgram ? folder : L"", L"");
        if (!c.besideProgram) folders.AddDetectionFolder(folder);
        EXPECT_TRUE(folders.Refresh());
        EXPECT_EQ(folders.Set()->Signatures(), 0);
        EXPECT_EQ(folders.LogLines().front(), L"firmas  " + folder + L": es un enlace o está en otra unidad, no se usa");
    }
    testing_support::RemoveLinksBelow(kit);
    RemoveContents(kit);
    RemoveDirectoryW(kit.c_str());
}

// Memory that runs out while a list is read, as it does in a 32-bit process whose address
// space is spent: that list is left out whole, the one before it stays, and nothing is
// thrown. Only the 32-bit build's address space can be spent here.
TEST_F(SignatureFiles, AListWhoseReadingRunsOutOfMemoryIsLeftOutWhole) {
    if (sizeof(void*) != 4) GTEST_SKIP() << "a 64-bit address space cannot be spent";
    std::string big;
    for (int i = 0; i < 300000; ++i) big += std::string(kWormMd5) + ":" + std::to_string(1000 + i) + ":B\r\n";
    File(std::wstring(kUser) + L"\\a.hdb", std::string(kWormMd5) + ":14:Primera\r\n");
    File(std::wstring(kUser) + L"\\b.hdb", big);  // its array alone takes 9 MB
    // The largest budget there is, so the refusal below comes from an allocation that fails and
    // not from the limit on memory.
    SignatureSet set(SIZE_MAX);
    set.AddFile(std::wstring(kUser) + L"\\a.hdb", ListTrust::Full);
    ListLoad load;
    {
        // Every free range of the address space taken, then 4 MB given back: room for the
        // list's read block, not for its array.
        std::vector<void*> taken;
        // Goes from 64 MB down to 64 KB by halves, so that smaller ranges fill the gaps the larger
        // ones leave. The ranges are reserved and not committed, which spends addresses without
        // spending memory.
        for (size_t chunk = size_t{64} << 20; chunk >= (64 << 10); chunk /= 2)
            while (void* range = VirtualAlloc(nullptr, chunk, MEM_RESERVE, PAGE_NOACCESS)) taken.push_back(range);
        size_t given = 0;
        while (given < (size_t{4} << 20) && !taken.empty()) {
            MEMORY_BASIC_INFORMATION info{};
            VirtualQuery(taken.back(), &info, sizeof info);
            given += info.RegionSize;
            VirtualFree(taken.back(), 0, MEM_RELEASE);
            taken.pop_back();
        }
        load = set.AddFile(std::wstring(kUser) + L"\\b.hdb", ListTrust::Full);
        // The rest is given back before the checks, which need memory of their own to report a
        // failure.
        for (void* range : taken) VirtualFree(range, 0, MEM_RELEASE);
    }
    EXPECT_EQ(load.skipped, L"no hay memoria para leerla");
    set.Seal();
    EXPECT_EQ(set.Signatures(), 1);
    ASSERT_TRUE(set.Detects(14, Md5(kWormMd5)));
    EXPECT_EQ(set.Detects(14, Md5(kWormMd5))->name, L"Primera");
    EXPECT_FALSE(set.Detects(1000, Md5(kWormMd5)));
}

class OutsideSignatureRuns : public SignatureFiles {
protected:
    // A stick with a file only an outside .hdb knows, one an .hsb SHA-256 knows, and a
    // boot stick's autorun.inf that the user allowed.
    void MakeStick() {
        Folder(L"E:\\docs");
        File(L"E:\\docs\\nuevo.bin", kWorm);
        File(L"E:\\otro.dat", kShaWorm);
        File(L"E:\\autorun.inf", kBootAutorun);
        File(std::wstring(kBeside) + L"\\oficina.hdb", std::string(kWormMd5) + ":14:Win.Worm.Ejemplo-1\r\n");
        File(std::wstring(kBeside) + L"\\sha.hsb", std::string(kShaWormSha256) + ":24:Win.Sha.Ejemplo\r\n");
        File(std::wstring(kUser) + L"\\permitidos.fp", std::string(kBootAutorunMd5) + ":42:autorun.inf\r\n");
    }
    ThreatCatalogue WithSignatures(SignatureFolders& folders) {
        folders.Refresh();
        ThreatCatalogue catalogue = ThreatCatalogue::BuiltIn();
        // The catalogue borrows a plain pointer to the set that `folders` holds. Keep `folders`
        // alive, and do not refresh it, for as long as the catalogue is in use.
        catalogue.signatures = folders.Set().get();
        return catalogue;
    }
};

TEST_F(OutsideSignatureRuns, FullAndQuickWalksFindTheOutsideOnesAndLeaveTheAllowedFile) {
    MakeStick();
    SignatureFolders folders(kBeside, kUser);
    const ThreatCatalogue catalogue = WithSignatures(folders);
    Run(L"E:", true, catalogue);
    // The autorun.inf is missing because its MD5 and its 42 bytes are in the user's allow list.
    EXPECT_EQ(Detected(), (std::vector<std::wstring>{L"E:\\docs\\nuevo.bin", L"E:\\otro.dat"}));
    EXPECT_EQ(Logged(), (std::vector<std::wstring>{L"E:\\docs\\nuevo.bin  (Win.Worm.Ejemplo-1, oficina.hdb)",
                                                    L"E:\\otro.dat  (Win.Sha.Ejemplo, sha.hsb)"}));

    ProgressWindow->Memo1.Clear();
    Run(L"E:", false, catalogue);
    // The quick walk does not reach into docs, so the worm there goes unreported and the one in
    // the root remains.
    EXPECT_EQ(Detected(), (std::vector<std::wstring>{L"E:\\otro.dat"}));

    // Without the lists the autorun.inf is a threat as ever, and the others are not.
    ProgressWindow->Memo1.Clear();
    Run(L"E:", true);
    EXPECT_EQ(Detected(), (std::vector<std::wstring>{L"E:\\autorun.inf"}));
}

// One memory budget for all the lists: a list that would pass it is left out whole, with
// its line, and the lists read before and after it that fit stay. Whatever is left out,
// the program's own rules still clean.
TEST_F(OutsideSignatureRuns, AListPastTheMemoryBudgetIsLeftOutWholeAndTheRestStillCleans) {
    const auto lines = [](int count, size_t nameLength) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += std::string(kWormMd5) + ":" + std::to_string(1000 + i) + ":" + std::string(nameLength, 'g') +
                    std::to_string(i) + "\r\n";
        return text;
    };
    std::string shaLines;
    for (int i = 0; i < 2000; ++i) shaLines += std::string(kShaWormSha256) + ":" + std::to_string(1000 + i) + ":S\r\n";
    // Number 1 of these is "Win.Worm.Ejemplo-1", the name oficina.hdb gives to nuevo.bin. Had even
    // the first names stayed in force, that file would no longer be detected.
    std::string ignored;
    for (int i = 0; i < 2000; ++i) ignored += "Win.Worm.Ejemplo-" + std::to_string(i) + "\r\n";
    constexpr size_t kSmall = 64 << 10;
    const std::wstring kOver = L"las firmas pasarían de 64 KB de memoria, no se usa";
    struct Case {
        const char* what;
        size_t budget;
        std::vector<std::pair<std::wstring, std::string>> userLists;  // beside MakeStick's
        std::vector<std::wstring> detected;
        std::vector<std::wstring> leftOut;  // log lines before the summary
    };
    const std::vector<std::wstring> outside{L"E:\\docs\\nuevo.bin", L"E:\\otro.dat"};
    // The lists pass 65,536 bytes in different ways. In nombres.hdb 300 MD5s are a mere 4,800
    // bytes, but the names have over 120,000 characters. In grande.hsb 2000 SHA-256 digests are
    // 64,000 bytes before a size or a name is added.
    const Case cases[] = {
        {"the shipped budget holds them all", kSignatureMemory, {{L"grande.hdb", lines(3000, 4)}}, outside, {}},
        {"an MD5 list too big, known before it is parsed", kSmall, {{L"grande.hdb", lines(3000, 4)}}, outside,
         {L"firmas  grande.hdb: " + kOver}},
        {"an MD5 list whose names pass it", kSmall, {{L"nombres.hdb", lines(300, 400)}}, outside,
         {L"firmas  nombres.hdb: " + kOver}},
        {"a SHA list that passes it while it grows", kSmall, {{L"grande.hsb", shaLines}}, outside,
         {L"firmas  grande.hsb: " + kOver}},
        // Left out whole: none of its names keeps oficina.hdb's from detecting.
        {"names to ignore that pass it", kSmall, {{L"nombres.ign2", ignored}}, outside,
         {L"firmas  nombres.ign2: " + kOver}},
        {"no budget at all: the program's own rules", 0, {}, {L"E:\\autorun.inf"},
         {L"firmas  permitidos.fp: las firmas pasarían de 0 KB de memoria, no se usa",
          L"firmas  oficina.hdb: las firmas pasarían de 0 KB de memoria, no se usa",
          L"firmas  sha.hsb: las firmas pasarían de 0 KB de memoria, no se usa"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveContents(L"E:\\");
        RemoveContents(kBeside);
        RemoveContents(kUser);
        MakeStick();
        for (const auto& [name, text] : c.userLists) File(std::wstring(kUser) + L"\\" + name, text);
        SignatureFolders folders(kBeside, kUser);
        // The budget has to be set before WithSignatures(), which is where the lists are read.
        folders.SetMemoryBudget(c.budget);
        const ThreatCatalogue catalogue = WithSignatures(folders);
        EXPECT_LE(folders.Set()->BytesHeld(), c.budget);
        std::vector<std::wstring> logged = folders.LogLines();
        logged.pop_back();
        // Order is compared too: with no budget, the user's permitidos.fp is reported ahead of the
        // two lists beside the program. With that list gone, its autorun.inf is a threat again.
        EXPECT_EQ(logged, c.leftOut);
        ProgressWindow->Memo1.Clear();
        Run(L"E:", true, catalogue);
        EXPECT_EQ(Detected(), c.detected);
    }
}

TEST_F(OutsideSignatureRuns, ReadAheadDigestsServeTheOutsideSignaturesToo) {
    MakeStick();
    SignatureFolders folders(kBeside, kUser);
    const ThreatCatalogue catalogue = WithSignatures(folders);
    DigestPrefetch digests(catalogue);
    // Counting the entries is also what hands the files to the prefetch. The wait that follows
    // lets it finish, so the scan starts with the digests ready.
    TotalFileCount = detection_test::CountEntriesShown(L"E:\\", true, &digests);
    ASSERT_TRUE(testing_support::PumpUntil([&] { return digests.Idle(); }));
    detection_test::ScanFolderShown(L"E:", 32, true, catalogue, &digests);
    EXPECT_EQ(Detected(), (std::vector<std::wstring>{L"E:\\docs\\nuevo.bin", L"E:\\otro.dat"}));
    // The stick's three files, whose sizes 14, 24 and 42 all appear in the lists. The count is
    // taken after the scan and still has to be three.
    EXPECT_EQ(digests.Digested(), 3);
}

TEST_F(OutsideSignatureRuns, WindowsOwnFoldersKeepTheirAttributesAndLookAlikesAreUnhidden) {
    constexpr DWORD kHidden = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    Folder(L"E:\\System Volume Information", kHidden);
    File(L"E:\\System Volume Information\\IndexerVolumeGuid", "{x}", kHidden);
    Folder(L"E:\\$RECYCLE.BIN", kHidden);
    Folder(L"E:\\$RECYCLE.BIN\\S-1-5-21", kHidden);
    File(L"E:\\$RECYCLE.BIN\\S-1-5-21\\desktop.ini", "[.ShellClassInfo]", kHidden);
    File(L"E:\\$RECYCLE.BIN\\S-1-5-21\\oculto.exe", "", kHidden);  // a threat all the same
    Folder(L"E:\\docs", kHidden);
    Folder(L"E:\\docs\\System Volume Information", kHidden);  // only the root's is Windows'
    Run(L"E:", true);

    // Both bits must survive on each of these, even on oculto.exe, which the same run reports as a
    // threat.
    for (const wchar_t* kept : {L"E:\\System Volume Information", L"E:\\System Volume Information\\IndexerVolumeGuid",
                                L"E:\\$RECYCLE.BIN", L"E:\\$RECYCLE.BIN\\S-1-5-21",
                                L"E:\\$RECYCLE.BIN\\S-1-5-21\\desktop.ini", L"E:\\$RECYCLE.BIN\\S-1-5-21\\oculto.exe"})
        EXPECT_EQ(Attributes(kept) & kHidden, kHidden) << Narrow(kept);
    for (const wchar_t* unhidden : {L"E:\\docs", L"E:\\docs\\System Volume Information"})
        EXPECT_EQ(Attributes(unhidden) & kHidden, 0u) << Narrow(unhidden);
    EXPECT_EQ(Detected(), (std::vector<std::wstring>{L"E:\\$RECYCLE.BIN\\S-1-5-21\\oculto.exe"}));

    // What a worm makes to look like them is its own entry, and a file of the name is no folder.
    for (const wchar_t* lookAlike : {L"$recycle.bin", L"System\u00A0Volume Information", L"$RECYCLE.BIN "}) {
        // One spelling is tried at a time on an empty stick, because Windows takes "$recycle.bin"
        // and "$RECYCLE.BIN" for the same entry. The three differ from the real names in case, in
        // a no-break space and in a space at the end, so the comparison has to be exact.
        RemoveContents(L"E:\\");
        const std::wstring path = std::wstring(L"E:\\") + lookAlike;
        Folder(path, kHidden);
        File(path + L"\\dentro.txt", "", kHidden);
        Run(L"E:", true);
        EXPECT_EQ(Attributes(path) & kHidden, 0u) << Narrow(path);
        EXPECT_EQ(Attributes(path + L"\\dentro.txt") & kHidden, 0u) << Narrow(path);
    }
    RemoveContents(L"E:\\");
    // The exact name in the root, but as a file: the exemption is for folders, so its attributes
    // are cleared.
    File(L"E:\\$RECYCLE.BIN", "", kHidden);
    Run(L"E:", true);
    EXPECT_EQ(Attributes(L"E:\\$RECYCLE.BIN") & kHidden, 0u);
}

}  // namespace
