#pragma once
// The state of a cleaning run. It exists once for the whole program: a run resets it
// at its start, and the census, the scanner and the quarantine fill it.

#include <string>

class TForm3;

extern int AnalysedCount;             // entries analysed in the current run
extern int ThreatCount;               // items detected in the current run
extern int TotalFileCount;            // entries counted by the census
extern std::wstring QuarantineFolder; // run folder of the latest run that detected anything
extern TForm3* ProgressWindow;        // progress window of the current run
extern wchar_t RunDrive;              // letter of the drive the current run cleans, 0 between runs
extern bool MovesInFlight;            // the current run is moving items and writing their record

// The letter of the drive chosen in the drive list: at most one character.
extern std::wstring SelectedDrive;
