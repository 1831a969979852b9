// The JSON report of a run: strings that any name on a stick can become, and the whole
// report of one run.

#include "cleaning/CleaningReport.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonString, EscapesWhatJsonForbidsAndKeepsEveryUnit) {
    struct Case {
        std::wstring text;
        // Expected UTF-8 bytes. A hex escape takes in every hex digit that follows it, so a
        // literal must be split where the next letter is one, as before "and" in ñandú.
        std::string json;
    };
    const Case cases[] = {
        {L"", "\"\""},
        {L"E:\\docs\\a.txt", "\"E:\\\\docs\\\\a.txt\""},
        {L"dijo \"hola\"", "\"dijo \\\"hola\\\"\""},
        {L"a\tb\r\nc\x01\x1f\x7f", "\"a\\u0009b\\u000D\\u000Ac\\u0001\\u001F\\u007F\""},
        {L"cumpleaños ñandú", "\"cumplea\xc3\xb1os \xc3\xb1" "and\xc3\xba\""},
        {L"東京", "\"\xe6\x9d\xb1\xe4\xba\xac\""},
        {L"\U0001F600", "\"\xf0\x9f\x98\x80\""},   // a surrogate pair: one character
        {L"a\xD800z", "\"a\\uD800z\""},              // a high surrogate alone
        {L"\xDC00", "\"\\uDC00\""},                  // a low surrogate alone
        {L"\xDC00\xD800", "\"\\uDC00\\uD800\""},    // a pair in the wrong order
        {L"x\xD83D", "\"x\\uD83D\""},                // a high surrogate at the end
        {L"/<\u2028>", "\"/<\xe2\x80\xa8>\""},
    };
    for (const Case& c : cases) EXPECT_EQ(JsonString(c.text), c.json) << testing::PrintToString(c.text);
}

// The first half compares the whole text, so key order, indentation, commas and the final newline
// are all fixed here; a new key in the report must be added to the expected string.
TEST(ReportJson, OneRunWithEveryKindOfItem) {
    RunOutcome outcome;
    outcome.detected = 3;
    outcome.moved = 2;
    outcome.analysed = 17;
    // Only the count is set. The list of entries stays empty, so atributos_por_restablecer is []
    // although atributos_restablecidos is 4.
    outcome.resets.count = 4;
    const std::wstring run = L"E:\\Cuarentena\\Bichos 16-12-2026__08_01_02";
    // Each item pairs the original path with its place in quarantine. An empty second path means
    // the item was not moved: abierto.lnk comes out with ruta_cuarentena null and movida false.
    outcome.items = {{L"E:\\autorun.inf", run + L"\\autorun.inf.VIRUS_7"},
                     {L"E:\\recycler\\x.exe", run + L"\\recycler.VIRUS_12\\x.exe"},
                     {L"E:\\abierto.lnk", L""}};
    outcome.foldersNotRead = {L"E:\\cerrada", L"E:\\fotos\\privadas"};
    outcome.filesNotRead = {L"E:\\ilegible.exe"};
    outcome.outsideSignatures = 12;
    // Tied to an item by its original path: x.exe gets this name and regla "firma", while the two
    // items without an entry get a null firma and regla "catalogo".
    outcome.bySignature = {{L"E:\\recycler\\x.exe", L"Win.Worm.Ejemplo-1"}};
    // The report only points to the outcome, which must outlive the ReportJson call. In the times
    // the third number is the day of the week and the fourth the day, so {2026, 12, 3, 16, 8, 1,
    // 2, 0} reads 2026-12-16T08:01:02Z.
    CleaningReport report{.letter = L'E', .full = false, .simulated = false,
                          .started = {2026, 12, 3, 16, 8, 1, 2, 0}, .finished = {2026, 12, 3, 16, 8, 1, 9, 0},
                          .outcome = &outcome, .quarantineFolder = run, .exitCode = 2};
    EXPECT_EQ(ReportJson(report),
              "{\n"
              "  \"programa\": \"Zentavo 8.6\",\n"
              "  \"unidad\": \"E:\",\n"
              "  \"modo\": \"rapida\",\n"
              "  \"simulacion\": false,\n"
              "  \"inicio\": \"2026-12-16T08:01:02Z\",\n"
              "  \"fin\": \"2026-12-16T08:01:09Z\",\n"
              "  \"entradas_analizadas\": 17,\n"
              "  \"amenazas_detectadas\": 3,\n"
              "  \"amenazas_movidas\": 2,\n"
              "  \"carpeta_cuarentena\": \"E:\\\\Cuarentena\\\\Bichos 16-12-2026__08_01_02\",\n"
              "  \"atributos_restablecidos\": 4,\n"
              "  \"atributos_por_restablecer\": [],\n"
              "  \"firmas_adicionales\": 12,\n"
              "  \"amenazas\": [\n"
              "    {\"ruta\": \"E:\\\\autorun.inf\", \"ruta_cuarentena\": "
              "\"E:\\\\Cuarentena\\\\Bichos 16-12-2026__08_01_02\\\\autorun.inf.VIRUS_7\", \"movida\": true, \"firma\": null, "
              "\"regla\": \"catalogo\", \"acceso_directo\": null},\n"
              "    {\"ruta\": \"E:\\\\recycler\\\\x.exe\", \"ruta_cuarentena\": "
              "\"E:\\\\Cuarentena\\\\Bichos 16-12-2026__08_01_02\\\\recycler.VIRUS_12\\\\x.exe\", \"movida\": true, "
              "\"firma\": \"Win.Worm.Ejemplo-1\", \"regla\": \"firma\", \"acceso_directo\": null},\n"
              "    {\"ruta\": \"E:\\\\abierto.lnk\", \"ruta_cuarentena\": null, \"movida\": false, \"firma\": null, "
              "\"regla\": \"catalogo\", \"acceso_directo\": null}\n"
              "  ],\n"
              "  \"carpetas_renombradas\": [],\n"
              "  \"carpetas_no_leidas\": [\n"
              "    \"E:\\\\cerrada\",\n"
              "    \"E:\\\\fotos\\\\privadas\"\n"
              "  ],\n"
              "  \"archivos_no_leidos\": [\n"
              "    \"E:\\\\ilegible.exe\"\n"
              "  ],\n"
              "  \"codigo_salida\": 2\n"
              "}\n");

    // A simulation of a clean drive: no folder, the reset entries listed, empty lists as [].
    RunOutcome simulated;
    simulated.analysed = 2;
    simulated.resets = {.simulate = true, .count = 2, .listed = {L"E:\\Fotos", L"E:\\Fotos\\a.jpg"}};
    // Assigning a whole new report also resets the fields not named here, so the first run's
    // quarantine folder is gone and carpeta_cuarentena becomes null.
    report = {.letter = L'F', .full = true, .simulated = true, .outcome = &simulated, .exitCode = 0};
    const std::string json = ReportJson(report);
    // The searched pieces run across neighbouring keys, so they check order and line breaks as
    // well as values.
    EXPECT_NE(json.find("\"modo\": \"completa\",\n  \"simulacion\": true,\n"), std::string::npos) << json;
    EXPECT_NE(json.find("\"carpeta_cuarentena\": null,\n"), std::string::npos) << json;
    EXPECT_NE(json.find("\"atributos_por_restablecer\": [\n    \"E:\\\\Fotos\",\n    \"E:\\\\Fotos\\\\a.jpg\"\n  ],\n"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"amenazas\": [],\n  \"carpetas_renombradas\": [],\n  \"carpetas_no_leidas\": [],\n"
                        "  \"archivos_no_leidos\": [],\n"),
              std::string::npos)
        << json;
}

}  // namespace
