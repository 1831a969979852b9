#include "detection/ShortcutCommand.h"

#include <algorithm>
#include <array>
#include <cwctype>
#include <span>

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

// A name as Windows resolves it: a folder's name less one trailing dot, the last name
// less every trailing dot and space ("x.vbs. ." is x.vbs). Empty when nothing is left.
std::wstring_view Trimmed(std::wstring_view part, bool last) {
    if (last) {
        while (!part.empty() && (part.back() == L'.' || part.back() == L' ')) part.remove_suffix(1);
    } else if (part.size() >= 2 && part.back() == L'.' && part[part.size() - 2] != L'.') {
        part.remove_suffix(1);
    }
    return part;
}

// A plain path with "." and ".." taken out, names trimmed as Windows trims them and every
// separator a single backslash; ".." at the root stays at the root, as Windows takes it.
std::wstring Normalised(std::wstring_view path) {
    // path starts with "X:\".
    std::vector<std::wstring_view> parts;
    size_t start = 3;
    while (start <= path.size()) {
        size_t end = path.find(L'\\', start);
        if (end == std::wstring_view::npos) end = path.size();
        const std::wstring_view part = path.substr(start, end - start);
        if (part == L"..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != L".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::wstring out(path.substr(0, 3));
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::wstring_view part = Trimmed(parts[i], i + 1 == parts.size());
        if (part.empty()) continue;
        if (out.size() > 3) out += L'\\';
        out += part;
    }
    return out;
}

// The letters that stand for the drive: its own, and the one the stick had where the
// shortcut was made, when LinkInfo's volume serial says it is this volume.
struct DriveLetters {
    wchar_t own = 0;
    wchar_t former = 0;
    bool Match(wchar_t letter) const {
        const auto up = std::towupper(letter);
        return up == std::towupper(own) || (former && up == std::towupper(former));
    }
};

// Where a folder named by the shortcut lies on the drive, "E:\dir\"; empty when it
// lies elsewhere or is not a path.
std::wstring FolderOnDrive(std::wstring_view folder, std::wstring_view shortcutFolder, const DriveLetters& letters) {
    if (folder.size() >= 2 && folder[1] == L':') {
        if (!letters.Match(folder[0])) return {};
        std::wstring path = std::wstring(shortcutFolder.substr(0, 2)) + L"\\" + std::wstring(folder.substr(2));
        path = Normalised(path);
        return path.back() == L'\\' ? path : path + L"\\";
    }
    return {};
}

// No file has a longer path or name: a word that makes one names nothing.
constexpr size_t kLongestPath = 32767;
constexpr size_t kLongestName = 255;

bool CanExist(std::wstring_view path) {
    if (path.size() > kLongestPath) return false;
    size_t start = 3;
    while (start < path.size()) {
        size_t end = path.find(L'\\', start);
        if (end == std::wstring_view::npos) end = path.size();
        if (end - start > kLongestName) return false;
        start = end + 1;
    }
    return true;
}

// The full paths a word may name on the drive, in the order tried.
std::vector<std::wstring> Candidates(std::wstring word, std::wstring_view shortcutFolder,
                                     std::wstring_view workingFolder, const DriveLetters& letters) {
    std::replace(word.begin(), word.end(), L'/', L'\\');
    if (word.empty() || word.find_first_of(L"*?\"<>|") != std::wstring::npos) return {};
    const std::wstring root(shortcutFolder.substr(0, 3));
    if (word.starts_with(L"\\\\?\\") || word.starts_with(L"\\??\\")) word.erase(0, 4);
    if (word.starts_with(L"\\\\")) return {};  // a share
    std::vector<std::wstring> found;
    const auto add = [&found](const std::wstring& path) {
        std::wstring plain = Normalised(path);
        if (plain.size() > 3 && CanExist(plain) && std::find(found.begin(), found.end(), plain) == found.end())
            found.push_back(std::move(plain));
    };
    if (word.size() >= 2 && word[1] == L':') {
        if (!letters.Match(word[0])) return {};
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
    std::wstring name = Lower(Trimmed(slash == std::wstring_view::npos ? word : word.substr(slash + 1), true));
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


bool IsKnownProgram(std::wstring_view name) {
    return name == L"cmd" || name == L"wscript" || name == L"cscript" || name == L"mshta" || name == L"rundll32" ||
           name == L"regsvr32" || name == L"powershell" || name == L"pwsh" || name == L"explorer";
}

std::wstring Unquoted(std::wstring_view word) {
    std::wstring out;
    out.reserve(word.size());
    for (wchar_t c : word)
        if (c != L'"') out += c;
    return out;
}

constexpr size_t kNowhere = std::wstring_view::npos;

// What one shortcut has spent of its budget. Each part, once spent, stops only what
// it bounds: the words already split are still looked for while candidates are left.
struct Spending {
    size_t words = 0;
    size_t candidates = 0;
    size_t candidateChars = 0;
    bool wordsSpent = false;
    bool candidatesSpent = false;
    bool tooDeep = false;

    bool CutShort() const { return wordsSpent || candidatesSpent || tooDeep; }
    bool Word() {
        if (words == kShortcutMaxWords) {
            wordsSpent = true;
            return false;
        }
        ++words;
        return true;
    }
    bool Candidates(const std::vector<std::wstring>& paths) {
        size_t chars = 0;
        for (const std::wstring& path : paths) chars += path.size();
        if (candidatesSpent || candidates + paths.size() > kShortcutMaxCandidates ||
            candidateChars + chars > kShortcutMaxCandidateChars) {
            candidatesSpent = true;
            return false;
        }
        candidates += paths.size();
        candidateChars += chars;
        return true;
    }
};

// One cmd's taking out of its carets before it hands a line on: a caret outside quotes
// goes, and the character after it stays whatever it is.
struct CaretRemoval {
    bool quoted = false;
    bool escaped = false;
    bool Keeps(wchar_t c) {
        if (escaped) {
            escaped = false;
            return true;
        }
        if (c == L'^' && !quoted) {
            escaped = true;
            return false;
        }
        if (c == L'"') quoted = !quoted;
        return true;
    }
};

// The command line one cmd receives: a range of the shortcut's text, as it is after the
// cmds that handed it on took their carets out, less the outer quotes this one strips.
struct LineView {
    std::wstring_view text;
    size_t begin = 0;
    size_t end = 0;
    int handedOn = 0;  // cmds before this one that took their carets out of it
    size_t stripped[2]{kNowhere, kNowhere};
};

// The characters of a LineView, each with where it lies in the shortcut's text.
class LineChars {
public:
    explicit LineChars(const LineView& line) : line_(line), at_(line.begin) {}

    bool Next(wchar_t& c, size_t& where) {
        if (peeked_) {
            peeked_ = false;
            c = peekChar_;
            where = peekWhere_;
            return true;
        }
        return Pull(c, where);
    }
    bool Peek(wchar_t& c) {
        if (!peeked_ && !(peeked_ = Pull(peekChar_, peekWhere_))) return false;
        c = peekChar_;
        return true;
    }

private:
    bool Pull(wchar_t& c, size_t& where) {
        while (at_ < line_.end) {
            const size_t i = at_++;
            const wchar_t ch = line_.text[i];
            bool kept = true;
            const int removals = std::min(line_.handedOn, kShortcutMaxDepth + 1);
            for (int k = 0; k < removals && kept; ++k) kept = removals_[k].Keeps(ch);
            if (!kept || i == line_.stripped[0] || i == line_.stripped[1]) continue;
            c = ch;
            where = i;
            return true;
        }
        return false;
    }

    LineView line_;
    size_t at_;
    // handedOn never passes the depth: each cmd is one hand-over.
    std::array<CaretRemoval, kShortcutMaxDepth + 1> removals_{};
    bool peeked_ = false;
    wchar_t peekChar_ = 0;
    size_t peekWhere_ = 0;
};

struct Word {
    std::wstring text;  // quotes kept: start tells its title by them
    size_t begin = 0;   // where its first character lies in the shortcut's text
    // Its first slash outside quotes: in the text, and in the shortcut's text.
    size_t slash = kNowhere;
    size_t slashAt = kNowhere;
};

struct SimpleCommand {
    std::vector<Word> words;
    size_t end = 0;  // where the operator after it, or the line's end, lies
};

// The simple commands of one cmd line, one at a time, split as cmd splits them; each
// word spends one of the shortcut's words.
class CmdSplitter {
public:
    CmdSplitter(const LineView& line, Spending& spending) : chars_(line), lineEnd_(line.end), spending_(spending) {}

    bool Next(SimpleCommand& command) {
        command.words.clear();
        command_ = &command;
        wchar_t c = 0, next = 0;
        size_t where = 0, ignored = 0;
        while (!spending_.wordsSpent && chars_.Next(c, where)) {
            if (quoted_) {
                Append(c, where);
                if (c == L'"') quoted_ = false;
                continue;
            }
            if (c == L'^' && chars_.Peek(next)) {
                chars_.Next(c, ignored);
                Append(c, ignored);
            } else if (c == L'"') {
                Append(c, where);
                quoted_ = true;
            } else if (IsBlank(c)) {
                EndWord();
            } else if (c == L'&' || c == L'|') {
                EndWord();
                if (chars_.Peek(next) && next == c) chars_.Next(next, ignored);
                if (!command.words.empty()) {
                    command.end = where;
                    return true;
                }
            } else if (c == L'<' || c == L'>') {
                // A redirection: the operator, then its file as the next word, one word in all.
                if (c == L'>' && inWord_ && word_.text.size() == 1 && std::iswdigit(word_.text[0])) Drop();
                EndWord();
                if (c == L'>' && chars_.Peek(next) && next == L'>') chars_.Next(next, ignored);
                if (c == L'>' && chars_.Peek(next) && next == L'&') {  // >&1
                    chars_.Next(next, ignored);
                    chars_.Next(next, ignored);
                    continue;
                }
                while (chars_.Peek(next) && IsBlank(next)) chars_.Next(next, ignored);
                Append(c, where);
            } else {
                if (c == L'/' && word_.slash == kNowhere) {
                    word_.slash = inWord_ ? word_.text.size() : 0;
                    word_.slashAt = where;
                }
                Append(c, where);
            }
        }
        EndWord();
        command.end = lineEnd_;
        // The words split before the budget ran out are still a command.
        return !command.words.empty();
    }

private:
    void Append(wchar_t c, size_t where) {
        if (!inWord_) {
            word_.begin = where;
            inWord_ = true;
        }
        word_.text += c;
    }
    void Drop() {
        word_.text.clear();
        word_.slash = word_.slashAt = kNowhere;
        inWord_ = false;
    }
    void EndWord() {
        if (inWord_ && spending_.Word()) command_->words.push_back(std::move(word_));
        Drop();
    }

    LineChars chars_;
    size_t lineEnd_;
    Spending& spending_;
    SimpleCommand* command_ = nullptr;
    Word word_;
    bool inWord_ = false;
    bool quoted_ = false;
};

// The line after cmd's /c, /k or /r, less the quotes cmd strips: when it starts with a
// quote, the first and the last quote go, unless there are exactly two with blanks and
// no special character between them (a quoted program name alone), or /s was given.
LineView StripOuterQuotes(LineView line, bool slashS) {
    LineChars chars(line);
    wchar_t c = 0;
    size_t where = 0;
    do {
        if (!chars.Next(c, where)) return line;
    } while (IsBlank(c));
    if (c != L'"') return line;
    const size_t first = where;
    size_t last = first, quotes = 1;
    bool special = false, blank = false;
    while (chars.Next(c, where)) {
        if (c == L'"') {
            ++quotes;
            last = where;
        } else if (quotes == 1) {
            special = special || std::wstring_view(L"&<>()@^|").find(c) != std::wstring_view::npos;
            blank = blank || IsBlank(c);
        }
    }
    if (!slashS && quotes == 2 && !special && blank) return line;
    line.stripped[0] = first;
    line.stripped[1] = last;
    return line;
}

class Follower {
public:
    Follower(std::wstring_view shortcutFolder, std::wstring workingFolder, DriveLetters letters)
        : shortcutFolder_(shortcutFolder), workingFolder_(std::move(workingFolder)), letters_(letters) {}

    void Add(PathRole role, std::wstring_view word, bool runnable = false) {
        if (spending_.candidatesSpent) return;
        std::vector<std::wstring> candidates = Candidates(std::wstring(word), shortcutFolder_, workingFolder_, letters_);
        if (candidates.empty()) return;
        // A command without a type is looked for with each of the types that run.
        const size_t slash = word.find_last_of(L"\\/");
        if (runnable && word.find(L'.', slash == std::wstring_view::npos ? 0 : slash) == std::wstring_view::npos) {
            const size_t plain = candidates.size();
            for (size_t i = 0; i < plain; ++i)
                for (std::wstring_view ext : kPathExt) candidates.push_back(candidates[i] + std::wstring(ext));
        }
        // The same path in the same part, named again (the ID list and LinkInfo agree).
        for (const NamedPath& known : paths_)
            if (known.role == role && known.candidates == candidates) return;
        if (!spending_.Candidates(candidates)) return;
        paths_.push_back({role, std::wstring(word), std::move(candidates)});
    }

    // A program and its arguments: what each argument is to that program. `rest`: the
    // text after the program's name, which a cmd reads as its own.
    void Program(std::wstring_view name, const std::vector<std::wstring>& args, const LineView& rest, int depth) {
        if (!Within(depth)) return;
        if (name == L"cmd") CmdSwitches(rest, depth);
        else if (name == L"wscript" || name == L"cscript" || name == L"mshta") ScriptHost(args);
        else if (name == L"rundll32") Rundll32(args);
        else if (name == L"regsvr32") Regsvr32(args);
        else if (name == L"powershell" || name == L"pwsh") PowerShell(args);
        else if (name == L"explorer") Explorer(args);
        else
            for (const std::wstring& arg : args)
                if (!arg.starts_with(L"/")) Add(PathRole::Named, arg);  // a switch
    }

    // The arguments of a program that is not cmd, split as cmd splits them.
    std::vector<std::wstring> Arguments(const LineView& line) {
        std::vector<std::wstring> args;
        CmdSplitter split(line, spending_);
        SimpleCommand command;
        while (split.Next(command))
            for (const Word& word : command.words) args.push_back(Unquoted(word.text));
        return args;
    }

    ShortcutPaths Take() {
        return {std::move(paths_), spending_.CutShort(), spending_.words, spending_.candidates};
    }

private:
    bool Within(int depth) {
        if (depth <= kShortcutMaxDepth) return true;
        spending_.tooDeep = true;
        return false;
    }

    // Switches up to /c, /k or /r; what follows is one command line of cmd's own.
    void CmdSwitches(const LineView& rest, int depth) {
        LineChars chars(rest);
        wchar_t c = 0, letter = 0, next = 0;
        size_t where = 0;
        bool slashS = false;
        for (;;) {
            do {
                if (!chars.Next(c, where)) return;
            } while (IsBlank(c));
            if (c != L'/' || !chars.Next(letter, where)) return;
            letter = static_cast<wchar_t>(std::towlower(letter));
            if (letter == L'c' || letter == L'k' || letter == L'r') {
                LineView line = rest;
                line.begin = where + 1;
                CmdLine(StripOuterQuotes(line, slashS), depth + 1);
                return;
            }
            const bool alone = !chars.Peek(next) || IsBlank(next);
            slashS = slashS || (letter == L's' && alone);
            // Switches may follow each other without blanks: /q/c.
            while (chars.Peek(next) && !IsBlank(next) && next != L'/') chars.Next(next, where);
        }
    }

    void CmdLine(const LineView& line, int depth) {
        if (!Within(depth)) return;
        CmdSplitter split(line, spending_);
        SimpleCommand command;
        while (split.Next(command)) {
            std::vector<Word> words;
            for (Word& word : command.words) {
                if (word.text.starts_with(L"<")) Add(PathRole::Fed, Unquoted(std::wstring_view(word.text).substr(1)));
                else if (!word.text.starts_with(L">")) words.push_back(std::move(word));
            }
            Command(words, line, command.end, depth);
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
        if (!args.empty()) Add(PathRole::Fed, std::wstring_view(args[0]).substr(0, args[0].find(L',')));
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
            if (!arg.starts_with(L"/")) Add(PathRole::Opened, std::wstring_view(arg).substr(arg.starts_with(L",") ? 1 : 0));
    }

    // One simple command of a cmd line, ending at `end` of the line's text.
    void Command(std::span<const Word> words, const LineView& line, size_t end, int depth) {
        if (words.empty() || !Within(depth)) return;
        // A program's name ends at a slash outside quotes: cmd/c is cmd /c, and
        // C:/x.exe runs C:.
        std::vector<Word> split;
        if (words[0].slash != kNowhere && words[0].slash > 0) {
            const Word& first = words[0];
            split.push_back({first.text.substr(0, first.slash), first.begin});
            split.push_back({first.text.substr(first.slash), first.slashAt});
            split.insert(split.end(), words.begin() + 1, words.end());
            words = split;
        }
        const std::wstring program = Unquoted(words[0].text);
        const std::wstring name = ProgramName(program);
        if (IsBuiltIn(name)) return;
        if (name == L"call") return Command(words.subspan(1), line, end, depth + 1);
        if (name == L"start") return Start(words, line, end, depth);
        std::vector<std::wstring> args;
        if (name != L"cmd")
            for (const Word& word : words.subspan(1)) args.push_back(Unquoted(word.text));
        if (!IsKnownProgram(name)) Add(PathRole::Run, program, true);
        // What a cmd started here receives: the rest of this command, with this cmd's
        // carets taken out.
        LineView rest{line.text, words.size() > 1 ? words[1].begin : end, end, line.handedOn + 1};
        Program(name, args, rest, depth);
    }

    // start's options, and its window title: the first quoted word, which the splitter
    // marks by keeping its quotes; then what it starts, a program of its own or a file
    // that start opens.
    void Start(std::span<const Word> words, const LineView& line, size_t end, int depth) {
        size_t i = 1;
        bool titled = false;
        while (i < words.size()) {
            const std::wstring_view option = words[i].text;
            if (option.starts_with(L"\"") && !titled) {
                // Only one title: a quoted word after it is what start runs.
                titled = true;
                ++i;
            } else if ((option == L"/d" || option == L"/D") && i + 1 < words.size()) {
                i += 2;
            } else if (option.starts_with(L"/")) {
                ++i;
            } else {
                break;
            }
        }
        if (i >= words.size()) return;
        const std::span<const Word> rest = words.subspan(i);
        if (IsKnownProgram(ProgramName(Unquoted(rest[0].text)))) {
            Command(rest, line, end, depth + 1);
        } else {
            Add(PathRole::Opened, Unquoted(rest[0].text), true);
            for (const Word& word : rest.subspan(1)) Add(PathRole::Named, Unquoted(word.text));
        }
    }

    std::wstring shortcutFolder_;
    std::wstring workingFolder_;
    DriveLetters letters_;
    Spending spending_;
    std::vector<NamedPath> paths_;
};

}  // namespace

std::vector<std::vector<std::wstring>> SplitCmdLine(std::wstring_view line) {
    std::vector<std::vector<std::wstring>> commands;
    Spending spending;
    CmdSplitter split({line, 0, line.size()}, spending);
    SimpleCommand command;
    while (split.Next(command)) {
        commands.emplace_back();
        for (Word& word : command.words) commands.back().push_back(std::move(word.text));
    }
    return commands;
}

ShortcutPaths FollowShortcutText(const ShortcutFacts& facts, std::wstring_view shortcutFolder,
                                 std::optional<uint32_t> driveSerial) {
    DriveLetters letters{shortcutFolder[0]};
    const std::wstring_view base = facts.localBasePath;
    if (driveSerial && facts.volumeSerial == driveSerial && base.size() >= 2 && base[1] == L':' &&
        std::iswalpha(base[0]))
        letters.former = base[0];
    const std::wstring working =
        FolderOnDrive(ExpandForms(facts.workingDir, shortcutFolder, {}), shortcutFolder, letters);
    Follower follower(shortcutFolder, working, letters);
    const std::wstring arguments = ExpandForms(facts.arguments, shortcutFolder, working);
    const LineView line{arguments, 0, arguments.size()};
    // The shell may run any form of the target: each is followed, and the arguments are
    // read as each program among them reads them (once for all the programs that are
    // nothing but a target).
    std::vector<std::wstring> read;
    for (const std::wstring& form : facts.TargetForms()) {
        const std::wstring target = ExpandForms(form, shortcutFolder, working);
        follower.Add(PathRole::Target, target);
        std::wstring name = ProgramName(target);
        if (!IsKnownProgram(name)) name.clear();
        if (std::find(read.begin(), read.end(), name) != read.end()) continue;
        read.push_back(name);
        follower.Program(name, name == L"cmd" ? std::vector<std::wstring>{} : follower.Arguments(line), line, 0);
    }
    return follower.Take();
}

std::vector<NamedPath> PathsNamedByShortcut(const ShortcutFacts& facts, std::wstring_view shortcutFolder) {
    return FollowShortcutText(facts, shortcutFolder).paths;
}
