#include "detection/ShortcutCommand.h"

#include <algorithm>
#include <array>
#include <cwctype>

namespace {

std::wstring Lower(std::wstring_view text) {
    std::wstring lower(text);
    for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(c));
    return lower;
}

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The environment forms whose value does not depend on the PC, or is the drive itself.
std::wstring ExpandForms(std::wstring_view text, std::wstring_view shortcutFolder, std::wstring_view workingFolder) {
    const std::wstring drive(shortcutFolder.substr(0, 2));
    std::wstring out;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != L'%') {
            out += text[i++];
            continue;
        }
        // %~d0 %~dp0 %~d1 ...: the drive, or the folder, of a batch file's own path.
        if (i + 3 < text.size() && text[i + 1] == L'~') {
            size_t j = i + 2;
            std::wstring modifiers;
            while (j < text.size() && std::iswalpha(text[j])) modifiers += static_cast<wchar_t>(std::towlower(text[j++]));
            if (j < text.size() && std::iswdigit(text[j]) && !modifiers.empty()) {
                if (modifiers == L"d") out += drive;
                else if (modifiers == L"dp" || modifiers == L"p") out += shortcutFolder.substr(modifiers == L"p" ? 2 : 0);
                else out.append(text.substr(i, j + 1 - i));
                i = j + 1;
                continue;
            }
        }
        const size_t end = text.find(L'%', i + 1);
        if (end == std::wstring_view::npos) {
            out += text.substr(i);
            break;
        }
        const std::wstring name = Lower(text.substr(i + 1, end - i - 1));
        if (name == L"comspec") out += L"C:\\Windows\\system32\\cmd.exe";
        else if (name == L"windir" || name == L"systemroot") out += L"C:\\Windows";
        else if (name == L"systemdrive") out += L"C:";
        else if (name == L"cd") out += workingFolder.empty() ? shortcutFolder : workingFolder;
        else {
            out.append(text.substr(i, end + 1 - i));
        }
        i = end + 1;
    }
    return out;
}

// A plain path with "." and ".." taken out and every separator a single backslash;
// ".." at the root stays at the root, as Windows takes it.
std::wstring Normalised(std::wstring_view path) {
    // path starts with "X:\".
    std::vector<std::wstring> parts;
    size_t start = 3;
    while (start <= path.size()) {
        size_t end = path.find(L'\\', start);
        if (end == std::wstring_view::npos) end = path.size();
        const std::wstring_view part = path.substr(start, end - start);
        if (part == L"..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != L".") {
            parts.emplace_back(part);
        }
        start = end + 1;
    }
    std::wstring out(path.substr(0, 3));
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? L"\\" : L"") + parts[i];
    return out;
}

bool SameLetter(wchar_t a, wchar_t b) { return std::towupper(a) == std::towupper(b); }

// Where a folder named by the shortcut lies on the drive, "E:\dir\"; empty when it
// lies elsewhere or is not a path.
std::wstring FolderOnDrive(std::wstring_view folder, std::wstring_view shortcutFolder) {
    if (folder.size() >= 2 && folder[1] == L':') {
        if (!SameLetter(folder[0], shortcutFolder[0])) return {};
        std::wstring path = std::wstring(shortcutFolder.substr(0, 2)) + L"\\" + std::wstring(folder.substr(2));
        path = Normalised(path);
        return path.back() == L'\\' ? path : path + L"\\";
    }
    return {};
}

