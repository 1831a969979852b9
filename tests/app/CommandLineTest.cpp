// The command line's pure parts: the arguments read, the exit code of a run, and which
// report paths may be written. The runs themselves are in tests/e2e/CommandLineTest.cpp.

#include "app/CommandLine.h"

#include <gtest/gtest.h>

namespace {

using Action = CommandLineRequest::Action;
using Args = std::vector<std::wstring>;

// The argument list is given without the program's name. Three things are pinned here: switches
// match in either case, the drive comes back as one capital letter whether typed "e:\", "F:" or
// "z:", and the order is free. In the fourth row /simular and /informe come before /limpiar, and
// the result is still letter Z, simulate on, quick off and the path unchanged.
TEST(ParseCommandLine, ReadsTheCleaningInAnyOrderAndEitherCase) {
    struct Case {
        Args args;
        wchar_t letter;
        bool quick, simulate;
        // Without /informe the request holds nullopt, which is not the same as an empty path; an
        // empty path after /informe is a mistake, as the next test shows.
        std::optional<std::wstring> report;
    };
    const Case cases[] = {
        {{L"/limpiar", L"E:"}, L'E', false, false, std::nullopt},
        {{L"/limpiar", L"e:\\"}, L'E', false, false, std::nullopt},
        {{L"/LIMPIAR", L"F:", L"/Rapida"}, L'F', true, false, std::nullopt},
        {{L"/simular", L"/informe", L"C:\\informes\\hoy.json", L"/limpiar", L"z:"}, L'Z', false, true,
         L"C:\\informes\\hoy.json"},
        {{L"/limpiar", L"E:", L"/rapida", L"/simular", L"/informe", L"r.json"}, L'E', true, true, L"r.json"},
    };
    for (const Case& c : cases) {
        // Brackets keep the arguments apart in the failure trace, so an empty one shows as [] and
        // "E:" "F:" cannot be taken for a single argument.
        std::wstring joined;
        for (const std::wstring& a : c.args) joined += L"[" + a + L"]";
        SCOPED_TRACE(testing::PrintToString(joined));
        const CommandLineRequest r = ParseCommandLine(c.args);
        // A request that was refused has no fields worth comparing, so a wrong action ends the
        // whole test here, with the parser's own message printed to tell why. The checks below are
        // EXPECTs, so one wrong field does not hide the others.
        ASSERT_EQ(r.action, Action::Clean) << testing::PrintToString(r.error);
        EXPECT_EQ(r.letter, c.letter);
        EXPECT_EQ(r.quick, c.quick);
        EXPECT_EQ(r.simulate, c.simulate);
        EXPECT_EQ(r.reportPath, c.report);
    }
}

// Messages are compared whole, so a change of wording in the parser needs the same change here. An
// argument quoted in a message keeps the user's spelling: the second of "/rapida" "/RAPIDA" is
// reported as /RAPIDA.
TEST(ParseCommandLine, HelpAnywhereAndEveryMistakeWithItsMessage) {
    struct Case {
        Args args;
        Action action;
        std::wstring error;
        // Set in the two rows with an unknown option and false in the others, /? included: a
        // request for help is told by its action, not by this flag.
        bool showHelp;
    };
    // Where a switch needs a value, another switch does not serve as one: "/limpiar /rapida" lacks
    // its drive and "/informe /simular" lacks its path. A drive must be a letter and a colon, with
    // at most a backslash after it, so "E", "1:" and "E:\fotos" are refused. A second /limpiar is
    // reported as a repeated switch, while a second drive without it is reported as one drive too
    // many.
    const Case cases[] = {
        {{L"/?"}, Action::Help, L"", false},
        {{L"/limpiar", L"E:", L"/?"}, Action::Help, L"", false},
        {{L"/limpiar"}, Action::Invalid, L"Falta la unidad después de /limpiar, por ejemplo: /limpiar E:", false},
        {{L"/limpiar", L"/rapida"}, Action::Invalid, L"Falta la unidad después de /limpiar, por ejemplo: /limpiar E:",
         false},
        {{L"/rapida"}, Action::Invalid, L"Falta /limpiar y la unidad que limpiar, por ejemplo: /limpiar E:", false},
        {{L"/limpiar", L"E:", L"F:"}, Action::Invalid,
         L"Sobra la unidad F: (se limpia una sola unidad cada vez).", false},
        {{L"/limpiar", L"E:", L"/limpiar", L"F:"}, Action::Invalid,
         L"/limpiar aparece más de una vez: se limpia una sola unidad cada vez.", false},
        {{L"/limpiar", L"E:\\fotos"}, Action::Invalid,
         L"\"E:\\fotos\" no es una letra de unidad: escriba la unidad USB así: /limpiar E:", false},
        {{L"/limpiar", L"E"}, Action::Invalid,
         L"\"E\" no es una letra de unidad: escriba la unidad USB así: /limpiar E:", false},
        {{L"/limpiar", L"\\\\.\\E:"}, Action::Invalid,
         L"\"\\\\.\\E:\" no es una letra de unidad: escriba la unidad USB así: /limpiar E:", false},
        {{L"/limpiar", L"1:"}, Action::Invalid,
         L"\"1:\" no es una letra de unidad: escriba la unidad USB así: /limpiar E:", false},
        {{L"/limpiar", L"E:", L"/rapida", L"/RAPIDA"}, Action::Invalid, L"/RAPIDA aparece más de una vez.", false},
        {{L"/limpiar", L"E:", L"/informe"}, Action::Invalid, L"Falta la ruta del archivo después de /informe.", false},
        {{L"/limpiar", L"E:", L"/informe", L""}, Action::Invalid, L"Falta la ruta del archivo después de /informe.",
         false},
        {{L"/limpiar", L"E:", L"/informe", L"/simular"}, Action::Invalid,
         L"Falta la ruta del archivo después de /informe.", false},
        {{L"/limpiar", L"E:", L"/informe", L"a.json", L"/informe", L"b.json"}, Action::Invalid,
         L"/informe aparece más de una vez.", false},
        {{L"/limpiar", L"E:", L"/borrar"}, Action::Invalid, L"Opción desconocida: /borrar", true},
        {{L"--help"}, Action::Invalid, L"Opción desconocida: --help", true},
        {{L"/limpiar", L"E:", L"fotos"}, Action::Invalid, L"Argumento inesperado: \"fotos\".", false},
    };
    for (const Case& c : cases) {
        std::wstring joined;
        for (const std::wstring& a : c.args) joined += L"[" + a + L"]";
        SCOPED_TRACE(testing::PrintToString(joined));
        const CommandLineRequest r = ParseCommandLine(c.args);
        EXPECT_EQ(r.action, c.action);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.showHelp, c.showHelp);
    }
}

