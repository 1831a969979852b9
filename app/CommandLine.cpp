#include "app/CommandLine.h"

#include <windows.h>

#include <shellapi.h>
#include <versionhelpers.h>

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <optional>
#include <string_view>

#include "cleaning/CleaningReport.h"
#include "cleaning/DriveLock.h"
#include "cleaning/Quarantine.h"
#include "cleaning/ReplacingFile.h"
#include "cleaning/RunState.h"
#include "drives/DriveDetection.h"
#include "gui/Application.h"

namespace {

std::wstring AsciiLower(std::wstring_view text) {
    std::wstring lower(text);
    for (wchar_t& c : lower)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return lower;
}

// "/x" is a switch, and so is "-x", which a user of other programs may type.
bool IsSwitch(std::wstring_view argument) {
    return argument.size() > 1 && (argument[0] == L'/' || argument[0] == L'-');
}

wchar_t UpperLetter(wchar_t c) {
    if (c >= L'a' && c <= L'z') return static_cast<wchar_t>(c - L'a' + L'A');
    return c >= L'A' && c <= L'Z' ? c : L'\0';
}

// "E:" or "E:\", either case; 0 for anything else (a folder, a bare letter, a device path).
wchar_t DriveLetterArgument(std::wstring_view argument) {
    if (argument.size() < 2 || argument.size() > 3 || argument[1] != L':') return 0;
    if (argument.size() == 3 && argument[2] != L'\\') return 0;
    return UpperLetter(argument[0]);
}

std::wstring Quoted(std::wstring_view text) { return L"\"" + std::wstring(text) + L"\""; }

std::wstring SystemMessage(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = length ? std::wstring(text, length) : L"error " + std::to_wstring(error);
    LocalFree(text);
    // The sentence it ends is the caller's.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ' ||
                                message.back() == L'.'))
        message.pop_back();
    return message;
}

// Where the command line's texts go. A program of the GUI subsystem has no console of
// its own: it prints to a standard output it was given (a pipe or a file, in UTF-8), or
// else to the console of the program that started it, when there is one; otherwise
// nowhere, and the exit code and the report say it all.
class CommandOutput {
public:
    CommandOutput() {
        out_ = Given(STD_OUTPUT_HANDLE);
        err_ = Given(STD_ERROR_HANDLE);
        if ((!out_.handle || !err_.handle) && AttachConsole(ATTACH_PARENT_PROCESS)) {
            const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
            if (console != INVALID_HANDLE_VALUE) {
                consoleHandle_ = console;
                if (!out_.handle) out_ = {console, true};
                if (!err_.handle) err_ = {console, true};
            }
        }
        if (!err_.handle) err_ = out_;
    }
    ~CommandOutput() {
        ClearProgress();
        if (consoleHandle_) CloseHandle(consoleHandle_);
    }
    CommandOutput(const CommandOutput&) = delete;
    CommandOutput& operator=(const CommandOutput&) = delete;

    // A name on the stick can hold a line break or a terminal's escape: no printed line
    // holds a control character of its own.
    void Line(std::wstring_view text) { Write(out_, PrintableLine(text) + L"\r\n"); }
    void ErrorLine(std::wstring_view text) { Write(err_, PrintableLine(text) + L"\r\n"); }
    void Lines(const std::vector<std::wstring>& lines) {
        for (const std::wstring& line : lines) Line(line);
    }
    // A line that the next one overwrites: only on a console, where a person watches.
    void Progress(std::wstring_view text) {
        if (!out_.console) return;
        std::wstring line = L"\r" + PrintableLine(text);
        const size_t width = line.size();
        if (width < progressWidth_) line.append(progressWidth_ - width, L' ');
        progressWidth_ = std::max(progressWidth_, width);
        WriteConsoleW(out_.handle, line.data(), static_cast<DWORD>(line.size()), nullptr, nullptr);
    }

private:
    struct Sink {
        HANDLE handle = nullptr;
        bool console = false;
    };

