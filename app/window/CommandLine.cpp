/*
 * Turns the command line into either an exit code or the settings of this run: the address opened
 * first and the album root. Errors in the options come first, then help and version, then the
 * count of addresses, so a run goes on only when all of them let it pass. StartAddress() gives the
 * default until ReadCommandLine() has stored an address.
 */
#include "app/window/CommandLine.h"

#include <clocale>
#include <cstdio>
#include <string_view>

#include "app/album/AlbumLocation.h"
#include "app/window/MainForm.h"
#include "platform/Gbk.h"
#include "platform/OptionParser.h"
#include "platform/UserFolders.h"

namespace {

constexpr char kProgramName[] = "vantoro";
constexpr char kParameters[] = "[ADDRESS]";
constexpr char kAlbumFolderOption[] = "album-folder";

// GBK; empty while no address was given, which StartAddress() takes as the sign to use the
// default.
std::string startAddress;

void PrintShortHelp(std::string_view problem) {
  // The problem is printed by its length, since a string_view need not end in a zero byte.
  std::fprintf(stderr, "%s: %.*s\nUsage: %s [OPTION...] %s\nTry \"%s --help\" for more.\n",
               kProgramName, static_cast<int>(problem.size()), problem.data(), kProgramName,
               kParameters, kProgramName);
}

}  // namespace

std::optional<int> ReadCommandLine(int argc, char** argv) {
  // The option texts and the address arrive in the locale's character set.
  std::setlocale(LC_ALL, "");
  const platform::ParsedOptions options = platform::ParseOptions(
      argc, argv,
      {.parameters = kParameters,
       .summary = "Saves whole photo albums from the Yoomap social site. The browser opens "
                  "ADDRESS\nfirst, or the default profile page when none is given.",
       .pathOptions = {{.name = kAlbumFolderOption,
                        .valueName = "DIR",
                        .description = "Save the album folders into DIR"}}});
  if (!options.parsed) {
    PrintShortHelp(options.problem);
    return 2;
  }
  // Applied before help is answered, because the help prints AlbumRoot(): with both options given,
  // it names the folder chosen here.
  if (const auto given = options.paths.find(kAlbumFolderOption); given != options.paths.end()) {
    if (given->second.empty()) {
      PrintShortHelp("--album-folder needs a folder");
      return 2;
    }
    GiveAlbumRoot(
        platform::CanonicalPath(platform::AbsolutePath(platform::Utf8ToGbk(given->second))));
  }
  if (options.help) {
    std::fputs(options.helpText.c_str(), stdout);
    std::printf(
        "Album folders go into %s\n"
        "(chosen at start: the folder --album-folder names, else beside the program\n"
        "when it runs from a folder you may write, else the folder Vantoro in your\n"
        "pictures folder).\n",
        platform::GbkToUtf8(AlbumRoot()).c_str());
    return 0;
  }
  if (options.version) {
    std::printf("%s %s\n", kProgramName, VANTORO_VERSION);
    return 0;
  }
  // Looked at after help and version, so either of those still answers when two addresses are
  // given.
  if (options.operands.size() > 1) {
    PrintShortHelp("give one address at most");
    return 2;
  }
  if (!options.operands.empty()) startAddress = platform::Utf8ToGbk(options.operands.front());
  // Every job of this run saves into the one root decided here.
  AlbumRoot();
  return std::nullopt;
}

std::string StartAddress() { return startAddress.empty() ? kDefaultProfileAddress : startAddress; }
