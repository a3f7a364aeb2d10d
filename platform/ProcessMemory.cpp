#include "platform/ProcessMemory.h"

#include <malloc.h>

namespace platform {
namespace {

// Above this size a block is mapped on its own and unmapped when freed: the
// markup's copies and slices are megabytes, ordinary texts far below.
constexpr int kOwnMappingBytes = 512 * 1024;

}  // namespace

void ReturnBigBlocksWhenFreed() {
  // A fixed threshold also keeps glibc from raising it as blocks are freed.
  mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
}

}  // namespace platform
