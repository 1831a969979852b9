// libFuzzer's entry for the whole way from a shortcut's bytes to the paths it names,
// built natively by scripts/fuzz-shortcut.sh: the reader, then the command follower
// over whatever it read, as the finder runs them. Any bytes either parse or are
// refused without a read outside them, and what they name stays within the follower's
// budget; libFuzzer's own time and memory limits fail an input that is slow or greedy.

#include <cstddef>
#include <cstdint>

#include "detection/ShortcutCommand.h"
#include "detection/ShortcutFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<ShortcutFacts> facts = ParseShortcut({data, size});
    if (!facts) return 0;
    // Every text was read from the input: none can hold more units than it has bytes.
    const size_t total = facts->Target().size() + facts->arguments.size() + facts->workingDir.size() +
                         facts->name.size() + facts->iconLocation.size();
    if (total > 4 * size) __builtin_trap();
    // The drive's serial as the shortcut's own, so that its other letters count too.
    const ShortcutPaths followed = FollowShortcutText(*facts, L"E:\\", facts->volumeSerial);
    size_t candidates = 0;
    for (const NamedPath& path : followed.paths) {
        candidates += path.candidates.size();
        for (const std::wstring& candidate : path.candidates)
            if (!candidate.starts_with(L"E:\\") || candidate.size() <= 3 || candidate.find(L"\\\\") != std::wstring::npos)
                __builtin_trap();
    }
    if (candidates != followed.candidates || candidates > kShortcutMaxCandidates || followed.words > kShortcutMaxWords)
        __builtin_trap();
    return 0;
}
