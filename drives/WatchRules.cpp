/*
 * Decides when and how often watched drives are acted on, from times the caller passes in; no
 * clock is read here. Changes gather per drive in RootAlarms until TakeDue hands them out, and the
 * caller then reports a cleaning through Cleaned, since TakeDue does not start the interval
 * itself. DriveNotices and CleaningMemory each compare a new event with the last one kept for that
 * drive or volume.
 */
#include "drives/WatchRules.h"

#include <algorithm>
#include <cwchar>

void RootAlarms::Appeared(wchar_t letter, const std::wstring& name, Millis now) {
    Drive& drive = drives_[letter];
    if (!drive.waiting) drive.firstChange = now;
    drive.waiting = true;
    drive.lastChange = now;
    if (drive.namesLost || std::ranges::find(drive.names, name) != drive.names.end()) return;
    // With maxNames at 64, the 65th different name drops the 64 kept ones, because a partial list
    // would pass for the whole.
    if (drive.names.size() >= times_.maxNames) {
        drive.namesLost = true;
        drive.names.clear();
        return;
    }
    drive.names.push_back(name);
}

void RootAlarms::Changed(wchar_t letter, Millis now) {
    const auto it = drives_.find(letter);
    // firstChange stays put, so steady writing cannot stretch the quiet period beyond longestWait.
    if (it != drives_.end() && it->second.waiting) it->second.lastChange = now;
}

void RootAlarms::Overflowed(wchar_t letter, Millis now) {
    Drive& drive = drives_[letter];
    if (!drive.waiting) drive.firstChange = now;
    drive.waiting = true;
    drive.lastChange = now;
    drive.namesLost = true;
    drive.names.clear();
}

// With the default times, changes from 20000 to 24200 give min(25700, 25000) = 25000; a cleaning
// at 18000 moves that to 28000.
Millis RootAlarms::DueAt(const Drive& drive) const {
    const Millis quietEnd = std::min(drive.lastChange + times_.quiet, drive.firstChange + times_.longestWait);
    return drive.lastCleaning ? std::max(quietEnd, *drive.lastCleaning + times_.cleaningInterval) : quietEnd;
}

std::optional<Millis> RootAlarms::NextDue() const {
    std::optional<Millis> next;
    for (const auto& [letter, drive] : drives_)
        if (drive.waiting && (!next || DueAt(drive) < *next)) next = DueAt(drive);
    return next;
}

std::vector<RootAlarms::Due> RootAlarms::TakeDue(Millis now) {
    std::vector<Due> due;
    for (auto& [letter, drive] : drives_) {
        if (!drive.waiting || DueAt(drive) > now) continue;
        due.push_back({letter, std::move(drive.names), drive.namesLost});
        drive.waiting = false;
        drive.names.clear();
        drive.namesLost = false;
    }
    return due;
}

void RootAlarms::Cleaned(wchar_t letter, Millis now) { drives_[letter].lastCleaning = now; }

bool RootAlarms::TakeBalloon(wchar_t letter, Millis now) {
    Drive& drive = drives_[letter];
    if (drive.lastBalloon && now - *drive.lastBalloon < times_.balloonInterval) return false;
    // A refused balloon leaves this time alone, so the interval runs from the last one granted.
    drive.lastBalloon = now;
    return true;
}

void RootAlarms::Forget(wchar_t letter) {
    const auto it = drives_.find(letter);
    if (it == drives_.end()) return;
    it->second.waiting = false;
    it->second.names.clear();
    it->second.namesLost = false;
}

// With the default window, a Device arrival at 1000 makes a ShellMedia arrival at 3000 a repeat.
// The repeat is not stored, so the window keeps running from 1000.
bool DriveNotices::Note(wchar_t letter, bool arrival, NoticeSource source, Millis now) {
    const auto it = last_.find(letter);
    if (it != last_.end() && it->second.arrival == arrival && it->second.source != source &&
        now - it->second.at < window_)
        return false;
    last_[letter] = {arrival, source, now};
    return true;
}

std::optional<ClockTime> CleaningMemory::Cleaned(std::uint32_t serial, bool threatsFound, bool leftClean,
                                                 ClockTime when) {
    std::optional<ClockTime> since;
    if (const auto it = volumes_.find(serial); it != volumes_.end() && it->second.leftClean && threatsFound)
        since = it->second.when;
    // Overwritten only after the older entry was read: a volume left clean at 09:05 and found with
    // threats at 11:30 returns 09:05.
    volumes_[serial] = {leftClean, when};
    return since;
}

std::wstring ReinfectionLine(wchar_t letter, ClockTime last) {
    wchar_t time[8];
    std::swprintf(time, 8, L"%02d:%02d", last.hour, last.minute);
    return L"La unidad " + std::wstring(1, letter) + L": se volvió a infectar desde su última limpieza (" + time +
           L"): el equipo donde se usó está infectado.";
}

std::wstring InfectedComputerLine(wchar_t letter) {
    return L"Este equipo está infectado: un programa volvió a infectar la unidad " + std::wstring(1, letter) +
           L": mientras estaba conectada. Analízalo con un antivirus.";
}
