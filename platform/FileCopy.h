#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/Files.h"

namespace platform {

// How TakeOverFile gave the target its bytes.
enum class TakeOverWay {
  kNone,   // it failed; no target was made
  kClone,  // a copy-on-write clone (FICLONE): its own file, no data copied
  kLink,   // a hard link: the same file under a second name
  kCopy,   // the bytes copied into a new file
};

struct TakeOverResult {
  TakeOverWay way = TakeOverWay::kNone;
  FileStamp target;           // the target's stamp once it is made
  bool sourceIsLink = false;  // the source is a symbolic link, which is never followed
  bool targetTaken = false;   // the target's name is taken: nothing was made
  bool refused = false;       // the vouch refused the source's bytes
};

// Says whether the opened source holds the bytes wanted, before anything is
// made: it gets the source's stamp and a call that reads its SHA-256 (hex).
using TakeOverVouch =
    std::function<bool(const FileStamp& source, const std::function<std::string()>& digest)>;

// Makes `target` (GBK), which must not exist, hold the bytes of `source`: a
// clone where the file system offers one, else a hard link, else a copy; the
// target has the source's modification time, the source stays as it was
// (a link raises its link count), and an existing target is never replaced.
// The source is opened once, never through a symbolic link, and what is
// cloned, linked or copied is the file `vouch` (when given) accepted. The
// target's name only ever shows whole content: clones and copies are made
// under a hidden name beside it (".N.jpg.take-XXXXXX") and renamed.
// Blocking; for any thread but the GUI's.
TakeOverResult TakeOverFile(std::string_view source, std::string_view target,
                            const TakeOverVouch& vouch = {});

}  // namespace platform
