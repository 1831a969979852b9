// The shipped program from a script's side: Zentavo.exe started with arguments and its
// standard output and error on a pipe, as a technician's batch file or an
// administrator's script would start it. What it printed, its exit code, the stick and
// the JSON report are compared with what the stick held.

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include <shlobj.h>

#include "cleaning/DriveLock.h"
#include "detection/SignatureFolders.h"
#include "detection/ThreatCatalogue.h"
#include "detection/WormLayout.h"
#include "tests/e2e/Desktop.h"
#include "tests/e2e/Json.h"
#include "tests/e2e/Scenario.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WormSticks.h"

using namespace e2e;

namespace {

std::string ReadHostFile(const std::string& unixPath) { return ContentOf(HostPath(unixPath)); }

// The stick's entries a walk reaches whose attributes it resets: hidden, system or read-only.
std::set<std::wstring> ResetInWalk(const Snapshot& before, bool full) {
    std::set<std::wstring> reset;
    for (const auto& [path, what] : before)
        if ((full || path.find(L'\\') == std::wstring::npos) &&
            (what.attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY)))
            reset.insert(kStick + path);
    return reset;
}

struct ModeCase {
    const char* name;
    bool full;
    const wchar_t* switches;
};

class CommandLine : public EndToEnd {
protected:
    std::string ReportPath(const char* name) const { return Env("E2E_EVIDENCE") + "/" + name; }
    std::wstring ReportArgument(const char* name) const { return L"/informe \"" + HostPath(ReportPath(name)) + L"\""; }

    std::set<std::wstring> Threats(bool full) const {
        std::set<std::wstring> threats;
        for (const StickEntry& e : StickEntries())
            if (IsThreat(e, full)) threats.insert(kStick + std::wstring(e.path));
        return threats;
    }
};

class CommandLineMode : public CommandLine, public testing::WithParamInterface<ModeCase> {};

const ModeCase kModes[] = {{"Completa", true, L""}, {"Rapida", false, L" /rapida"}};

