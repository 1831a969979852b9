// Writes the seeds of tests/fuzz/shortcut-corpus that carry hostile commands: cmd /c
// nested thousands of times, a flat a&a&a... of 64 KB, 64 KB of words, and the target
// forms a payload hides behind. Built and run natively, by hand, when they change:
//   clang++ -std=c++20 -I. tests/fuzz/MakeSeeds.cpp -o /tmp/make-seeds && /tmp/make-seeds tests/fuzz/shortcut-corpus

#include <fstream>
#include <string>

#include "tests/support/ShortcutWriter.h"

namespace {

std::wstring Repeated(std::wstring_view part, size_t times, std::wstring_view tail) {
    std::wstring text;
    for (size_t i = 0; i < times; ++i) text += part;
    return text + std::wstring(tail);
}

void Write(const std::string& folder, const char* name, const testing_support::ShortcutLayout& layout) {
    std::ofstream(folder + "/" + name, std::ios::binary) << testing_support::ShortcutBytes(layout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string folder = argv[1];
    const std::wstring cmd = L"C:\\Windows\\System32\\cmd.exe";
    Write(folder, "nested.lnk", {.arguments = L"/c " + Repeated(L"cmd /c ", 3000, L"x.exe"), .environmentTarget = L"%comspec%"});
    Write(folder, "nested-start.lnk", {.localBasePath = cmd, .arguments = L"/c " + Repeated(L"start cmd /c ^", 2000, L"x.vbs")});
    Write(folder, "flat.lnk", {.localBasePath = cmd, .arguments = L"/c " + Repeated(L"a&", 32760, L"a")});
    Write(folder, "long.lnk", {.idListPath = L"E:\\_\\cmd.exe", .arguments = L"/k " + Repeated(L"\"x y.exe\" ", 6500, L"")});
    Write(folder, "forms.lnk", {.idListPath = L"F:\\RECYCLER\\x.exe", .localBasePath = L"F:\\RECYCLER\\x.exe",
                                .relativePath = L".\\RECYCLER\\x.exe", .workingDir = L"F:\\",
                                .arguments = L"/c \"\"F:\\a b\\r.bat\" arg\" < \"x y.vbs\" & run.vbs. ."});
    return 0;
}
