/*
 * Answers folder questions through GLib and POSIX calls, converting GBK paths to UTF-8 on the way
 * in and results back to GBK on the way out.
 */
#include "platform/UserFolders.h"

#include <glib.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "platform/Gbk.h"

namespace platform {

std::string PicturesDirectory() {
  // Fresh accounts and containers often have no user-dirs.dirs, and then
  // GLib names no pictures folder at all.
  if (const gchar* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES)) {
    // This string belongs to GLib and is not freed, unlike the built fallback below.
    return Utf8ToGbk(pictures);
  }
  const std::unique_ptr<gchar, decltype(&g_free)> fallback(
      g_build_filename(g_get_home_dir(), "Pictures", nullptr), g_free);
  return Utf8ToGbk(fallback.get());
}

std::string UserDataDirectory() { return Utf8ToGbk(g_get_user_data_dir()); }

bool FolderWritable(std::string_view path) {
  // Making an entry in a folder takes search permission as well as write permission.
  return access(GbkToUtf8(path).c_str(), W_OK | X_OK) == 0;
}

std::string AbsolutePath(std::string_view path) {
  const std::unique_ptr<gchar, decltype(&g_free)> absolute(
      g_canonicalize_filename(GbkToUtf8(path).c_str(), nullptr), g_free);
  return Utf8ToGbk(absolute.get());
}

std::string CanonicalPath(std::string_view path) {
  // With a null buffer realpath allocates the result with malloc, hence std::free here and not
  // g_free.
  const std::unique_ptr<char, decltype(&std::free)> resolved(
      realpath(GbkToUtf8(path).c_str(), nullptr), std::free);
  return resolved ? Utf8ToGbk(resolved.get()) : std::string(path);
}

bool CreateFolders(std::string_view path) {
  const std::string folder = GbkToUtf8(path);
  // The process's umask narrows 0777; folders that already exist keep their mode.
  return g_mkdir_with_parents(folder.c_str(), 0777) == 0 &&
         g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR);
}

}  // namespace platform