    static Sink Given(DWORD which) {
        const HANDLE handle = GetStdHandle(which);
        if (!handle || handle == INVALID_HANDLE_VALUE || GetFileType(handle) == FILE_TYPE_UNKNOWN) return {};
        DWORD mode = 0;
        return {handle, GetConsoleMode(handle, &mode) != FALSE};
    }

    void ClearProgress() {
        if (!progressWidth_) return;
        const std::wstring blank = L"\r" + std::wstring(progressWidth_, L' ') + L"\r";
        WriteConsoleW(out_.handle, blank.data(), static_cast<DWORD>(blank.size()), nullptr, nullptr);
        progressWidth_ = 0;
    }

    void Write(const Sink& sink, const std::wstring& text) {
        if (!sink.handle) return;
        if (sink.console) {
            ClearProgress();
            WriteConsoleW(sink.handle, text.data(), static_cast<DWORD>(text.size()), nullptr, nullptr);
            return;
        }
        const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                             nullptr, nullptr);
        std::string bytes(static_cast<size_t>(std::max(size, 0)), '\0');
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr,
                            nullptr);
        DWORD written = 0;
        WriteFile(sink.handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }

    Sink out_, err_;
    HANDLE consoleHandle_ = nullptr;
    size_t progressWidth_ = 0;
};

// The progress line, from a thread timer that the run's own pauses for messages dispatch.
CommandOutput* progressOutput = nullptr;
ULONGLONG progressStart = 0;

void CALLBACK ProgressTick(HWND, UINT, UINT_PTR, DWORD) {
    try {
        // A short run needs no progress line.
        if (!progressOutput || GetTickCount64() - progressStart < 1000) return;
        if (TotalFileCount <= 0 && AnalysedCount == 0) {
            progressOutput->Progress(L"Contando las entradas de la unidad...");
            return;
        }
        const int percent = TotalFileCount > 0 ? static_cast<int>(std::min<long long>(
                                                     100, static_cast<long long>(AnalysedCount) * 100 / TotalFileCount))
                                               : 100;
        progressOutput->Progress(L"Analizadas " + std::to_wstring(AnalysedCount) + L" de " +
                                 std::to_wstring(TotalFileCount) + L" entradas (" + std::to_wstring(percent) +
                                 L" %), " + std::to_wstring(ThreatCount) + L" amenazas");
    } catch (...) {
        // A progress line not printed loses nothing.
    }
}

class ProgressLine {
public:
    explicit ProgressLine(CommandOutput& output) {
        progressOutput = &output;
        progressStart = GetTickCount64();
        timer_ = SetTimer(nullptr, 0, 500, ProgressTick);
    }
    ~ProgressLine() {
        if (timer_) KillTimer(nullptr, timer_);
        progressOutput = nullptr;
    }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

private:
    UINT_PTR timer_ = 0;
};

std::wstring FullPathOf(const std::wstring& path) {
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (!needed) return {};
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (!length || length >= needed) return {};
    full.resize(length);
    return full;
}