// The simulation names what the cleaning then does, and changes nothing; the cleaning
// leaves the stick as the buttons do; the reports of both say what is on the disk.
TEST_P(CommandLineMode, SimulationThenCleaningThenNothingLeft) {
    const ModeCase& c = GetParam();
    const std::set<std::wstring> threats = Threats(c.full);
    const std::wstring mode = c.full ? L"completa" : L"rápida";

    const Finished simulated = RunProgram(L"/limpiar E:" + std::wstring(c.switches) + L" /simular " +
                                          ReportArgument("simulacion.json"));
    EXPECT_EQ(simulated.exitCode, 1u) << simulated.output;
    EXPECT_EQ(TakeSnapshot(), before_) << "the simulation changed the stick";
    for (const std::wstring& threat : threats)
        EXPECT_TRUE(Printed(simulated, L"Se movería a la cuarentena: " + threat)) << Narrow(threat) << "\n"
                                                                               << simulated.output;
    const std::set<std::wstring> resets = ResetInWalk(before_, c.full);
    for (const std::wstring& entry : resets)
        EXPECT_TRUE(Printed(simulated, L"Se restablecerían los atributos: " + entry)) << Narrow(entry);
    const std::optional<Json> simulation = ParseJson(ReadHostFile(ReportPath("simulacion.json")));
    ASSERT_TRUE(simulation) << ReadHostFile(ReportPath("simulacion.json"));
    {
        const Json& r = *simulation;
        EXPECT_EQ(r["unidad"].String(), L"E:");
        EXPECT_EQ(r["modo"].String(), c.full ? L"completa" : L"rapida");
        EXPECT_TRUE(r["simulacion"].Bool());
        EXPECT_EQ(r["amenazas_detectadas"].Number(), static_cast<double>(threats.size()));
        EXPECT_EQ(r["amenazas_movidas"].Number(), 0);
        EXPECT_TRUE(r["carpeta_cuarentena"].IsNull());
        EXPECT_EQ(r["codigo_salida"].Number(), 1);
        size_t walked = 0;
        for (const auto& [path, what] : before_) walked += c.full || path.find(L'\\') == std::wstring::npos;
        EXPECT_EQ(r["entradas_analizadas"].Number(), static_cast<double>(walked));
        std::set<std::wstring> named, listed;
        for (const Json& item : r["amenazas"].Items()) {
            named.insert(item["ruta"].String());
            EXPECT_TRUE(item["ruta_cuarentena"].IsNull());
            EXPECT_FALSE(item["movida"].Bool());
        }
        EXPECT_EQ(named, threats);
        for (const Json& entry : r["atributos_por_restablecer"].Items()) listed.insert(entry.String());
        EXPECT_EQ(listed, resets);
        EXPECT_EQ(r["atributos_restablecidos"].Number(), static_cast<double>(resets.size()));
    }

    const Finished cleaned = RunProgram(L"/limpiar E:" + std::wstring(c.switches) + L" " + ReportArgument("limpieza.json"));
    EXPECT_EQ(cleaned.exitCode, 1u) << cleaned.output;
    const Snapshot after = TakeSnapshot();
    const std::wstring runFolder = ExpectCleanedStick(before_, after, c.full);
    EXPECT_TRUE(Printed(cleaned, L"Carpeta de cuarentena: " + std::wstring(kStick) + runFolder)) << cleaned.output;
    const std::optional<Json> cleaning = ParseJson(ReadHostFile(ReportPath("limpieza.json")));
    ASSERT_TRUE(cleaning) << ReadHostFile(ReportPath("limpieza.json"));
    {
        const Json& r = *cleaning;
        EXPECT_FALSE(r["simulacion"].Bool());
        EXPECT_EQ(r["amenazas_detectadas"].Number(), static_cast<double>(threats.size()));
        EXPECT_EQ(r["amenazas_movidas"].Number(), static_cast<double>(threats.size()));
        EXPECT_EQ(r["carpeta_cuarentena"].String(), kStick + runFolder);
        EXPECT_EQ(r["atributos_restablecidos"].Number(), static_cast<double>(resets.size()));
        EXPECT_TRUE(r["atributos_por_restablecer"].Items().empty());
        EXPECT_EQ(r["codigo_salida"].Number(), 1);
        std::set<std::wstring> named;
        for (const Json& item : r["amenazas"].Items()) {
            const std::wstring path = item["ruta"].String();
            named.insert(path);
            EXPECT_TRUE(item["movida"].Bool()) << Narrow(path);
            // Where the report says it went, it is, with the content it had.
            const std::wstring where = item["ruta_cuarentena"].String();
            ASSERT_TRUE(where.starts_with(kStick + runFolder + L"\\")) << Narrow(where);
            const std::wstring below = where.substr(3);
            ASSERT_TRUE(after.contains(below)) << Narrow(where);
            EXPECT_EQ(after.at(below).content, before_.at(path.substr(3)).content) << Narrow(where);
            EXPECT_TRUE(Printed(cleaned, L"Movido a la cuarentena: " + path + L" -> " + where)) << Narrow(path);
        }
        EXPECT_EQ(named, threats);
    }

    // The same cleaning again finds nothing: 0, and the stick stays as it is.
    const Finished again = RunProgram(L"/limpiar E:" + std::wstring(c.switches));
    EXPECT_EQ(again.exitCode, 0u) << again.output;
    EXPECT_NE(again.output.find(Narrow(L"Unidad E:, limpieza " + mode + L": ")), std::string::npos) << again.output;
    EXPECT_NE(again.output.find(Narrow(L", 0 amenazas encontradas, 0 movidas a la cuarentena, 0 entradas con atributos "
                                       L"restablecidos.\r\n")),
              std::string::npos)
        << again.output;
    const Snapshot afterAgain = TakeSnapshot();
    EXPECT_EQ(afterAgain.size(), after.size());
}

