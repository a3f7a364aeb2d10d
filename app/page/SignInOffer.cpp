#include "app/page/SignInOffer.h"

#include <algorithm>
#include <string>

#include "platform/GbkLiteral.h"
#include "text/AsciiCase.h"
#include "text/Text.h"

namespace {

constexpr std::size_t kNone = std::string_view::npos;

const std::string kSignInWord = "登录"_gbk;
const std::string kSignOutWord = "退出"_gbk;

// True when a GBK text holds `word` as whole characters.
bool Says(std::string_view text, std::string_view word) { return FindText(text, word, 1) > 0; }

// The start of the next `<name` tag at or after `from` whose name ends
// there (so "<a" does not find "<abbr"); npos when none is left. '<' and the
// ASCII letters of a name are never the second byte of a GBK character.
std::size_t NextTag(std::string_view markup, std::string_view name, std::size_t from) {
  for (std::size_t at = ascii::FindIgnoringCase(markup, name, from); at != kNone;
       at = ascii::FindIgnoringCase(markup, name, at + 1)) {
    const std::size_t end = at + name.size();
    if (end == markup.size()) return kNone;
    const char next = markup[end];
    if (next == '>' || next == '/' || next == ' ' || next == '\t' || next == '\n' || next == '\r') {
      return at;
    }
  }
  return kNone;
}

// Each `<name …>` tag of the markup, up to its '>', to `visit` until it
// answers true; true when one did.
template <typename Visit>
bool AnyTag(std::string_view markup, std::string_view name, Visit visit) {
  for (std::size_t at = NextTag(markup, name, 0); at != kNone; at = NextTag(markup, name, at + 1)) {
    if (visit(markup.substr(at, markup.find('>', at) - at))) return true;
  }
  return false;
}

// Each element `<name …>…</name>` of the markup, its tag and text, to
// `visit` until it answers true; true when one did. An element left open
// runs to the end of the markup.
template <typename Visit>
bool AnyElement(std::string_view markup, std::string_view name, Visit visit) {
  const std::string close = "</" + std::string(name.substr(1));
  for (std::size_t at = NextTag(markup, name, 0); at != kNone; at = NextTag(markup, name, at + 1)) {
    const std::size_t end = ascii::FindIgnoringCase(markup, close, at);
    if (visit(markup.substr(at, end == kNone ? kNone : end - at))) return true;
  }
  return false;
}

bool IsPasswordField(std::string_view tag) {
  for (std::string_view type : {"type=password", "type=\"password\"", "type='password'"}) {
    if (ascii::FindIgnoringCase(tag, type) != kNone) return true;
  }
  return false;
}

}  // namespace

SignInOffer FindSignInOffer(std::string_view markup) {
  const bool passwordField = AnyTag(markup, "<input", IsPasswordField);
  const bool signInForm =
      AnyElement(markup, "<form", [](std::string_view form) { return Says(form, kSignInWord); });
  if (passwordField || signInForm) return SignInOffer::Form;
  const bool signInLink = AnyElement(markup, "<a", [](std::string_view link) {
    const std::string_view text = link.substr(std::min(link.find('>'), link.size()));
    return Says(text, kSignInWord) && !Says(text, kSignOutWord);
  });
  return signInLink ? SignInOffer::Link : SignInOffer::None;
}
