#include "cleaning/FreeNames.h"

#include <random>

namespace {

std::mt19937& Numbers() {
    static std::mt19937 generator;
    return generator;
}

// Beyond 0..999, for a folder whose thousand names are all taken: more than a stick's
// folder can hold.
constexpr int kNumbersAbove = 1'000'000'000;
// Tries of numbers above 999 before a move gives up: each is taken only by a name
// that happens to be on the stick.
constexpr int kTriesAbove = 64;

}  // namespace

void ReseedQuarantineNumbers(uint32_t seed) { Numbers().seed(seed); }

int NextQuarantineNumber() { return NextQuarantineIndex(kQuarantineNumbers); }

int NextQuarantineIndex(int count) { return std::uniform_int_distribution<int>(0, count - 1)(Numbers()); }

int NumberSequence::Next() {
    if (!started_) {
        started_ = true;
        return last_ = NextQuarantineNumber();
    }
    if (!filled_) {
        filled_ = true;
        untried_.reserve(kQuarantineNumbers - 1);
        for (int n = 0; n < kQuarantineNumbers; ++n)
            if (n != last_) untried_.push_back(n);
    } else if (last_ < kQuarantineNumbers) {
        std::erase(untried_, last_);
    }
    if (untried_.empty()) return last_ = kQuarantineNumbers + NextQuarantineIndex(kNumbersAbove);
    return last_ = untried_[static_cast<size_t>(NextQuarantineIndex(static_cast<int>(untried_.size())))];
}

std::optional<std::wstring> MoveUnderFreeName(std::wstring_view plainPath, const DriveFolder& to,
                                              std::wstring_view stem) {
    NumberSequence numbers;
    for (int tries = 0; tries < kQuarantineNumbers + kTriesAbove; ++tries) {
        std::wstring newName = std::wstring(stem) + std::to_wstring(numbers.Next());
        const DWORD error = MoveEntry(plainPath, to, newName);
        if (error == 0) return newName;
        // Any other failure (a link, the item in use or gone, the drive read-only or
        // removed) would fail under every name.
        if (error == kLinkNotMovable || error == kFolderNotAtItsPath || !NameTaken(to, newName)) return std::nullopt;
    }
    return std::nullopt;
}
