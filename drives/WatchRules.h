#pragma once
// The rules of watching plugged drives, as plain functions of the times they are given
// (milliseconds of a monotonic clock): when a change in a drive's root has been quiet
// long enough to clean it, how often a drive may be cleaned and ballooned for it, which
// notices of a drive arriving or leaving are one event told twice, and what the session
// remembers of each volume's last cleaning.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

using Millis = std::uint64_t;

struct WatchTimes {
    Millis quiet = 1500;             // no change in the root for this long: writing has ended
    Millis longestWait = 5000;       // a root written without pause is cleaned all the same
    Millis cleaningInterval = 10000; // at most one cleaning of a drive for its root's changes
    Millis balloonInterval = 60000;  // at most one balloon of a drive for them
    std::size_t maxNames = 64;       // names kept per drive between two cleanings
};

// The root entries that appeared on each watched drive since its last cleaning, and
// when each drive may be cleaned for them.
class RootAlarms {
public:
    explicit RootAlarms(WatchTimes times = {}) : times_(times) {}

    // A new entry in the root: the drive is due once writing has been quiet. Past
    // maxNames the names are no longer kept and the drive is due all the same.
    void Appeared(wchar_t letter, const std::wstring& name, Millis now);
    // Any other change: writing goes on, so a drive already due waits longer.
    void Changed(wchar_t letter, Millis now);
    // Every change was lost (the system's buffer overflowed): due, names unknown.
    void Overflowed(wchar_t letter, Millis now);
    // The earliest moment a drive is due; none when nothing waits.
    std::optional<Millis> NextDue() const;

    struct Due {
        wchar_t letter;
        std::vector<std::wstring> names;
        bool namesLost;  // judge the whole root, not the names
    };
    // The drives due at `now`, taken out; each waits again only for a new entry.
    std::vector<Due> TakeDue(Millis now);
    // A cleaning of the drive for its changes starts: the next waits out the interval.
    void Cleaned(wchar_t letter, Millis now);
    // True, and remembered, when the drive's balloon may be shown now.
    bool TakeBalloon(wchar_t letter, Millis now);
    // The drive went away: nothing of it waits; its bounds are kept, so a stick pulled and
    // put back in a loop is still bounded.
    void Forget(wchar_t letter);

private:
    struct Drive {
        bool waiting = false;
        Millis firstChange = 0, lastChange = 0;
        std::vector<std::wstring> names;
        bool namesLost = false;
        std::optional<Millis> lastCleaning, lastBalloon;
    };
    Millis DueAt(const Drive& drive) const;
    WatchTimes times_;
    std::map<wchar_t, Drive> drives_;
};

// Who told of a drive or medium arriving or leaving.
enum class NoticeSource { ShellDrive, ShellMedia, Device };

// A card reader's medium is told of by the shell and by a device broadcast, in either
// order: a notice of the same change from another source within `window` ms is the
// same arrival (or removal). Two notices from one source are two changes.
class DriveNotices {
public:
    explicit DriveNotices(Millis window = 5000) : window_(window) {}
    // True when the notice is news and should be acted on.
    bool Arrival(wchar_t letter, NoticeSource source, Millis now) { return Note(letter, true, source, now); }
    bool Removal(wchar_t letter, NoticeSource source, Millis now) { return Note(letter, false, source, now); }

private:
    struct Last {
        bool arrival;
        NoticeSource source;
        Millis at;
    };
    bool Note(wchar_t letter, bool arrival, NoticeSource source, Millis now);
    Millis window_;
    std::map<wchar_t, Last> last_;
};

// Hour and minute of the local clock.
struct ClockTime {
    int hour = 0;
    int minute = 0;
};

// For the program's session only: each volume's serial and what its last cleaning left.
class CleaningMemory {
public:
    // Remembers a cleaning of the volume; `leftClean`: nothing found, or all of it moved.
    // Returns the time of the cleaning before, when that one left the volume clean and
    // this one found threats: the volume was infected again in between.
    std::optional<ClockTime> Cleaned(std::uint32_t serial, bool threatsFound, bool leftClean, ClockTime when);

private:
    struct Last {
        bool leftClean;
        ClockTime when;
    };
    std::map<std::uint32_t, Last> volumes_;
};

// "La unidad E: se volvió a infectar desde su última limpieza (09:05): ..."
std::wstring ReinfectionLine(wchar_t letter, ClockTime last);
// "Este equipo está infectado: un programa volvió a infectar la unidad E: ..."
std::wstring InfectedComputerLine(wchar_t letter);
