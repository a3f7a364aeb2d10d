#pragma once

namespace platform {

// What tests put in place of the file calls' normal course.

// For tests: `hook` runs just before each step that changes a folder (a
// rename, a removal, a link, clone or copy made, a file committed), on
// whichever thread takes it; null removes it. A test that kills its process
// in the hook at the Nth step sees every state a folder passes through.
void SetFileStepHook(void (*hook)());

// Runs the hook, if any; each changing file call makes it first.
void FileStep();

// For tests: TakeOverFile copies, as between two file systems, instead of
// cloning or linking. VANTORO_TEST_TAKEOVER_BY_COPY=1 sets it for a run.
void SetTakeOverByCopy(bool byCopy);

// True when TakeOverFile is to copy only.
bool TakeOverByCopy();

}  // namespace platform
