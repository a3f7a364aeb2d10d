/*
 * Reads the program's arguments with GLib's option parser and decides whether the program goes on.
 * ReadCommandLine returns an exit code when the run ends there, 0 after the help or the version
 * and 2 after a usage error, and no value when the program is to start. It leaves a given address
 * in startAddress; until then StartAddress answers with the default profile address.
 */
#include "app/CommandLine.h"

#include <glib.h>

#include <clocale>
#include <cstdio>
#include <memory>
#include <string_view>

#include "app/AlbumLocation.h"
#include "app/MainForm.h"
#include "platform/Gbk.h"

namespace {

constexpr char kProgramName[] = "vantoro";
constexpr char kParameters[] = "[ADDRESS]";

std::string startAddress;

struct OptionContextFree {
  void operator()(GOptionContext* context) const { g_option_context_free(context); }
};
using OptionContextPtr = std::unique_ptr<GOptionContext, OptionContextFree>;

struct StrvFree {
  void operator()(gchar** texts) const { g_strfreev(texts); }
};
using StrvPtr = std::unique_ptr<gchar*, StrvFree>;

void PrintShortHelp(std::string_view problem) {
  // A string_view need not end in a zero byte, so its length goes along for "%.*s".
  std::fprintf(stderr, "%s: %.*s\nUsage: %s [OPTION...] %s\nTry \"%s --help\" for more.\n",
               kProgramName, static_cast<int>(problem.size()), problem.data(), kProgramName,
               kParameters, kProgramName);
}

}  // namespace

std::optional<int> ReadCommandLine(int argc, char** argv) {
  // The option texts and the address arrive in the locale's character set.
  std::setlocale(LC_ALL, "");
  // The parser writes a whole gboolean through the pointers in `entries`, so these cannot be bool,
  // and they must live until the parse is over.
  gboolean help = FALSE;
  gboolean version = FALSE;
  gchar** addresses = nullptr;
  const GOptionEntry entries[] = {
      {"help", 'h', 0, G_OPTION_ARG_NONE, &help, "Show this help and quit", nullptr},
      {"version", 0, 0, G_OPTION_ARG_NONE, &version, "Show the version and quit", nullptr},
      {G_OPTION_REMAINING, 0, 0, G_OPTION_ARG_STRING_ARRAY, &addresses, nullptr, nullptr},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr}};

  const OptionContextPtr context(g_option_context_new(kParameters));
  // The help is the program's own entry, so that printing it is an answer
  // like any other instead of an exit from inside the parser.
  g_option_context_set_help_enabled(context.get(), FALSE);
  g_option_context_add_main_entries(context.get(), entries, nullptr);
  g_option_context_set_summary(
      context.get(),
      "Saves whole photo albums from the Yoomap social site. The browser opens ADDRESS\n"
      "first, or the default profile page when none is given.");
  // GLib expects its texts in UTF-8, while the album root is GBK.
  const std::string where = "Album folders go into " + platform::GbkToUtf8(AlbumRoot()) +
                            "\n(chosen at start: beside the program when it runs from a folder\n"
                            "you may write, else the folder Vantoro in your pictures folder).";
  g_option_context_set_description(context.get(), where.c_str());

  GError* rawError = nullptr;
  const bool parsed = g_option_context_parse(context.get(), &argc, &argv, &rawError);
  // Taken over before the first return, so that every way out below frees the array; without an
  // address it is null and nothing is freed.
  const StrvPtr addressList(addresses);
  if (!parsed) {
    PrintShortHelp(rawError->message);
    g_error_free(rawError);
    return 2;
  }
  // Help comes before the version when both are given, and either one is answered even if there
  // are too many addresses.
  if (help) {
    const std::unique_ptr<gchar, decltype(&g_free)> text(
        g_option_context_get_help(context.get(), TRUE, nullptr), g_free);
    std::fputs(text.get(), stdout);
    return 0;
  }
  if (version) {
    std::printf("%s %s\n", kProgramName, VANTORO_VERSION);
    return 0;
  }
  if (addresses && addresses[0]) {
    if (addresses[1]) {
      PrintShortHelp("give one address at most");
      return 2;
    }
    // GLib hands string arguments over in UTF-8 whatever the locale's character set is.
    startAddress = platform::Utf8ToGbk(addresses[0]);
  }
  return std::nullopt;
}

std::string StartAddress() { return startAddress.empty() ? kDefaultProfileAddress : startAddress; }