// The full paths a word may name on the drive, in the order tried.
std::vector<std::wstring> Candidates(std::wstring word, std::wstring_view shortcutFolder,
                                     std::wstring_view workingFolder) {
    std::replace(word.begin(), word.end(), L'/', L'\\');
    if (word.empty() || word.find_first_of(L"*?\"<>|") != std::wstring::npos) return {};
    const std::wstring root(shortcutFolder.substr(0, 3));
    if (word.starts_with(L"\\\\?\\") || word.starts_with(L"\\??\\")) word.erase(0, 4);
    if (word.starts_with(L"\\\\")) return {};  // a share
    std::vector<std::wstring> found;
    const auto add = [&found](std::wstring path) {
        path = Normalised(path);
        if (path.size() > 3 && std::find(found.begin(), found.end(), path) == found.end()) found.push_back(path);
    };
    if (word.size() >= 2 && word[1] == L':') {
        if (!SameLetter(word[0], root[0])) return {};
        add(root + word.substr(word.size() > 2 && word[2] == L'\\' ? 3 : 2));
    } else if (word[0] == L'\\') {
        add(root + word.substr(1));
    } else {
        if (!workingFolder.empty()) add(std::wstring(workingFolder) + word);
        add(std::wstring(shortcutFolder) + word);
        add(root + word);
    }
    return found;
}

// The name of a program less its folder and ".exe", lower-cased: "cmd" for
// C:\Windows\system32\CMD.EXE.
std::wstring ProgramName(std::wstring_view word) {
    const size_t slash = word.find_last_of(L"\\/");
    std::wstring name = Lower(slash == std::wstring_view::npos ? word : word.substr(slash + 1));
    if (name.ends_with(L".exe")) name.resize(name.size() - 4);
    return name;
}

constexpr std::array<std::wstring_view, 11> kPathExt{L".com", L".exe", L".bat", L".cmd", L".vbs", L".vbe",
                                                     L".js",  L".jse", L".wsf", L".wsh", L".msc"};

// cmd's own commands, which name no program.
bool IsBuiltIn(std::wstring_view program) {
    static constexpr std::array<std::wstring_view, 14> kBuiltIns{
        L"echo", L"exit", L"cd", L"chdir", L"set", L"rem", L"cls", L"title", L"pause", L"color", L"ver", L"setlocal",
        L"endlocal", L"@echo"};
    return std::find(kBuiltIns.begin(), kBuiltIns.end(), program) != kBuiltIns.end();
}

class Resolver {
public:
    Resolver(std::wstring_view shortcutFolder, std::wstring workingFolder)
        : shortcutFolder_(shortcutFolder), workingFolder_(std::move(workingFolder)) {}

    void Add(PathRole role, const std::wstring& word, bool runnable = false) {
        std::vector<std::wstring> candidates = Candidates(word, shortcutFolder_, workingFolder_);
        if (candidates.empty()) return;
        // A command without a type is looked for with each of the types that run.
        const size_t slash = word.find_last_of(L"\\/");
        if (runnable && word.find(L'.', slash == std::wstring::npos ? 0 : slash) == std::wstring::npos) {
            const std::vector<std::wstring> plain = candidates;
            for (const std::wstring& path : plain)
                for (std::wstring_view ext : kPathExt) candidates.push_back(path + std::wstring(ext));
        }
        paths_.push_back({role, word, std::move(candidates)});
    }

    // A program and its arguments: what each argument is to that program.
    void Program(std::wstring_view program, const std::vector<std::wstring>& args, std::wstring_view rawArgs) {
        const std::wstring name = ProgramName(program);
        if (name == L"cmd") CmdSwitches(rawArgs);
        else if (name == L"wscript" || name == L"cscript" || name == L"mshta") ScriptHost(args);
        else if (name == L"rundll32") Rundll32(args);
        else if (name == L"regsvr32") Regsvr32(args);
        else if (name == L"powershell" || name == L"pwsh") PowerShell(args);
        else if (name == L"explorer") Explorer(args);
        else
            for (const std::wstring& arg : args) Add(PathRole::Named, arg);
    }

