/*
 * Gives the run's shared variables their single definition, starting with no run active.
 */
#include "cleaning/RunState.h"

int AnalysedCount = 0;
int ThreatCount = 0;
int TotalFileCount = 0;
std::wstring QuarantineFolder;
TForm3* ProgressWindow = nullptr;
wchar_t RunDrive = 0;
bool MovesInFlight = false;
std::wstring SelectedDrive;
