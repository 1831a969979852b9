#pragma once
// The report of a cleaning run for scripts: a UTF-8 JSON object that says what the run
// was asked, what it found and where each item went. Keys (all always present):
//
//   programa                  "Zentavo 8.6"
//   unidad                    "E:"
//   modo                      "completa" (every folder) or "rapida" (the root only)
//   simulacion                true when nothing on the drive was changed
//   inicio, fin               UTC times, "2026-12-16T08:01:02Z"
//   entradas_analizadas       entries the walk stepped through
//   amenazas_detectadas       items detected
//   amenazas_movidas          of those, now in quarantine (0 in a simulation)
//   carpeta_cuarentena        the run folder, or null when none was made
//   atributos_restablecidos   entries whose attributes were (or would be) reset
//   atributos_por_restablecer the paths of those entries in a simulation; [] otherwise
//   firmas_adicionales        outside signatures in use: the lists beside the program, the
//                             user's and those named with /firmas
//   amenazas                  one object per detected item, in the order found:
//                               ruta             where it was detected
//                               ruta_cuarentena  its path in the run folder, or null
//                               movida           true when it is in quarantine
//                               firma            the outside signature that found it, or
//                                                null for a rule of the program's own
//                               regla            the rule that took it: "catalogo" (the
//                                                program's own catalogue), "firma" (an
//                                                outside signature), "acceso_directo"
//                                                (named by a shortcut the catalogue took),
//                                                "junto_al_programa" (a library, data or
//                                                folder that goes with such a program),
//                                                "disfraz" (a root program posing as the
//                                                user's file), "system_volume_information"
//                                                (a program inside that folder)
//                               acceso_directo   the shortcut the catalogue took that leads
//                                                to it (whichever rule took it), or null
//   carpetas_renombradas      one object per blank-named folder given a visible name
//                             (in a simulation: that would be), outer first:
//                               ruta             its path before
//                               nueva_ruta       its path now
//   carpetas_no_leidas        the folders the walk could not list (access denied, an
//                               I/O error): what they hold was not looked at
//   codigo_salida             the program's exit code for this run
//
// Paths are written unit for unit: a name that is not valid UTF-16 (an unpaired
// surrogate, which a stick can hold) keeps that unit as a \uXXXX escape.

#include <windows.h>

#include <string>
#include <string_view>

#include "cleaning/CleaningRun.h"

struct CleaningReport {
    wchar_t letter = L'E';
    bool full = true;
    bool simulated = false;
    SYSTEMTIME started{};   // UTC
    SYSTEMTIME finished{};  // UTC
    const RunOutcome* outcome = nullptr;
    std::wstring quarantineFolder;  // empty: none
    int exitCode = 0;
};

// A JSON string, quotes included: UTF-8, with every control character, quote and
// backslash escaped, and an unpaired surrogate as its \uXXXX escape.
std::string JsonString(std::wstring_view text);
// "2026-12-16T08:01:02Z"
std::string JsonTime(const SYSTEMTIME& utc);
// The whole report, ending with a line end.
std::string ReportJson(const CleaningReport& report);