// The report, written beside the path given and put in its place when the run is over:
// an existing report is replaced then, never emptied before. Its folder is held from
// before the run; the file is made in it only once the report is written, so that a
// run killed before then leaves nothing there.
class ReportFile {
public:
    // Empty on success, else what went wrong. Nothing is made, and nothing held, where
    // the path is refused.
    std::wstring Open(const std::wstring& path, wchar_t cleanedLetter) {
        const std::wstring full = FullPathOf(path);
        if (full.empty()) return L"la ruta no es válida";
        if (std::wstring problem = ReportPathProblem(full, cleanedLetter); !problem.empty()) return problem;
        std::wstring problem = Prepare(full, cleanedLetter);
        if (!problem.empty()) file_.reset();
        return problem;
    }
    bool IsOpen() const { return file_.has_value(); }
    std::wstring Write(const std::string& content) {
        if (const DWORD error = file_->Create()) return SystemMessage(error);
        if (const DWORD error = file_->Write(content)) return SystemMessage(error);
        if (const DWORD error = file_->Replace()) return SystemMessage(error);
        return {};
    }

private:
    std::wstring Prepare(const std::wstring& full, wchar_t cleanedLetter) {
        ReplacingFile& file = file_.emplace();
        if (const DWORD error = file.OpenFolder(full)) return SystemMessage(error);
        // Where the folder really is, whatever the path went through (a SUBST or mapped
        // letter, a share, another letter or mount point of the same volume, a link): a
        // volume that cannot be told apart from the drive's is refused too.
        const std::optional<DWORD> there = file.FolderVolumeSerial();
        const std::optional<DWORD> drive = VolumeSerialOfPath(DriveRoot(cleanedLetter));
        if (!there || !drive) return L"no se puede saber en qué unidad está";
        if (*there == *drive) return L"está en la unidad que se limpia";
        return {};
    }

    std::optional<ReplacingFile> file_;
};

std::wstring Count(int n, const wchar_t* one, const wchar_t* many) {
    return std::to_wstring(n) + L" " + (n == 1 ? one : many);
}

}  // namespace

std::vector<std::wstring> RunLines(const RunOutcome& o, wchar_t letter, bool quick, bool simulate,
                                   const std::wstring& quarantineFolder) {
    std::vector<std::wstring> lines;
    for (const ItemDestination& item : o.items) {
        if (simulate)
            lines.push_back(L"Se movería a la cuarentena: " + item.path);
        else if (!item.quarantine.empty())
            lines.push_back(L"Movido a la cuarentena: " + item.path + L" -> " + item.quarantine);
        else
            lines.push_back(L"NO se pudo mover: " + item.path);
    }
    for (const RenamedFolder& folder : o.renamed)
        lines.push_back((simulate ? L"Se renombraría la carpeta: " : L"Carpeta renombrada: ") + folder.from + L" -> " +
                        folder.to);
    for (const std::wstring& path : o.notRenamed) lines.push_back(L"No se pudo renombrar la carpeta: " + path);
    for (const std::wstring& path : o.setAsideLeft)
        lines.push_back(L"Apartado para hacer sitio a la cuarentena, ahora está en: " + path);
    for (const std::wstring& path : o.resets.listed) lines.push_back(L"Se restablecerían los atributos: " + path);
    for (const std::wstring& path : o.foldersNotRead) lines.push_back(L"No se pudo leer la carpeta: " + path);
    for (const std::wstring& path : o.filesNotRead) lines.push_back(L"No se pudo leer el archivo: " + path);
    std::wstring summary = L"Unidad " + std::wstring(1, letter) + L":, limpieza " + (quick ? L"rápida" : L"completa") +
                           (simulate ? L" simulada: " : L": ") +
                           Count(o.analysed, L"entrada analizada", L"entradas analizadas") + L", " +
                           Count(o.detected, L"amenaza encontrada", L"amenazas encontradas");
    if (simulate) {
        summary += L", " + Count(o.resets.count, L"entrada con atributos por restablecer",
                                 L"entradas con atributos por restablecer") +
                   L". No se ha cambiado nada en la unidad.";
    } else {
        summary += L", " + Count(o.moved, L"movida", L"movidas") + L" a la cuarentena, " +
                   Count(o.resets.count, L"entrada con atributos restablecidos",
                         L"entradas con atributos restablecidos") +
                   L".";
        if (o.NotMoved() > 0) summary += L" No se pudieron mover: " + std::to_wstring(o.NotMoved()) + L".";
    }
    if (!o.renamed.empty())
        summary += (simulate ? L" Carpetas por renombrar: " : L" Carpetas renombradas: ") + std::to_wstring(o.renamed.size()) + L".";
    if (!o.notRenamed.empty())
        summary += L" Carpetas que no se pudieron renombrar: " + std::to_wstring(o.notRenamed.size()) + L".";
    if (!o.foldersNotRead.empty())
        summary += L" Carpetas que no se pudieron leer: " + std::to_wstring(o.foldersNotRead.size()) + L".";
    if (!o.filesNotRead.empty())
        summary += L" Archivos que no se pudieron leer: " + std::to_wstring(o.filesNotRead.size()) + L".";
    lines.push_back(summary);
    if (!quarantineFolder.empty()) lines.push_back(L"Carpeta de cuarentena: " + quarantineFolder);
    return lines;
}