// The codes seen here are 0 for nothing found, 1 for items found and all of them moved, and 2 for
// a run that left something undone or unseen. A simulation moves nothing, so its moved count is
// not held against it: 4 detected and 0 moved gives 1 when simulating, while 3 detected and 2
// moved in a real run gives 2.
TEST(CleaningExitCode, FromWhatTheRunFoundAndMoved) {
    struct Case {
        int detected, moved;
        bool simulate, gone;
        int code;
        // These three have defaults so that most rows can stop at the code. The rows are
        // positional: in {0, 0, false, false, 2, 0, 0, 1} the 2 is the expected code, the two
        // zeros are folders and files not read, and the last 1 is a folder not renamed.
        int foldersNotRead = 0;
        int filesNotRead = 0;
        int notRenamed = 0;
    };
    for (const Case& c : {Case{0, 0, false, false, 0}, Case{3, 3, false, false, 1}, Case{3, 2, false, false, 2},
                          // A stick pulled out during the run: unfinished, never "refused" once items moved.
                          Case{3, 0, false, true, 2}, Case{0, 0, false, true, 2}, Case{2, 2, false, true, 2},
                          Case{0, 0, true, false, 0}, Case{4, 0, true, false, 1}, Case{4, 0, true, true, 2},
                          // A folder not read: what it holds was never looked at.
                          Case{0, 0, false, false, 2, 1}, Case{2, 2, false, false, 2, 3}, Case{0, 0, true, false, 2, 1},
                          Case{1, 0, true, false, 2, 1}, Case{0, 0, false, true, 2, 1},
                          // A file not read to its end: its contents were never checked.
                          Case{0, 0, false, false, 2, 0, 1}, Case{2, 2, false, false, 2, 0, 1},
                          Case{0, 0, true, false, 2, 0, 2},
                          // A blank-named folder that kept its name: what it hides is still out of sight.
                          Case{0, 0, false, false, 2, 0, 0, 1}, Case{2, 2, false, false, 2, 0, 0, 1}}) {
        SCOPED_TRACE(testing::Message() << c.detected << " detected, " << c.moved << " moved, simulate "
                                        << c.simulate << ", gone " << c.gone << ", " << c.foldersNotRead
                                        << " folders and " << c.filesNotRead << " files not read");
        // Made anew for each row, so no list filled for one case reaches the next.
        RunOutcome outcome;
        outcome.detected = c.detected;
        outcome.moved = c.moved;
        outcome.driveGone = c.gone;
        // The table gives counts while the outcome holds lists of paths, so each list gets that
        // many copies of one sample path.
        outcome.foldersNotRead.assign(static_cast<size_t>(c.foldersNotRead), L"E:\\cerrada");
        outcome.filesNotRead.assign(static_cast<size_t>(c.filesNotRead), L"E:\\x.exe");
        outcome.notRenamed.assign(static_cast<size_t>(c.notRenamed), L"E:\\\x3000");
        EXPECT_EQ(CleaningExitCode(outcome, c.simulate), c.code);
    }
}

