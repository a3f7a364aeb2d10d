#include "FetchServer.h"

#include <gio/gio.h>

#include <cstdio>
#include <memory>

namespace {

struct ObjectDeleter {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct FreeDeleter {
  void operator()(gpointer memory) const { g_free(memory); }
};

}  // namespace

FetchServer::FetchServer() {
  GError* error = nullptr;
  process_ = g_subprocess_new(
      static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE),
      &error, "python3", VANTORO_FETCH_SERVER_SCRIPT, nullptr);
  if (!process_) {
    std::fprintf(stderr, "fetch server: %s\n", error->message);
    g_error_free(error);
    return;
  }
  std::unique_ptr<GDataInputStream, ObjectDeleter> lines(
      g_data_input_stream_new(g_subprocess_get_stdout_pipe(process_)));
  std::unique_ptr<char, FreeDeleter> line(
      g_data_input_stream_read_line(lines.get(), nullptr, nullptr, nullptr));
  if (!line) return;
  char certificate[4096] = {};
  if (std::sscanf(line.get(), "READY %d %d %4095s", &httpPort_, &httpsPort_, certificate) != 3) {
    httpPort_ = httpsPort_ = 0;
  }
  certificate_ = certificate;
}

FetchServer::~FetchServer() {
  if (!process_) return;
  g_subprocess_force_exit(process_);
  g_subprocess_wait(process_, nullptr, nullptr);
  g_object_unref(process_);
}

std::string FetchServer::Http(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(httpPort_) + std::string(path);
}

std::string FetchServer::Https(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(httpsPort_) + std::string(path);
}