namespace {

// The marks and embeddings, overrides and isolates that reorder what follows them.
bool IsBidiControl(wchar_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// "uXXXX", four hexadecimal digits after a u.
bool LooksLikeEscape(std::wstring_view rest) {
    return rest.size() >= 5 && rest[0] == L'u' && std::all_of(rest.begin() + 1, rest.begin() + 5, [](wchar_t d) {
               return (d >= L'0' && d <= L'9') || (d >= L'a' && d <= L'f') || (d >= L'A' && d <= L'F');
           });
}

}  // namespace

std::wstring PrintableLine(std::wstring_view text) {
    std::wstring line;
    line.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        const bool high = c >= 0xD800 && c <= 0xDBFF, low = c >= 0xDC00 && c <= 0xDFFF;
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            line += c;
            line += text[++i];
            continue;
        }
        // C0 and C1 controls (U+009B starts an escape sequence on some terminals), the
        // two Unicode line breaks, a lone surrogate, which no output can carry, the
        // bidirectional controls, which could show a name's end before its start, and a
        // backslash that would read as the start of an escape: a name "\u0041" prints
        // as "\u005Cu0041", while a path's other backslashes stay as they are.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || high || low || IsBidiControl(c) ||
            (c == L'\\' && LooksLikeEscape(text.substr(i + 1)))) {
            wchar_t escape[8];
            std::swprintf(escape, 8, L"\\u%04X", static_cast<unsigned>(c));
            line += escape;
        } else {
            line += c;
        }
    }
    return line;
}