    void CmdLine(std::wstring_view line) {
        for (const std::vector<std::wstring>& command : SplitCmdLine(line)) {
            std::vector<std::wstring> words;
            bool fedByRedirect = false;
            std::wstring input;
            for (const std::wstring& word : command) {
                if (word.starts_with(L"<")) {
                    input = word.substr(1);
                    fedByRedirect = true;
                } else if (!word.starts_with(L">")) {
                    words.push_back(word);
                }
            }
            if (fedByRedirect && !input.empty()) Add(PathRole::Fed, input);
            if (!words.empty()) Command(words, 0);
        }
    }

private:
    // Switches up to /c, /k or /r; what follows is one command line of cmd's own.
    void CmdSwitches(std::wstring_view rawArgs) {
        const std::wstring lower = Lower(rawArgs);
        size_t at = 0;
        while (at < lower.size()) {
            while (at < lower.size() && IsBlank(lower[at])) ++at;
            if (at + 1 >= lower.size() || lower[at] != L'/') return;
            const wchar_t sw = lower[at + 1];
            if (sw == L'c' || sw == L'k' || sw == L'r') {
                CmdLine(rawArgs.substr(at + 2));
                return;
            }
            while (at < lower.size() && !IsBlank(lower[at])) ++at;
        }
    }

    // wscript, cscript, mshta: the first word that is no host option is the script.
    void ScriptHost(const std::vector<std::wstring>& args) {
        bool script = false;
        for (const std::wstring& arg : args) {
            if (arg.starts_with(L"/")) continue;  // host options, //B or /e:VBScript.Encode
            Add(script ? PathRole::Named : PathRole::Fed, arg);
            script = true;
        }
    }

    void Rundll32(const std::vector<std::wstring>& args) {
        if (!args.empty()) Add(PathRole::Fed, args[0].substr(0, args[0].find(L',')));
    }

    void Regsvr32(const std::vector<std::wstring>& args) {
        for (const std::wstring& arg : args)
            if (!arg.starts_with(L"/") && !arg.starts_with(L"-")) Add(PathRole::Fed, arg);
    }

    void PowerShell(const std::vector<std::wstring>& args) {
        for (size_t i = 0; i + 1 < args.size(); ++i) {
            const std::wstring option = Lower(args[i]);
            if (option == L"-file" || option == L"-f" || option == L"/file") Add(PathRole::Fed, args[i + 1]);
        }
    }

    void Explorer(const std::vector<std::wstring>& args) {
        for (const std::wstring& arg : args)
            if (!arg.starts_with(L"/")) Add(PathRole::Opened, arg.substr(arg.starts_with(L",") ? 1 : 0));
    }

    // One simple command of a cmd line, from words[first].
    void Command(const std::vector<std::wstring>& words, int depth) {
        if (words.empty() || depth > 8) return;
        const std::wstring name = ProgramName(words[0]);
        if (IsBuiltIn(name)) return;
        if (name == L"call") {
            Command(std::vector<std::wstring>(words.begin() + 1, words.end()), depth + 1);
            return;
        }
        if (name == L"start") {
            Start(words, depth);
            return;
        }
        std::vector<std::wstring> args;
        std::wstring raw;
        for (size_t j = 1; j < words.size(); ++j) {
            args.push_back(Unquoted(words[j]));
            raw += (j > 1 ? L" " : L"") + words[j];
        }
        if (!IsKnownProgram(name)) Add(PathRole::Run, Unquoted(words[0]), true);
        Program(Unquoted(words[0]), args, raw);
    }

    // start's options, and its window title: the first quoted word, which SplitCmdLine
    // marks by keeping its quotes; then what it starts, a program of its own or a file
    // that start opens.
    void Start(const std::vector<std::wstring>& words, int depth) {
        size_t i = 1;
        while (i < words.size()) {
            const std::wstring option = Lower(words[i]);
            if (option.starts_with(L"\"")) {
                ++i;
            } else if (option == L"/d" && i + 1 < words.size()) {
                i += 2;
            } else if (option.starts_with(L"/")) {
                ++i;
            } else {
                break;
            }
        }
        if (i >= words.size()) return;
        std::vector<std::wstring> rest(words.begin() + static_cast<long>(i), words.end());
        const std::wstring started = ProgramName(rest[0]);
        if (IsKnownProgram(started)) {
            Command(rest, depth + 1);
        } else {
            Add(PathRole::Opened, Unquoted(rest[0]), true);
            for (size_t j = 1; j < rest.size(); ++j) Add(PathRole::Named, Unquoted(rest[j]));
        }
    }

