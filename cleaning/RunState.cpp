/*
 * Defines the shared run state, initially zero, empty or null.
 */
#include "cleaning/RunState.h"

int AnalysedCount = 0;
int ThreatCount = 0;
int TotalFileCount = 0;
std::wstring QuarantineFolder;
TForm3* ProgressWindow = nullptr;
std::wstring SelectedDrive;
