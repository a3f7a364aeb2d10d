#include "platform/Gbk.h"

#include <glib.h>

#include <cerrno>
#include <cstdint>
#include <memory>

#include "platform/GLibOwners.h"

namespace platform {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// Appends the GB18030 form of valid UTF-8 to `out` a buffer at a time (GB18030
// encodes every Unicode character, so valid input always converts), so
// that a text of many megabytes is held once as input and once as output,
// never a third time as a whole converted copy.
void AppendGb18030(std::string& out, std::string_view utf8) {
  if (utf8.empty()) return;
  const GIConv converter = g_iconv_open("GB18030", "UTF-8");
  // GLib's failure value is the pointer of all ones.
  if (reinterpret_cast<std::intptr_t>(converter) == -1) return;
  char buffer[64 * 1024];
  // g_iconv takes a non-const input pointer but never writes through it.
  auto* in = const_cast<gchar*>(utf8.data());
  gsize inLeft = utf8.size();
  while (inLeft > 0) {
    gchar* at = buffer;
    gsize outLeft = sizeof buffer;
    const gsize result = g_iconv(converter, &in, &inLeft, &at, &outLeft);
    out.append(buffer, sizeof buffer - outLeft);
    // Only a full buffer stops it early on valid input; anything else would
    // loop for ever.
    if (result == static_cast<gsize>(-1) && errno != E2BIG) break;
  }
  g_iconv_close(converter);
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
  // GBK takes at most as many bytes as UTF-8 for all but rare characters.
  out.reserve(utf8.size());
  while (true) {
    const std::size_t nul = utf8.find('\0');
    const std::string_view piece = utf8.substr(0, nul);
    if (g_utf8_validate(piece.data(), static_cast<gssize>(piece.size()), nullptr)) {
      AppendGb18030(out, piece);
    } else {
      GText valid(g_utf8_make_valid(piece.data(), static_cast<gssize>(piece.size())));
      AppendGb18030(out, valid.get());
    }
    if (nul == std::string_view::npos) return out;
    out.push_back('\0');
    utf8.remove_prefix(nul + 1);
  }
}

}  // namespace platform