namespace {

SYSTEMTIME UtcNow() {
    SYSTEMTIME now;
    GetSystemTime(&now);
    return now;
}

int Clean(const CommandLineRequest& request, CommandOutput& output) {
    const wchar_t letter = request.letter;
    const std::wstring drive = std::wstring(1, letter) + L":";
    // The folder listing needs Windows 7; an older system would report every drive clean.
    if (!IsWindows7OrGreater()) {
        output.ErrorLine(L"Zentavo necesita Windows 7 o una versión posterior.");
        return kExitRefused;
    }
    // A drive without a medium fails its queries instead of showing the system's box.
    SetErrorMode(SEM_FAILCRITICALERRORS);
    // Listed drives only, and never the system's disk, whatever bus it is on: unhiding
    // every entry there would break the system.
    if (!IsDriveReady(letter)) {
        output.ErrorLine(L"La unidad " + drive + L" no está lista: compruebe que la memoria USB esté conectada.");
        return kExitRefused;
    }
    if (!IsCleanableDrive(letter)) {
        output.ErrorLine(L"La unidad " + drive +
                         L" no es una unidad USB: Zentavo solo limpia las memorias y discos USB que muestra en su "
                         L"lista, nunca un disco del sistema.");
        return kExitRefused;
    }
    if (request.signatureFolder) {
        const DWORD attributes = GetFileAttributesW(request.signatureFolder->c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            output.ErrorLine(L"La carpeta de firmas " + Quoted(*request.signatureFolder) + L" no existe.");
            return kExitRefused;
        }
        // Read now, before anything on the drive is touched: a run asked to use these lists
        // and given none of them would say "nothing found" by rules it was not asked for.
        SignatureFolders& signatures = OutsideSignatures();
        signatures.AddDetectionFolder(*request.signatureFolder);
        signatures.Refresh();
        int usable = 0;
        for (const ListLoad& load : signatures.AddedLoads()) {
            const std::wstring list = Quoted(*request.signatureFolder + L"\\" + load.file);
            if (!load.skipped.empty())
                output.ErrorLine(L"No se usa la lista de firmas " + list + L": " + load.skipped + L".");
            else if (load.signatures == 0)
                output.ErrorLine(L"No se usa la lista de firmas " + list + L": no tiene ninguna firma válida.");
            else
                ++usable;
        }
        if (usable == 0) {
            output.ErrorLine(L"La carpeta de firmas " + Quoted(*request.signatureFolder) +
                             L" no tiene ninguna lista que se pueda usar.");
            return kExitRefused;
        }
    }
    // Let go once the run is over, before anything is printed or written: a caller that
    // reads the output late must not keep the stick locked meanwhile.
    std::optional<DriveLock> lock;
    lock.emplace(letter, kDriveLockWaitMs);
    if (!lock->Held()) {
        output.ErrorLine(lock->Blocked() ? DriveBusyMessage(letter, true) + L"."
                                         : DriveBusyMessage(letter) + L"; inténtelo cuando termine.");
        return kExitDriveBusy;
    }
    // From here items may move: whatever fails, the exit code is never "refused".
    try {
        ReportFile report;
        if (request.reportPath) {
            if (const std::wstring problem = report.Open(*request.reportPath, letter); !problem.empty())
                output.ErrorLine(L"No se puede escribir el informe " + Quoted(*request.reportPath) + L": " + problem +
                                 L". La limpieza sigue sin informe.");
        }
        CleaningReport facts{.letter = letter, .full = !request.quick, .simulated = request.simulate};
        RunOutcome outcome;
        int exitCode;
        bool driveGone = false;
        {
            RunSlot slot;
            ResetRunState();
            QuarantineFolder.clear();
            facts.started = UtcNow();
            try {
                ProgressLine progress(output);
                outcome = CleanDrive({.letter = letter,
                                      .recurse = !request.quick,
                                      .openingLog = (request.quick ? L"Limpieza rápida para  " : L"Limpieza completa para  ") +
                                                    std::wstring(1, letter),
                                      .logTotal = true,
                                      .showProgress = false,
                                      .simulate = request.simulate,
                                      .answeredBefore = true});
                exitCode = CleaningExitCode(outcome, request.simulate);
            } catch (...) {
                gui::App().HandleException();
                output.ErrorLine(L"La limpieza se interrumpió por un error.");
                outcome.detected = ThreatCount;
                outcome.analysed = AnalysedCount;
                exitCode = kExitSomeNotMoved;
            }
            facts.finished = UtcNow();
            // Also when some moves failed and the exit code says so already: a stick pulled
            // out mid-run is why they failed, and what the run did not reach is unknown.
            driveGone = outcome.driveGone;
        }
        lock.reset();
        const std::wstring& quarantineFolder = outcome.quarantineFolder;
        output.Lines(RunLines(outcome, letter, request.quick, request.simulate, quarantineFolder));
        if (driveGone)
            output.ErrorLine(L"La unidad " + drive +
                             L" dejó de responder durante la limpieza: el resultado está incompleto.");
        if (report.IsOpen()) {
            facts.outcome = &outcome;
            facts.quarantineFolder = quarantineFolder;
            facts.exitCode = exitCode;
            if (const std::wstring problem = report.Write(ReportJson(facts)); !problem.empty())
                output.ErrorLine(L"No se pudo escribir el informe " + Quoted(*request.reportPath) + L": " + problem +
                                 L".");
        }
        return exitCode;
    } catch (...) {
        lock.reset();
        gui::App().HandleException();
        output.ErrorLine(L"La limpieza se interrumpió por un error.");
        return kExitSomeNotMoved;
    }
}

}  // namespace

