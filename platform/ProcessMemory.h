#pragma once

namespace platform {

// Makes every big block of memory go back to the system when it is freed. A
// big album page passes through several whole copies of its markup on
// workers; glibc would otherwise raise its threshold for mapping blocks of
// their own after the first such free and keep the later ones in its heaps,
// where the process holds them for good. Call once, before any worker starts.
void ReturnBigBlocksWhenFreed();

}  // namespace platform
