#include "platform/Gbk.h"

#include <glib.h>

#include <memory>

#include "platform/GLibOwners.h"

namespace platform {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// GB18030 encodes every Unicode character, so a conversion of valid input cannot fail.
std::string Convert(std::string_view text, const char* to, const char* from) {
  if (text.empty()) return {};
  gsize written = 0;
  GText out(g_convert(text.data(), static_cast<gssize>(text.size()), to, from, nullptr, &written,
                      nullptr));
  if (!out) return {};
  return std::string(out.get(), written);
}

}  // namespace

std::string GbkToUtf8(std::string_view gbk) {
  // GLib's fallback covers only characters the target lacks, not malformed
  // input, so a malformed byte is replaced here and decoding goes on after it.
  std::string out;
  out.reserve(gbk.size() * 3 / 2);
  while (!gbk.empty()) {
    gsize read = 0;
    gsize written = 0;
    GError* error = nullptr;
    GText piece(g_convert(gbk.data(), static_cast<gssize>(gbk.size()), "UTF-8", "GB18030", &read,
                          &written, &error));
    if (piece) {
      out.append(piece.get(), written);
      // A sequence cut off at the end is left unread rather than reported.
      if (read < gbk.size()) out.append(kReplacement);
      break;
    }
    g_clear_error(&error);
    if (read > 0) {
      GText head(g_convert(gbk.data(), static_cast<gssize>(read), "UTF-8", "GB18030", nullptr,
                           &written, nullptr));
      if (head) out.append(head.get(), written);
    }
    out.append(kReplacement);
    gbk.remove_prefix(read + 1);
  }
  return out;
}

std::string Utf8ToGbk(std::string_view utf8) {
  // GLib's validation takes a NUL byte for the end of the text, so the text
  // is converted a piece between NULs at a time and every NUL is kept.
  std::string out;
  while (true) {
    const std::size_t nul = utf8.find('\0');
    const std::string_view piece = utf8.substr(0, nul);
    if (g_utf8_validate(piece.data(), static_cast<gssize>(piece.size()), nullptr)) {
      out.append(Convert(piece, "GB18030", "UTF-8"));
    } else {
      GText valid(g_utf8_make_valid(piece.data(), static_cast<gssize>(piece.size())));
      out.append(Convert(valid.get(), "GB18030", "UTF-8"));
    }
    if (nul == std::string_view::npos) return out;
    out.push_back('\0');
    utf8.remove_prefix(nul + 1);
  }
}

}  // namespace platform
