#include "cleaning/CleaningRun.h"

namespace {
bool runInProgress = false;
}

bool CleaningRunInProgress() { return runInProgress; }

RunSlot::RunSlot() { runInProgress = true; }

RunSlot::~RunSlot() { runInProgress = false; }
