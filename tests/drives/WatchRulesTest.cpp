// The rules of watching plugged drives, as plain functions of given times, and the
// reading of what a root's watch reported.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "drives/RootChanges.h"
#include "drives/WatchRules.h"

namespace {

// A FILE_NOTIFY_INFORMATION chain as the system lays it out, every record 4-byte aligned.
struct Record {
    // Windows' FILE_ACTION_ values: 1 added, 2 removed, 3 modified, 4 the old name of a rename, 5
    // its new name. A 9 stands for an action the system does not define.
    std::uint32_t action;
    std::u16string name;
};
// Each record is three 32-bit fields (offset to the next record, action, name length in bytes) and
// then the name, without a terminator.
std::vector<std::byte> Chain(const std::vector<Record>& records) {
    std::vector<std::byte> bytes;
    for (size_t i = 0; i < records.size(); ++i) {
        const size_t start = bytes.size();
        const std::uint32_t nameBytes = static_cast<std::uint32_t>(records[i].name.size() * 2);
        // Rounded up to a multiple of four so the next record starts aligned: "abrir.lnk" has 9
        // units, 18 bytes, so 12 + 18 = 30 becomes 32. The length field still says 18, and a
        // reader must not take the padding for part of the name.
        const std::uint32_t length = (12 + nameBytes + 3) & ~3u;
        bytes.resize(start + length);
        // The offset counts from the start of this record, not of the buffer, and zero marks the
        // last one.
        const std::uint32_t next = i + 1 < records.size() ? length : 0;
        std::memcpy(&bytes[start], &next, 4);
        std::memcpy(&bytes[start + 4], &records[i].action, 4);
        std::memcpy(&bytes[start + 8], &nameBytes, 4);
        std::memcpy(&bytes[start + 12], records[i].name.data(), nameBytes);
    }
    return bytes;
}
// Overwrites one field of a finished chain. In the first record offset 0 is the distance to the
// next record and offset 8 the name length.
void PutU32(std::vector<std::byte>& bytes, size_t at, std::uint32_t value) { std::memcpy(&bytes[at], &value, 4); }

TEST(RootChanges, ReadsTheChainAndStopsAtWhatRunsPastIt) {
    using K = RootChangeKind;
    // All three names have 9 units, so the records start at 0, 32 and 64 and the chain is 96 bytes
    // long. The damaged cases below rely on the first record being 32 bytes.
    const std::vector<Record> three{{1, u"abrir.lnk"}, {4, u"viejo.txt"}, {5, u"abrir.vbs"}};
    struct Case {
        const char* name;
        std::vector<std::byte> bytes;
        size_t max;
        std::vector<RootChange> expected;
    };
    std::vector<Case> cases;
    cases.push_back({"three records, names kept as UTF-16 units", Chain(three), 10,
                     {{K::Added, L"abrir.lnk"}, {K::RenamedFrom, L"viejo.txt"}, {K::RenamedTo, L"abrir.vbs"}}});
    cases.push_back({"at most max", Chain(three), 2, {{K::Added, L"abrir.lnk"}, {K::RenamedFrom, L"viejo.txt"}}});
    // The entry below the root is skipped without ending the walk: the record after it is still
    // reported.
    cases.push_back({"a name below the root is left out", Chain({{1, u"docs\\x.lnk"}, {2, u"a.lnk"}}), 10,
                     {{K::Removed, L"a.lnk"}}});
    cases.push_back({"unknown action, unpaired surrogate", Chain({{9, u"x"}, {3, std::u16string(1, u'\xD800')}}), 10,
                     {{K::Other, L"x"}, {K::Modified, std::wstring(1, L'\xD800')}}});
    cases.push_back({"empty buffer (an overflow)", {}, 10, {}});
    // One byte less than the three fixed fields, so not even the name length can be read.
    cases.push_back({"shorter than a header", std::vector<std::byte>(11), 10, {}});
    {
        auto bytes = Chain(three);
        // An even value, so that only the length check can reject it and not the one for odd
        // lengths.
        PutU32(bytes, 8, 0x7FFFFFFE);  // the first name's length runs past the end
        cases.push_back({"a name past the end", bytes, 10, {}});
    }
    {
        auto bytes = Chain(three);
        // Three bytes would fit in the record, so the oddness alone has to reject it. The intact
        // records behind it are not reported either.
        PutU32(bytes, 8, 3);  // half a character
        cases.push_back({"an odd name length", bytes, 10, {}});
    }
    {
        auto bytes = Chain(three);
        // The first record is complete in itself and still counts; only the step to the next one
        // fails.
        PutU32(bytes, 0, 0xFFFFFFF0);  // the next record past the end
        cases.push_back({"an offset past the end", bytes, 10, {{K::Added, L"abrir.lnk"}}});
    }
    {
        auto bytes = Chain(three);
        // Unlike an offset past the end, this one discredits the record that carries it, so
        // nothing is reported, not even the first name.
        PutU32(bytes, 0, 4);  // would land inside the first record's own name
        cases.push_back({"an offset into its own record", bytes, 10, {}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseRootChanges(c.bytes, c.max), c.expected);
    }
}

// Times in ms with quiet 1500, longest wait 5000, cleanings 10000 apart, balloons 60000.
TEST(RootAlarms, DueOnceWritingIsQuietAndNeverMoreOftenThanTheBound) {
    struct Step {
        char what;  // a: appeared, c: changed, o: overflow, t: take due, n: cleaned, f: forget
        // Handed over as the current time; steps are listed in rising order.
        Millis at;
        const wchar_t* name = L"";
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::optional<Millis> nextDue;  // after the steps
        // A "t" that finds nothing due adds no element, whereas an empty inner list means the
        // drive was due but its names were lost.
        std::vector<std::vector<std::wstring>> taken;  // names of E: at each "t" that took it
    };
    // In the first case the last entry at 1000 makes the drive due at 1000 + 1500 = 2500, so the
    // take at 2000 gets nothing. In the fourth, the write at 4000 would put it off to 5500, but
    // the longest wait counts from the first entry and ends at 5000. After a cleaning at 0, an
    // entry at 2000 is quiet by 3500 yet is held until 10000.
    const Case cases[] = {
        {"quiet after the last entry", {{'a', 0, L"a.lnk"}, {'a', 1000, L"a.vbs"}, {'t', 2000}, {'t', 2500}}, {},
         {{L"a.lnk", L"a.vbs"}}},
        {"writes to a waiting drive push it back", {{'a', 0, L"a.lnk"}, {'c', 1400}}, 2900, {}},
        {"writes alone wait for nothing", {{'c', 0}}, {}, {}},
        {"written without pause: due at the longest wait",
         {{'a', 0, L"a.lnk"}, {'c', 1000}, {'c', 2000}, {'c', 3000}, {'c', 4000}, {'t', 5000}}, {}, {{L"a.lnk"}}},
        {"a name once", {{'a', 0, L"a.lnk"}, {'a', 10, L"a.lnk"}, {'t', 1510}}, {}, {{L"a.lnk"}}},
        {"the bound after a cleaning", {{'n', 0}, {'a', 2000, L"b.lnk"}, {'t', 3500}}, 10000, {}},
        {"past the bound", {{'n', 0}, {'a', 2000, L"b.lnk"}, {'t', 10000}}, {}, {{L"b.lnk"}}},
        {"overflow: due with names lost", {{'a', 0, L"a.lnk"}, {'o', 100}, {'t', 1600}}, {}, {{}}},
        {"forgotten when removed", {{'a', 0, L"a.lnk"}, {'f', 10}}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RootAlarms alarms;
        std::vector<std::vector<std::wstring>> taken;
        for (const Step& s : c.steps) {
            switch (s.what) {
                case 'a': alarms.Appeared(L'E', s.name, s.at); break;
                case 'c': alarms.Changed(L'E', s.at); break;
                case 'o': alarms.Overflowed(L'E', s.at); break;
                case 'n': alarms.Cleaned(L'E', s.at); break;
                case 'f': alarms.Forget(L'E'); break;
                case 't':
                    for (RootAlarms::Due& due : alarms.TakeDue(s.at)) {
                        EXPECT_EQ(due.letter, L'E');
                        // The expected flag comes from the case's name: only the overflow case may
                        // start with an "o", so a renamed or added case must respect that.
                        EXPECT_EQ(due.namesLost, c.name[0] == 'o');
                        taken.push_back(due.names);
                    }
                    break;
            }
        }
        // Checked after the last step, so it also shows that a taken drive no longer waits.
        EXPECT_EQ(alarms.NextDue(), c.nextDue);
        EXPECT_EQ(taken, c.taken);
    }
}

// The third name exceeds the limit of two, and then the two already kept are dropped as well. A
// partial list would look complete to the caller, so the names come back empty with the flag set.
TEST(RootAlarms, KeepsAtMostMaxNamesThenJudgesTheWholeRoot) {
    RootAlarms alarms(WatchTimes{.maxNames = 2});
    for (const wchar_t* name : {L"a", L"b", L"c"}) alarms.Appeared(L'F', name, 0);
    const auto due = alarms.TakeDue(1500);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_TRUE(due[0].namesLost);
    EXPECT_TRUE(due[0].names.empty());
}

// The minute runs from the last balloon granted: 1000 + 60000 = 61000. The refusal at 60999 must
// not restart it, or the last call would fail. Each drive has its own minute.
TEST(RootAlarms, OneBalloonPerDrivePerMinute) {
    RootAlarms alarms;
    EXPECT_TRUE(alarms.TakeBalloon(L'E', 1000));
    EXPECT_FALSE(alarms.TakeBalloon(L'E', 60999));
    EXPECT_TRUE(alarms.TakeBalloon(L'F', 2000));
    EXPECT_TRUE(alarms.TakeBalloon(L'E', 61000));
}

TEST(DriveNotices, OneChangeToldByTwoSourcesIsOne) {
    using S = NoticeSource;
    struct Notice {
        bool arrival;
        S source;
        Millis at;
        // The expected return value: true when the notice tells of a change not yet reported.
        bool news;
    };
    struct Case {
        const char* name;
        std::vector<Notice> notices;
    };
    // A notice repeats an earlier one only if it has the same direction, comes from another source
    // and follows soon: 100 ms later is a repeat, 5000 ms later is not. A removal in between makes
    // the next arrival news, even 10 ms later and from another source.
    const Case cases[] = {
        {"shell, then device", {{true, S::ShellMedia, 0, true}, {true, S::Device, 100, false}}},
        {"device, then shell", {{true, S::Device, 0, true}, {true, S::ShellMedia, 100, false}}},
        {"three sources", {{true, S::ShellDrive, 0, true}, {true, S::Device, 10, false}, {true, S::ShellMedia, 20, false}}},
        {"one source twice: two changes", {{true, S::ShellDrive, 0, true}, {true, S::ShellDrive, 10, true}}},
        {"the other source much later", {{true, S::ShellMedia, 0, true}, {true, S::Device, 5000, true}}},
        {"a removal between", {{true, S::ShellMedia, 0, true}, {false, S::ShellMedia, 10, true}, {true, S::Device, 20, true}}},
        {"removals too", {{false, S::Device, 0, true}, {false, S::ShellMedia, 10, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriveNotices notices;
        for (const Notice& n : c.notices)
            EXPECT_EQ(n.arrival ? notices.Arrival(L'E', n.source, n.at) : notices.Removal(L'E', n.source, n.at), n.news);
        // Another drive is another story.
        EXPECT_TRUE(notices.Arrival(L'F', S::Device, 0));
    }
}

TEST(CleaningMemory, SaysWhenAVolumeLeftCleanComesBackInfected) {
    struct Cleaning {
        std::uint32_t serial;
        bool threats, leftClean;
        int hour, minute;
        // Minute of the earlier cleaning that should be returned, empty when none should. The hour
        // is not compared.
        std::optional<int> sinceMinute;
    };
    struct Case {
        const char* name;
        std::vector<Cleaning> cleanings;
    };
    // A time is returned only if this cleaning found threats and the previous one of the same
    // serial left the volume clean. Each cleaning replaces the remembered one: in the last case
    // the infection at 10:00 answers 9:05, and the one at 11:30 answers 10:00, hence minute 0.
    const Case cases[] = {
        {"clean, then infected", {{7, false, true, 9, 5, {}}, {7, true, true, 10, 0, 5}}},
        {"quarantined, then infected again", {{7, true, true, 9, 5, {}}, {7, true, true, 10, 0, 5}}},
        {"a threat left, then infected", {{7, true, false, 9, 5, {}}, {7, true, true, 10, 0, {}}}},
        {"another volume", {{7, false, true, 9, 5, {}}, {8, true, true, 10, 0, {}}}},
        {"clean twice", {{7, false, true, 9, 5, {}}, {7, false, true, 10, 0, {}}}},
        {"said once each time: the latest cleaning counts",
         {{7, false, true, 9, 5, {}}, {7, true, true, 10, 0, 5}, {7, true, true, 11, 30, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CleaningMemory memory;
        for (const Cleaning& k : c.cleanings) {
            const auto since = memory.Cleaned(k.serial, k.threats, k.leftClean, {k.hour, k.minute});
            // Must be fatal: if only the result held a value, the next line would dereference an
            // empty expectation.
            ASSERT_EQ(since.has_value(), k.sinceMinute.has_value());
            if (since) EXPECT_EQ(since->minute, *k.sinceMinute);
        }
    }
}

TEST(WatchTexts, AreTheProgramsOwn) {
    // Hour and minute are padded to two digits, so {9, 5} reads 09:05.
    EXPECT_EQ(ReinfectionLine(L'E', {9, 5}),
              L"La unidad E: se volvió a infectar desde su última limpieza (09:05): el equipo donde se usó está infectado.");
    EXPECT_EQ(InfectedComputerLine(L'E'), L"Este equipo está infectado: un programa volvió a infectar la unidad E: mientras "
                                          L"estaba conectada. Analízalo con un antivirus.");
}

}  // namespace
