#pragma once

// The command line read with GLib's option parser.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// An option that takes a file or folder name: --name=VALUE or --name VALUE.
struct PathOption {
  std::string_view name;         // without the dashes, e.g. "album-folder"
  std::string_view valueName;    // the value in the help, e.g. "DIR"
  std::string_view description;  // its line in the help
};

// What the program's help describes besides its options.
struct OptionTexts {
  std::string_view parameters;  // after "[OPTION...]" in the usage line, e.g. "[ADDRESS]"
  std::string_view summary;     // above the options
  std::vector<PathOption> pathOptions;
};

// The command line as read: the options, the operands in the locale's
// character set, or the parser's complaint.
struct ParsedOptions {
  bool parsed = false;  // false: `problem` says why
  std::string problem;
  bool help = false;     // --help or -h
  bool version = false;  // --version
  // The path options given, by name, their values as the system's file name
  // bytes; the last one counts when an option is given twice.
  std::map<std::string, std::string, std::less<>> paths;
  std::vector<std::string> operands;
  std::string helpText;  // the usage, the summary and the options, ready to print
};

// Reads --help (-h), --version, the path options and the operands of `argv`;
// the parser itself prints nothing and never exits.
// Example: {"vantoro", "--bogus"} gives parsed false, problem "Unknown option --bogus".
[[nodiscard]] ParsedOptions ParseOptions(int argc, char** argv, const OptionTexts& texts);

}  // namespace platform
