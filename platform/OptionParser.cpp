/*
 * Builds a GLib option table from the caller's texts, lets GLib parse the arguments against it and
 * copies the outcome into a ParsedOptions. GLib writes through addresses held in the table, so the
 * texts and value slots are laid out in full before the entries point at them. After the parse,
 * owners take GLib's strings and the result keeps copies.
 */
#include "platform/OptionParser.h"

#include <glib.h>

#include "platform/GLibOwners.h"

namespace platform {

ParsedOptions ParseOptions(int argc, char** argv, const OptionTexts& texts) {
  ParsedOptions result;
  gboolean help = FALSE;
  gboolean version = FALSE;
  gchar** operands = nullptr;
  // GLib keeps pointers to the names and fills the values: both live here
  // until the parse is over.
  std::vector<std::string> pathTexts;
  for (const PathOption& option : texts.pathOptions) {
    pathTexts.emplace_back(option.name);
    pathTexts.emplace_back(option.valueName);
    pathTexts.emplace_back(option.description);
  }
  // Sized once and never grown, since each entry holds the address of its slot; a slot still null
  // after the parse means the option was not given.
  std::vector<gchar*> pathValues(texts.pathOptions.size(), nullptr);
  std::vector<GOptionEntry> entries = {
      {"help", 'h', 0, G_OPTION_ARG_NONE, &help, "Show this help and quit", nullptr},
      {"version", 0, 0, G_OPTION_ARG_NONE, &version, "Show the version and quit", nullptr}};
  // Three texts per option: for i = 1 the name is at 3, the value name at 4, the description at 5.
  // pathTexts must not grow from here on, or the pointers would dangle.
  for (std::size_t i = 0; i < pathValues.size(); ++i) {
    entries.push_back({pathTexts[3 * i].c_str(), 0, 0, G_OPTION_ARG_FILENAME, &pathValues[i],
                       pathTexts[3 * i + 2].c_str(), pathTexts[3 * i + 1].c_str()});
  }
  entries.push_back(
      {G_OPTION_REMAINING, 0, 0, G_OPTION_ARG_STRING_ARRAY, &operands, nullptr, nullptr});
  // GLib reads entries up to the one with a null name, so this stays last.
  entries.push_back({nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr});

  const std::string parameters(texts.parameters);
  const std::string summary(texts.summary);
  const GOptionContextPtr context(g_option_context_new(parameters.c_str()));
  // The help is the program's own entry, so that printing it is an answer
  // like any other instead of an exit from inside the parser.
  g_option_context_set_help_enabled(context.get(), FALSE);
  g_option_context_add_main_entries(context.get(), entries.data(), nullptr);
  g_option_context_set_summary(context.get(), summary.c_str());

  GError* rawError = nullptr;
  result.parsed = g_option_context_parse(context.get(), &argc, &argv, &rawError);
  // Owners take over before the failure check, so that both returns free the strings.
  const GTextList operandList(operands);
  const std::vector<GText> valueOwners(pathValues.begin(), pathValues.end());
  if (!result.parsed) {
    const GErrorPtr error(rawError);
    result.problem = error->message;
    return result;
  }
  result.help = help;
  result.version = version;
  for (std::size_t i = 0; i < pathValues.size(); ++i) {
    if (pathValues[i]) result.paths[std::string(texts.pathOptions[i].name)] = pathValues[i];
  }
  for (gchar** operand = operands; operand && *operand; ++operand)
    result.operands.emplace_back(*operand);
  if (help) result.helpText = GText(g_option_context_get_help(context.get(), TRUE, nullptr)).get();
  return result;
}

}  // namespace platform
