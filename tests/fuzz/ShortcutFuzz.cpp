// libFuzzer's entry for the shortcut reader, built natively by scripts/fuzz-shortcut.sh:
// any bytes either parse or are refused, without a read outside them.

#include <cstddef>
#include <cstdint>

#include "detection/ShortcutFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (const std::optional<ShortcutFacts> facts = ParseShortcut({data, size})) {
        // Every text was read from the input: none can hold more units than it has bytes.
        const size_t total = facts->Target().size() + facts->arguments.size() + facts->workingDir.size() +
                             facts->name.size() + facts->iconLocation.size();
        if (total > 4 * size) __builtin_trap();
    }
    return 0;
}