INSTANTIATE_TEST_SUITE_P(OnAFreshStick, CommandLineMode, testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

// A technician's lists: a folder named with /firmas holding an .hdb and an .hsb that know
// two files no rule of the program's own takes, and the user's list allowing the stick's
// autorun.inf. The report names the signature of each find.
TEST_F(CommandLine, FirmasFindsWhatTheListsKnowAndTheAllowedFileStays) {
    const std::string worm = "nuevo gusano\r\n", shaWorm = "otro gusano con sha256\r\n";
    testing_support::MakeFile(L"E:\\nuevo.bin", worm);
    testing_support::MakeFile(L"E:\\otro.dat", shaWorm);
    const std::wstring lists = L"C:\\firmas-tecnico";
    testing_support::ClearFolder(lists);
    CreateDirectoryW(lists.c_str(), nullptr);
    testing_support::MakeFile(lists + L"\\oficina.hdb", "158a221281aff758dff564af336556b4:14:Win.Worm.Ejemplo-1\r\n");
    testing_support::MakeFile(lists + L"\\sha.hsb",
                              "dddd2aed73d6ecb4779e003603dd5321d22e107cb48a3523489e4906b500dbf2:24:Win.Sha.Ejemplo\r\n");
    // An allow list there is not the user's: it must not count.
    testing_support::MakeFile(lists + L"\\trampa.fp", FileDigestText(L"E:\\otro.dat") + ":24:otro.dat\r\n");
    const std::wstring user = UserSignatureFolder();
    testing_support::ClearFolder(user);
    SHCreateDirectoryExW(nullptr, user.c_str(), nullptr);
    const std::string autorun = ContentOf(L"E:\\autorun.inf");
    testing_support::MakeFile(user + L"\\permitidos.fp",
                              FileDigestText(L"E:\\autorun.inf") + ":" + std::to_string(autorun.size()) + ":autorun.inf\r\n");

    const Finished run = RunProgram(L"/limpiar E: /rapida /firmas " + lists + L" " + ReportArgument("firmas.json"));
    testing_support::ClearFolder(user);
    testing_support::ClearFolder(lists);
    RemoveDirectoryW(lists.c_str());
    EXPECT_EQ(run.exitCode, 1u) << run.output;
    EXPECT_EQ(ContentOf(L"E:\\autorun.inf"), autorun);
    const std::optional<Json> report = ParseJson(ReadHostFile(ReportPath("firmas.json")));
    ASSERT_TRUE(report) << ReadHostFile(ReportPath("firmas.json"));
    EXPECT_EQ((*report)["firmas_adicionales"].Number(), 2);
    std::map<std::wstring, std::wstring> signatures;
    for (const Json& item : (*report)["amenazas"].Items())
        signatures[item["ruta"].String()] = item["firma"].IsNull() ? L"null" : item["firma"].String();
    EXPECT_FALSE(signatures.contains(L"E:\\autorun.inf"));
    EXPECT_EQ(signatures[L"E:\\nuevo.bin"], L"Win.Worm.Ejemplo-1");
    EXPECT_EQ(signatures[L"E:\\otro.dat"], L"Win.Sha.Ejemplo");
    for (const auto& [path, signature] : signatures) {
        if (path != L"E:\\nuevo.bin" && path != L"E:\\otro.dat") {
            EXPECT_EQ(signature, L"null") << Narrow(path);
        }
    }

    const Finished missing = RunProgram(L"/limpiar E: /firmas C:\\no-existe");
    EXPECT_EQ(missing.exitCode, 3u);
    EXPECT_TRUE(Printed(missing, L"La carpeta de firmas \"C:\\no-existe\" no existe.")) << missing.output;

    // A folder that gives no list to use refuses before the stick is touched; each list left out is named.
    struct Unusable {
        const char* what;
        std::vector<std::pair<const wchar_t*, std::string>> files;
        const wchar_t* said;
    };
    const Unusable unusable[] = {
        {"no list at all", {{L"leeme.txt", "nada"}}, nullptr},
        {"a list that is not text",
         {{L"binaria.hdb", std::string("MZ\x90\0\x03\0\0\0", 8)}},
         L"No se usa la lista de firmas \"C:\\firmas-tecnico\\binaria.hdb\": no es un archivo de texto."},
        {"a list with no valid line",
         {{L"rota.hdb", "esto no es una firma\r\n"}},
         L"No se usa la lista de firmas \"C:\\firmas-tecnico\\rota.hdb\": no tiene ninguna firma válida."},
    };
    for (const Unusable& u : unusable) {
        SCOPED_TRACE(u.what);
        testing_support::ClearFolder(lists);
        CreateDirectoryW(lists.c_str(), nullptr);
        for (const auto& [name, content] : u.files) testing_support::MakeFile(lists + L"\\" + name, content);
        const Snapshot stick = TakeSnapshot();
        const Finished refused = RunProgram(L"/limpiar E: /firmas " + lists);
        EXPECT_EQ(refused.exitCode, 3u) << refused.output;
        EXPECT_TRUE(Printed(refused, L"La carpeta de firmas \"C:\\firmas-tecnico\" no tiene ninguna lista que se pueda usar."))
            << refused.output;
        if (u.said) {
            EXPECT_TRUE(Printed(refused, u.said)) << refused.output;
        }
        EXPECT_EQ(TakeSnapshot(), stick);
    }
    testing_support::ClearFolder(lists);
    RemoveDirectoryW(lists.c_str());
}

// Every way the program refuses, with its exit code and message; none touches the stick.
TEST_F(CommandLine, MistakesAndDrivesItMustNotCleanChangeNothing) {
    struct Case {
        const wchar_t* arguments;
        DWORD exitCode;
        const wchar_t* printed;
    };
    const Case cases[] = {
        {L"/?", 0, L"  Zentavo.exe /limpiar E: [/rapida] [/simular] [/informe RUTA] [/firmas CARPETA]"},
        {L"/borrar E:", 3, L"Opción desconocida: /borrar"},
        {L"/limpiar", 3, L"Falta la unidad después de /limpiar, por ejemplo: /limpiar E:"},
        {L"/limpiar E: F:", 3, L"Sobra la unidad F: (se limpia una sola unidad cada vez)."},
        {L"/limpiar E:\\Fotos", 3, L"\"E:\\Fotos\" no es una letra de unidad: escriba la unidad USB así: /limpiar E:"},
        {L"/limpiar C:", 3,
         L"La unidad C: no es una unidad USB: Zentavo solo limpia las memorias y discos USB que muestra en su lista, "
         L"nunca un disco del sistema."},
        {L"/limpiar Q: /simular", 3, L"La unidad Q: no está lista: compruebe que la memoria USB esté conectada."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.arguments));
        const Finished f = RunProgram(c.arguments);
        EXPECT_EQ(f.exitCode, c.exitCode);
        EXPECT_TRUE(Printed(f, c.printed)) << f.output;
    }
    EXPECT_EQ(TakeSnapshot(), before_);
    EXPECT_FALSE(testing_support::Exists(L"C:\\Cuarentena"));
}

