#pragma once
// Quarantine names: a stem and a number drawn at random, and the move of an entry under
// the first such name that is free in its new folder.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "volume/DriveFiles.h"

// The numbers of the quarantine names come from one generator for the whole process,
// reseeded at the start of every run.
constexpr int kQuarantineNumbers = 1000;  // 0..999
void ReseedQuarantineNumbers(uint32_t seed);
int NextQuarantineNumber();
// A number in 0..count-1, from the same generator.
int NextQuarantineIndex(int count);

// Moves the entry at plainPath into `to` as stem + a number 0..999 whose name is free
// there, and returns the name it got; nothing when the move fails (MoveEntry says when).
// A number whose name is taken is not drawn twice: after the first draw the others come
// from those not yet tried, and when all thousand are taken, from the numbers above.
std::optional<std::wstring> MoveUnderFreeName(std::wstring_view plainPath, const DriveFolder& to,
                                              std::wstring_view stem);

// The numbers tried for one name, in order: the first at random, then at random among
// those of 0..999 not yet tried, then above 999.
class NumberSequence {
public:
    int Next();

private:
    bool started_ = false;
    bool filled_ = false;
    int last_ = 0;
    std::vector<int> untried_;
};