CommandLineRequest ParseCommandLine(std::span<const std::wstring> arguments) {
    CommandLineRequest request;
    for (const std::wstring& argument : arguments)
        if (argument == L"/?" || argument == L"-?") {
            request.action = CommandLineRequest::Action::Help;
            return request;
        }
    const auto fail = [&request](std::wstring error, bool showHelp = false) {
        request.action = CommandLineRequest::Action::Invalid;
        request.error = std::move(error);
        request.showHelp = showHelp;
        return request;
    };
    bool clean = false, quick = false, simulate = false;
    std::optional<std::wstring> drive;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::wstring& argument = arguments[i];
        const std::wstring name = AsciiLower(argument);
        const bool valueFollows = i + 1 < arguments.size() && !IsSwitch(arguments[i + 1]) && !arguments[i + 1].empty();
        if (name == L"/limpiar") {
            if (clean) return fail(L"/limpiar aparece más de una vez: se limpia una sola unidad cada vez.");
            if (!valueFollows) return fail(L"Falta la unidad después de /limpiar, por ejemplo: /limpiar E:");
            clean = true;
            drive = arguments[++i];
        } else if (name == L"/rapida" || name == L"/simular") {
            bool& seen = name == L"/rapida" ? quick : simulate;
            if (seen) return fail(argument + L" aparece más de una vez.");
            seen = true;
        } else if (name == L"/informe") {
            if (request.reportPath) return fail(L"/informe aparece más de una vez.");
            if (!valueFollows) return fail(L"Falta la ruta del archivo después de /informe.");
            request.reportPath = arguments[++i];
        } else if (name == L"/firmas") {
            if (request.signatureFolder) return fail(L"/firmas aparece más de una vez.");
            if (!valueFollows) return fail(L"Falta la carpeta después de /firmas.");
            request.signatureFolder = arguments[++i];
        } else if (IsSwitch(argument)) {
            return fail(L"Opción desconocida: " + argument, true);
        } else if (drive && DriveLetterArgument(argument)) {
            return fail(L"Sobra la unidad " + argument + L" (se limpia una sola unidad cada vez).");
        } else {
            return fail(L"Argumento inesperado: " + Quoted(argument) + L".");
        }
    }
    if (!clean) return fail(L"Falta /limpiar y la unidad que limpiar, por ejemplo: /limpiar E:");
    request.letter = DriveLetterArgument(*drive);
    if (!request.letter)
        return fail(Quoted(*drive) + L" no es una letra de unidad: escriba la unidad USB así: /limpiar E:");
    request.action = CommandLineRequest::Action::Clean;
    request.quick = quick;
    request.simulate = simulate;
    return request;
}

std::vector<std::wstring> CommandLineHelp() {
    return {
        L"Zentavo 8.6: limpieza de memorias USB desde la línea de comandos.",
        L"",
        L"  Zentavo.exe /limpiar E: [/rapida] [/simular] [/informe RUTA] [/firmas CARPETA]",
        L"  Zentavo.exe /?",
        L"",
        L"  /limpiar E:    limpia la unidad USB E: en todas sus carpetas, sin mostrar ventanas",
        L"  /rapida        limpia solo la carpeta raíz de la unidad",
        L"  /simular       no cambia nada: lista las amenazas que movería a la cuarentena",
        L"                 y las entradas cuyos atributos restablecería",
        L"  /informe RUTA  escribe un informe JSON (UTF-8) de la limpieza en RUTA",
        L"  /firmas CARPETA  lee también las listas de detección (.hdb, .hsb) de CARPETA",
        L"  /?             muestra esta ayuda",
        L"",
        L"Códigos de salida:",
        L"  0  no se encontró ninguna amenaza",
        L"  1  se encontraron amenazas y todas pasaron a la cuarentena (con /simular: se encontraron amenazas)",
        L"  2  algunas amenazas no se pudieron mover, alguna carpeta o archivo no se pudo leer,",
        L"     alguna carpeta sin nombre visible no se pudo renombrar, la unidad se retiró",
        L"     durante la limpieza, o la limpieza se interrumpió por un error",
        L"  3  antes de tocar nada: argumentos incorrectos, una unidad que no está lista o que no",
        L"     es una unidad USB, o una carpeta de /firmas sin ninguna lista que se pueda usar",
        L"  4  otro Zentavo está limpiando la unidad, o otro programa la tiene bloqueada",
    };
}