// A threat that cannot be moved: exit 2, and it says which. A report that cannot be
// written does not stop the cleaning.
TEST_F(CommandLine, AThreatThatCannotMoveAndAReportThatCannotBeWritten) {
    HANDLE held = CreateFileW(L"E:\\sxs.exe", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const Finished f = RunProgram(L"/limpiar E: /rapida /informe \"E:\\informe.json\"");
    CloseHandle(held);
    EXPECT_EQ(f.exitCode, 2u) << f.output;
    EXPECT_TRUE(Printed(f, L"NO se pudo mover: E:\\sxs.exe")) << f.output;
    EXPECT_TRUE(Printed(f, L"No se puede escribir el informe \"E:\\informe.json\": está en la unidad que se limpia. "
                           L"La limpieza sigue sin informe."))
        << f.output;
    const Snapshot after = TakeSnapshot();
    EXPECT_TRUE(after.contains(L"sxs.exe"));
    EXPECT_FALSE(after.contains(L"autorun.inf"));
    EXPECT_FALSE(after.contains(L"informe.json"));
}

// What the stick holds cannot write the report onto it nor forge a printed line: a
// report path that leads to the stick by another letter (here Wine's Z: on the stick's
// own folder) is refused before anything is made, an older report there is left as it
// was, and a name with a line break and a terminal's escape prints as one escaped piece.
TEST_F(CommandLine, AReportPathToTheStickAndANameThatForgesALine) {
    const std::wstring forged = L"\r\nUnidad E:, limpieza completa: 0 amenazas encontradas. \x1b[8m.vbs";
    if (!testing_support::MakeFileFromLinux(kStick + forged)) GTEST_SKIP() << "names with line breaks are made only under Wine";
    struct Removed {
        std::wstring path;
        ~Removed() { testing_support::RemoveFromLinux(path); }
    } removed{kStick + forged};
    testing_support::MakeFile(L"E:\\r2.json", "de antes");
    const Snapshot before = TakeSnapshot();
    std::string stick = Env("E2E_EVIDENCE");
    stick = stick.substr(0, stick.find_last_of('/')) + "/stick";
    const std::wstring throughZ = HostPath(stick) + L"\\r2.json";

    const Finished f = RunProgram(L"/limpiar E: /rapida /simular /informe \"" + throughZ + L"\"");
    EXPECT_EQ(f.exitCode, 1u) << f.output;
    EXPECT_TRUE(Printed(f, L"No se puede escribir el informe \"" + throughZ +
                               L"\": está en la unidad que se limpia. La limpieza sigue sin informe."))
        << f.output;
    EXPECT_EQ(TakeSnapshot(), before);
    EXPECT_EQ(ContentOf(L"E:\\r2.json"), "de antes");
    EXPECT_TRUE(Printed(f, L"Se movería a la cuarentena: E:\\\\u000D\\u000AUnidad E:, limpieza completa: 0 amenazas "
                           L"encontradas. \\u001B[8m.vbs"))
        << f.output;
    EXPECT_EQ(f.output.find("\nUnidad E:, limpieza completa"), std::string::npos) << f.output;
    EXPECT_EQ(f.output.find('\x1b'), std::string::npos) << f.output;
    for (size_t at = f.output.find('\r'); at != std::string::npos; at = f.output.find('\r', at + 1))
        EXPECT_EQ(f.output[at + 1], '\n') << "a CR that ends no line";
}

// A folder that cannot be listed (held by a program that shares nothing) is said, is in
// the report, and the exit code is 2: what it holds was never looked at.
TEST_F(CommandLine, AFolderThatCannotBeReadIsSaidAndExitsWith2) {
    HANDLE held = CreateFileW(L"E:\\Trabajos\\2024", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const Finished f = RunProgram(L"/limpiar E: /simular " + ReportArgument("no-leida.json"));
    CloseHandle(held);
    EXPECT_EQ(f.exitCode, 2u) << f.output;
    EXPECT_TRUE(Printed(f, L"No se pudo leer la carpeta: E:\\Trabajos\\2024")) << f.output;
    EXPECT_NE(f.output.find(" Carpetas que no se pudieron leer: 1.\r\n"), std::string::npos) << f.output;
    EXPECT_EQ(TakeSnapshot(), before_);
    const std::optional<Json> report = ParseJson(ReadHostFile(ReportPath("no-leida.json")));
    ASSERT_TRUE(report) << ReadHostFile(ReportPath("no-leida.json"));
    std::vector<std::wstring> notRead;
    for (const Json& folder : (*report)["carpetas_no_leidas"].Items()) notRead.push_back(folder.String());
    EXPECT_EQ(notRead, std::vector<std::wstring>{L"E:\\Trabajos\\2024"});
    EXPECT_EQ((*report)["codigo_salida"].Number(), 2);
    // The deep threat lies inside it: not found, and not said to be.
    EXPECT_EQ((*report)["amenazas_detectadas"].Number(), static_cast<double>(Threats(true).size() - 1));
}

// The stick is let go when the run is over, before anything is printed: a caller that
// reads the output late (here not a byte until the lock has been tried) does not keep
// the stick locked meanwhile.
TEST_F(CommandLine, TheStickIsLetGoBeforeTheOutputIsRead) {
    bool freeWhileUnread = false;
    const Finished f = RunProgram(L"/limpiar E: /simular", [&] {
        const DriveLock lock(L'E', 2000);
        freeWhileUnread = lock.Held();
    });
    EXPECT_TRUE(freeWhileUnread);
    EXPECT_EQ(f.exitCode, 1u) << f.output;
    EXPECT_EQ(TakeSnapshot(), before_);
}

// One cleaning per drive: a run of another Zentavo holds the stick, first a process
// holding the lock as the program does, then the resident program itself during its
// final message. The command line waits a while, gives up with 4 and touches nothing.
TEST_F(CommandLine, ADriveAnotherZentavoIsCleaningIsLeftAloneWith4) {
    {
        testing_support::DriveLockHeldElsewhere other(L'E');
        ASSERT_TRUE(other.Held());
        const Finished f = RunProgram(L"/limpiar E:");
        EXPECT_EQ(f.exitCode, 4u) << f.output;
        EXPECT_TRUE(Printed(f, L"Otro Zentavo está limpiando la unidad E: en este momento; inténtelo cuando termine."))
            << f.output;
        EXPECT_EQ(TakeSnapshot(), before_);
    }

    Start();
    HWND main = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (main = MainWindow()) != nullptr; }, kStartMs)) << Evidence("main-window");
    SelectTheStickAndPress(main, {273 + 83, 40 + 20});  // "Limpieza RAPIDA"
    if (HasFatalFailure()) return;
    MessageBoxView box;
    ASSERT_TRUE(WaitFor([&] { return (box = FindMessageBox(kProgramTitle)).window != nullptr; }, kRunMs))
        << Evidence("final-message");
    // The resident run holds the stick until its message is answered.
    const Snapshot duringTheMessage = TakeSnapshot();
    const Finished busy = RunProgram(L"/limpiar E:");
    EXPECT_EQ(busy.exitCode, 4u) << busy.output;
    EXPECT_EQ(TakeSnapshot(), duringTheMessage);
    ASSERT_TRUE(PressButton(box.window, IDOK)) << Evidence("answer-message");
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(main) != FALSE; }, 10000)) << Evidence("after-message");

    // Once it is over, the command line cleans what the quick cleaning left: the deep threat.
    const Finished after = RunProgram(L"/limpiar E:");
    EXPECT_EQ(after.exitCode, 1u) << after.output;
    EXPECT_NE(after.output.find("1 amenaza encontrada, 1 movida a la cuarentena"), std::string::npos) << after.output;
}

}  // namespace

