#pragma once

#include <string>

// Starts watching the program's album jobs, once: the jobs made from then on
// are followed through their snapshots.
void WatchJobs();

// Where each watched job that has not ended stands, one line each (UTF-8),
// so that a wait that runs out can say which step did not end; that no job
// is left when none is.
std::string UnfinishedJobs();
