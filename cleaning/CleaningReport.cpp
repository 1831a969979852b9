/*
 * Turns the result of one cleaning into a JSON object in UTF-8, with Spanish keys. ReportJson
 * writes the text front to back by appending, so the order of its calls is the order of the keys.
 * Paths and names pass through JsonString, which quotes and escapes them; numbers, booleans, rule
 * names and nested arrays arrive as finished JSON. Arrays are built in a string that begins with
 * "[", and a size above 1 means that an element is already there.
 */
#include "cleaning/CleaningReport.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

namespace {

// Writes one to four bytes by the size of the code point: 0x20AC becomes E2 82 AC. A surrogate
// must not come here alone, for it would take the three-byte branch and give invalid UTF-8;
// JsonString sorts those out first.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Six characters and the terminator fit the buffer as long as the unit is at most 0xFFFF.
void AppendEscape(std::string& out, unsigned unit) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04X", unit);
    out += escape;
}

bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

std::string Number(int value) { return std::to_string(value); }
std::string Bool(bool value) { return value ? "true" : "false"; }

// An array of paths, one a line.
std::string PathList(const std::vector<std::wstring>& paths) {
    std::string list = "[";
    for (const std::wstring& path : paths) list += (list.size() > 1 ? ",\n    " : "\n    ") + JsonString(path);
    return list + (list.size() > 1 ? "\n  ]" : "]");
}

// The names carry their own quotes, so that the result goes into the report as it is, and a value
// outside the cases can be a bare null.
std::string RuleName(BeyondRule rule) {
    switch (rule) {
        case BeyondRule::Shortcut:
            return "\"acceso_directo\"";
        case BeyondRule::SideLoaded:
            return "\"junto_al_programa\"";
        case BeyondRule::Pose:
            return "\"disfraz\"";
        case BeyondRule::SystemVolume:
            return "\"system_volume_information\"";
        case BeyondRule::BaitShortcut:
            return "\"acceso_directo_de_gusano\"";
        case BeyondRule::DriveLabel:
            return "\"nombre_de_la_unidad\"";
        case BeyondRule::HiddenSystem:
            return "\"oculto_y_de_sistema\"";
        case BeyondRule::BlankFolder:
            return "\"carpeta_sin_nombre\"";
    }
    return "null";
}

}  // namespace

std::string JsonString(std::wstring_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        // The pair is tested before the lone halves, which are escaped because UTF-8 cannot hold
        // them and Windows file names may. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            AppendUtf8(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c) || c < 0x20 || c == 0x7F) {
            AppendEscape(out, c);
        } else if (c == L'"') {
            out += "\\\"";
        } else if (c == L'\\') {
            out += "\\\\";
        } else {
            AppendUtf8(out, c);
        }
    }
    return out + "\"";
}

// Adds no quotes and converts nothing: the Z holds only if the time passed in is already UTC.
std::string JsonTime(const SYSTEMTIME& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02uZ", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond);
    return text;
}

std::string ReportJson(const CleaningReport& r) {
    // Stands in for a run without an outcome, so that every key is still written.
    static const RunOutcome kNothing;
    const RunOutcome& o = r.outcome ? *r.outcome : kNothing;
    std::string json = "{\n";
    // The value must already be valid JSON. Only the final field passes last, which leaves out the
    // comma.
    const auto field = [&json](const char* key, const std::string& value, bool last = false) {
        json += "  \"";
        json += key;
        json += "\": " + value + (last ? "\n" : ",\n");
    };
    field("programa", JsonString(L"Zentavo 8.6"));
    field("unidad", JsonString(std::wstring(1, r.letter) + L":"));
    field("modo", JsonString(r.full ? L"completa" : L"rapida"));
    field("simulacion", Bool(r.simulated));
    field("inicio", "\"" + JsonTime(r.started) + "\"");
    field("fin", "\"" + JsonTime(r.finished) + "\"");
    field("entradas_analizadas", Number(o.analysed));
    field("amenazas_detectadas", Number(o.detected));
    field("amenazas_movidas", Number(o.moved));
    field("carpeta_cuarentena", r.quarantineFolder.empty() ? "null" : JsonString(r.quarantineFolder));
    field("atributos_restablecidos", Number(o.resets.count));
    field("atributos_por_restablecer", PathList(o.resets.listed));
    field("firmas_adicionales", Number(o.outsideSignatures));
    std::string items = "[";
    // Looked up once per item, not searched: a stick may yield thousands of each.
    std::unordered_map<std::wstring, const std::wstring*> signatureByPath;
    // The map points at names inside the outcome, which must stay unchanged while it is used. For
    // a repeated path the first name is kept.
    for (const auto& [path, name] : o.bySignature) signatureByPath.emplace(path, &name);
    const auto signatureOf = [&signatureByPath](const std::wstring& path) -> std::string {
        const auto found = signatureByPath.find(path);
        return found == signatureByPath.end() ? "null" : JsonString(*found->second);
    };
    std::unordered_map<std::wstring, const BeyondFinding*> beyondByPath;
    for (const BeyondFinding& finding : o.beyond) beyondByPath.emplace(finding.path, &finding);
    for (const ItemDestination& item : o.items) {
        items += items.size() > 1 ? ",\n    " : "\n    ";
        items += "{\"ruta\": " + JsonString(item.path) + ", \"ruta_cuarentena\": " +
                 (item.quarantine.empty() ? "null" : JsonString(item.quarantine)) +
                 ", \"movida\": " + Bool(!item.quarantine.empty());
        const std::string signature = signatureOf(item.path);
        items += ", \"firma\": " + signature;
        const auto at = beyondByPath.find(item.path);
        const BeyondFinding* beyond = at == beyondByPath.end() ? nullptr : at->second;
        items += ", \"regla\": ";
        // A finding's own rule is named only if the catalogue did not match too; otherwise a
        // signature comes before the catalogue. Comparing with null is unambiguous, as a signature
        // called null would come back in quotes.
        items += beyond && !beyond->alsoByCatalogue ? RuleName(beyond->rule)
                 : signature != "null"              ? "\"firma\""
                                                    : "\"catalogo\"";
        items += ", \"acceso_directo\": ";
        items += beyond && !beyond->shortcut.empty() ? JsonString(beyond->shortcut) : "null";
        items += "}";
    }
    field("amenazas", items + (items.size() > 1 ? "\n  ]" : "]"));
    std::string renamed = "[";
    // The std::string in the sum is needed: without it two character pointers would be added,
    // which does not compile.
    for (const RenamedFolder& folder : o.renamed)
        renamed += (renamed.size() > 1 ? ",\n    " : "\n    ") + std::string("{\"ruta\": ") + JsonString(folder.from) +
                   ", \"nueva_ruta\": " + JsonString(folder.to) + "}";
    field("carpetas_renombradas", renamed + (renamed.size() > 1 ? "\n  ]" : "]"));
    field("carpetas_no_leidas", PathList(o.foldersNotRead));
    field("archivos_no_leidos", PathList(o.filesNotRead));
    field("codigo_salida", Number(r.exitCode), true);
    return json + "}\n";
}
