#include "app/window/CommandLine.h"

#include <clocale>
#include <cstdio>
#include <string_view>

#include "app/album/AlbumLocation.h"
#include "app/window/MainForm.h"
#include "platform/Gbk.h"
#include "platform/OptionParser.h"

namespace {

constexpr char kProgramName[] = "vantoro";
constexpr char kParameters[] = "[ADDRESS]";

std::string startAddress;

void PrintShortHelp(std::string_view problem) {
  std::fprintf(stderr, "%s: %.*s\nUsage: %s [OPTION...] %s\nTry \"%s --help\" for more.\n",
               kProgramName, static_cast<int>(problem.size()), problem.data(), kProgramName,
               kParameters, kProgramName);
}

}  // namespace

std::optional<int> ReadCommandLine(int argc, char** argv) {
  // The option texts and the address arrive in the locale's character set.
  std::setlocale(LC_ALL, "");
  const std::string where = "Album folders go into " + platform::GbkToUtf8(AlbumRoot()) +
                            "\n(chosen at start: beside the program when it runs from a folder\n"
                            "you may write, else the folder Vantoro in your pictures folder).";
  const platform::ParsedOptions options = platform::ParseOptions(
      argc, argv,
      {.parameters = kParameters,
       .summary = "Saves whole photo albums from the Yoomap social site. The browser opens "
                  "ADDRESS\nfirst, or the default profile page when none is given.",
       .description = where});
  if (!options.parsed) {
    PrintShortHelp(options.problem);
    return 2;
  }
  if (options.help) {
    std::fputs(options.helpText.c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("%s %s\n", kProgramName, VANTORO_VERSION);
    return 0;
  }
  if (options.operands.size() > 1) {
    PrintShortHelp("give one address at most");
    return 2;
  }
  if (!options.operands.empty()) startAddress = platform::Utf8ToGbk(options.operands.front());
  return std::nullopt;
}

std::string StartAddress() { return startAddress.empty() ? kDefaultProfileAddress : startAddress; }
