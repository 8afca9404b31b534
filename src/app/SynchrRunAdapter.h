// The synchronisation run as the windows see it: the progress window's run
// interface over TSynchrThread, and the change list rows over the run's rows.
#pragma once

#include <memory>

#include "SynchrRun.h"

class TDatabase;

// A run for the opened database with the settings in memory; its conflicts
// are shown in the change list dialog on the main thread.
std::unique_ptr<ISynchrRun> MakeSynchrRun(TDatabase& db);