    static bool IsKnownProgram(std::wstring_view name) {
        return name == L"cmd" || name == L"wscript" || name == L"cscript" || name == L"mshta" ||
               name == L"rundll32" || name == L"regsvr32" || name == L"powershell" || name == L"pwsh" ||
               name == L"explorer";
    }

    static std::wstring Unquoted(std::wstring_view word) {
        std::wstring out;
        for (wchar_t c : word)
            if (c != L'"') out += c;
        return out;
    }

public:
    std::vector<NamedPath> paths_;

private:
    std::wstring shortcutFolder_;
    std::wstring workingFolder_;
};

}  // namespace

std::vector<std::vector<std::wstring>> SplitCmdLine(std::wstring_view line) {
    std::vector<std::vector<std::wstring>> commands(1);
    std::wstring word;
    bool inWord = false, quoted = false;
    const auto endWord = [&] {
        if (inWord) commands.back().push_back(word);
        word.clear();
        inWord = false;
    };
    for (size_t i = 0; i < line.size(); ++i) {
        const wchar_t c = line[i];
        if (quoted) {
            word += c;
            if (c == L'"') quoted = false;
            continue;
        }
        if (c == L'^' && i + 1 < line.size()) {
            word += line[++i];
            inWord = true;
        } else if (c == L'"') {
            // Quotes stay in the word: start tells its title by them.
            word += c;
            quoted = inWord = true;
        } else if (IsBlank(c)) {
            endWord();
        } else if (c == L'&' || c == L'|') {
            endWord();
            if (i + 1 < line.size() && line[i + 1] == c) ++i;
            if (!commands.back().empty()) commands.emplace_back();
        } else if (c == L'<' || c == L'>') {
            // A redirection: the operator, then its file as the next word, one word in all.
            if (c == L'>' && inWord && word.size() == 1 && std::iswdigit(word[0])) word.clear(), inWord = false;
            endWord();
            std::wstring op(1, c);
            if (c == L'>' && i + 1 < line.size() && line[i + 1] == L'>') ++i;
            if (c == L'>' && i + 1 < line.size() && line[i + 1] == L'&') {  // >&1
                i += 2;
                continue;
            }
            while (i + 1 < line.size() && IsBlank(line[i + 1])) ++i;
            word = op;
            inWord = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    endWord();
    if (commands.back().empty()) commands.pop_back();
    // The quotes of every word but a start title go: cmd hands them to the program,
    // which takes them away; the title is told apart above by the caller.
    return commands;
}

std::vector<NamedPath> PathsNamedByShortcut(const ShortcutFacts& facts, std::wstring_view shortcutFolder) {
    const std::wstring working =
        FolderOnDrive(ExpandForms(facts.workingDir, shortcutFolder, {}), shortcutFolder);
    Resolver resolver(shortcutFolder, working);
    const std::wstring target = ExpandForms(facts.Target(), shortcutFolder, working);
    const std::wstring arguments = ExpandForms(facts.arguments, shortcutFolder, working);
    if (target.empty()) return {};
    const std::wstring program = ProgramName(target);
    // The target itself, and the relative path beside it, when they lie on the drive.
    resolver.Add(PathRole::Target, target);
    if (!facts.relativePath.empty() && target != facts.relativePath)
        resolver.Add(PathRole::Target, ExpandForms(facts.relativePath, shortcutFolder, working));
    // The arguments go to the program as one text; it splits them as the C runtime does.
    std::vector<std::wstring> args;
    for (const std::vector<std::wstring>& command : SplitCmdLine(arguments))
        for (const std::wstring& word : command) {
            std::wstring plain;
            for (wchar_t c : word)
                if (c != L'"') plain += c;
            args.push_back(plain);
        }
    resolver.Program(target, args, arguments);
    // A target off the drive with a relative path on it names both; only the drive's
    // paths matter here, and a target on the drive is what the shortcut runs.
    (void)program;
    return std::move(resolver.paths_);
}