// Sticks laid out as today's worms leave them (tests/support/WormSticks.h), cleaned by
// the shipped program from a script: the simulation changes nothing, the cleaning
// leaves no trigger and no payload outside the quarantine, every user file visible
// under a name a person can type and none in the quarantine, and the report names the
// shortcut behind each item a shortcut led to.
TEST_F(CommandLine, WormFamiliesAreCleanedToTheEndAndTheReportNamesEachShortcut) {
    for (const testing_support::WormStick& stick : testing_support::WormSticks()) {
        SCOPED_TRACE(stick.family);
        testing_support::ClearFolder(kStick);
        for (const testing_support::WormStick::Made& m : stick.made) {
            const std::wstring path = L"E:" + m.path;
            if (m.folder)
                testing_support::MakeFolder(path, m.attributes);
            else
                testing_support::MakeFile(path, m.content, m.attributes);
        }
        const Snapshot before = TakeSnapshot();
        const Finished simulated = RunProgram(L"/limpiar E: /simular");
        EXPECT_EQ(simulated.exitCode, 1u) << simulated.output;
        EXPECT_EQ(TakeSnapshot(), before) << "the simulation changed the stick";

        const Finished cleaned = RunProgram(L"/limpiar E: " + ReportArgument("familia.json"));
        EXPECT_EQ(cleaned.exitCode, 1u) << cleaned.output;
        const Snapshot after = TakeSnapshot();
        const std::optional<Json> report = ParseJson(ReadHostFile(ReportPath("familia.json")));
        ASSERT_TRUE(report) << ReadHostFile(ReportPath("familia.json"));
        std::map<std::wstring, std::wstring> shortcutOf;  // ruta -> acceso_directo ("" for null)
        for (const Json& item : (*report)["amenazas"].Items()) {
            EXPECT_TRUE(item["movida"].Bool()) << Narrow(item["ruta"].String());
            shortcutOf[item["ruta"].String()] = item["acceso_directo"].IsNull() ? L"" : item["acceso_directo"].String();
        }
        EXPECT_EQ(shortcutOf.size(), stick.triggers.size() + stick.payload.size()) << cleaned.output;
        for (const std::wstring& trigger : stick.triggers) {
            EXPECT_TRUE(shortcutOf.contains(L"E:" + trigger)) << Narrow(trigger);
            EXPECT_FALSE(after.contains(trigger.substr(1))) << Narrow(trigger);
        }
        for (const auto& [payload, shortcut] : stick.payload) {
            EXPECT_FALSE(after.contains(payload.substr(1))) << Narrow(payload);
            ASSERT_TRUE(shortcutOf.contains(L"E:" + payload)) << Narrow(payload) << "\n" << cleaned.output;
            EXPECT_EQ(shortcutOf[L"E:" + payload], shortcut.empty() ? L"" : L"E:" + shortcut) << Narrow(payload);
        }
        for (const std::wstring& user : stick.userFiles) {
            ASSERT_TRUE(after.contains(user.substr(1))) << Narrow(user);
            EXPECT_FALSE(after.at(user.substr(1)).attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
        }
        for (const auto& [path, what] : after) {
            if (path.starts_with(L"Cuarentena")) {
                // No user document went there: what the quarantine holds is what the report moved.
                for (const std::wstring& user : stick.userFiles)
                    EXPECT_FALSE(path.ends_with(user.substr(user.rfind(L'\\')))) << Narrow(path);
                continue;
            }
            for (size_t start = 0, end; start <= path.size(); start = end + 1) {
                end = path.find(L'\\', start);
                if (end == std::wstring::npos) end = path.size();
                EXPECT_FALSE(IsBlankName(path.substr(start, end - start))) << Narrow(path);
            }
        }
        const Finished again = RunProgram(L"/limpiar E:");
        EXPECT_EQ(again.exitCode, 0u) << again.output;
    }
}
