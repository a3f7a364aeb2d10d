#include "platform/Gbk.h"

#include <glib.h>

#include <memory>

#include "platform/GLibOwners.h"

namespace platform {
namespace {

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
      break;
    }
    g_clear_error(&error);
    if (read > 0) {
      GText head(g_convert(gbk.data(), static_cast<gssize>(read), "UTF-8", "GB18030", nullptr,
                           &written, nullptr));
      if (head) out.append(head.get(), written);
    }
    out.append("\xEF\xBF\xBD");
    gbk.remove_prefix(read + 1);
  }
  return out;
}

std::string Utf8ToGbk(std::string_view utf8) {
  if (g_utf8_validate(utf8.data(), static_cast<gssize>(utf8.size()), nullptr)) {
    return Convert(utf8, "GB18030", "UTF-8");
  }
  GText valid(g_utf8_make_valid(utf8.data(), static_cast<gssize>(utf8.size())));
  return Convert(valid.get(), "GB18030", "UTF-8");
}

}  // namespace platform