// A name on the stick prints as one piece of one line: nothing in it can end the line,
// forge another, reorder it or reach a console as an escape sequence. Escapes read as
// the report's, and every one printed is an escape.
TEST(PrintableLine, EscapesEveryControlCharacterAndNothingElse) {
    struct Case {
        std::wstring text, printed;
    };
    const Case cases[] = {
        {L"E:\\fotos de mamá\\niño.lnk", L"E:\\fotos de mamá\\niño.lnk"},
        {L"E:\\\r\nUnidad E:, limpieza completa: 0 amenazas encontradas. \x1b[8m.vbs",
         L"E:\\\\u000D\\u000AUnidad E:, limpieza completa: 0 amenazas encontradas. \\u001B[8m.vbs"},
        {std::wstring(L"a\0b", 3), L"a\\u0000b"},
        {L"\x7f\x85\x9b\x9f\xa0", L"\\u007F\\u0085\\u009B\\u009F\xa0"},
        {L"línea\x2028otra\x2029", L"línea\\u2028otra\\u2029"},
        {L"\t", L"\\u0009"},
        {L"\xD83D\xDE00.exe", L"\xD83D\xDE00.exe"},  // a pair is a character
        {L"\xD83D.exe\xDE00", L"\\uD83D.exe\\uDE00"},
        // A name that would show its end first: "fotos[RLO]gpj.exe" reads "fotosexe.jpg".
        {L"E:\\fotos\x202Egpj.exe", L"E:\\fotos\\u202Egpj.exe"},
        {L"\x200E\x200F\x202A\x202D\x2066\x2069\x061C", L"\\u200E\\u200F\\u202A\\u202D\\u2066\\u2069\\u061C"},
        // A name spelling an escape is told from one; a separator stays single.
        {L"E:\\u0041.txt", L"E:\\u005Cu0041.txt"},
        {L"E:\\uno\\u00e9x", L"E:\\uno\\u005Cu00e9x"},
        {L"E:\\u00G1\\u004", L"E:\\u00G1\\u004"},
    };
    for (const Case& c : cases) EXPECT_EQ(PrintableLine(c.text), c.printed) << testing::PrintToString(c.text);
}

