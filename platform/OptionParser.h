#pragma once

// The command line read with GLib's option parser.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// What the program's help describes besides its two options.
struct OptionTexts {
  std::string_view parameters;   // after "[OPTION...]" in the usage line, e.g. "[ADDRESS]"
  std::string_view summary;      // above the options
  std::string_view description;  // below the options
};

// The command line as read: the options, the operands in the locale's
// character set, or the parser's complaint.
struct ParsedOptions {
  bool parsed = false;  // false: `problem` says why
  std::string problem;
  bool help = false;     // --help or -h
  bool version = false;  // --version
  std::vector<std::string> operands;
  std::string helpText;  // the whole help, ready to print
};

// Reads --help (-h), --version and the operands of `argv`; the parser itself
// prints nothing and never exits.
// Example: {"vantoro", "--bogus"} gives parsed false, problem "Unknown option --bogus".
[[nodiscard]] ParsedOptions ParseOptions(int argc, char** argv, const OptionTexts& texts);

}  // namespace platform