int CleaningExitCode(const RunOutcome& outcome, bool simulate) {
    if (!simulate && outcome.NotMoved() > 0) return kExitSomeNotMoved;
    // What those folders and files hold, or what a drive pulled out still held, was
    // never looked at: "nothing found" cannot be said.
    if (outcome.driveGone || !outcome.foldersNotRead.empty() || !outcome.filesNotRead.empty())
        return kExitSomeNotMoved;
    // A folder left with its blank name still hides what the worm put in it.
    if (!simulate && !outcome.notRenamed.empty()) return kExitSomeNotMoved;
    return outcome.detected > 0 ? kExitAllQuarantined : kExitNothingFound;
}

std::wstring ReportPathProblem(const std::wstring& fullPath, wchar_t cleanedLetter) {
    constexpr const wchar_t* kNoFile = L"no es la ruta de un archivo";
    std::wstring_view path = fullPath;
    bool shared = false;
    if (path.starts_with(L"\\\\?\\")) {
        // \\?\E:\x names the same file as E:\x, \\?\UNC\server\share\x a shared folder.
        path.remove_prefix(4);
        if (AsciiLower(path.substr(0, 4)) == L"unc\\") {
            path.remove_prefix(4);
            shared = true;
        }
    } else if (path.starts_with(L"\\\\")) {
        // \\.\ names a device (a raw disk, a port): never written.
        if (path.size() < 3 || path[2] == L'.' || path[2] == L'?') return kNoFile;
        path.remove_prefix(2);
        shared = true;
    }
    if (path.empty()) return kNoFile;
    if (shared) {
        // server\share\name at the least.
        const size_t share = path.find(L'\\');
        if (share == 0 || share == std::wstring_view::npos || path.find(L'\\', share + 1) == std::wstring_view::npos)
            return kNoFile;
    } else if (path.size() < 3 || !UpperLetter(path[0]) || path[1] != L':' || path[2] != L'\\') {
        return kNoFile;
    }
    if (path.back() == L'\\' || path.back() == L'/') return L"es una carpeta, no un archivo";
    if (!shared && UpperLetter(path[0]) == UpperLetter(cleanedLetter)) return L"está en la unidad que se limpia";
    return {};
}

std::vector<std::wstring> ProgramArguments() {
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> arguments;
    if (!words) return arguments;
    for (int i = 1; i < count; ++i) arguments.emplace_back(words[i]);
    LocalFree(words);
    return arguments;
}

int RunCommandLine(std::span<const std::wstring> arguments) {
    CommandOutput output;
    // Nobody is there to answer a message box: an error that would show one is printed.
    gui::App().SetMessageBoxHook([&output](std::wstring_view text, std::wstring_view, UINT, HWND) {
        std::wstring line(text);
        if (const size_t cut = line.find(L"\r\n\r\nAceptar:"); cut != std::wstring::npos) line.erase(cut);
        output.ErrorLine(L"Error: " + line);
        return IDOK;
    });
    const CommandLineRequest request = ParseCommandLine(arguments);
    switch (request.action) {
        case CommandLineRequest::Action::Help:
            output.Lines(CommandLineHelp());
            return kExitNothingFound;
        case CommandLineRequest::Action::Invalid:
            output.ErrorLine(request.error);
            if (request.showHelp)
                output.Lines(CommandLineHelp());
            else
                output.ErrorLine(L"Zentavo.exe /? muestra la ayuda.");
            return kExitRefused;
        case CommandLineRequest::Action::Clean:
            break;
    }
    return Clean(request, output);
}
