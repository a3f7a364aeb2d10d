/*
 * Two process-wide atomics hold a step hook and a copy switch, so one thread may set them while
 * others read.
 */
#include "platform/FileSeam.h"

#include <atomic>

#include "platform/EnvironmentSetting.h"

namespace platform {
namespace {

std::atomic<void (*)()> stepHook{nullptr};

std::atomic<bool>& ByCopy() {
  // A function's static is initialised at the first call of either accessor, so SetTakeOverByCopy
  // always stores after the environment's value and overrides it.
  static std::atomic<bool> byCopy{IntegerSetting("VANTORO_TEST_TAKEOVER_BY_COPY", {0, 1}, 0) == 1};
  return byCopy;
}

}  // namespace

void SetFileStepHook(void (*hook)()) { stepHook.store(hook); }

void FileStep() {
  if (void (*hook)() = stepHook.load(std::memory_order_relaxed)) hook();
}

void SetTakeOverByCopy(bool byCopy) { ByCopy().store(byCopy); }

bool TakeOverByCopy() { return ByCopy().load(std::memory_order_relaxed); }

}  // namespace platform
