#pragma once

#include <glib-object.h>

#include <memory>

namespace platform {

// Single owners for what GLib hands out: a reference, a string, a string
// list, an error, a byte buffer, an option parser.

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFreeDeleter {
  void operator()(gpointer memory) const { g_free(memory); }
};
using GText = std::unique_ptr<gchar, GFreeDeleter>;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GStrvFree {
  void operator()(gchar** texts) const { g_strfreev(texts); }
};
using GTextList = std::unique_ptr<gchar*, GStrvFree>;

struct GBytesUnref {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

struct GOptionContextFree {
  void operator()(GOptionContext* context) const { g_option_context_free(context); }
};
using GOptionContextPtr = std::unique_ptr<GOptionContext, GOptionContextFree>;

}  // namespace platform
