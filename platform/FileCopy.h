#pragma once

#include <string_view>

namespace platform {

// How TakeOverFile gave the target its bytes.
enum class TakeOverWay {
  kNone,   // it failed; no target was made
  kClone,  // a copy-on-write clone (FICLONE): its own file, no data copied
  kLink,   // a hard link: the same file under a second name
  kCopy,   // the bytes copied into a new file
};

// Makes `target` (GBK), which must not exist, hold the bytes of `source`: a
// clone where the file system offers one, else a hard link, else a copy; the
// target has the source's modification time, the source stays as it was
// (a link raises its link count), and an existing target is never replaced.
// Blocking; for any thread but the GUI's.
TakeOverWay TakeOverFile(std::string_view source, std::string_view target);

}  // namespace platform