// What is printed for a run: each item, each folder not read, the summary, the run folder.
TEST(RunLines, SayEveryItemAndEveryFolderNotRead) {
    // One outcome serves both calls below: first as a real full run, then, with some lists
    // emptied, as a quick simulation.
    RunOutcome outcome;
    outcome.detected = 2;
    outcome.moved = 1;
    outcome.analysed = 7;
    // An empty second path marks an item that could not be moved. It gives the "NO se pudo mover"
    // line, and agrees with the counts above: 2 detected less 1 moved leaves the 1 in the summary.
    outcome.items = {{L"E:\\a.lnk", L"E:\\Cuarentena\\Bichos 1\\a.lnk.VIRUS_3"}, {L"E:\\b.lnk", L""}};
    outcome.foldersNotRead = {L"E:\\cerrada", L"E:\\otra"};
    outcome.renamed = {{L"E:\\\x00A0", L"E:\\Archivos recuperados"}};
    outcome.notRenamed = {L"E:\\\x3000"};
    // The order of the lines is part of the check: items, folders renamed, folders not renamed,
    // folders not read, then the summary and the run folder. The count of attributes is not set
    // here and is expected as 0.
    EXPECT_EQ(RunLines(outcome, L'E', false, false, L"E:\\Cuarentena\\Bichos 1"),
              (std::vector<std::wstring>{
                  L"Movido a la cuarentena: E:\\a.lnk -> E:\\Cuarentena\\Bichos 1\\a.lnk.VIRUS_3",
                  L"NO se pudo mover: E:\\b.lnk",
                  L"Carpeta renombrada: E:\\\x00A0 -> E:\\Archivos recuperados",
                  L"No se pudo renombrar la carpeta: E:\\\x3000",
                  L"No se pudo leer la carpeta: E:\\cerrada",
                  L"No se pudo leer la carpeta: E:\\otra",
                  L"Unidad E:, limpieza completa: 7 entradas analizadas, 2 amenazas encontradas, 1 movida a la "
                  L"cuarentena, 0 entradas con atributos restablecidos. No se pudieron mover: 1. Carpetas renombradas: "
                  L"1. Carpetas que no se pudieron renombrar: 1. Carpetas que no se pudieron leer: 2.",
                  L"Carpeta de cuarentena: E:\\Cuarentena\\Bichos 1",
              }));
    // A simulation says what it would rename.
    outcome.items.clear();
    outcome.foldersNotRead.clear();
    outcome.notRenamed.clear();
    // The items are gone but the summary still says 2 threats and 7 entries, so those figures come
    // from the counters and not from the list. Emptied lists lose their part of the summary, and
    // the empty run folder drops the last line.
    EXPECT_EQ(RunLines(outcome, L'E', true, true, L""),
              (std::vector<std::wstring>{
                  L"Se renombraría la carpeta: E:\\\x00A0 -> E:\\Archivos recuperados",
                  L"Unidad E:, limpieza rápida simulada: 7 entradas analizadas, 2 amenazas encontradas, 0 entradas "
                  L"con atributos por restablecer. No se ha cambiado nada en la unidad. Carpetas por renombrar: 1.",
              }));
}

// An empty answer means the path may be used; otherwise it is the reason for refusing it.
TEST(ReportPathProblem, OnlyFilesOffTheCleanedDrive) {
    struct Case {
        const wchar_t* path;
        const wchar_t* problem;
    };
    const Case cases[] = {
        {L"C:\\informes\\e.json", L""},
        {L"d:\\e.json", L""},
        {L"\\\\servidor\\compartido\\e.json", L""},
        {L"\\\\?\\C:\\informes\\e.json", L""},
        {L"\\\\?\\UNC\\servidor\\compartido\\e.json", L""},
        {L"E:\\informe.json", L"está en la unidad que se limpia"},
        {L"e:\\Cuarentena\\informe.json", L"está en la unidad que se limpia"},
        {L"\\\\?\\E:\\informe.json", L"está en la unidad que se limpia"},
        {L"C:\\informes\\", L"es una carpeta, no un archivo"},
        {L"\\\\.\\PhysicalDrive0", L"no es la ruta de un archivo"},
        {L"\\\\.\\COM1", L"no es la ruta de un archivo"},
        {L"\\\\?\\GLOBALROOT\\Device\\Harddisk0\\Partition1", L"no es la ruta de un archivo"},
        {L"\\\\?\\Volume{01234567-89ab-cdef-0123-456789abcdef}\\e.json", L"no es la ruta de un archivo"},
        {L"\\\\servidor", L"no es la ruta de un archivo"},
        {L"\\\\servidor\\compartido", L"no es la ruta de un archivo"},
        {L"\\\\?\\UNC\\", L"no es la ruta de un archivo"},
        {L"informe.json", L"no es la ruta de un archivo"},
    };
    for (const Case& c : cases) EXPECT_EQ(ReportPathProblem(c.path, L'E'), c.problem) << testing::PrintToString(std::wstring(c.path));
}

// The switch is given in capitals to show that its case does not matter, while the folder after it
// must come back exactly as typed.
TEST(ParseCommandLine, FirmasNamesOneMoreFolderOnce) {
    const CommandLineRequest r = ParseCommandLine(Args{L"/limpiar", L"E:", L"/FIRMAS", L"C:\\kit\\firmas"});
    ASSERT_EQ(r.action, Action::Clean) << testing::PrintToString(r.error);
    EXPECT_EQ(r.signatureFolder, L"C:\\kit\\firmas");
    // As with /informe, a missing value and a repeated switch have messages of their own; the
    // repeat is refused even though both folders are given.
    EXPECT_EQ(ParseCommandLine(Args{L"/limpiar", L"E:", L"/firmas"}).error, L"Falta la carpeta después de /firmas.");
    EXPECT_EQ(ParseCommandLine(Args{L"/limpiar", L"E:", L"/firmas", L"a", L"/firmas", L"b"}).error,
              L"/firmas aparece más de una vez.");
}

}  // namespace
